// The catalogue's side of preset bundles: the samples and author image a preset carries, and
// the preset file itself, written out of and read into a library.

#include "model/preset/ZRKPresetManager.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "interface/RecordSlots.h"
#include "model/ZRKProgramPreset.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetChunkInterface.h"

#include <filesystem>
#include <system_error>

namespace Morvane::Kelto {

using namespace PresetFiles;

namespace {

// Layers written for each "Sample" instrument, used or not.
constexpr int kSampleLayers = 6;
constexpr int kCopyBlockBytes = 16384;

juce::String WithBackslashes(const juce::String& path)
{
    return path.replaceCharacter('/', '\\');
}

// The semicolons separate alternatives; the comparison ignores case.
bool IsAiffName(const juce::File& file)
{
    return file.hasFileExtension(".aif;.aiff;.aifc");
}

// Whether the file, once its existing part is resolved (links included), lies inside the
// folder.
bool ResolvesInside(const juce::File& file, const juce::File& folder)
{
    std::error_code error;
    // The weak form accepts a path whose last parts do not exist yet, which is the normal case for
    // a file about to be written.
    const auto root = std::filesystem::weakly_canonical(folder.getFullPathName().toStdString(), error);
    if (error)
        return false;
    const auto path = std::filesystem::weakly_canonical(file.getFullPathName().toStdString(), error);
    if (error)
        return false;
    // Compares whole path components, not text. With root /lib, /lib/a/b.wav uses up the root and
    // has "a" left, so it is inside; /lib2/a.wav already differs at "lib2". The folder itself has
    // nothing left and does not count as inside.
    const auto [end, at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return end == root.end() && at != path.end();
}

// Copies count bytes of the stream into out in blocks; false when the stream ended first.
bool CopyBytes(juce::InputStream& in, juce::OutputStream& out, juce::int64 count)
{
    juce::HeapBlock<char> block(kCopyBlockBytes);
    while (count > 0)
    {
        const int want = static_cast<int>(std::min<juce::int64>(count, kCopyBlockBytes));
        // A stream may deliver less than asked, so the loop counts what came. 40000 bytes from a
        // willing stream take blocks of 16384, 16384 and 7232.
        const int got = in.read(block.get(), want);
        if (got <= 0 || !out.write(block.get(), static_cast<size_t>(got)))
            return false;
        count -= got;
    }
    return true;
}

// A size or count of the stream: between 0 and the bytes left.
bool SizeFits(juce::InputStream& in, std::int32_t size)
{
    return size >= 0 && CountFits(in, size, 1);
}

// The relative path of a bundle entry as a path below folder; an empty File (logged) for a
// path that is absolute, names a drive or would leave the library.
juce::File PlaceOfEntry(const juce::File& folder, const juce::String& stored, const juce::File& library)
{
    // Bundles store backslashes; with one separator the tests below need to look for one form
    // only.
    const juce::String path = stored.replaceCharacter('\\', '/');
    const bool absolute = path.startsWithChar('/') || juce::File::isAbsolutePath(path);
    // Tested apart from isAbsolutePath, because "C:/a.wav" counts as absolute only on Windows.
    const bool drive = path.length() >= 2 && path[1] == ':' && juce::CharacterFunctions::isLetter(path[0]);
    if (path.isEmpty() || path.endsWithChar('/') || absolute || drive)
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "sample path \"", path, "\" refused: not a relative file path");
        return {};
    }
    // Steps such as ".." are resolved here. The limit is the library, not the preset's folder:
    // from User/Bass, "../Other/a.wav" is still accepted, while a path that climbs above the
    // library is refused below.
    const juce::File target = folder.getChildFile(path);
    // The first test compares the paths as written, the second where they lead once links are
    // followed; both must hold.
    if (!target.isAChildOf(library) || !ResolvesInside(target, library))
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "sample path \"", path, "\" refused: outside the library");
        return {};
    }
    return target;
}

// A new file of size bytes from the stream; an existing file is never replaced.
enum class Written
{
    kWritten,
    kSkipped, // the bytes were passed over
    kCut,     // the stream ended first, or the file could not be written: nothing was left behind
};

