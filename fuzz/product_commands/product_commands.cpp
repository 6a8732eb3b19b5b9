// The product kernel's command streams as anything may fill them: messages of arbitrary
// bytes go through the host and editor queues (module writes into part and master slots,
// connection commands, MIDI), between rendered blocks of a kit whose parts are programs of
// the real module kinds, with the readers scripted and the parameters the output stage
// reads set from the input. What the kernel posts back is drained as the event dispatcher
// would.
//
// One kernel serves every input (building one takes a while). Each input starts from
// empty queues, parser and FIFO, no voices and no raised error; records earlier inputs
// wrote stay, so a crash may need the inputs before it: replay the corpus in order.

#include "FuzzRegistry.h"
#include "KernelCommandInput.h"
#include "KitKernel.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace Morvane::Kelto;

class FuzzKit : public Testing::KitKernel
{
public:
    using KitKernel::Fifo;
    using KitKernel::Parser;

    void StartInput()
    {
        Fuzzing::StartInput(*this);
        processor.writes.clear();
        processor.controlEvents.clear();
    }
};

FuzzKit& TheKit()
{
    static FuzzKit* kit = new FuzzKit();
    return *kit;
}

// Parameters the output stage and the chain read, set from the input's bytes.
constexpr int kSteeredParameters[] = {223, 230, 191, 3195, 1735, 1742, 1749, 2983, 2984,
                                      3014, 3015, 3043, 3161, 3923, 3151, 3155};

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane::Kelto::Fuzzing;
    FuzzKit* kit = &TheKit();
    kit->StartInput();
    InputBytes in(data, size);
    // The first bytes choose parameter values, the master-chain select and the player's state.
    for (int id : kSteeredParameters)
        kit->parameters.values[static_cast<std::size_t>(id)] = static_cast<float>(static_cast<int>(in.Byte() % 40) - 4) / 2.0f;
    kit->SetMasterChainSelect(in.Byte() & 1);
    kit->player.playState = in.Byte() % 3;

    while (!in.Empty())
    {
        const std::uint8_t op = in.Byte();
        switch (op & 3)
        {
        case kOpHostMessage:
        case kOpEditorMessage:
        {
            KernelMessage m;
            ReadMessage(in, m);
            KernelMessageQueue& queue =
                (op & 3) == kOpHostMessage ? kit->Proxy().HostEvents() : kit->Proxy().EditorCommands();
            queue.Push(m.words);
            break;
        }
        case kOpRender:
            if ((op >> 2) % 4 == 0)
                kit->player.beat = {true, (op & 0x80) != 0};
            for (int b = 0; b <= (op >> 4) % 8; ++b)
                kit->Block(1 + (op >> 2) % 32);
            break;
        case kOpRawMessage:
        {
            // A note or controller as the host sends it.
            const std::uint8_t status = static_cast<std::uint8_t>(0x80 | in.Byte());
            kit->Proxy().PostHostMidi(status, in.Byte() & 0x7F, in.Byte() & 0x7F);
            break;
        }
        }
    }
    kit->Block();
    kit->Block();
    KernelMessage event;
    while (kit->Proxy().PopKernelEvent(event))
    {
    }
    return 0;
}

KELTO_FUZZ_TARGET(product_commands, TestOneInput);
