#pragma once

// The kernel's sequencer control: the host transport (running, the song position in beats),
// the pattern loop and play position a pattern's length gives the loop controls, and the
// song's stepping from entry to entry. Audio thread. It changes parameters through the
// kernel, which reads them back within the same block.

#include "interface/ParameterIds.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelPatternPlayer;
class PatternInfoReader;

// What the sequencer control reads and changes of the kernel it serves.
class SequencerControlHost
{
public:
    virtual ~SequencerControlHost() = default;
    virtual float GetParameter(ParamId id) = 0;
    // A change the kernel makes (through the processor, read back within the block).
    virtual void SetParameter(ParamId id, float value) = 0;
    // Either may be null.
    virtual PatternInfoReader* GetPatternReader() = 0;
    virtual KernelPatternPlayer* GetPatternPlayer() = 0;
};

class KernelSequencerControl
{
public:
    explicit KernelSequencerControl(SequencerControlHost& host) : m_host(host) {}

    // Transport: the play state becomes 1 (a position below 0 keeps the song position), or 0
    // (stop, back to the song's start) or 2 (pause).
    void Start(double position);
    void Halt(bool stop);
    // The host's position in beats (not finite: ignored); the pattern player follows it.
    void SetSongPosition(double position);
    bool IsTransportRunning() const { return m_transportRunning; }
    // After a block of a running transport: the song position moves on by the block's beats.
    void AdvanceTransport(double blockBeats) { m_songPosition += blockBeats; }
    double GetSongPositionBeats() const { return m_songPosition; }
    // The step the pattern player reports, as the play position's arithmetic reads it.
    void SetStep(std::uint8_t step) { m_step = step; }

    // The loop levels and divide of a pattern's length, then its play position.
    void UpdatePatternLoop(int bank, int pattern, bool reset);
    void UpdatePlayPosition(int bank, int pattern, bool reset);
    // Queues the bank and pattern of the song's current entry.
    void StartSongAtPosition();
    // Moves the song to its next entry with a pattern.
    void AdvanceSong();
    // True while StartSongAtPosition queues its entry (such a queue waits for the pass's end).
    bool IsQueueingSongEntry() const { return m_queueingSongEntry; }

private:
    float Param(ParamId id) { return m_host.GetParameter(id); }

    SequencerControlHost& m_host;
    double m_songPosition = 0.0;
    bool m_transportRunning = false;
    std::uint8_t m_step = 0;
    bool m_queueingSongEntry = false;
};

} // namespace Morvane::Kelto