// Except for a cut, the stream stands behind the size bytes afterwards, so the caller can go on
// with the next entry whether or not a file was made.
Written WriteNewFile(const juce::File& target, juce::InputStream& in, juce::int64 size)
{
    // An empty File is what PlaceOfEntry returns for a refused path; it was logged there, so only
    // an existing file is logged here.
    if (target == juce::File() || target.exists())
    {
        if (target != juce::File())
            MORVANE_LOG(kBundleLog, kLogWarning, "file ", target.getFullPathName(), " exists; not replaced");
        return in.skipNextBytes(size), Written::kSkipped;
    }
    bool complete = false;
    // A new file replaces nothing: it need not wait for the disk.
    const bool written = WriteFileAtomically(
        target,
        [&](juce::OutputStream& out) {
            // Returning false tells the atomic writer that the content is incomplete.
            complete = CopyBytes(in, out, size);
            return complete;
        },
        false);
    // Both are needed: complete covers the bytes of the stream, written covers the file on disk.
    return complete && written ? Written::kWritten : Written::kCut;
}

} // namespace

// --- writing --------------------------------------------------------------------------------

void ZRKPresetManager::WriteSamplesBlock(const ZRKPreset& preset, const juce::File& projectFolder,
                                         juce::OutputStream& out, const std::function<void(double)>& progress,
                                         ZRKPresetChunkInterface* model, std::vector<PackedSample>* packed)
{
    // Writes entries of instrument, layer and size as 32-bit integers, followed by path and bytes
    // when the size is not 0. The begin and end texts are written even without a model, so a
    // reader always finds a closed block.
    out.writeString(kSamplesBegin);
    for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
    {
        const juce::String kind = preset.GetInstrumentAttribute(i, ZRKPreset::kGenerator);
        // Instruments count from 0 here, program presets from 1: instrument 0 asks for program 1.
        ZRKProgramPreset* program = model != nullptr ? model->GetProgramPreset(i + 1) : nullptr;
        if (program != nullptr && kind == "Rex")
        {
            const SamplePathList list = program->GetSamplePathList(program->GetSamplePathSelector());
            // Counts only the entries that are written. When the second of three slices is a
            // relative factory sample, the other two become layers 0 and 1.
            int layer = 0;
            for (const auto& [slot, entry] : list)
                if (!(entry.factory != 0 && entry.relative != 0))
                    WriteSampleEntry(preset, projectFolder, entry, out, i, layer++, i, slot, packed);
        }
        else if (program != nullptr && kind == "Sample")
        {
            const SamplePathList list = program->GetSamplePathList(program->GetSamplePathSelector());
            for (int layer = 0; layer < kSampleLayers; ++layer)
            {
                const auto found = list.find(kFirstSampleSlot + layer);
                // An empty layer still gets its three integers, with size 0 and no path, so a
                // "Sample" instrument has an entry for each of its six layers.
                if (found == list.end())
                {
                    out.writeInt(i);
                    out.writeInt(layer);
                    out.writeInt(0);
                    continue;
                }
                WriteSampleEntry(preset, projectFolder, found->second, out, i, layer, i, found->first, packed);
            }
        }
        if (progress)
            progress((i + 1) * 0.05);
    }
    out.writeString(kSamplesEnd);
}

void ZRKPresetManager::WriteSampleEntry(const ZRKPreset& preset, const juce::File& projectFolder,
                                        const SamplePathEntry& entry, juce::OutputStream& out, int instrument,
                                        int layer, int pad, int slot, std::vector<PackedSample>* packed)
{
    // Relative paths are taken from the folder of the current project, not from that of the
    // exported copy.
    const juce::File file = juce::File::isAbsolutePath(entry.path) ? juce::File(entry.path)
                                                                   : projectFolder.getChildFile(entry.path);
    const juce::int64 size = file.existsAsFile() ? file.getSize() : 0;
    // A size field holds 32 bits: a larger file travels as missing.
    const bool fits = size > 0 && size <= std::numeric_limits<std::int32_t>::max();
    out.writeInt(instrument);
    out.writeInt(layer);
    // Size 0 announces that neither path nor bytes follow; ExtractSamples relies on this. Such an
    // entry is not added to packed either, so its path in the state stays unchanged.
    out.writeInt(fits ? static_cast<int>(size) : 0);
    if (!fits)
        return;

    // Samples of the project's own folder keep their place; any other goes where a copy
    // into the preset's folder would go, AIFF under ".aiff".
    juce::String relative;
    // Without a saved project the folder is empty and each sample takes the other branch.
    if (entry.relative != 0 && entry.factory == 0 && projectFolder != juce::File() && file.isAChildOf(projectFolder))
    {
        relative = file.getRelativePathFrom(projectFolder).replaceCharacter('\\', '/');
    }
    else
    {
        // "kick.aif" and "kick.aifc" both travel as "kick.aiff"; the bytes are not converted.
        juce::String name = file.getFileName();
        if (IsAiffName(file) && !file.hasFileExtension(".aiff"))
            name = file.getFileNameWithoutExtension() + ".aiff";
        relative = SampleRelativePath(name, instrument, layer, preset.GetInstrumentAttribute(instrument, ZRKPreset::kGenerator));
    }
    // The stream gets backslashes, while packed below keeps forward slashes for building file
    // paths on this machine.
    out.writeString(WithBackslashes(relative));
    if (auto in = OpenBuffered(file))
    {
        // The limit matters as much as the padding: a file that grew since its size was taken must
        // not push extra bytes into the next entry.
        const juce::int64 copied = out.writeFromInputStream(*in, size);
        // A file that shrank meanwhile still fills its announced size.
        for (juce::int64 k = copied; k < size; ++k)
            out.writeByte(0);
    }
    else
    {
        for (juce::int64 k = 0; k < size; ++k)
            out.writeByte(0);
    }
    // ExportBundle uses this list to point the saved state at the places written here.
    if (packed != nullptr)
        packed->push_back({ pad, slot, relative });
}

