/*
 * Loads a sliced loop into one pad as a single undoable step. Create checks the request, and the
 * constructor takes over the slice lists and builds m_instrument before the pad is touched. The
 * first perform runs Load; after an undo, m_instrument alone carries the pad back and forth.
 */
#include "model/undo/ZRKRexLoadAction.h"

#include "model/UIEventManagerInterface.h"
#include "model/chunk/ZRKPresetChunkManager.h"

namespace Morvane::Kelto {

std::unique_ptr<ZRKRexLoadAction> ZRKRexLoadAction::Create(UIEventManagerInterface* owner, const TQGuiMessage& request,
                                                           juce::StringArray& slicePaths,
                                                           const StreamingService::RexLoopInfo& loopInfo,
                                                           std::vector<StreamingService::RexSliceInfo>& slices)
{
    const std::vector<std::int32_t>& ints = request.m_ints;
    // The size test must come first, as it guards the reads of ints[0] and ints[1]; pads run from
    // 0 to 15.
    if (ints.size() < 3 || ints[0] < 0 || ints[0] > 15)
        return nullptr;
    return std::unique_ptr<ZRKRexLoadAction>(
        new ZRKRexLoadAction(owner, ints[0], ints[1] != 0, slicePaths, loopInfo, slices));
}

ZRKRexLoadAction::ZRKRexLoadAction(UIEventManagerInterface* owner, int pad, bool typeChanged,
                                   juce::StringArray& slicePaths, const StreamingService::RexLoopInfo& loopInfo,
                                   std::vector<StreamingService::RexSliceInfo>& slices)
    : ZRKUndoableAction(owner), m_pad(pad), m_typeChanged(typeChanged), m_loopInfo(loopInfo),
      m_instrument(ZRKLoadInstrumentAction<1>::Create(owner, pad))
{
    // The caller's two lists end up empty once an action is made; a request that Create rejects
    // leaves them untouched.
    m_slicePaths.swapWith(slicePaths);
    m_slices.swap(slices);
    slicePaths.clear();
    slices.clear();
}

void ZRKRexLoadAction::Load()
{
    UIEventManagerInterface* owner = GetOwner();
    if (owner == nullptr)
        return;
    owner->ClearZoneSamples(m_pad, false);
    if (m_typeChanged)
        owner->ChangePadInstrumentType(m_pad, kRexKind);
    else
        owner->PrepareInstrumentTransfer(m_pad);
    // Without slices the pad stays cleared and no records are written.
    if (m_slicePaths.isEmpty())
        return;
    ZRKPresetChunkManager* model = owner->GetChunkManager();
    if (ZRKProgramPreset* program = model != nullptr ? model->GetProgramPreset(m_pad + 1) : nullptr)
        program->WriteRexRecords(m_loopInfo, m_slices);
    // A missing file keeps its layer number: of four slices with the second gone, layers 0, 2 and
    // 3 are filled and layer 1 is cleared.
    for (int layer = 0; layer < m_slicePaths.size(); ++layer)
    {
        const juce::String& path = m_slicePaths[layer];
        if (juce::File::isAbsolutePath(path) && juce::File(path).existsAsFile())
            owner->AssignSampleSlot(m_pad, layer, kRexKind, path, false, true);
        else
        {
            owner->ClearSampleSlot(m_pad, layer);
            owner->RefreshLongestSample(m_pad);
        }
    }
}

bool ZRKRexLoadAction::perform()
{
    m_instrument->perform();
    if (!IsUndone())
        Load();
    NotifyChange("Redo " + GetDescription(), true);
    return true;
}

bool ZRKRexLoadAction::undo()
{
    SetUndone();
    m_instrument->undo();
    return true;
}

} // namespace Morvane::Kelto
