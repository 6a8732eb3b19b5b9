// Connection tables from outside, in both forms they arrive in:
// - first byte even: the stream form (8 little-endian 16-bit words per connection), loaded
//   in pieces whose sizes the input chooses, then edited the way the model edits a table;
// - first byte odd: a part's Connections record (32 bytes of head, then 8-byte records)
//   sent through the load commands to a kernel whose part has real module records, then
//   played and rendered. One kernel serves every input (building one takes about 100 ms):
//   each input's table replaces the last one, and the part's other records never change.

#include "FuzzRegistry.h"
#include "VoiceGraphKernel.h"

#include "engine/graph/ConnectionManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace Morvane::Kelto;

void FuzzStreamForm(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    const int pieceRecords = 1 + data[0] % 32;
    ++data;
    --size;
    const int records = static_cast<int>(size / (2 * kConnectionStreamWords));
    std::vector<std::uint16_t> words(static_cast<std::size_t>(records) * kConnectionStreamWords);
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * sizeof(std::uint16_t));

    ConnectionRecord storage[kMaxConnections] = {};
    ConnectionManager manager(nullptr);
    int loaded = 0;
    do
    {
        const int n = records - loaded < pieceRecords ? records - loaded : pieceRecords;
        manager.LoadConnections(words.data(), n, loaded + n >= records, loaded * kConnectionStreamWords, storage);
        loaded += n;
    } while (loaded < records);

    // Written out again, the table loads as itself.
    std::vector<std::uint16_t> written(static_cast<std::size_t>(manager.ConnectionCount()) * kConnectionStreamWords);
    ConnectionManager::WriteConnections(manager.Table(), manager.ConnectionCount(), written.data());
    ConnectionRecord again[kMaxConnections] = {};
    ConnectionManager reloaded(nullptr);
    reloaded.LoadConnections(written.data(), manager.ConnectionCount(), true, 0, again);
    if (reloaded.ConnectionCount() != manager.ConnectionCount())
        __builtin_trap();

    // The edits of the model and the editor.
    for (int i = manager.ConnectionCount() - 1; i >= 0; i -= 3)
    {
        if (i >= manager.ConnectionCount())
            continue;
        const ConnectionRecord r = manager.Connection(i);
        using namespace ConnectionWordBits;
        manager.UpdateConnection(static_cast<int>(SourceSlot(r.word)), static_cast<int>(SourceOutput(r.word)),
                                 static_cast<int>(SubIndex(r.word)), static_cast<int>(DestinationSlot(r.word)),
                                 static_cast<int>(DestinationInput(r.word)), 100, 200, 2);
        manager.RemoveConnectionsOfModule(static_cast<int>(SourceSlot(r.word)));
    }
    manager.AddConnection(1, 1, 0, 0, 10, 0, 16256, 0, 0);
}

Testing::VoiceGraphKernel& TheKernel()
{
    static Testing::VoiceGraphKernel* kernel = [] {
        auto* k = new Testing::VoiceGraphKernel();
        k->Init();
        if (!k->LoadGraphPart(0, Testing::GraphSettings{}))
            __builtin_trap();
        return k;
    }();
    return *kernel;
}

void FuzzRecordForm(const std::uint8_t* data, std::size_t size)
{
    Testing::VoiceGraphKernel* kernel = &TheKernel();
    kernel->Globals()->errors.Clear();
    std::vector<ConnectionRecord> records(size / sizeof(ConnectionRecord));
    if (!records.empty())
        std::memcpy(records.data(), data, records.size() * sizeof(ConnectionRecord));
    if (records.size() > kMaxConnections + 4)
        records.resize(kMaxConnections + 4); // more than the record holds: the rest is dropped
    kernel->PostConnectionTable(0, records);
    for (int note = 0; note < 3; ++note)
    {
        kernel->Proxy().PostHostMidi(0x90, static_cast<std::uint8_t>(60 + note), 100);
        for (int b = 0; b < 4; ++b)
            kernel->Block();
    }
    kernel->Proxy().PostHostMidi(0xB0, 123, 0);
    for (int b = 0; b < 4; ++b)
        kernel->Block();
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0)
        FuzzStreamForm(data + 1, size - 1);
    else
        FuzzRecordForm(data + 1, size - 1);
    return 0;
}

KELTO_FUZZ_TARGET(connections, TestOneInput);
