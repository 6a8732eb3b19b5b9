#pragma once

// A sample file given to a layer of a pad, as one undoable step. It is handed over before
// the load and makes it in its first perform: the file goes into the layer, or, when it is
// missing, the layer is cleared. Undo and redo go through its inner instrument action, which
// took the pad's images when this action was made.

#include "model/undo/ZRKLoadInstrumentAction.h"

#include "base/messages/TQMessage.h"

namespace Morvane::Kelto {

class ZRKSampleLoadAction : public ZRKUndoableAction
{
public:
    static constexpr int kSampleKind = 3;
    static constexpr int kLayerCount = 6;

    // The request's file is the sample; its integers the pad (0-15), the layer (0-5), whether
    // the pad's instrument type was switched to "Sample" for this load, and whether to load.
    // Null when a number lies outside its range or is missing.
    static std::unique_ptr<ZRKSampleLoadAction> Create(UIEventManagerInterface* owner,
                                                       const TQGuiMessageWithFile& request);

    bool perform() override;
    bool undo() override;

    // "Load sample" while the file exists, else "Unload sample".
    juce::String GetDescription() const override;

protected:
    EditorRefresh GetEditorRefresh() const override { return EditorRefresh::kCurrentPreset; }

private:
    ZRKSampleLoadAction(UIEventManagerInterface* owner, const juce::String& path, int pad, int layer,
                        bool typeChanged, bool load);

    juce::String m_path;
    int m_pad;
    int m_layer;
    bool m_typeChanged;
    bool m_load;
    std::unique_ptr<ZRKLoadInstrumentAction<1>> m_instrument;
};

} // namespace Morvane::Kelto
