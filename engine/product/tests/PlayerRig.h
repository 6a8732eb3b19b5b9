#pragma once

// The pattern player with a scripted kernel around it: parameter values by id, a pattern
// block read in place, the events and parameter sets the player sends, and a MIDI clock
// output that writes what it was asked to send.

#include "engine/product/PatternBlockReader.h"
#include "engine/product/PatternPlayer.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "engine/product/ZRKMidiClockOutInterface.h"
#include "interface/ParameterIds.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {

struct SentEvent
{
    std::uint32_t word;
    float value;
    int block;

    int Code() const { return static_cast<int>(word & 0xFF); }
    int Status() const { return static_cast<int>((word >> 8) & 0xFF); }
    int Note() const { return static_cast<int>((word >> 16) & 0xFF); }
    int Velocity() const { return static_cast<int>(word >> 24); }
    int ParameterId() const { return static_cast<int>((word >> 8) & 0xFFFF); }
};

class ScriptedHost : public PatternPlayerHost
{
public:
    ScriptedHost() { events.reserve(1 << 16); sets.reserve(1 << 12); }
    float GetParameter(ParamId id) override { return id >= 0 && id < kIds ? values[static_cast<std::size_t>(id)] : 0.0f; }
    PatternInfoReader* GetPatternReader() override { return reader; }
    void EmitSequencerEvent(std::uint32_t word, float value) override
    {
        if (events.size() < events.capacity())
            events.push_back({word, value, block});
    }
    // As the kernel's setter comes back through the processor: the value is stored.
    void SetParameter(ParamId id, float value) override
    {
        if (sets.size() < sets.capacity())
            sets.push_back({id, value});
        if (id >= 0 && id < kIds)
            values[static_cast<std::size_t>(id)] = value;
    }

    std::vector<SentEvent> Notes(int code, int status) const
    {
        std::vector<SentEvent> out;
        for (const SentEvent& e : events)
            if (e.Code() == code && e.Status() == status)
                out.push_back(e);
        return out;
    }
    std::vector<SentEvent> ParameterEvents(int id) const
    {
        std::vector<SentEvent> out;
        for (const SentEvent& e : events)
            if (e.Code() == 12 && e.ParameterId() == id)
                out.push_back(e);
        return out;
    }

    static constexpr int kIds = 5384;
    std::array<float, kIds> values{};
    PatternInfoReader* reader = nullptr;
    std::vector<SentEvent> events;
    std::vector<std::pair<int, float>> sets;
    int block = 0;
};

// Writes one letter per message: T tick, S start, P stop, C continue.
class ClockLog : public ZRKMidiClockOutInterface
{
public:
    ClockLog() { log.reserve(1 << 16); }
    bool SendClock() override { return Add('T'); }
    bool SendStart() override { return Add('S'); }
    bool SendStop() override { return Add('P'); }
    bool SendContinue() override { return Add('C'); }
    std::string log;

private:
    bool Add(char c)
    {
        if (log.size() < log.capacity())
            log.push_back(c);
        return true;
    }
};

// One pattern block for all the tests of a program (it is large); each rig resets the
// patterns it uses.
inline PatternBlockReader& SharedPatternBlock()
{
    static auto block = std::make_unique<PatternBlockReader>();
    return *block;
}

struct PlayerRig
{
    explicit PlayerRig(float rate = 44100.0f)
    {
        globals.SetSampleRate(rate);
        globals.midiClockOut = &clock;
        globals.settings = &settings;
        host.reader = &patterns;
        for (int p = 0; p < 3; ++p)
            patterns.ResetPattern(0, p);
        patterns.ResetPattern(1, 2);
        patterns.recordable = true;
        Set(ParamId::Tempo, 1.0f);
        player = std::make_unique<PatternPlayer>(globals, host);
        player->SelectCurrentPatternFromParameters();
    }

    void Set(int id, float value) { host.values[static_cast<std::size_t>(id)] = value; }
    void Blocks(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            player->ProcessBlock(false, false);
            ++host.block;
        }
    }
    // Blocks until the player's current step is `step` (at most `limit` blocks).
    void RunToStep(int step, int limit = 100000)
    {
        for (int i = 0; i < limit && player->GetCurrentPosition() != step; ++i)
            Blocks(1);
    }
    void Play() { Set(ParamId::PlayState, 1.0f); }
    void StopTransport() { Set(ParamId::PlayState, 0.0f); }

    ZRKKernelGlobals globals;
    KernelSettingsRecords settings{}; // the swing amount is first[0]
    ScriptedHost host;
    ClockLog clock;
    PatternBlockReader& patterns = SharedPatternBlock();
    std::unique_ptr<PatternPlayer> player;
};

} // namespace Morvane::Kelto::Testing
