#include "engine/product/PatternPlayer.h"

#include "engine/plumbing/KernelCommand.h"
#include "engine/product/PatternRecord.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "engine/product/ZRKMidiClockOutInterface.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

namespace {

using namespace PlayerParameter;

constexpr std::uint8_t kNoRequest = 255;
constexpr int kEventNote = CommandCode_PAD_NOTE;
constexpr int kEventProcessorNote = CommandCode_PROCESSOR_PAD_NOTE;
constexpr int kEventParameter = CommandCode_PARAMETER;
constexpr ParamId kLastMotionId = ParamId::NextBank;
// 3124-3129 record lanes 2, 3, 0, 1, 4, 5 of the track that 3122 selects.
constexpr ParamId kSelectedTrackFirstId = ParamId::SelectedLevel;
constexpr int kSelectedTrackLanes[6] = {2, 3, 0, 1, 4, 5};
constexpr ParamId kLaneSixFirstId = ParamId::Instrument1Param1;
// Seconds per step over this gives the motion sub-steps of a step.
constexpr double kSubStepSeconds = 4.999999925494195;
// Bounds on work per block whatever the tempo and the parameters say.
constexpr int kMaxSegmentsPerBlock = 4096;
constexpr double kMinStepSeconds = 1e-4;
// The block's length is exact and every block adds it to the play position, so a place that
// falls on a block edge is reached by a sum that may round either way. A place counts as
// reached only past its edge by more than these (seconds, steps): it then plays in the block
// that starts on it, as the sample count puts it, however long the transport has run.
constexpr double kEdgeSeconds = 1e-8;
constexpr double kEdgeSteps = 1e-7;

// A trig's place within its step, by its position byte: (byte - 128) / 255 of a step.
constexpr std::array<double, 256> kTrigOffsets = [] {
    std::array<double, 256> t {};
    for (int b = 0; b < 256; ++b)
        t[static_cast<std::size_t>(b)] = (b - 128) / 255.0;
    return t;
}();

// The bytes of one step of a pattern whose bytes start at `base`.
const std::uint8_t* StepOf(const std::uint8_t* base, int track, int step)
{
    if (base == nullptr || track < 0 || track >= PatternLayout::kTracks || step < 0 || step >= PatternLayout::kSteps)
        return nullptr;
    return base + PatternLayout::kHeaderBytes + static_cast<std::size_t>(track) * PatternLayout::kTrackBytes +
           static_cast<std::size_t>(step) * PatternLayout::kStepBytes;
}

bool IsEmpty(float v)
{
    return std::isnan(v) || v == PatternLayout::kEmptyValue;
}

float Unit(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

float LoadFloat(const std::uint8_t* p)
{
    float v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

std::uint64_t LoadMask(const std::uint8_t* step)
{
    std::uint64_t mask;
    std::memcpy(&mask, step + PatternLayout::kMaskByte, sizeof(mask));
    return mask;
}

void StoreMask(std::uint8_t* step, std::uint64_t mask)
{
    std::memcpy(step + PatternLayout::kMaskByte, &mask, sizeof(mask));
}

ParamId LaneParameter(int track, int lane)
{
    return GetLaneParameterId(lane, track);
}

// The track and lane a parameter id records into; false for ids without a lane.
bool MotionTarget(ParamId id, float selectedTrack, int& track, int& lane)
{
    for (int l = 0; l < 12; ++l)
        if (id >= kLaneFirstParameter[l] && id < kLaneFirstParameter[l] + PatternLayout::kTracks)
        {
            track = id - kLaneFirstParameter[l];
            lane = l;
            return true;
        }
    if (id >= kFirstEffectLaneParameter && id < kSecondEffectLaneParameter)
    {
        track = (id - kFirstEffectLaneParameter) / 12;
        lane = 12 + (id - kFirstEffectLaneParameter) % 12;
        return true;
    }
    if (id >= kSecondEffectLaneParameter && id <= kLastMotionId)
    {
        track = (id - kSecondEffectLaneParameter) / 12;
        lane = 24 + (id - kSecondEffectLaneParameter) % 12;
        return true;
    }
    if (id >= kSelectedTrackFirstId && id < kSelectedTrackFirstId + 6)
    {
        const float t = std::isnan(selectedTrack) ? 0.0f : std::clamp(selectedTrack * 15.0f + 0.5f, 0.0f, 15.0f);
        track = static_cast<int>(t);
        lane = kSelectedTrackLanes[id - kSelectedTrackFirstId];
        return true;
    }
    return false;
}

// The lane's value at a fraction of the step: its quarter, interpolated towards the next
// quarter; false when that quarter is empty.
bool LaneValueAt(const std::uint8_t* step, int lane, double fraction, float& value)
{
    const double position = std::clamp(fraction, 0.0, 1.0) * PatternLayout::kQuarters;
    const int q = std::min(static_cast<int>(position), PatternLayout::kQuarters - 1);
    const float a = LoadFloat(step + PatternLayout::LaneValueOffset(lane, q));
    if (IsEmpty(a))
        return false;
    float b = q + 1 < PatternLayout::kQuarters ? LoadFloat(step + PatternLayout::LaneValueOffset(lane, q + 1)) : a;
    if (IsEmpty(b))
        b = a;
    const float t = static_cast<float>(position - q);
    value = Unit(Unit(a) + (Unit(b) - Unit(a)) * t);
    return true;
}

bool LaneHasData(const std::uint8_t* step, int lane)
{
    for (int q = 0; q < PatternLayout::kQuarters; ++q)
        if (!IsEmpty(LoadFloat(step + PatternLayout::LaneValueOffset(lane, q))))
            return true;
    return false;
}

// Divisions of three steps to a beat or to two beats (1.5, 3, 6 and 12 steps a beat).
bool IsTripletDivision(double stepsPerBeat)
{
    return std::fmod(stepsPerBeat * 2.0, 3.0) == 0.0;
}

// Of the swing units from 0 to x: the time in first units of a pair less the time in second
// units (0 after each whole pair).
double SwingBalance(double x)
{
    const double whole = std::floor(x);
    const double part = x - whole;
    return (static_cast<long long>(whole) & 1) != 0 ? 1.0 - part : part;
}

} // namespace

SyncOutcome StepSyncState(SyncState state, const SyncInputs& in)
{
    using S = SyncState;
    SyncOutcome out;
    const bool toStop = in.transportChanged && in.transport == 0;
    const bool toPlay = in.transportChanged && in.transport == 1;
    const bool toPause = in.transportChanged && in.transport == 2;
    S next = state;
    switch (state)
    {
    case S::Stopped:
        next = in.clockOutEntered ? S::ClockStopped : toPlay ? S::Playing : S::Stopped;
        break;
    case S::Paused:
        next = in.clockOutEntered ? S::ClockPaused : toStop ? S::Stopped : toPlay ? S::Playing : S::Paused;
        break;
    case S::Playing:
        next = in.clockOutEntered ? S::ClockPlaying : toPause ? S::Paused : toStop ? S::Stopped : S::Playing;
        break;
    case S::ClockStopped:
        next = in.clockOutLeft ? S::Stopped : toPlay ? S::StartPending : S::ClockStopped;
        break;
    case S::StartPending:
        if (in.clockOutLeft)
            next = S::Playing;
        else if (toStop)
            next = S::ClockStopped;
        else if (in.tick)
        {
            out.sendStart = true;
            next = S::ClockPlaying;
        }
        break;
    case S::ClockPlaying:
        if (in.clockOutLeft)
            next = S::Playing;
        else if (toStop)
        {
            out.sendStop = true;
            next = S::ClockStopped;
        }
        else if (toPause)
            next = S::PausePending;
        break;
    case S::PausePending:
        if (in.clockOutLeft)
            next = S::Paused;
        else if (toPlay)
            next = S::ClockPlaying;
        else if (toStop)
            next = S::ClockStopped;
        else if (in.tick)
        {
            out.sendStop = true;
            next = S::ClockPaused;
        }
        break;
    case S::ClockPaused:
        next = in.clockOutLeft ? S::Paused : toPlay ? S::ContinuePending : toStop ? S::ClockStopped : S::ClockPaused;
        break;
    case S::ContinuePending:
        if (in.clockOutLeft)
            next = S::Playing;
        else if (toStop)
            next = S::ClockStopped;
        else if (in.tick)
        {
            out.sendContinue = true;
            next = S::ClockPlaying;
        }
        break;
    }
    out.state = next;
    out.stop = next == S::Stopped || next == S::ClockStopped;
    out.hold = out.stop || next == S::Paused || next == S::StartPending || next == S::ClockPaused ||
               next == S::ContinuePending;
    // Ticks go out only while the clock was already out: entering the mode sends nothing.
    const bool clockBefore = static_cast<int>(state) >= static_cast<int>(S::ClockStopped);
    const bool clockAfter = static_cast<int>(next) >= static_cast<int>(S::ClockStopped);
    out.sendTick = in.tick && clockBefore && clockAfter;
    return out;
}

PatternPlayer::PatternPlayer(ZRKKernelGlobals& globals, PatternPlayerHost& host) : m_globals(globals), m_host(host)
{
    std::fill(std::begin(m_pendingResets), std::end(m_pendingResets), ParamId());
    std::fill(std::begin(m_noteOffIn), std::end(m_noteOffIn), -1.0);
    std::fill(std::begin(m_sentLaneMask), std::end(m_sentLaneMask), -1.0);
    std::fill(std::begin(m_heldBack), std::end(m_heldBack), -1);
}

float PatternPlayer::Param(ParamId id) const
{
    return m_host.GetParameter(id);
}

const std::uint8_t* PatternPlayer::PatternBase() const
{
    PatternInfoReader* reader = m_host.GetPatternReader();
    return reader != nullptr ? reader->GetPatternBytes(m_bank, m_pattern) : nullptr;
}

std::uint8_t* PatternPlayer::RecordingStep(int track, int step) const
{
    PatternInfoReader* reader = m_host.GetPatternReader();
    if (reader == nullptr || track < 0 || track >= kTracks || step < 0 || step >= PatternLayout::kSteps)
        return nullptr;
    std::uint8_t* base = reader->GetRecordingPattern(m_bank, m_pattern);
    return base != nullptr ? base + (PatternLayout::StepOffset(m_bank, m_pattern, track, step) -
                                     PatternLayout::PatternOffset(m_bank, m_pattern))
                           : nullptr;
}

void PatternPlayer::ReadPatternSettings()
{
    PatternInfoReader* reader = m_host.GetPatternReader();
    m_length = reader != nullptr ? std::clamp(reader->GetPatternLength(m_bank, m_pattern, false), 1, PatternLayout::kSteps)
                                 : 16;
    const std::uint8_t* base = PatternBase();
    const int resolution = base != nullptr ? std::min<int>(base[PatternLayout::kResolutionByte], PatternLayout::kResolutions - 1)
                                           : 5;
    m_stepsPerBeat = GetStepsPerQuarter(resolution);
}

void PatternPlayer::SelectCurrentPatternFromParameters()
{
    const float bank = Param(ParamId::Bank);
    const float pattern = Param(ParamId::Pattern);
    m_bank = static_cast<std::uint8_t>(std::isnan(bank) ? 0.0f : std::clamp(bank, 0.0f, 3.0f));
    m_pattern = static_cast<std::uint8_t>(std::isnan(pattern) ? 0.0f : std::clamp(pattern, 0.0f, 15.0f));
    ReadPatternSettings();
}

void PatternPlayer::UpdateTempo()
{
    const float clockMode = Param(ParamId::ClockSync);
    const double bpm = clockMode == 1.0f ? m_globals.tempo[1] : m_globals.tempo[0];
    float f = Param(ParamId::Tempo);
    if (Param(ParamId::HostKind) == 1.0f && clockMode == 1.0f)
        f = 1.0f;
    if (!std::isfinite(f))
        f = 1.0f;
    const float factor = 1.0f - (1.0f - f) * 0.8f;
    const double beatsPerMinute = bpm * f;
    if (std::isfinite(beatsPerMinute) && beatsPerMinute > 0.0)
    {
        m_tempoPeriod = 60.0 / beatsPerMinute;
        m_bpm = beatsPerMinute;
    }
    if (factor != f && (m_blocksInStep == 1 || Param(ParamId::PlayState) != 1.0f))
        m_host.SetParameter(ParamId::Tempo, factor);
    m_tempoFactor = factor;
}

double PatternPlayer::SwingOffset(int step, double secondsPerStep)
{
    const float* first = m_globals.settings != nullptr ? m_globals.settings->first : nullptr;
    const float w = first != nullptr && std::isfinite(first[0]) ? std::clamp(first[0], 0.0f, 1.0f) : 0.0f;
    if (Param(ParamId::ClockSync) == 1.0f || w == 0.0f)
        return 0.0;
    const float unit = Param(ParamId::SwingResolution);
    const int exponent = std::isnan(unit) ? 1 : static_cast<int>(std::clamp(unit, 0.0f, 5.0f)) + 1;
    const double k = static_cast<double>(1 << exponent);
    double offset = w * secondsPerStep * 0.8999999761581421;
    if (static_cast<int>(m_stepsPerBeat) == 3)
        offset *= 0.5;
    const double p = step / m_stepsPerBeat;
    const double q = (p - std::trunc(p)) * k;
    // The step's span in swing units. Inside one unit the step is lengthened in the first unit
    // of a pair and shortened in the second; across units it takes each unit's share, so a
    // pair of units, and so every beat, keeps its straight length.
    const double end = q + k / m_stepsPerBeat;
    if (end > std::trunc(q) + 1.0)
        offset *= (SwingBalance(end) - SwingBalance(q)) / (end - q);
    else if ((static_cast<long long>(q) & 1) != 0)
        offset = -offset;
    m_velocityScale = Param(ParamId::SwingVelocity) > 0.0f && offset < 0.0 ? 0.75f : 1.0f;
    return offset;
}

double PatternPlayer::StepDuration(int step)
{
    const double secondsPerStep = std::max(m_tempoPeriod / m_stepsPerBeat, kMinStepSeconds);
    return std::max(secondsPerStep + SwingOffset(step, secondsPerStep), kMinStepSeconds);
}

void PatternPlayer::AdvanceBlock(std::uint8_t hostSync, std::uint8_t jump, std::int32_t)
{
    ProcessBlock(hostSync != 0, jump != 0);
}

void PatternPlayer::ProcessBlock(bool hostSync, bool jump)
{
    UpdateTempo();

    const float t = Param(ParamId::PlayState);
    const int transport = std::isfinite(t) && t >= 0.0f && t < 3.0f ? static_cast<int>(t) : 0;
    const bool clockMode = Param(ParamId::ClockSync) == 2.0f;
    SyncInputs in;
    in.transport = transport;
    in.transportChanged = transport != m_transport;
    in.clockOutEntered = clockMode && !m_clockModeLast;
    in.clockOutLeft = !clockMode && m_clockModeLast;
    if (in.clockOutEntered && static_cast<int>(m_state) <= static_cast<int>(SyncState::Playing))
        m_clockPosition = m_position / m_stepsPerBeat * kTicksPerBeat;
    const double rate = std::max(1.0f, static_cast<float>(m_globals.sampleRate));
    const double ticksPerSample = 0.4 * m_bpm / rate;
    const float offsetSamples = Param(ParamId::ClockOffset);
    const double offset = std::isfinite(offsetSamples) ? std::clamp<double>(offsetSamples, -rate, rate) : 0.0;
    const double before = m_clockPosition + offset * ticksPerSample;
    const double after = before + ticksPerSample * 32.0;
    in.tick = std::floor(after) != std::floor(before);
    // Whole bars of ticks are dropped so the count keeps its precision.
    m_clockPosition = std::fmod(m_clockPosition + ticksPerSample * 32.0, 96.0 * kTicksPerBeat);

    const SyncOutcome out = StepSyncState(m_state, in);
    if (ZRKMidiClockOutInterface* clock = m_globals.midiClockOut)
    {
        if (out.sendStart)
            clock->SendStart();
        if (out.sendStop)
            clock->SendStop();
        if (out.sendContinue)
            clock->SendContinue();
        if (out.sendTick)
            clock->SendClock();
    }
    m_state = out.state;
    m_transport = transport;
    m_clockModeLast = clockMode;
    m_stopFlag = out.stop;
    m_holdFlag = out.hold;
    m_hostSync = hostSync;

    // The block's length in full precision: the single-precision one of the globals ran the
    // sequencer a few samples an hour behind the sample count.
    const double seconds = 32.0 / (m_globals.sampleRate > 0 ? m_globals.sampleRate : 44100);
    for (int track = 0; track < kTracks; ++track)
        if (m_noteOffIn[track] >= 0.0)
        {
            m_noteOffIn[track] -= seconds;
            if (m_noteOffIn[track] <= 0.0)
            {
                EmitNote(kEventNote, 0x80, track, 0);
                m_noteOffIn[track] = -1.0;
            }
        }
    if (m_stopFlag || m_restart)
        RestartPosition();
    if (m_holdFlag)
    {
        RunNoteRepeat(seconds);
        WritePositions();
        return;
    }
    if (hostSync && jump && std::isfinite(m_hostPosition))
    {
        // The host moved: the position follows it.
        const double steps = std::fmod(std::max(0.0, m_hostPosition) * m_stepsPerBeat, m_length);
        if (std::isfinite(steps) && std::fabs(steps - m_position) > m_stepsPerBeat * 0.25)
        {
            m_position = steps;
            m_stepOfDuration = -1;
            std::fill(std::begin(m_heldBack), std::end(m_heldBack), -1);
        }
    }
    m_restarted = false;
    Advance(seconds);
    RunNoteRepeat(seconds);
    ++m_blocksInStep;
    WritePositions();
}

void PatternPlayer::WritePositions()
{
    m_globals.playPositionBeats = m_currentStep >= 0 ? m_position / m_stepsPerBeat : 0.0;
    m_globals.hostPositionBeats = m_hostPosition + m_beatsSinceHostPosition;
}

void PatternPlayer::RestartPosition()
{
    m_previousStep = m_currentStep;
    m_position = 0.0;
    m_stepOfDuration = -1;
    m_fresh = true;
    m_restart = false;
    std::fill(std::begin(m_heldBack), std::end(m_heldBack), -1);
    if (m_stopFlag)
    {
        FlushNoteOffs();
        m_currentStep = -1;
    }
    if (m_requestedPattern != kNoRequest)
    {
        m_bank = m_requestedBank < PatternLayout::kBanks ? m_requestedBank : m_bank;
        m_pattern = m_requestedPattern;
        m_requestedBank = m_requestedPattern = kNoRequest;
        m_patternChanged = true;
    }
    ClearMotionMarks();
    ReadPatternSettings();
}

void PatternPlayer::ClearMotionMarks()
{
    const bool all = (m_globals.stageSkips & StageSkip::kMotionMarks) == 0;
    for (int track = 0; track < kTracks; ++track)
        if (all || (m_motionTracks >> track & 1u) != 0)
            for (MotionRecord& r : m_motion[track])
                r.recorded = false;
    m_motionTracks = 0;
}

void PatternPlayer::PatternRestart()
{
    m_restarted = true;
    m_stepOfDuration = -1;
    const bool samePattern = m_requestedPattern == kNoRequest;
    // A held-back first step is the next pass's first step, unless another pattern plays.
    for (std::int32_t& held : m_heldBack)
        held = samePattern && held >= m_length ? held - m_length : -1;
    if (m_requestedPattern != kNoRequest)
    {
        m_bank = m_requestedBank < PatternLayout::kBanks ? m_requestedBank : m_bank;
        m_pattern = m_requestedPattern;
        m_requestedBank = m_requestedPattern = kNoRequest;
        m_patternChanged = true;
    }
    for (int i = 0; i < m_pendingResetCount; ++i)
    {
        const ParamId id = m_pendingResets[i];
        m_host.EmitSequencerEvent(kEventParameter | (static_cast<std::uint32_t>(id.value) & 0xFFFF) << 8, Param(id));
        m_pendingResets[i] = ParamId();
    }
    m_pendingResetCount = 0;
    ClearMotionMarks();
    ReadPatternSettings();
}

void PatternPlayer::Advance(double seconds)
{
    for (int guard = 0; seconds > kEdgeSeconds && guard < kMaxSegmentsPerBlock; ++guard)
    {
        const int s = std::clamp(static_cast<int>(std::floor(m_position)), 0, m_length - 1);
        if (s != m_stepOfDuration)
        {
            m_stepDuration = StepDuration(s);
            m_stepOfDuration = s;
            m_periodOfDuration = m_tempoPeriod;
            m_previousStep = m_currentStep;
            m_currentStep = s;
            m_stepChanged = true;
            m_blocksInStep = 0;
            m_beat = std::fmod(s, m_stepsPerBeat) == 0.0;
            m_firstBeat = s == 0;
            PlayMotion(s, 0.0, true);
        }
        else if (m_tempoPeriod != m_periodOfDuration)
        {
            // The tempo moved within the step: the rest of the step runs at the new tempo.
            m_stepDuration = StepDuration(s);
            m_periodOfDuration = m_tempoPeriod;
        }
        const double toBoundary = (s + 1 - m_position) * m_stepDuration;
        const double used = std::min(toBoundary, seconds);
        const double next = used >= toBoundary ? s + 1.0 : m_position + used / m_stepDuration;
        // A division with fewer than one step a beat, or a triplet one, puts beats inside steps.
        const double beat = std::ceil((m_position - kEdgeSteps) / m_stepsPerBeat) * m_stepsPerBeat;
        if (beat > s && beat < s + 1 && beat + kEdgeSteps < next)
            m_beat = true;
        PlaySegment(m_fresh ? -1.0 : m_position, next, s);
        m_fresh = false;
        m_beatsSinceHostPosition += (next - m_position) / m_stepsPerBeat;
        m_position = next;
        seconds -= used;
        if (m_position >= m_length)
        {
            m_position = std::max(0.0, m_position - m_length);
            PatternRestart();
        }
    }
}

void PatternPlayer::PlaySegment(double from, double to, int step)
{
    // Trigs of this step and early trigs of the next one (at most half a step early). The
    // pattern's bytes are looked up once, and again after each trig sent (the host hears it).
    // Past the last step the next one is the first of the next pass: of the requested
    // pattern when a change waits for the restart.
    const auto bytesOf = [this](bool nextPass) { return PassPattern(nextPass); };
    for (int i = step; i <= step + 1; ++i)
    {
        // Places only grow with the byte: none of step i's trigs can lie in the segment when
        // its earliest is at or past the end or its latest before the start (in most blocks
        // one of the two steps is out of reach).
        if (i + kTrigOffsets.front() + kEdgeSteps >= to || i + kTrigOffsets.back() + kEdgeSteps < from)
            continue;
        const bool nextPass = i >= m_length;
        const int index = nextPass ? 0 : i;
        const std::uint8_t* base = bytesOf(nextPass);
        // A hit held back was recorded into this pattern, not into one that plays next.
        const bool ownSteps = !nextPass || m_requestedPattern == kNoRequest;
        for (int track = 0; track < kTracks; ++track)
        {
            if (m_live[track])
                continue;
            const std::uint8_t* s = StepOf(base, track, index);
            if (s == nullptr || s[PatternLayout::kTrigByte] == 0)
                continue;
            const double time = i + kTrigOffsets[s[PatternLayout::kPositionByte]] + kEdgeSteps;
            if (time >= from && time < to)
            {
                if (ownSteps && m_heldBack[track] == i)
                {
                    m_heldBack[track] = -1;
                    continue;
                }
                PlayTrig(track, s);
                base = bytesOf(nextPass);
            }
        }
    }
    // A held-back step this segment reached without its trig (erased meanwhile) holds back
    // nothing later.
    for (std::int32_t& held : m_heldBack)
        if (held >= 0 && held + kEdgeSteps < to)
            held = -1;
    // Motion sub-steps after the step's start. In a triplet division the last of them takes
    // the lanes of the step that follows (after the last step, the first of the next pass),
    // at its start.
    const double secondsPerStep = m_tempoPeriod / m_stepsPerBeat;
    const int subSteps = static_cast<int>(std::clamp(secondsPerStep * kSubStepSeconds, 1.0, 64.0));
    const bool triplet = IsTripletDivision(m_stepsPerBeat);
    for (int j = 1; j < subSteps; ++j)
    {
        const double time = step + static_cast<double>(j) / subSteps + kEdgeSteps;
        if (time < from || time >= to)
            continue;
        if (triplet && j == subSteps - 1)
        {
            const bool nextPass = step + 1 >= m_length;
            PlayMotion(nextPass ? 0 : step + 1, 0.0, false, nextPass);
        }
        else
        {
            PlayMotion(step, static_cast<double>(j) / subSteps, false);
        }
    }
}

const std::uint8_t* PatternPlayer::PassPattern(bool nextPass) const
{
    if (!nextPass || m_requestedPattern == kNoRequest)
        return PatternBase();
    PatternInfoReader* reader = m_host.GetPatternReader();
    return reader != nullptr ? reader->GetPatternBytes(m_requestedBank < PatternLayout::kBanks ? m_requestedBank : m_bank,
                                                       m_requestedPattern)
                             : nullptr;
}

void PatternPlayer::PlayTrig(int track, const std::uint8_t* step)
{
    const int velocity = std::clamp(static_cast<int>(step[PatternLayout::kTrigByte] * m_velocityScale), 1, 127);
    if (m_noteOffIn[track] >= 0.0)
        EmitNote(kEventNote, 0x80, track, 0);
    EmitNote(kEventNote, 0x90, track, velocity);
    m_noteOffIn[track] = m_stepDuration + kEdgeSeconds;
}

void PatternPlayer::PlayMotion(int step, double fraction, bool stepStart, bool nextPass)
{
    for (int track = 0; track < kTracks; ++track)
    {
        if (m_live[track])
            continue;
        const std::uint8_t* s = StepOf(PassPattern(nextPass), track, step);
        if (s == nullptr)
            continue;
        const std::uint64_t mask = LoadMask(s);
        std::uint64_t active = 0;
        for (int lane = 0; lane < kLanes; ++lane)
        {
            if ((mask >> lane & 1u) == 0 || !LaneHasData(s, lane))
                continue;
            active |= 1ull << lane;
            float value = 0.0f;
            if (!m_motion[track][lane].recorded && LaneValueAt(s, lane, fraction, value))
                SetLaneParameter(LaneParameter(track, lane), value);
        }
        if (stepStart && static_cast<double>(active) != m_sentLaneMask[track])
        {
            m_sentLaneMask[track] = static_cast<double>(active);
            SetLaneParameter(ParamId::ActiveLanes1 + track, static_cast<float>(active));
        }
    }
}

void PatternPlayer::SetLaneParameter(ParamId id, float value)
{
    m_host.EmitSequencerEvent(kEventParameter | (static_cast<std::uint32_t>(id.value) & 0xFFFF) << 8, value);
}

void PatternPlayer::EmitNote(std::uint8_t event, std::uint8_t status, int pad, int velocity)
{
    const std::uint32_t word = event | static_cast<std::uint32_t>(status) << 8 |
                               static_cast<std::uint32_t>(kFirstPadNote + pad) << 16 |
                               static_cast<std::uint32_t>(velocity & 0x7F) << 24;
    m_host.EmitSequencerEvent(word, event == kEventProcessorNote && velocity != 0 ? 1.0f : 0.0f);
}

void PatternPlayer::FlushNoteOffs()
{
    for (int track = 0; track < kTracks; ++track)
        if (m_noteOffIn[track] >= 0.0)
        {
            EmitNote(kEventNote, 0x80, track, 0);
            m_noteOffIn[track] = -1.0;
        }
}

void PatternPlayer::RunNoteRepeat(double seconds)
{
    if (!m_repeatEnabled)
        return;
    const double period = std::max(m_repeatRate * m_tempoPeriod / m_stepsPerBeat, 1e-3);
    const bool accent = Param(ParamId::PadAccent) != 0.0f;
    for (int pad = 0; pad < kPads; ++pad)
    {
        Pad& p = m_pads[pad];
        if (!p.held)
            continue;
        p.nextIn -= seconds;
        if (p.nextIn > -kEdgeSeconds)
            continue;
        if (p.sounding)
            EmitNote(kEventProcessorNote, 0x80, pad, 0);
        const int velocity = accent ? std::min(127, 5 + 8 * p.triggers) : std::max<int>(1, p.velocity);
        EmitNote(kEventProcessorNote, 0x90, pad, velocity);
        p.sounding = true;
        ++p.triggers;
        p.nextIn += period;
        if (p.nextIn <= 0.0)
            p.nextIn = period;
    }
}

void PatternPlayer::SetNoteRepeat(bool enabled, float rateSteps)
{
    m_repeatEnabled = enabled;
    float rate = std::isfinite(rateSteps) && rateSteps > 0.0f ? rateSteps : 1.0f;
    while (rate > 1.0f)
        rate *= 0.5f;
    m_repeatRate = std::max(rate, 1.0f / 64.0f);
    if (!enabled)
        for (int pad = 0; pad < kPads; ++pad)
            SetPadHeld(false, pad, 0);
}

void PatternPlayer::SetPadHeld(bool held, int pad, int velocity)
{
    if (pad < 0 || pad >= kPads)
        return;
    Pad& p = m_pads[pad];
    if (!held)
    {
        p.held = false;
        if (p.sounding)
            EmitNote(kEventProcessorNote, 0x80, pad, 0);
        p.sounding = false;
        return;
    }
    p.held = true;
    p.active = true;
    p.velocity = static_cast<std::uint8_t>(std::clamp(velocity, 0, 127));
    p.triggers = 0;
    p.nextIn = 0.0;
    if (m_transport == 1 && m_currentStep >= 0)
    {
        // The repeat starts on the current step, or on the next one past its middle.
        const double whole = std::floor(m_position);
        const double target = m_position - whole > 0.5 ? whole + 1.0 : whole;
        p.nextIn = std::max(0.0, (target - m_position) * m_stepDuration);
    }
}

bool PatternPlayer::HandlePadRepeat(std::uint8_t status, std::uint8_t note, std::uint8_t velocity)
{
    const int high = status & 0xF0;
    const bool accent = Param(ParamId::PadAccent) != 0.0f;
    if (high == 0xD0)
    {
        if (!accent)
            for (Pad& p : m_pads)
                if (p.active)
                    p.velocity = static_cast<std::uint8_t>(note & 0x7F);
        return false;
    }
    if (note < kFirstPadNote || note >= kFirstPadNote + kPads)
        return false;
    const int pad = note - kFirstPadNote;
    Pad& p = m_pads[pad];
    if (high == 0xA0)
    {
        if (p.active && !accent)
            p.velocity = static_cast<std::uint8_t>(velocity & 0x7F);
        return false;
    }
    if (high == 0x80 || (high == 0x90 && velocity == 0))
    {
        p.active = false;
        if (p.held)
            SetPadHeld(false, pad, 0);
        return false;
    }
    if (high == 0x90 && !p.held && m_repeatEnabled)
    {
        SetPadHeld(true, pad, velocity);
        return true;
    }
    return false;
}

int PatternPlayer::LiveNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    return HandlePadRepeat(status, data1, data2) ? 1 : 0;
}

int PatternPlayer::PositionStep() const
{
    if (m_currentStep < 0)
        return -1;
    return std::clamp(static_cast<int>(std::floor(m_position)), 0, m_length - 1);
}

void PatternPlayer::RecordPadHit(std::uint8_t status, std::uint8_t note, std::uint8_t velocity)
{
    const int high = status & 0xF0;
    if (note < kFirstPadNote || note >= kFirstPadNote + kPads)
        return;
    const int track = note - kFirstPadNote;
    const bool on = high == 0x90 && velocity != 0;
    const bool off = high == 0x80 || (high == 0x90 && velocity == 0);
    if (Param(ParamId::CopyMode) == 1.0f)
    {
        if (on)
            m_live[track] = true;
        else if (off)
            m_live[track] = false;
        return;
    }
    const int current = PositionStep();
    if (!on || current < 0)
        return;
    const double fraction = std::clamp(m_position - std::floor(m_position), 0.0, 1.0);
    // A hit in the second half of a step belongs to the next step (after the last step, the
    // first), placed early by what is left of this one; quantised, on the next step's start.
    const bool ahead = fraction > 0.5;
    const int target = !ahead ? current : current + 1 < m_length ? current + 1 : 0;
    std::uint8_t* step = RecordingStep(track, target);
    if (step == nullptr)
        return;
    const bool quantise = Param(ParamId::QuantizeRecord) != 0.0f;
    // Unquantised places never lie after the hit, so the pass does not play it a second time.
    const int position = quantise ? 128
                         : ahead  ? 127 - static_cast<int>(255.0 * (1.0 - fraction))
                                  : std::min(255, 128 + static_cast<int>(255.0 * fraction));
    step[PatternLayout::kTrigByte] = static_cast<std::uint8_t>(std::min<int>(velocity, 127));
    step[PatternLayout::kPositionByte] = static_cast<std::uint8_t>(position);
    m_heldBack[track] = ahead && quantise ? current + 1 : -1;
    m_pads[track] = Pad{};
}

int PatternPlayer::RecordNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    RecordPadHit(status, data1, data2);
    return 1;
}

