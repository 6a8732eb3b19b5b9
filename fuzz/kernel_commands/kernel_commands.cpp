// The kernel's command stream as anything may fill it: messages of arbitrary bytes go
// through the host and editor queues into the parser, the command FIFO and the executor,
// between rendered blocks of a kernel whose parts are programs of the real module kinds.
// What the kernel posts back is drained as the event dispatcher would.
//
// Building a kernel takes about 100 ms (its pools and queues), so one kernel serves every
// input. Each input starts from a kernel with empty queues, parser and command FIFO, no
// voices and no raised error; the part records and tables earlier inputs loaded stay, so a
// crash may need the inputs before it: replay the corpus in order to reproduce one.

#include "FuzzRegistry.h"
#include "KernelCommandInput.h"
#include "VoiceGraphKernel.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace Morvane::Kelto;

// Opens the kernel's parser and FIFO to the target.
class FuzzKernel : public Testing::VoiceGraphKernel
{
public:
    using VoiceGraphKernel::Fifo;
    using VoiceGraphKernel::Parser;
};

FuzzKernel& TheKernel()
{
    static FuzzKernel* kernel = [] {
        auto* k = new FuzzKernel();
        k->Init();
        return k;
    }();
    return *kernel;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane::Kelto::Fuzzing;
    FuzzKernel* kernel = &TheKernel();
    StartInput(*kernel);
    InputBytes in(data, size);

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
                (op & 3) == kOpHostMessage ? kernel->Proxy().HostEvents() : kernel->Proxy().EditorCommands();
            queue.Push(m.words);
            break;
        }
        case kOpRender:
            for (int b = 0; b <= (op >> 2) % 8; ++b)
                kernel->Block();
            break;
        case kOpRawMessage:
        {
            KernelMessage m;
            for (std::int32_t& word : m.words)
                word = static_cast<std::int32_t>(in.Byte() | in.Byte() << 8 | in.Byte() << 16 |
                                                 static_cast<std::uint32_t>(in.Byte()) << 24);
            kernel->Proxy().PostToKernel(m);
            break;
        }
        }
    }
    kernel->Block();
    kernel->Block();
    KernelMessage event;
    while (kernel->Proxy().PopKernelEvent(event))
    {
    }
    return 0;
}

KELTO_FUZZ_TARGET(kernel_commands, TestOneInput);
