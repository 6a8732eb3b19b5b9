#include "model/RexFileImport.h"

#include "base/core/Log.h"
#include "base/files/MorvaneFindFolder.h"

namespace Morvane::Kelto {

namespace {

constexpr const char* kTooManySlices = "Unable to load this rex file, it contains too many slices.";
constexpr const char* kCannotLoad = "Unable to load this rex file.";

} // namespace

juce::File GetRexSliceFolder(const juce::File& rexFile)
{
    // A name that is no file's ("." or "..", as a stored path may end) names no folder: the
    // folder is emptied on import.
    const juce::String name = rexFile.getFileName();
    if (name.isEmpty() || name == "." || name == "..")
        return {};
    // "./": getChildFile takes a name starting with "~" for a home folder.
    return MorvaneFindFolder::GetInstance()->GetTempFolder().getChildFile("./" + name);
}

juce::String ImportRexFile(const juce::File& rexFile, float sampleRate, StreamingService::RexLoopInfo& loopInfo,
                           std::vector<StreamingService::RexSliceInfo>& slices, bool showMessages,
                           ModelDialogInterface* dialogs)
{
    const juce::File folder = GetRexSliceFolder(rexFile);
    // The slices are made in a folder of their own and take the loop's place only once they
    // are all there: a loop that cannot be imported leaves those of one of the same name
    // (which a pad may be playing) as they were. Only a folder is ever replaced: a file of
    // that name (the loop itself, say) makes the import fail.
    const juce::File staging =
        folder != juce::File() ? folder.getSiblingFile("./" + folder.getFileName() + ".importing") : juce::File();

    loopInfo = {};
    StreamingService::RexCreatorInfo creatorInfo{};
    int result = StreamingService::kRexImportCannotOpen;
    bool made = false;
    if (staging != juce::File() && !folder.existsAsFile() && !staging.existsAsFile())
    {
        if (staging.isDirectory())
            staging.deleteRecursively();
        made = staging.createDirectory().wasOk();
    }
    if (made)
        result = StreamingService::ExportRexSlices(rexFile.getFullPathName().toStdString(),
                                                   staging.getFullPathName().toStdString(), loopInfo, creatorInfo,
                                                   slices, sampleRate);
    const int sliceCount = loopInfo.values[Morvane::Platform::Rex::kLoopInfoSliceCount];
    bool converted = made && result == StreamingService::kRexImportOk;
    if (converted && sliceCount < kMaxRexSlices)
    {
        if ((!folder.isDirectory() || folder.deleteRecursively()) && staging.moveFileTo(folder))
            return folder.getFullPathName();
        converted = false;
        MORVANE_LOG("preset", kLogError, "REX import of ", rexFile.getFullPathName().toStdString(),
                    ": its slices cannot be moved to ", folder.getFullPathName().toStdString());
    }

    const bool tooMany = converted && sliceCount >= kMaxRexSlices;
    if (!tooMany)
        MORVANE_LOG("preset", kLogError, "REX import of ", rexFile.getFullPathName().toStdString(),
                    made ? " failed with result " : " found no slice folder at ",
                    made ? juce::String(result).toStdString() : folder.getFullPathName().toStdString());
    if (showMessages)
        ShowModelAlert(dialogs, AlertIcon::Warning, "Error", tooMany ? kTooManySlices : kCannotLoad);
    if (made)
        staging.deleteRecursively();
    return {};
}

} // namespace Morvane::Kelto