void PatternPlayer::RecordMotion(ParamId id, float value)
{
    const int current = PositionStep();
    if (current < 0 || std::isnan(value))
        return;
    if (id > kLastMotionId && (id < kSelectedTrackFirstId || id >= kSelectedTrackFirstId + 6))
        return;
    int track = 0;
    int lane = 0;
    if (!MotionTarget(id, Param(ParamId::SelectedInstrument), track, lane))
        return;
    if (RecordingStep(track, current) == nullptr)
        return;
    const double fraction = std::clamp(m_position - std::floor(m_position), 0.0, 1.0);
    int quarter = std::min(static_cast<int>(fraction * PatternLayout::kQuarters), PatternLayout::kQuarters - 1);
    if (id >= kLaneSixFirstId && id < kLaneSixFirstId + kTracks)
    {
        const float mode = Param(id + kLaneModeBase);
        if (mode == 1.0f || mode == 2.0f)
            quarter = 0;
    }
    const std::uint64_t bit = 1ull << lane;
    const float empty = PatternLayout::kEmptyValue;
    MotionRecord& r = m_motion[track][lane];
    // A point in the quarter of the last one only replaces it: the walk below would go the
    // whole way round the pattern and clear the lane everywhere else.
    if (r.recorded && r.step >= 0 && r.step < m_length && (r.step != current || r.quarter != quarter))
    {
        // Everything between the last point of this pass and this one is cleared.
        const int total = m_length * PatternLayout::kQuarters;
        const int from = r.step * PatternLayout::kQuarters + r.quarter;
        const int to = current * PatternLayout::kQuarters + quarter;
        for (int i = (from + 1) % total, n = 0; i != to && n < total; i = (i + 1) % total, ++n)
        {
            std::uint8_t* s = RecordingStep(track, i / PatternLayout::kQuarters);
            std::memcpy(s + PatternLayout::LaneValueOffset(lane, i % PatternLayout::kQuarters), &empty, sizeof(empty));
            if (!LaneHasData(s, lane))
                StoreMask(s, LoadMask(s) & ~bit);
        }
    }
    std::uint8_t* s = RecordingStep(track, current);
    const float v = Unit(value);
    std::memcpy(s + PatternLayout::LaneValueOffset(lane, quarter), &v, sizeof(v));
    StoreMask(s, LoadMask(s) | bit);
    r.step = current;
    r.quarter = quarter;
    r.value = v;
    r.recorded = true;
    m_motionTracks |= 1u << track;
}