// Writes tag, size, file name and bytes, or nothing at all without a usable image. ReadAuthorImage
// therefore treats a missing tag as normal.
void ZRKPresetManager::WriteAuthorImage(const ZRKPreset& preset, juce::OutputStream& out)
{
    const juce::File image = preset.GetStoredAuthorImage();
    if (image == juce::File() || !image.existsAsFile())
        return;
    const juce::int64 size = image.getSize();
    if (size <= 0 || size > std::numeric_limits<std::int32_t>::max())
        return;
    // Opened before the tag is written, so a file that cannot be opened leaves no half block in
    // the stream.
    auto in = OpenBuffered(image);
    if (in == nullptr)
        return;
    out.writeString(kAuthorImageTag);
    out.writeInt(static_cast<int>(size));
    out.writeString(image.getFileName());
    const juce::int64 copied = out.writeFromInputStream(*in, size);
    for (juce::int64 k = copied; k < size; ++k)
        out.writeByte(0);
}

// --- reading --------------------------------------------------------------------------------

bool ZRKPresetManager::ReadSamplesBlock(const juce::File& folder, juce::InputStream& in, const juce::File& library,
                                        const std::function<void(double)>& progress)
{
    // The begin marker is optional. Without it the position is put back and the entries are read
    // from the start.
    const juce::int64 start = in.getPosition();
    juce::String marker;
    if (ReadText(in, marker, 64) && marker == kSamplesBegin)
    {
        if (!ExtractSamples(folder, in, library, progress))
            return false;
        juce::String end;
        // ExtractSamples stops in front of the end marker, so it is consumed here and the author
        // image can be read next.
        return ReadText(in, end, 64);
    }
    in.setPosition(start);
    return ExtractSamples(folder, in, library, progress);
}

// Reads entries until the end marker, the end of the stream or the entry limit, and fails on
// damaged data. Files written before the failure stay; the bundle import removes its new preset
// folder afterwards.
bool ZRKPresetManager::ExtractSamples(const juce::File& folder, juce::InputStream& in, const juce::File& library,
                                      const std::function<void(double)>& progress)
{
    for (int i = 0; i < kMaxBundleSampleEntries; ++i)
    {
        // An entry starts with a binary integer and the end marker is text, so the next bytes are
        // tried as text first. The position is put back in both cases.
        const juce::int64 at = in.getPosition();
        juce::String peek;
        const bool read = ReadText(in, peek, 64);
        in.setPosition(at);
        if (read && peek == kSamplesEnd)
            return true;
        // Input that ends cleanly between two entries is accepted; ending inside an entry is a
        // failure.
        if (in.isExhausted())
            return true;

        std::int32_t instrument = 0;
        std::int32_t layer = 0;
        std::int32_t size = 0;
        if (!ReadInt32(in, instrument) || !ReadInt32(in, layer) || !ReadInt32(in, size) || !SizeFits(in, size))
        {
            MORVANE_LOG(kBundleLog, kLogWarning, "sample entry ", i, " cut short or its size out of range");
            return false;
        }
        MORVANE_LOG(kPresetLog, kLogNotice, "instr: ", instrument, "\tlayer: ", layer, "size: ", size);
        if (size > 0)
        {
            juce::String path;
            if (!ReadText(in, path))
            {
                MORVANE_LOG(kBundleLog, kLogWarning, "sample entry ", i, ": damaged path");
                return false;
            }
            path = path.replaceCharacter('\\', '/');
            MORVANE_LOG(kPresetLog, kLogNotice, "sample path: ", path);
            // The size is checked again because the path has used up some of the bytes. With 100
            // left a size of 95 passes the first check, but after a path of 10 bytes only 90
            // remain. A skipped file is no failure: its bytes are passed over and the next entry
            // follows.
            if (!SizeFits(in, size) || WriteNewFile(PlaceOfEntry(folder, path, library), in, size) == Written::kCut)
            {
                MORVANE_LOG(kBundleLog, kLogWarning, "sample ", path, " cut short");
                return false;
            }
        }
        // Fills the range from 0.5 to 0.8 measured against the entry limit, not the real number of
        // entries: half the limit gives 0.65.
        if (progress)
            progress(0.5 + i * 0.3 / kMaxBundleSampleEntries);
    }
    return true;
}

