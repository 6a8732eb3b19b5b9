#pragma once

// The base of every section of the main window, and what the sections share: the skin's
// embedded images by number for the current skin and edition, the selected instrument read
// from its normalised parameter, the controller's LED word, and the two status-text
// messages. Message thread only.

#include "editor/shell/panels/UIEventSender.h"
#include "interface/ParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <optional>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
class TQSwitchButton;
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKSection : public juce::Component
{
public:
    explicit ZRKSection(const juce::String& name);

    // The kit preset changed, or the section wants to show everything again.
    virtual void SetPreset(MorvanePreset* preset) = 0;

    MorvanePreset* GetPreset() const { return m_preset; }
    void SetPresetPointer(MorvanePreset* preset) { m_preset = preset; }

protected:
    MorvanePreset* m_preset = nullptr;
};

namespace MainWindow {

// Parameters the sections share.
constexpr ParamId kSelectedInstrument = ParamId::SelectedInstrument;
constexpr ParamId kBank = ParamId::ShowInstruments;
constexpr ParamId kPadMode = ParamId::PadMode;
constexpr ParamId kSkin = ParamId::SkinIndex;
constexpr ParamId kShortcuts = ParamId::EditorToggle;
// The wheel mode (0 project, 1 kit, 2 instrument); the catalogue names the id after its use by
// the controller, the last release velocity.
constexpr ParamId kWheelMode = ParamId::ReleaseVelocity;
constexpr ParamId kEditionParameter = ParamId::ControllerGui;
// Selected instrument index -> parameter value.
constexpr float kInstrumentStep = 0.06666667f;

enum PadMode
{
    kPlay = 0,
    kSelect = 1,
    kMute = 2,
    kSolo = 3,
};

// The embedded image n of the current skin and edition (empty when there is none).
juce::Image SkinImage(TQGuiInterface& gui, int number);
// Eight numbers (-1: none) as switch-button images.
std::array<juce::Image, 8> SkinImages(TQGuiInterface& gui, const std::array<int, 8>& numbers);
// An image by resources path (empty when missing).
juce::Image PathImage(const char* path);

// The selected instrument 0-15, or nothing for a value of no instrument.
std::optional<int> SelectedInstrument(TQGuiInterface& gui);
std::optional<int> InstrumentFromValue(float value);
// trunc(value) of an integer parameter, refusing NaN and values beyond int.
std::optional<int> IntegerValue(float value);
int IntegerParameter(TQGuiInterface& gui, ParamId id, int fallback = -1);
// Whether the editor shows the small controller's edition (KeltoLE); false without a GUI.
bool IsKeltoLE(TQGuiInterface* gui);

// The controller element and its state of a kernel LED word.
struct LedWord
{
    int element = 0;
    bool lit = false;
};
std::optional<LedWord> ReadLedWord(const std::int32_t* words, int wordCount);
// The same for a kernel message of any kind: nothing unless it is the LED kind.
std::optional<LedWord> ReadLedMessage(int kind, const std::int32_t* words, int wordCount);

} // namespace MainWindow

// Status text messages (GuiMessageKind::StatusText) with two integers and no strings, queued.
void PostStringListMessage(TQGuiInterface& gui, int first, int second);
void PostStringListReset(TQGuiInterface& gui);

} // namespace Morvane::Kelto
