/*
 * Makes a kit load undoable as one step, with images of the parameter values, the project and its
 * programs, the sample paths and the attributes of all pads. The constructor takes the images from
 * before the load, so the action has to be made first; the first perform then does nothing. Undo
 * takes a second set for redo before it restores the first. Restore ends in a single kit reload,
 * which replaces any reloads still waiting in the queue.
 */
#include "model/undo/ZRKLoadKitAction.h"

#include "model/UIEventManagerInterface.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/undo/PendingReloadQueue.h"
#include "model/undo/UndoImages.h"

namespace Morvane::Kelto {

ZRKLoadKitAction::ZRKLoadKitAction(UIEventManagerInterface* owner) : ZRKUndoableAction(owner)
{
    Take(m_before, InstrumentImages::kBeforeRoot);
}

void ZRKLoadKitAction::Take(Images& images, const char* root)
{
    // Starting from empty images keeps a part whose source is absent empty, so that Restore skips
    // it instead of putting back an older one.
    images = Images();
    UIEventManagerInterface* owner = GetOwner();
    if (owner == nullptr)
        return;
    if (ZRKParameterHandler* parameters = owner->GetParameterHandler())
        TakeValueImage(parameters->GetStore(), images.values);
    ZRKPreset* preset = GetCurrentProjectPreset(*owner);
    if (ZRKPresetChunkManager* model = owner->GetChunkManager())
    {
        // Project and programs share one stream with no index between them: the project first,
        // then programs 1 to kModelPadCount. Restore has to read them in this same order, as each
        // reader starts where the one before it stopped.
        CompressImage(
            [model](juce::OutputStream& out) {
                model->GetProject().WriteToStream(out);
                for (int program = 1; program <= kModelPadCount; ++program)
                    model->GetProgramPreset(program)->WriteToStream(out);
            },
            kLoadImageLevel, images.project);
        CompressImage([model, preset](juce::OutputStream& out) { model->WriteSamplePathChunks(out, preset); },
                      kLoadImageLevel, images.samplePaths);
    }
    if (preset != nullptr)
    {
        const juce::String text = WriteAttributeDocument(*preset, 0, kModelPadCount, root);
        CompressImage(text.toRawUTF8(), text.getNumBytesAsUTF8(), kLoadImageLevel, images.attributes);
    }
}

void ZRKLoadKitAction::Restore(const Images& images)
{
    UIEventManagerInterface* owner = GetOwner();
    if (owner == nullptr)
        return;
    if (ZRKParameterHandler* parameters = owner->GetParameterHandler())
        RestoreValueImage(parameters->GetStore(), images.values);
    ZRKPreset* preset = GetCurrentProjectPreset(*owner);
    if (ZRKPresetChunkManager* model = owner->GetChunkManager())
    {
        if (!images.project.isEmpty())
        {
            const juce::MemoryBlock streams = InflateImage(images.project);
            juce::MemoryInputStream in(streams, false);
            // This call has to leave the stream at the start of program 1, because the loop reads
            // on from there.
            model->GetProject().ReadMixerFromStream(&in);
            for (int program = 1; program <= kModelPadCount; ++program)
            {
                ZRKProgramPreset* programPreset = model->GetProgramPreset(program);
                programPreset->LoadFromStream(&in);
                programPreset->RecountModules();
            }
        }
        if (!images.samplePaths.isEmpty())
        {
            const juce::MemoryBlock chunks = InflateImage(images.samplePaths);
            for (int pad = 0; pad < kModelPadCount; ++pad)
            {
                // Each pad gets a fresh stream over the same chunks, so its search begins at the
                // first chunk; a shared stream would start the second pad where the first one
                // stopped.
                juce::MemoryInputStream in(chunks, false);
                model->LoadSamplePathListForTarget(in, pad, pad, preset);
            }
        }
    }
    // The document is inflated and parsed once for all pads; ReadAttributeDocument would do both
    // again for each.
    if (preset != nullptr)
        if (const std::unique_ptr<juce::XmlElement> root = ParseAttributeImage(images.attributes))
            for (int pad = 0; pad < kModelPadCount; ++pad)
                preset->ReadInstrumentAttributes(pad, *root);
    // Asked for last, since the owner may take the reload at once and the model must be complete
    // by then.
    owner->GetPendingReloads().RequestKitReload();
}

bool ZRKLoadKitAction::perform()
{
    if (!IsUndone())
        return true;
    Restore(m_after);
    NotifyChange("Redo " + GetDescription(), true);
    return true;
}

bool ZRKLoadKitAction::undo()
{
    SetUndone();
    // Taken before Restore replaces the loaded kit, or redo would have nothing but the old kit to
    // put back.
    Take(m_after, InstrumentImages::kAfterRoot);
    Restore(m_before);
    NotifyChange("Undo " + GetDescription(), true);
    return true;
}

} // namespace Morvane::Kelto
