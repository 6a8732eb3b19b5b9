#pragma once

// An assignable knob of the shown instrument with its name under it: the name is the
// instrument's "AssignParameter_" + k attribute ("Parameter " + (k + 1) without one), shown
// with capitals, and renamed in place. Message thread only.

#include "editor/instrument/label/ZRKLabel.h"

#include "base/presets/MorvanePresetFilterManager.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane {
class TQGuiInterface;
namespace JuceMorvaneLib::DeclarativeUI {
class IParameterControllerGenerator;
}
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKAssignedParameterKnob;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;

class ZRKParamAssignComp : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                           public juce::Label::Listener,
                           public MorvanePresetFilterManagerListener
{
public:
    static constexpr int kLabelHeight = 15;
    // The filter manager's notice that the current preset's data changed.
    static constexpr int kPresetChangedNotice = 2;

    ZRKParamAssignComp(TQGuiInterface* gui, ZRKPresetChunkManager* chunks, ZRKPresetFilterManager* filterManager,
                       int instrument, int knob, JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* builder,
                       const std::string& stripImagePath, int frameCount);
    ~ZRKParamAssignComp() override;

    // Shows instrument i's knob and name (0-15; anything else is ignored).
    void SetInstrument(int instrument);
    int GetInstrument() const { return m_instrument; }
    int GetKnobIndex() const { return m_knobIndex; }

    static juce::String AttributeKey(int knob) { return "AssignParameter_" + juce::String(knob); }

    ZRKLabel& GetLabel() { return m_label; }
    ZRKAssignedParameterKnob& GetKnob() { return *m_knob; }

    void ResizeChildren() override;
    void labelTextChanged(juce::Label* label) override;
    void OnFilterManagerNotification(int type, int id, int value, void* data) override;

private:
    juce::String StoredName() const;
    void ShowName();

    ZRKPresetFilterManager* m_filterManager;
    int m_instrument = 0;
    int m_knobIndex = 0;
    ZRKLabel m_label;
    std::unique_ptr<ZRKAssignedParameterKnob> m_knob;
};

} // namespace Morvane::Kelto
