#pragma once

// The mixer's strips: 16 instrument strips, 2 return strips and the master strip. A strip shows
// its name or drum category, one button per effect slot (its short name, on while the effect
// runs, washed red when the kind does not belong on the track), the instrument's drum icon and
// the output the track goes to. Message thread only.

#include "editor/shell/builder/ViewPlaces.h"
#include "editor/shell/widgets/DraggableImageButton.h"
#include "editor/views/effects/FXEditorListener.h"

#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
} // namespace Morvane

namespace Morvane::Kelto {

class DrumSetIcon;

// The drum category abbreviation of a value of ParamId::PadColour1 + i (0-18; above 18 as 18, below
// 0 as 0).
const char* GetDrumCategoryAbbreviation(float value);

// One effect slot of a strip.
class ZRKFXButton : public ZRKDraggableImageButton
{
public:
    // Its off and on pictures are the places' "fx-off" and "fx-on".
    ZRKFXButton(TQGuiInterface& gui, FXEditorListener* listener, int track, int slot, const juce::String& name,
                const SkinPlaces& places);
    void SetPictures(const SkinPlaces& places);
    ~ZRKFXButton() override;

    void SetKind(int kind) { m_kind = kind; }
    int GetKind() const { return m_kind; }
    int GetSlot() const { return m_slot; }
    ParamId GetDisableParameterId() const { return m_disableId; }
    // The kind does not belong on the track, or its first parameter is at the setting its row
    // washes (the distortion's function at 2).
    bool IsWashed();

    void paintButton(juce::Graphics& g, bool over, bool down) override;
    void ParameterChanged(ParamId id, float value) override;

private:
    TQGuiInterface& m_gui;
    FXEditorListener* m_listener;
    int m_slot;
    int m_track;
    int m_kind = 22;
    ParamId m_disableId;
    ParamId m_mainBase;
};

// The output a track goes to: "Master" or "Out " + n; a click offers the 16 outputs.
class ZRKOutputSelectButton : public JuceMorvaneLib::DeclarativeUI::SmartComponent
{
public:
    ZRKOutputSelectButton(TQGuiInterface& gui, ParamId parameterId, const std::string& image);
    void SetImage(const std::string& image);

    void UpdateText(ParamId parameterId);
    // The menu of outputs; a choice is written (flags 15) and shown.
    void ChooseOutput();
    ParamId GetParameterId() const { return m_parameterId; }

private:
    TQGuiInterface& m_gui;
    ParamId m_parameterId;
};

class ZRKSlice : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                 public juce::Button::Listener,
                 public juce::DragAndDropContainer,
                 public TQParameterListener
{
public:
    // The strip's places and pictures are the shipped "mixer-strip" ones until SetPlaces;
    // its backgrounds are the pictures of the two keys.
    ZRKSlice(TQGuiInterface& gui, FXEditorListener* listener, int track, int slotCount, std::string unselectedKey,
             std::string selectedKey);
    ~ZRKSlice() override;

    virtual void SetPreset(MorvanePreset* preset);
    virtual void SetSelected(bool selected);
    // The places and pictures of the mixer skin as built; the strip lays itself out again.
    virtual void SetPlaces(std::shared_ptr<const SkinPlaces> places);

    void mouseDown(const juce::MouseEvent& event) override;
    void ResizeChildren() override;
    void buttonClicked(juce::Button* button) override;
    void ParameterChanged(ParamId id, float value) override;

    int GetTrack() const { return m_track; }
    bool IsSelected() const { return m_selected; }
    ZRKFXButton& GetFxButton(int slot) { return *m_fxButtons[static_cast<std::size_t>(slot)]; }
    int GetFxButtonCount() const { return static_cast<int>(m_fxButtons.size()); }
    SmartComponent& GetLabel() { return m_label; }

protected:
    // The effects-off rule of one button: off while ParamId::SongMode is not 0; else on when its
    // slot runs and holds an effect.
    void RefreshFxButtons(float effectsOff);
    // The label's font for its text and width: the whole name shows.
    void FitLabel();

    std::vector<std::unique_ptr<ZRKFXButton>> m_fxButtons;
    FXEditorListener* m_listener;
    SmartComponent m_label;
    TQGuiInterface& m_gui;
    int m_track;
    MorvanePreset* m_preset = nullptr;
    std::shared_ptr<const SkinPlaces> m_places;
    std::string m_unselectedKey;
    std::string m_selectedKey;
    bool m_selected = false;
};

class ZRKInstrumentSlice : public ZRKSlice, public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
{
public:
    ZRKInstrumentSlice(TQGuiInterface& gui, FXEditorListener* listener, int instrument);
    ~ZRKInstrumentSlice() override;

    void SetPreset(MorvanePreset* preset) override;
    void SetPlaces(std::shared_ptr<const SkinPlaces> places) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void ResizeChildren() override;
    void buttonClicked(juce::Button* button) override;
    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void ParameterChanged(ParamId id, float value) override;

    DrumSetIcon& GetIcon() { return *m_icon; }
    ZRKOutputSelectButton& GetOutputButton() { return *m_output; }

private:
    std::unique_ptr<DrumSetIcon> m_icon;
    std::unique_ptr<ZRKOutputSelectButton> m_output;
};

class ZRKReturnSlice : public ZRKSlice, public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
{
public:
    // r: 0 return 1, 1 return 2.
    ZRKReturnSlice(TQGuiInterface& gui, FXEditorListener* listener, int r);
    ~ZRKReturnSlice() override;

    void SetPreset(MorvanePreset* preset) override;
    void SetPlaces(std::shared_ptr<const SkinPlaces> places) override;
    void ResizeChildren() override;
    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void ParameterChanged(ParamId id, float value) override;

    ZRKOutputSelectButton& GetOutputButton() { return *m_output; }

private:
    std::unique_ptr<ZRKOutputSelectButton> m_output;
};

class ZRKMasterSlice : public ZRKSlice
{
public:
    ZRKMasterSlice(TQGuiInterface& gui, FXEditorListener* listener);
    void ResizeChildren() override;
};

} // namespace Morvane::Kelto
