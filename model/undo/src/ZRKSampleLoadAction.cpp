/*
 * Puts a sample file into one layer of a pad, or empties that layer when the path names no
 * existing file. The first perform does this itself, while undo and later redo go through
 * m_instrument, which is created before the layer changes.
 */
#include "model/undo/ZRKSampleLoadAction.h"

#include "model/UIEventManagerInterface.h"

namespace Morvane::Kelto {

std::unique_ptr<ZRKSampleLoadAction> ZRKSampleLoadAction::Create(UIEventManagerInterface* owner,
                                                                 const TQGuiMessageWithFile& request)
{
    const std::vector<std::int32_t>& ints = request.m_ints;
    if (ints.size() < 4 || ints[0] < 0 || ints[0] > 15 || ints[1] < 0 || ints[1] >= kLayerCount)
        return nullptr;
    return std::unique_ptr<ZRKSampleLoadAction>(new ZRKSampleLoadAction(
        owner, request.m_file.getFullPathName(), ints[0], ints[1], ints[2] != 0, ints[3] != 0));
}

ZRKSampleLoadAction::ZRKSampleLoadAction(UIEventManagerInterface* owner, const juce::String& path, int pad, int layer,
                                         bool typeChanged, bool load)
    : ZRKUndoableAction(owner), m_path(path), m_pad(pad), m_layer(layer), m_typeChanged(typeChanged), m_load(load),
      m_instrument(ZRKLoadInstrumentAction<1>::Create(owner, pad))
{
}

juce::String ZRKSampleLoadAction::GetDescription() const
{
    // Looked up at each call, so the text can change: once the file is deleted, undoing its load
    // reports "Unload sample".
    return juce::File::isAbsolutePath(m_path) && juce::File(m_path).existsAsFile() ? "Load sample" : "Unload sample";
}

bool ZRKSampleLoadAction::perform()
{
    m_instrument->perform();
    UIEventManagerInterface* owner = GetOwner();
    if (!IsUndone() && owner != nullptr)
    {
        // The absolute path test comes first because juce::File expects a full path.
        if (juce::File::isAbsolutePath(m_path) && juce::File(m_path).existsAsFile())
            owner->AssignSampleSlot(m_pad, m_layer, kSampleKind, m_path, m_typeChanged, m_load);
        else
            owner->ClearSampleSlot(m_pad, m_layer);
        owner->RefreshLongestSample(m_pad);
    }
    NotifyChange("Redo " + GetDescription(), true);
    return true;
}

bool ZRKSampleLoadAction::undo()
{
    // Makes the next perform skip the slot calls and leave the pad to m_instrument.
    SetUndone();
    m_instrument->undo();
    NotifyChange("Undo " + GetDescription(), true);
    return true;
}

} // namespace Morvane::Kelto