void PatternPlayer::SelectPattern(int pattern, int bank, bool immediately)
{
    SwitchPattern(pattern, bank,
                  !immediately && (Param(ParamId::SongOnOff) == 0.0f || Param(ParamId::Quantise) != 0.0f));
}

void PatternPlayer::QueuePattern(int pattern, int bank)
{
    SwitchPattern(pattern, bank, true);
}

void PatternPlayer::SwitchPattern(int pattern, int bank, bool waitForPassEnd)
{
    const bool keepBank = bank >= 128;
    if (pattern < 0 || pattern >= PatternLayout::kPatterns || (!keepBank && (bank < 0 || bank >= PatternLayout::kBanks)))
        return;
    // The transport as it is now: a change made while the play state changes (song mode
    // queues its next entry as play starts) comes before the block that takes the state up.
    if (Param(ParamId::PlayState) == 1.0f && waitForPassEnd)
    {
        m_requestedBank = static_cast<std::uint8_t>(keepBank ? m_bank : bank);
        m_requestedPattern = static_cast<std::uint8_t>(pattern);
        return;
    }
    if (!keepBank)
    {
        m_bank = static_cast<std::uint8_t>(bank);
        m_host.SetParameter(ParamId::Bank, static_cast<float>(bank));
    }
    m_pattern = static_cast<std::uint8_t>(pattern);
    m_host.SetParameter(ParamId::Pattern, static_cast<float>(pattern));
    ReadPatternSettings();
    m_patternChanged = true;
    m_restart = true;
    m_requestedBank = m_requestedPattern = kNoRequest;
}