// Returns false only when the stream or the writing fails. A missing, refused or already existing
// image returns true with an empty imageName.
bool ZRKPresetManager::ReadAuthorImage(const juce::File& folder, juce::InputStream& in, juce::String& imageName)
{
    imageName = {};
    const juce::int64 start = in.getPosition();
    juce::String tag;
    std::int32_t size = 0;
    if (!ReadText(in, tag, 64) || tag != kAuthorImageTag || !ReadInt32(in, size) || size == 0)
    {
        // No image block here: the bytes belong to whatever follows, such as the next preset's
        // name or the bundle end.
        in.setPosition(start);
        return true;
    }
    juce::String name;
    // Checked before the name and again after it, because the name takes bytes from what is left.
    if (!SizeFits(in, size) || !ReadText(in, name) || !SizeFits(in, size))
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "author image block cut short or its size out of range");
        return false;
    }
    if (!MorvanePreset::IsSafePathComponent(name))
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "author image \"", name, "\" refused: not a plain file name");
        // A refused name costs only the image: its bytes are passed over so that the following
        // records still line up.
        in.skipNextBytes(size);
        return true;
    }
    const Written written = WriteNewFile(folder.getChildFile(name), in, size);
    if (written == Written::kCut)
        return false;
    // Set only for a file made by this call, so the caller does not record an image that was not
    // taken from the bundle.
    if (written == Written::kWritten)
        imageName = name;
    return true;
}

// Puts size bytes into a new file in folder and opens that file as a preset. Returns null when the
// size is not positive, the file already exists, the stream is cut, or the content is no valid
// preset.
std::unique_ptr<ZRKPreset> ZRKPresetManager::WritePresetFromStream(const juce::String& name, juce::InputStream& in,
                                                                   juce::int64 size, const juce::File& folder)
{
    const juce::File file = folder.getChildFile(MorvanePreset::MakeLegalFileName(name) + GetFileExtension());
    if (size <= 0 || WriteNewFile(file, in, size) != Written::kWritten)
        return nullptr;
    std::unique_ptr<MorvanePreset> read = CreatePresetFromFile(file);
    // The catalogue's loader returns the base type, and the cast also turns a failed load into
    // null.
    auto* product = dynamic_cast<ZRKPreset*>(read.get());
    if (product == nullptr || !product->IsValid())
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "bundle preset \"", name, "\" holds no preset");
        file.deleteFile(); // only the file just written
        return nullptr;
    }
    // Both pointers name the same object, so the first owner must let go before the second takes
    // over.
    read.release();
    std::unique_ptr<ZRKPreset> preset(product);
    // The caller's name wins over the one in the file; a bundle import may have added a number to
    // it.
    preset->SetName(name);
    return preset;
}

MorvanePreset* ZRKPresetManager::ListImportedPreset(std::unique_ptr<ZRKPreset> preset, const juce::String& identity,
                                                    const std::function<void(double)>& progress)
{
    // An empty identity gets a fresh user id. Both kinds pass through MakeUniqueId before the
    // preset is added.
    preset->SetId(MakeUniqueId(identity.isEmpty() ? MorvanePreset::MakeUserId() : identity));
    // Comes after SetId, so that the header is rewritten with the new id in place.
    preset->RewriteFileHeader();
    return AddPreset(std::move(preset), true, progress);
}

// Runs both steps on the calling thread. A bundle import calls them separately, because it reads
// samples in between and may have to post the listing to the message thread.
MorvanePreset* ZRKPresetManager::ImportPresetFromStream(const juce::String& identity, const juce::String& name,
                                                        juce::InputStream& in, juce::int64 size,
                                                        const juce::File& folder,
                                                        const std::function<void(double)>& progress)
{
    std::unique_ptr<ZRKPreset> preset = WritePresetFromStream(name, in, size, folder);
    if (preset == nullptr)
        return nullptr;
    return ListImportedPreset(std::move(preset), identity, progress);
}

} // namespace Morvane::Kelto
