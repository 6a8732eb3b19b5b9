#pragma once

// The step sequencer inside the product kernel. Once per block it follows the transport,
// keeps the MIDI clock output in step with it, advances the play position through the
// current pattern, plays the 16 tracks' trigs and motion lanes, repeats held pads, and
// switches banks and patterns at the right moment. It reads the pattern in place in the
// project's pattern block and its settings as plug-in parameters; its notes and parameter
// changes go back into the kernel through the kernel's event entry.
//
// Audio thread only: nothing here allocates, locks or waits. Everything read from the
// pattern block or from parameters is bounded before it addresses anything.

#include "interface/ParameterIds.h"
#include "engine/product/KernelSeams.h"

#include <cstdint>

namespace Morvane::Kelto {

class ZRKKernelGlobals;

// The base a track's lane-6 parameter id is added to for its mode parameter.
namespace PlayerParameter {
// Lane 6 automates knob 1 of each instrument; the track's mode is its tune mode.
constexpr int kLaneModeBase = ParamId::TuneMode1 - ParamId::Instrument1Param1;
} // namespace PlayerParameter

// What the player reads and calls of the kernel that owns it.
class PatternPlayerHost
{
public:
    virtual ~PatternPlayerHost() = default;
    virtual float GetParameter(ParamId id) = 0;
    // Null while no pattern data is connected (the player then plays nothing).
    virtual PatternInfoReader* GetPatternReader() = 0;
    // The kernel's event entry: byte 0 the event (91 a note to play, 92 a note for the
    // processor, 12 a parameter change with the id in bytes 1-2).
    virtual void EmitSequencerEvent(std::uint32_t word, float value) = 0;
    // The kernel's own parameter setter with every change flag off.
    virtual void SetParameter(ParamId id, float value) = 0;
};

// The transport's states with and without MIDI clock out.
enum class SyncState : std::int32_t
{
    Stopped = 0,
    Paused = 1,
    Playing = 2,
    ClockStopped = 3,
    StartPending = 4,
    ClockPlaying = 5,
    PausePending = 6,
    ClockPaused = 7,
    ContinuePending = 8,
};

struct SyncInputs
{
    int transport = 0;            // 0 stopped, 1 playing, 2 paused
    bool transportChanged = false;
    bool clockOutEntered = false;
    bool clockOutLeft = false;
    bool tick = false;            // a MIDI clock tick falls in the block
};

struct SyncOutcome
{
    SyncState state = SyncState::Stopped;
    bool stop = false; // the position restarts
    bool hold = false; // the position stands still
    bool sendStart = false;
    bool sendStop = false;
    bool sendContinue = false;
    bool sendTick = false;
};

// One block of the sync state machine (a pure function of the state and the inputs).
SyncOutcome StepSyncState(SyncState state, const SyncInputs& in);

class PatternPlayer : public KernelPatternPlayer
{
public:
    static constexpr int kTracks = PatternLayout::kTracks;
    static constexpr int kLanes = PatternLayout::kLanes;
    static constexpr int kPads = 16;
    static constexpr int kFirstPadNote = 60;
    static constexpr int kMaxPendingResets = 576;
    static constexpr int kTicksPerBeat = 24;

    PatternPlayer(ZRKKernelGlobals& globals, PatternPlayerHost& host);

    // --- the kernel's seam ---
    void AdvanceBlock(std::uint8_t hostSync, std::uint8_t jump, std::int32_t hostBlockCounter) override;
    PatternStepReport GetStepReport() override;
    PatternBeatReport GetBeatReport() override;
    void ClearPatternChanged() override { m_patternChanged = false; }
    void ClearStepChanged() override { m_stepChanged = false; }
    int GetBank() override { return m_bank; }
    int GetPattern() override { return m_pattern; }
    int GetPlayState() override { return m_transport; }
    int GetCurrentPosition() override { return m_currentStep; }
    void SetExportMode(bool on) override;
    // Pad recording: always 1 (the note still plays).
    int RecordNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    // 1 when note repeat took the note.
    int LiveNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    bool IsMidiThru() override { return false; }

    // --- operations ---
    // Points the player at the bank of 3140 and the pattern of 3141.
    void SelectCurrentPatternFromParameters();
    void ProcessBlock(bool hostSync, bool jump);
    // Bank 0-3, or 128 and above to keep the bank; pattern 0-15. Anything else is ignored.
    // While playing the pattern waits for the end of the pass, unless immediately, or in song
    // mode with quantise off.
    void SelectPattern(int pattern, int bank, bool immediately);
    // The song's next entry: while playing it waits for the end of the pass whatever the
    // quantise preference says of patterns chosen by hand.
    void QueuePattern(int pattern, int bank);
    // Records a parameter change into the current step's motion lane while playing.
    void RecordMotion(ParamId id, float value);
    bool HandlePadRepeat(std::uint8_t status, std::uint8_t note, std::uint8_t velocity);
    void RecordPadHit(std::uint8_t status, std::uint8_t note, std::uint8_t velocity);
    void SetPadHeld(bool held, int pad, int velocity);
    // Note repeat on or off, repeating every `rateSteps` steps (halved until at most one).
    void SetNoteRepeat(bool enabled, float rateSteps);
    void SetHostPosition(double beats) override;
    // Previous and current step, whether the pattern restarted; the tick position of the step.
    int GetPosition(int& step, int& nextStep, bool& restarted) const;
    void Start();
    void Stop();
    // Parameters whose values are sent again when the pattern restarts; false when the list
    // is full (the id is dropped and counted).
    bool AddPendingReset(ParamId id);