void PatternPlayer::SetHostPosition(double beats)
{
    if (!std::isfinite(beats))
        return;
    m_hostPosition = beats;
    m_beatsSinceHostPosition = 0.0;
}

int PatternPlayer::GetPosition(int& step, int& nextStep, bool& restarted) const
{
    step = m_previousStep;
    nextStep = m_currentStep;
    restarted = m_restarted;
    const double blocks = m_globals.blockSeconds > 0.0f ? m_stepDuration / m_globals.blockSeconds : 0.0;
    return m_blocksInStep >= blocks / 2.0 ? 1 : 0;
}

void PatternPlayer::Start()
{
    ReadPatternSettings();
}

void PatternPlayer::Stop()
{
    m_stopFlag = true;
    m_restart = true;
    FlushNoteOffs();
}

void PatternPlayer::SetExportMode(bool on)
{
    m_exportMode = on;
    m_restart = true;
}

bool PatternPlayer::AddPendingReset(ParamId id)
{
    if (id < 0 || id > 0xFFFF)
        return false;
    if (m_pendingResetCount >= kMaxPendingResets)
    {
        ++m_droppedResets;
        return false;
    }
    m_pendingResets[m_pendingResetCount++] = id;
    return true;
}

PatternStepReport PatternPlayer::GetStepReport()
{
    PatternStepReport r;
    r.currentStep = m_currentStep;
    r.patternChanged = m_patternChanged;
    r.stepChanged = m_stepChanged;
    return r;
}

PatternBeatReport PatternPlayer::GetBeatReport()
{
    PatternBeatReport r;
    r.beat = m_beat;
    r.firstBeat = m_firstBeat;
    m_beat = m_firstBeat = false;
    return r;
}

} // namespace Morvane::Kelto
