#pragma once

// A REX loop imported for a pad, as one undoable step. It is handed over once the loop has
// been converted into slice files and makes the load in its first perform: the pad's samples
// go, the pad becomes a REX pad (or is prepared for its new program), the program takes the
// loop's REX records, and each slice file goes into its layer. Undo and redo go through its
// inner instrument action, which took the pad's images when this action was made.

#include "model/undo/ZRKLoadInstrumentAction.h"

#include "base/messages/TQMessage.h"
#include "sampleserver/RexImport.h"

#include <vector>

namespace Morvane::Kelto {

class ZRKRexLoadAction : public ZRKUndoableAction
{
public:
    static constexpr int kRexKind = 4;

    // The request's integers: the pad (0-15), whether the pad's instrument type was switched
    // to "Rex" for this load, and a flag of the maker's. The slice paths (in the order found)
    // and the slices are taken over: the caller's containers are left empty. Null when the
    // pad lies outside its range or an integer is missing.
    static std::unique_ptr<ZRKRexLoadAction> Create(UIEventManagerInterface* owner, const TQGuiMessage& request,
                                                    juce::StringArray& slicePaths,
                                                    const StreamingService::RexLoopInfo& loopInfo,
                                                    std::vector<StreamingService::RexSliceInfo>& slices);

    bool perform() override;
    bool undo() override;

    juce::String GetDescription() const override { return {}; }

protected:
    EditorRefresh GetEditorRefresh() const override { return EditorRefresh::kCurrentPreset; }

private:
    ZRKRexLoadAction(UIEventManagerInterface* owner, int pad, bool typeChanged, juce::StringArray& slicePaths,
                     const StreamingService::RexLoopInfo& loopInfo,
                     std::vector<StreamingService::RexSliceInfo>& slices);

    void Load();

    juce::StringArray m_slicePaths;
    int m_pad;
    bool m_typeChanged;
    StreamingService::RexLoopInfo m_loopInfo;
    std::vector<StreamingService::RexSliceInfo> m_slices;
    std::unique_ptr<ZRKLoadInstrumentAction<1>> m_instrument;
};

} // namespace Morvane::Kelto
