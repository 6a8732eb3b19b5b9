// The sample-path LISTs of the model state and the program's two path lists.

#include "model/chunk/ZRKPresetChunkManager.h"

#include "ModelStateBytes.h"

#include "base/core/Log.h"
#include "model/ModelDialogInterface.h"
#include "model/RexFileImport.h"
#include "model/ZRKParameterHandler.h"
#include "model/preset/ZRKPreset.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <optional>

namespace Morvane::Kelto {

using namespace ModelState;

namespace {

// A LIST header is the tag "LIST", a 32-bit size and a four-character type, 4 + 4 + 4 bytes.
constexpr std::size_t kHeaderBytes = 12;
// As written below, a Slot without entries takes 24 bytes, 12 of LIST header and 12 of Head, and 4
// + 16 * 24 is 388.
constexpr std::uint32_t kMinSamplePathListBytes = 388;

// Lowest byte first on any machine: 388 (0x184) goes out as 84 01 00 00.
void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Copies exactly four characters without a terminator, so a tag must have at least four.
void AppendTag(std::vector<std::uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

// Opens a LIST with a size of 0 and returns where that size stands, for EndList to fill in. It is
// an offset and not a pointer, because the vector may move its bytes as it grows.
std::size_t BeginList(std::vector<std::uint8_t>& out, const char* type)
{
    AppendTag(out, "LIST");
    const std::size_t sizeAt = out.size();
    AppendU32(out, 0);
    AppendTag(out, type);
    return sizeAt;
}

// Must be called once everything in the LIST is appended, inner LISTs before the outer one. The
// size leaves out the tag and the size field but counts the type, so a LIST without content gets
// 4.
void EndList(std::vector<std::uint8_t>& out, std::size_t sizeAt)
{
    const auto size = static_cast<std::uint32_t>(out.size() - sizeAt - 4);
    for (int i = 0; i < 4; ++i)
        out[sizeAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
}

// The size covers the two flag bytes, the text, its zero and a padding byte where the text needs
// one. "a.wav" is 6 bytes with its zero and gives a size of 8; "ab.wav" is 7, padded to 8, and
// gives 10. As the padding is counted, the reader reaches the next chunk from the size alone.
void AppendPath(std::vector<std::uint8_t>& out, const juce::String& path, std::uint8_t relative, std::uint8_t factory)
{
    const char* text = path.toRawUTF8();
    const std::size_t length = std::strlen(text) + 1;
    const std::size_t even = length + (length & 1);
    AppendTag(out, "Path");
    AppendU32(out, static_cast<std::uint32_t>(2 + even));
    out.push_back(relative);
    out.push_back(factory);
    out.insert(out.end(), text, text + length);
    if (even != length)
        out.push_back(0);
}

bool IsTag(const std::uint8_t* at, const char* tag)
{
    return std::memcmp(at, tag, 4) == 0;
}

// A chunk at `position` named `tag` lying wholly before `end`; its content's place and size.
bool ReadChunkAt(const std::uint8_t* bytes, std::size_t end, std::size_t position, const char* tag,
                 std::size_t& content, std::uint32_t& size)
{
    // The first test keeps the unsigned subtraction in the second from wrapping round. The tag is
    // compared only once 8 bytes are known to be there.
    if (position > end || end - position < 8 || !IsTag(bytes + position, tag))
        return false;
    size = ReadU32(bytes + position + 4);
    // Compared by subtraction, since position + 8 + size could overflow where size_t has 32 bits.
    if (size > end - position - 8)
        return false;
    content = position + 8;
    return true;
}

// A "Path" chunk: the flags, then a zero-terminated text inside the chunk.
bool ReadPathAt(const std::uint8_t* bytes, std::size_t end, std::size_t& position, StoredPathEntry& entry)
{
    std::size_t content = 0;
    std::uint32_t size = 0;
    // Two flags and at least the terminating zero make 3 bytes; an empty path is valid.
    if (!ReadChunkAt(bytes, end, position, "Path", content, size) || size < 3)
        return false;
    const auto* text = reinterpret_cast<const char*>(bytes + content + 2);
    // The search ends with the chunk, so a text without a zero is refused and not read on into the
    // next chunk.
    const auto* zero = static_cast<const char*>(std::memchr(text, 0, size - 2));
    if (zero == nullptr)
        return false;
    entry.relative = bytes[content];
    entry.factory = bytes[content + 1];
    entry.path.assign(text, static_cast<std::size_t>(zero - text));
    // Goes on from the chunk's size and not from the zero, which passes over the padding. On
    // failure neither position nor entry has been changed.
    position = content + size;
    return true;
}

// Only the user drops a sample from the project: one nobody was asked about stays (not
// loaded, its pad silent), so the project plays whole once the file is back.
bool KeepMissing(const juce::String& path)
{
    MORVANE_LOG("preset", kLogWarning, "sample file not found, kept in the project unloaded: ", path.toStdString());
    return true;
}

} // namespace

// Builds both LISTs in memory and writes them in one go, because the sizes are known only at the
// end. If memory runs out, nothing has reached the stream. Returns 0 on success and -1 when memory
// or the write fails.
int ZRKPresetChunkManager::WriteSamplePathChunks(juce::OutputStream& stream, ZRKPreset* preset)
{
    std::vector<std::uint8_t>& out = m_pathBuffer;
    out.clear();
    try
    {
        const std::size_t rex = BeginList(out, "RPth");
        // Pads without a REX file still get a Path chunk with an empty text, since the reader
        // tells the pad only by the chunk's place in the LIST.
        for (const juce::String& path : m_rexPaths)
            AppendPath(out, path, 0, 0);
        EndList(out, rex);
        const std::size_t all = BeginList(out, "SPth");
        for (int pad = 0; pad < kModelPadCount; ++pad)
        {
            ZRKProgramPreset& program = *m_programs[static_cast<std::size_t>(pad)];
            // Only the list the selector names is saved, not the program's other one.
            const SamplePathList& list = program.GetSamplePathList(program.GetSamplePathSelector());
            const std::size_t slot = BeginList(out, "Slot");
            AppendTag(out, "Head");
            AppendU32(out, 4);
            // Head content is the pad, a zero byte and the entry count, low byte first: 300
            // entries give 2c 01. The reader relies on this count to tell a whole Slot from a
            // damaged one.
            out.push_back(static_cast<std::uint8_t>(pad));
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(list.size() & 0xff));
            out.push_back(static_cast<std::uint8_t>((list.size() >> 8) & 0xff));
            for (const auto& [moduleSlot, entry] : list)
            {
                AppendTag(out, "MoId");
                AppendU32(out, 2);
                // Module slots are stored counting from 0; the reader adds kFirstSampleSlot back.
                const int index = moduleSlot - kFirstSampleSlot;
                out.push_back(static_cast<std::uint8_t>(index & 0xff));
                out.push_back(static_cast<std::uint8_t>((index >> 8) & 0xff));
                juce::String path = entry.path;
                // ResolveEntry makes relative paths absolute when loading, so they are turned back
                // here against the preset's folder. Forward slashes keep the stored text the same
                // on each platform.
                if (entry.relative != 0 && preset != nullptr && juce::File::isAbsolutePath(path))
                    path = juce::File(path).getRelativePathFrom(preset->GetFolder()).replaceCharacter('\\', '/');
                AppendPath(out, path, entry.relative, entry.factory);
            }
            EndList(out, slot);
        }
        EndList(out, all);
    }
    catch (const std::bad_alloc&)
    {
        MORVANE_LOG("preset", kLogError, "no memory for the sample-path chunks");
        return -1;
    }
    return stream.write(out.data(), out.size()) ? 0 : -1;
}

// Reads without touching the manager's programs or REX paths; ApplyPathLists does that afterwards.
// The position must not exceed length. On damage it returns what was read up to there, and
// lists.end tells the caller how far the stream was used.
StoredPathLists ZRKPresetChunkManager::ParseSamplePathChunks(const std::uint8_t* bytes, std::size_t length,
                                                             std::size_t position, std::optional<int> onlySlot)
{
    StoredPathLists lists;
    lists.end = position;
    lists.onlySlot = onlySlot.value_or(-1);
    for (;;)
    {
        // Anything but a LIST ends the reading normally and is left for whoever reads the stream
        // next.
        if (length - position < kHeaderBytes || !IsTag(bytes + position, "LIST"))
            break;
        // The size has to cover at least the type tag, which is read next.
        const std::uint32_t size = ReadU32(bytes + position + 4);
        // A LIST longer than what is left is damage, not a LIST: the reading stops before it.
        if (size < 4 || size > length - position - 8)
            break;
        const std::size_t listEnd = position + 8 + size;
        const std::uint8_t* type = bytes + position + 8;
        const std::size_t start = position;
        position += kHeaderBytes;
        lists.end = position;
        if (IsTag(type, "RPth"))
        {
            // The place in rexPaths is the pad number, so empty paths are added too. A broken
            // chunk ends the reading with the earlier pads' paths kept.
            for (int pad = 0; pad < kModelPadCount; ++pad)
            {
                StoredPathEntry entry;
                if (!ReadPathAt(bytes, listEnd, position, entry))
                    return lists;
                lists.rexPaths.push_back(std::move(entry.path));
                lists.end = position;
            }
        }
        else if (IsTag(type, "SPth"))
        {
            if (size < kMinSamplePathListBytes)
            {
                // Puts the end back before this LIST's header, so a LIST that is too short counts
                // as not read, and sawSamplePaths is not set for it.
                lists.end = start;
                return lists;
            }
            lists.sawSamplePaths = true;
            for (int g = 0; g < kModelPadCount; ++g)
            {
                if (listEnd - position < kHeaderBytes || !IsTag(bytes + position, "LIST")
                    || !IsTag(bytes + position + 8, "Slot"))
                    return lists;
                const std::uint32_t slotSize = ReadU32(bytes + position + 4);
                if (slotSize < 4 || slotSize > listEnd - position - 8)
                    return lists;
                const std::size_t slotEnd = position + 8 + slotSize;
                // With one Slot wanted, the others are passed over by their size, so damage inside
                // them does not matter. Slots are counted by their order here, not by the pad in
                // their Head.
                if (onlySlot && *onlySlot != g)
                {
                    position = slotEnd;
                    lists.end = position;
                    continue;
                }
                position += kHeaderBytes;
                StoredSlotList slot;
                slot.index = g;
                std::size_t content = 0;
                std::uint32_t headSize = 0;
                // The pad later picks an entry of m_programs, so a value above 15 is refused along
                // with a missing or odd-sized Head.
                if (!ReadChunkAt(bytes, slotEnd, position, "Head", content, headSize) || headSize < 4 || headSize > 4
                    || bytes[content] > 15)
                {
                    // Stored without a pad: ApplyPathLists still switches the list for this Slot
                    // but fills nothing.
                    lists.slots.push_back(std::move(slot));
                    return lists;
                }
                slot.pad = bytes[content];
                slot.count = ReadU16(bytes + content + 2);
                position = content + headSize;
                lists.end = position;
                // Each entry is a MoId and a Path together. The position moves on only after both
                // were read, so half a pair is neither stored nor counted in lists.end.
                for (int e = 0; e < slot.count; ++e)
                {
                    std::uint32_t idSize = 0;
                    StoredPathEntry entry;
                    if (!ReadChunkAt(bytes, slotEnd, position, "MoId", content, idSize) || idSize != 2)
                        break;
                    const int index = ReadU16(bytes + content);
                    if (index >= kSampleRecordCount)
                        break;
                    entry.slot = index + kFirstSampleSlot;
                    std::size_t next = content + 2;
                    if (!ReadPathAt(bytes, slotEnd, next, entry))
                        break;
                    position = next;
                    lists.end = position;
                    slot.entries.push_back(std::move(entry));
                }
                // With a count of 5 and only 3 readable entries, those 3 are kept, but the reading
                // ends here because the Slot is damaged. A count of 0 is complete at once.
                const bool complete = static_cast<int>(slot.entries.size()) == slot.count;
                lists.slots.push_back(std::move(slot));
                if (!complete)
                    return lists;
                // Whatever else the Slot holds is passed over.
                position = slotEnd;
                lists.end = position;
            }
        }
        lists.end = position;
    }
    return lists;
}

// Returns true if the entry is to stay in the list, which does not mean the file was found:
// entry.found tells that. False means the user chose to drop it. The order is the stored path,
// then the pad's slice folder, then the user.
bool ZRKPresetChunkManager::ResolveEntry(const StoredPathEntry& stored, SamplePathEntry& entry, ZRKPreset* preset,
                                         const juce::File& sliceFolder, MissingFileAnswers& answers,
                                         bool lockedDialogs)
{
    juce::String path = juce::String::fromUTF8(stored.path.data(), static_cast<int>(stored.path.size()));
    // A relative path is taken from the folder of the preset being loaded, so a preset moved
    // together with its samples still finds them.
    if (stored.relative != 0 && preset != nullptr)
        path = preset->GetFolder().getChildFile(path.replaceCharacter('\\', '/')).getFullPathName();
    path = path.replaceCharacter('\\', '/');
    entry.relative = stored.relative;
    entry.factory = stored.factory;
    entry.path = path;
    // The chunk holds no sample id, so the entry starts with 0.
    entry.sampleId = 0;
    if (juce::File::isAbsolutePath(path) && juce::File(path).existsAsFile())
    {
        entry.found = 1;
        return true;
    }
    // Slice files live in the per-process temporary folder, so a stored slice path is stale
    // in the next process: the pad's freshly imported slices stand in for it.
    if (sliceFolder != juce::File())
    {
        // "./": a slice of a loop named "~..." is no home folder (see GetRexSliceFolder).
        const juce::File slice = sliceFolder.getChildFile("./" + juce::File(path).getFileName());
        if (slice.existsAsFile())
        {
            entry.path = slice.getFullPathName();
            // The slice path is absolute, whatever the stored flag said.
            entry.relative = 0;
            entry.found = 1;
            return true;
        }
    }
    entry.found = 0;
    // Both earlier answers hold for the rest of the load. They are tested only after the searches
    // above, so files that exist are still taken after "Skip all".
    if (answers.skipAll)
        return false;
    if (answers.nobody)
        return KeepMissing(path);
    if (lockedDialogs)
    {
        // A dialog needs the message thread: without a message manager there is none to lock.
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        std::optional<juce::MessageManagerLock> lock;
        if (messages != nullptr)
            lock.emplace(juce::Thread::getCurrentThread());
        // A failed lock is remembered in answers.nobody, so the remaining missing files are kept
        // without trying again, and the error is logged once per load.
        if (!lock || !lock->lockWasGained())
        {
            if (!m_lockLogged)
                MORVANE_LOG("preset", kLogError, "unable to lock messagemanager");
            m_lockLogged = true;
            answers.nobody = true;
            return KeepMissing(path);
        }
    }
    constexpr int kLocate = 1;
    constexpr int kSkip = 2;
    constexpr int kSkipAll = 3;
    ModelQuestion question;
    question.icon = AlertIcon::None;
    question.title = "File not found";
    question.message = "Can not find " + path;
    question.buttons = { "Yes", "Skip", "Skip all" };
    question.results = { kLocate, kSkip, kSkipAll };
    const int answer = m_dialogs != nullptr ? m_dialogs->AskQuestion(question).result : question.unanswered;
    if (answer == kLocate)
    {
        const juce::String chosen = m_dialogs->ChooseFile("Please locate file...",
                                                          juce::File::getSpecialLocation(juce::File::userHomeDirectory),
                                                          "*.wav;*.aif;*.aiff");
        if (chosen.isNotEmpty())
        {
            entry.path = chosen.replaceCharacter('\\', '/');
            // A file chosen inside the preset's folder is marked relative, so the next save stores
            // it relative to that folder.
            entry.relative = preset != nullptr && juce::File(chosen).isAChildOf(preset->GetFolder()) ? 1 : 0;
            entry.found = 1;
        }
        // A cancelled file chooser ends here too: the entry stays with its old path and found at
        // 0.
        return true;
    }
    if (answer == kSkipAll)
        answers.skipAll = true;
    // One "Skip" drops this entry alone; the next missing file asks again.
    if (answer == kSkip || answer == kSkipAll)
        return false;
    // Any answer other than the three buttons counts as no decision, so the entry is kept.
    return KeepMissing(path);
}

// The folder of a REX pad's slice files, or none for a pad without a REX file. With reload
// the loop is imported again into the program (slice files and records); otherwise only
// when its slice folder is missing, and then without touching the program's records.
juce::File ZRKPresetChunkManager::PrepareRexSlices(int pad, bool reload)
{
    const juce::String& path = m_rexPaths[static_cast<std::size_t>(pad)];
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return {};
    const juce::File rexFile(path);
    const float rate = Parameter(ParamId::SampleRate);
    const bool show = Parameter(ParamId::AlertsEnabled) != 0.0f;
    if (reload && rexFile.existsAsFile())
    {
        const juce::String folder = m_programs[static_cast<std::size_t>(pad)]->LoadRexFile(rexFile, rate, show, m_dialogs);
        return folder.isNotEmpty() ? juce::File(folder) : juce::File();
    }
    juce::File folder = GetRexSliceFolder(rexFile);
    if (!folder.isDirectory() && rexFile.existsAsFile())
    {
        StreamingService::RexLoopInfo info{};
        std::vector<StreamingService::RexSliceInfo> slices;
        // Only the slice files matter here, so the loop info and slice records are thrown away.
        folder = juce::File(ImportRexFile(rexFile, rate, info, slices, show, m_dialogs));
    }
    // Checked again because the import may have failed or never run.
    return folder.isDirectory() ? folder : juce::File();
}

// Without a target each Slot goes to its own pad; with one, the single Slot that was read goes to
// the target, whatever pad it came from. REX paths come first, because resolving the samples needs
// the slice folders they lead to.
void ZRKPresetChunkManager::ApplyPathLists(const StoredPathLists& lists, ZRKPreset* preset, std::optional<int> target,
                                           bool reloadRex, bool lockedDialogs)
{
    m_lockLogged = false;
    MissingFileAnswers answers;
    std::array<juce::File, kModelPadCount> sliceFolders;
    // The RPth LIST may have been cut short, so the source pad's path is taken only if it was
    // read; otherwise the target keeps its REX path.
    if (target)
    {
        // The one-pad reader takes the REX path of the pad it reads.
        if (lists.onlySlot >= 0 && lists.rexPaths.size() > static_cast<std::size_t>(lists.onlySlot))
        {
            m_rexPaths[static_cast<std::size_t>(*target)] =
                juce::String::fromUTF8(lists.rexPaths[static_cast<std::size_t>(lists.onlySlot)].c_str());
            sliceFolders[static_cast<std::size_t>(*target)] = PrepareRexSlices(*target, false);
        }
    }
    else
    {
        for (std::size_t pad = 0; pad < lists.rexPaths.size(); ++pad)
        {
            m_rexPaths[pad] = juce::String::fromUTF8(lists.rexPaths[pad].c_str());
            sliceFolders[pad] = PrepareRexSlices(static_cast<int>(pad), reloadRex);
        }
    }
    for (const StoredSlotList& slot : lists.slots)
    {
        // The list is switched by the Slot's order in the file but filled by the pad in its Head.
        // WriteSamplePathChunks writes the same number for both.
        const int switched = target ? *target : slot.index;
        const int filled = target ? *target : slot.pad.value_or(-1);
        // Comes before the selector is read below, so the entries go into the list chosen after
        // the switch. Program numbers start at 1, pads at 0.
        SwitchSamplePathList(switched + 1);
        if (!slot.pad || slot.count == 0 || filled < 0)
            continue;
        ZRKProgramPreset& program = *m_programs[static_cast<std::size_t>(filled)];
        SamplePathList& active = program.GetSamplePathList(program.GetSamplePathSelector());
        active.clear();
        for (const StoredPathEntry& stored : slot.entries)
        {
            SamplePathEntry entry;
            // If a module slot is named twice, the last entry decides: a kept one replaces the
            // earlier, a dropped one removes it.
            if (ResolveEntry(stored, entry, preset, sliceFolders[static_cast<std::size_t>(filled)], answers,
                             lockedDialogs))
                active[stored.slot] = entry;
            else
                active.erase(stored.slot);
        }
    }
}

// Loads every pad, with REX loops imported again into their programs. The block read may reach far
// beyond the path LISTs, so the stream is set back to just after what the parser used; if it found
// none, that is the starting place.
void ZRKPresetChunkManager::ReadSamplePathChunks(juce::InputStream& stream, ZRKPreset* preset)
{
    const juce::int64 start = stream.getPosition();
    juce::MemoryBlock block;
    stream.readIntoMemoryBlock(block, static_cast<juce::int64>(kMaxModelStateBytes));
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    const StoredPathLists lists = ParseSamplePathChunks(bytes, block.getSize(), 0, std::nullopt);
    ApplyPathLists(lists, preset, std::nullopt, true, false);
    stream.setPosition(start + static_cast<juce::int64>(lists.end));
}

// Loads pad `from` of the stream into pad `to`: 2 and 5 put the third Slot into the sixth pad. A
// pad out of range returns before the stream is touched. Programs keep their records, as REX loops
// are not reloaded, and dialogs first need the message manager's lock.
void ZRKPresetChunkManager::LoadSamplePathListForTarget(juce::InputStream& stream, int from, int to, ZRKPreset* preset)
{
    if (from < 0 || from >= kModelPadCount || to < 0 || to >= kModelPadCount)
        return;
    const juce::int64 start = stream.getPosition();
    juce::MemoryBlock block;
    stream.readIntoMemoryBlock(block, static_cast<juce::int64>(kMaxModelStateBytes));
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    const StoredPathLists lists = ParseSamplePathChunks(bytes, block.getSize(), 0, from);
    ApplyPathLists(lists, preset, to, false, true);
    stream.setPosition(start + static_cast<juce::int64>(lists.end));
}

// Takes a program number from 1, not a pad from 0; a number without a program preset does nothing.
void ZRKPresetChunkManager::SwitchSamplePathList(int program)
{
    if (ZRKProgramPreset* preset = GetProgramPreset(program))
        preset->SwitchSamplePathList();
}

void ZRKPresetChunkManager::SwitchAllSamplePathLists()
{
    for (int program = 1; program <= kModelPadCount; ++program)
        SwitchSamplePathList(program);
}

// Only stores the path for the next save and imports no slices; a pad out of range is ignored.
void ZRKPresetChunkManager::SetRexPath(int pad, const juce::String& path)
{
    if (pad >= 0 && pad < kModelPadCount)
        m_rexPaths[static_cast<std::size_t>(pad)] = path;
}

} // namespace Morvane::Kelto
