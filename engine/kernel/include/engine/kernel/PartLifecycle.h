#pragma once

// The load life cycle of the 16 parts: a load unloads the part for a few blocks, waits until
// its voices are silent and its new program has read its modules, then activates it. A load
// asked for while a part is still loading waits until that one is through. Also the part's
// active, enabled and staged marks and the program variation asked for.

#include <cstdint>

namespace Morvane::Kelto {

class PartLifecycle
{
public:
    static constexpr int kPartCount = 16;
    static constexpr int kUnloadBlocks = 4;

    enum State : std::int32_t
    {
        kPart_EMPTY = 1,
        kPart_UNLOADING = 2,
        kPart_WAITING_VOICES = 3,
        kPart_WAITING_PROGRAM = 4,
        kPart_LOADED = 5,
        kPart_ACTIVATING = 6,
        kPart_STOPPING = 7,
        kPart_READY = 8,
    };

    // A load that waits for the one under way.
    struct DeferredReload
    {
        bool pending = false;
        bool flag = false;
        int argument = 0;
    };

    // What one block of a part's life cycle asks of the kernel, in this order.
    struct Step
    {
        bool stopVoices = false;        // the part's voices must stop
        bool abandonOldProgram = false; // its voices are silent: the old program may go
        bool loaded = false;            // the new program has read its modules
        bool ready = false;             // the part is ready
        DeferredReload reload;          // a waiting load starts now
    };

    PartLifecycle();

    State GetState(int p) const { return m_state[p]; }
    // Neither ready nor empty: a load is under way.
    bool IsLoading(int p) const { return m_state[p] != kPart_READY && m_state[p] != kPart_EMPTY; }
    bool IsReady(int p) const { return m_state[p] == kPart_READY; }
    bool IsActive(int p) const { return m_active[p] != 0; }
    bool IsEnabled(int p) const { return m_enabled[p] != 0; }
    // Active and enabled: the part plays.
    bool IsPlaying(int p) const { return m_active[p] != 0 && m_enabled[p] != 0; }
    bool IsLoadingAllParts() const { return m_allPartsLoading != 0; }
    std::int32_t GetRequestedVariation(int p) const { return m_requestedVariation[p]; }
    bool HasDeferredReload(int p) const { return m_deferred[p].pending; }

    void SetEnabled(int p, bool enabled) { m_enabled[p] = enabled ? 1 : 0; }
    void SetActive(int p, bool active) { m_active[p] = active ? 1 : 0; }
    void SetStaged(int p) { m_staged[p] = 1; }
    void RequestVariation(int p, int program) { m_requestedVariation[p] = program; }

    // A load command for part 0 (all parts) or 1..16.
    void NoteLoadCommand(int commandPart);
    // The load of every part is through.
    void EndLoadOfAllParts() { m_allPartsLoading = 0; }
    // The part's load waits for the one under way.
    void Defer(int p, bool flag, int argument) { m_deferred[p] = DeferredReload{true, flag, argument}; }
    // The part starts unloading: disabled, nothing staged.
    void StartUnloading(int p);
    // The new program is loaded: the part plays; false leaves it inactive.
    void FinishLoad(int p, bool loaded);

    // One block of part p. `silent()` tells whether the part's voices are all quiet and
    // `programLoaded()` whether its new program has read its modules; each is asked only
    // in the state that needs it.
    template <class Silent, class ProgramLoaded>
    Step Advance(int p, Silent&& silent, ProgramLoaded&& programLoaded)
    {
        Step step;
        switch (m_state[p])
        {
        case kPart_UNLOADING:
            if (--m_unloadCountdown[p] <= 0)
            {
                m_state[p] = kPart_WAITING_VOICES;
                step.stopVoices = true;
            }
            break;
        case kPart_WAITING_VOICES:
        case kPart_STOPPING:
            if (!silent())
                break;
            step.abandonOldProgram = true;
            m_state[p] = m_state[p] == kPart_STOPPING ? kPart_READY : kPart_WAITING_PROGRAM;
            break;
        case kPart_WAITING_PROGRAM:
            if (programLoaded())
            {
                m_state[p] = kPart_LOADED;
                step.loaded = true;
            }
            break;
        case kPart_LOADED:
            if (m_active[p] != 0 || m_staged[p] != 0)
                m_state[p] = kPart_ACTIVATING;
            break;
        case kPart_ACTIVATING:
            m_state[p] = kPart_READY;
            break;
        default:
            break;
        }
        if (m_state[p] == kPart_READY)
        {
            step.ready = true;
            if (m_deferred[p].pending)
            {
                step.reload = m_deferred[p];
                m_deferred[p] = DeferredReload{};
            }
        }
        return step;
    }

    // The mask of ready parts after a block: true when it is new and not empty, so that it
    // is reported once.
    bool TakeNewReadyMask(std::uint16_t mask);

private:
    State m_state[kPartCount];
    std::int32_t m_unloadCountdown[kPartCount] = {};
    std::int32_t m_requestedVariation[kPartCount] = {};
    std::uint8_t m_allPartsLoading = 0;
    std::int32_t m_partBeingLoaded = 0;
    std::uint8_t m_active[kPartCount] = {};
    std::uint8_t m_enabled[kPartCount] = {};
    std::uint8_t m_staged[kPartCount] = {};
    std::uint16_t m_readyMask = 0;
    DeferredReload m_deferred[kPartCount];
};

} // namespace Morvane::Kelto
