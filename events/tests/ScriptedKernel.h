#pragma once

// A kernel that only talks: it empties the editor-command queue, records every command (blocks
// put together from their chunks) and answers prepares (command 33) with the programs-ready
// event (90) and the all-ready state (93), as the kernel does a block later. Silent, it
// answers nothing.

#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelCommand.h"
#include "events/ZRKUIEventManager.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Morvane::Kelto::Testing {

struct SentCommand
{
    int code = 0;
    int a1 = 0; // program (blocks), id low byte (parameters), argument (33, 35)
    int a2 = 0; // module kind (blocks), id high byte
    int a3 = 0; // instance (blocks), flag byte (parameters)
    int selector = 0;               // blocks: the program kind
    std::vector<std::uint8_t> data; // blocks: the whole block; parameters: the float's bytes

    int Program() const { return a1 & 0x7F; }
    int ParameterId() const { return a1 | a2 << 8; }
    float ParameterValue() const
    {
        float value = 0.0f;
        if (data.size() >= sizeof(value))
            std::memcpy(&value, data.data(), sizeof(value));
        return value;
    }
};

class ScriptedKernel
{
public:
    ScriptedKernel(AudioKernelProxy& proxy, ZRKUIEventManager& manager)
        : m_proxy(proxy), m_manager(manager)
    {
    }

    // One block of the kernel: takes every queued command, then answers the prepares seen.
    void Step()
    {
        std::uint32_t prepared = 0;
        bool finished = false;
        KernelMessage message;
        while (m_proxy.PopUiMessage(message))
        {
            const auto header = static_cast<std::uint32_t>(message.words[1]);
            const int code = static_cast<int>(header & 0x7F);
            const int a1 = static_cast<int>(header >> 8 & 0xFF);
            if (code == CommandCode_BEGIN_PART_LOAD)
                prepared |= (a1 & 0x7F) == 0 ? 0xFFFFu : 1u << ((a1 & 0x7F) - 1);
            if (code == CommandCode_FINISH_PART_LOAD && (a1 & 0x7F) > 0)
            {
                m_loading &= ~(1u << ((a1 & 0x7F) - 1));
                finished = true;
            }
            Record(message, code, header);
        }
        if (!answers)
            return;
        if (prepared == 0)
        {
            if (finished)
                m_manager.SetAllProgramsReady(0xFFFFu & ~m_loading);
            return;
        }
        m_loading |= prepared;
        m_manager.SetAllProgramsReady(0xFFFFu & ~m_loading);
        m_manager.OnProgramsReady(readyMask != 0 ? readyMask : prepared);
        readyMask = 0;
    }

    // The all-ready event once every loading program was finished.
    void ReportAllReady() { m_manager.SetAllProgramsReady(0xFFFFu & ~m_loading); }

    // The commands recorded since the last call.
    std::vector<SentCommand> Take()
    {
        std::vector<SentCommand> out;
        out.swap(sent);
        return out;
    }

    bool answers = true;
    // When not 0, the next answer reports this mask instead of the prepared programs.
    std::uint32_t readyMask = 0;
    std::vector<SentCommand> sent;
    std::size_t messages = 0;

private:
    void Record(const KernelMessage& message, int code, std::uint32_t header)
    {
        ++messages;
        const auto byte = [&message](int k) { return message.GetByte(k); };
        const int a1 = static_cast<int>(header >> 8 & 0xFF);
        const int a2 = static_cast<int>(header >> 16 & 0xFF);
        const int a3 = static_cast<int>(header >> 24 & 0xFF);
        if (IsBlockCommand(code))
        {
            // Payload: program kind, halfwords + 4, last, chunk index, then the bytes.
            const int halfwords = byte(5) - 4;
            const bool first = byte(7) == 0;
            if (first)
                sent.push_back({ code, a1, a2, a3, byte(4), {} });
            SentCommand& block = sent.back();
            for (int i = 0; i < 2 * halfwords; ++i)
                block.data.push_back(byte(8 + i));
            return;
        }
        SentCommand command { code, a1, a2, a3, 0, {} };
        if (code == CommandCode_PARAMETER)
            for (int i = 0; i < 4; ++i)
                command.data.push_back(byte(4 + i));
        sent.push_back(std::move(command));
    }

    AudioKernelProxy& m_proxy;
    ZRKUIEventManager& m_manager;
    std::uint32_t m_loading = 0;
};

} // namespace Morvane::Kelto::Testing