    // --- inspection ---
    SyncState GetSyncState() const { return m_state; }
    double GetTempoPeriod() const { return m_tempoPeriod; }
    double GetStepsPerBeat() const { return m_stepsPerBeat; }
    int GetPatternLength() const { return m_length; }
    int GetRequestedBank() const { return m_requestedBank; }
    int GetRequestedPattern() const { return m_requestedPattern; }
    float GetVelocityScale() const { return m_velocityScale; }
    bool IsTrackLive(int track) const { return track >= 0 && track < kTracks && m_live[track]; }
    int GetDroppedResets() const { return m_droppedResets; }
    int GetPendingResetCount() const { return m_pendingResetCount; }

private:
    struct Pad
    {
        bool active = false;
        bool held = false;
        bool sounding = false;
        std::uint8_t velocity = 0;
        std::int32_t triggers = 0;
        double nextIn = -1.0; // seconds to the next repeat
    };
    struct MotionRecord
    {
        std::int32_t step = -1;
        std::int32_t quarter = 0;
        float value = 0.0f;
        bool recorded = false;
    };

    float Param(ParamId id) const;
    const std::uint8_t* PatternBase() const;
    std::uint8_t* RecordingStep(int track, int step) const;
    void ReadPatternSettings();
    void UpdateTempo();
    double SwingOffset(int step, double secondsPerStep);
    double StepDuration(int step);
    void RestartPosition();
    void PatternRestart();
    void Advance(double seconds);
    void PlaySegment(double from, double to, int step);
    void PlayTrig(int track, const std::uint8_t* step);
    // The lanes of a step (of the pattern the next pass plays when `nextPass`) at a fraction
    // of the step; at the step's start also the tracks' active-lane masks.
    void PlayMotion(int step, double fraction, bool stepStart, bool nextPass = false);
    // The bytes of the pattern playing now, or of the one the next pass plays.
    const std::uint8_t* PassPattern(bool nextPass) const;
    void WritePositions();
    // The step the play position is in (a block may end on a step's start, before the next
    // block enters that step); -1 while stopped.
    int PositionStep() const;
    void RunNoteRepeat(double seconds);
    void FlushNoteOffs();
    void EmitNote(std::uint8_t event, std::uint8_t status, int pad, int velocity);
    void SetLaneParameter(ParamId id, float value);
    void SwitchPattern(int pattern, int bank, bool waitForPassEnd);

    ZRKKernelGlobals& m_globals;
    PatternPlayerHost& m_host;

    // Transport and clock.
    std::int32_t m_transport = 0;
    SyncState m_state = SyncState::Stopped;
    bool m_clockModeLast = false;
    bool m_stopFlag = true;
    bool m_holdFlag = true;
    double m_clockPosition = 0.0;
    double m_bpm = 120.0;
    double m_tempoPeriod = 0.5;
    float m_tempoFactor = 1.0f;
    std::int32_t m_blocksInStep = 0;

    // Position.
    std::int32_t m_length = 16;
    double m_stepsPerBeat = 4.0;
    double m_position = 0.0; // steps into the pattern
    double m_stepDuration = 0.0;
    std::int32_t m_stepOfDuration = -1;
    double m_periodOfDuration = 0.0; // the tempo period the step's duration was worked out at
    std::int32_t m_currentStep = -2;
    std::int32_t m_previousStep = -1;
    bool m_fresh = true;
    bool m_restart = false;
    bool m_restarted = false;
    bool m_hostSync = false;
    double m_hostPosition = 0.0;
    double m_beatsSinceHostPosition = 0.0; // played since the host last gave its position
    float m_velocityScale = 1.0f;
    bool m_exportMode = false;

    // Pattern selection.
    std::uint8_t m_bank = 0;
    std::uint8_t m_pattern = 0;
    std::uint8_t m_requestedBank = 255;
    std::uint8_t m_requestedPattern = 255;
    bool m_patternChanged = false;
    bool m_stepChanged = false;
    bool m_beat = false;
    bool m_firstBeat = false;

    ParamId m_pendingResets[kMaxPendingResets];
    std::int32_t m_pendingResetCount = 0;
    std::int32_t m_droppedResets = 0;

    // Tracks: a note-off due after this many seconds (negative: none), live recording marks,
    // the active-lane masks last sent.
    double m_noteOffIn[kTracks];
    bool m_live[kTracks] = {};
    // A hit recorded onto the start of the step ahead has sounded already: the position (in
    // steps of this pass) whose trig is not played again; -1 for none.
    std::int32_t m_heldBack[kTracks];
    double m_sentLaneMask[kTracks];

    // Note repeat.
    bool m_repeatEnabled = false;
    float m_repeatRate = 1.0f;
    Pad m_pads[kPads];

    MotionRecord m_motion[kTracks][kLanes];
    // Tracks with a lane that motion recording marked since the marks were last cleared: a
    // stopped player restarts every block, and clearing all the marks then is its main work.
    std::uint32_t m_motionTracks = 0;
    static_assert(kTracks <= 32);

    void ClearMotionMarks();
};

} // namespace Morvane::Kelto
