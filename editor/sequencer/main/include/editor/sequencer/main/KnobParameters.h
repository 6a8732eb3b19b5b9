#pragma once

// The user-assigned encoders of the instruments: each instrument puts three of its parameters
// (its six assignable ones, the mixer's, the filter's or an insert effect's) on three knobs,
// chosen from a menu under each knob's name button. The selection of knob k of instrument i is
// ParamId::KnobAssignment1 + 16k + i (the base id of the chosen parameter, -1 none). Message thread
// only.
//
//   ZRKParameterNameButton          the name under a knob; a click opens the menu
//   ZRKKnobParameterMonoComp        the three knobs of one instrument and their menu
//   ZRKKnobParameterComp            the base of the editions' blocks (+ ZRKPopupHelper)
//   ZRKKeltoKnobParameterComp       eight blocks, one per column of the shown bank
//   ZRKKeltoLEKnobParameterComp     one block following the selected instrument

#include "editor/shell/builder/ViewPlaces.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKEncoder;
class ZRKPresetFilterManager;

class ZRKParameterNameButton : public JuceMorvaneLib::DeclarativeUI::SmartComponent
{
public:
    static constexpr const char* kArrowPath = "Resources/GUI/Images/main/ParametersArrow.png";

    ZRKParameterNameButton(int instrument, int knob, const juce::String& name, TQGuiInterface* gui);

    void SetMenuOpen(bool open);
    bool IsMenuOpen() const { return m_menuOpen; }
    bool IsPrimary() const { return m_primary; }
    // The name's colour by skin, overlay (ParamId::EditorToggle = 1) and the primary flag
    // (instrument 0).
    juce::Colour NameColour() const;

    void PaintComponent(juce::Graphics& g) override;
    // The whole name while it does not fit beside the arrow.
    juce::String getTooltip() override;
    static const juce::Font& NameFont();
    // The width the name may take: the button's less the arrow's.
    int NameRoom() const;

private:
    TQGuiInterface* m_gui;
    bool m_primary;
    bool m_menuOpen = false;
    juce::Image m_arrow;
};

// A list painted like an open menu, eight rows at most around the selected item. Nothing in
// the product fills or shows it; the blocks only close it.
class ZRKPopupHelper : public juce::Component
{
public:
    struct Item
    {
        int id = 0;
        juce::String text;
        std::vector<Item> subItems;
    };
    static constexpr int kRowHeight = 17;
    static constexpr int kRows = 8;

    ZRKPopupHelper();
    void SetItems(std::vector<Item> items);
    void SetSelectedId(int id) { m_selected = id; }
    // The first row painted.
    int FirstRow() const;
    void paint(juce::Graphics& g) override;

private:
    std::vector<Item> m_items;
    std::vector<int> m_flat;
    int m_selected = -1;
};

class ZRKKnobParameterMonoComp;

class ZRKKnobParameterComp : public juce::Component, public juce::Button::Listener
{
public:
    ZRKKnobParameterComp(TQGuiInterface* gui, ZRKPresetFilterManager* filterManager);
    ~ZRKKnobParameterComp() override;

    virtual void PresetChanged() {}
    virtual void AssignKnob(int /*instrument*/, int /*knob*/, int /*base*/) {}
    virtual void ClosePopups() {}
    virtual void SelectInstrument(int /*instrument*/) {}

    void buttonClicked(juce::Button*) override {}

    MorvanePreset* GetCurrentPreset() const { return m_preset; }
    ZRKPopupHelper& GetPopupHelper() { return m_popup; }
    TQGuiInterface* GetGui() const { return m_gui; }
    ZRKPresetFilterManager* GetFilterManager() const { return m_filterManager; }
    // The current kit: the filter manager's, else the GUI interface's.
    void TakeCurrentPreset();

protected:
    TQGuiInterface* m_gui;
    ZRKPresetFilterManager* m_filterManager;
    MorvanePreset* m_preset = nullptr;
    ZRKPopupHelper m_popup;
};

class ZRKKnobParameterMonoComp : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                                 public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
{
public:
    static constexpr int kKnobs = 3;

    ZRKKnobParameterMonoComp(TQGuiInterface* gui, ZRKKnobParameterComp* owner, ZRKPopupHelper* popup, int instrument,
                             int rowStep, int extraCount, int nameOffset);
    ~ZRKKnobParameterMonoComp() override;

    // The motion lane of a base id for the instrument (-1 for a base without one).
    virtual int GetMotionParameterId(int base, int instrument) const;
    // The base id knob k shows (its selection parameter, -1 none).
    virtual int GetAssignedBase(int knob) const;

    // The parameter a base binds to for the instrument after a refresh (-1 for -1).
    static int BoundId(int base, int instrument);
    // The menu choice a base stands for (-1 none).
    static int ChoiceOfBase(int base);
    // The lane whose name a base shows (39: no name).
    static int NameLaneOfBase(int base);

    void SetInstrument(int instrument);
    void Refresh();
    void AssignKnob(int knob, int base);
    void ClosePopup();
    // The assignment menu of knob k, as a click on its name opens it.
    void RunAssignmentMenu(int knob);

    int GetInstrument() const { return m_instrument; }
    ZRKEncoder& GetEncoder(int knob) const { return *m_encoders[static_cast<size_t>(knob)]; }
    ZRKParameterNameButton& GetNameButton(int knob) const { return *m_names[static_cast<size_t>(knob)]; }

    void ResizeChildren() override;
    void onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                 const juce::MouseEvent& event) override;

protected:
    void UpdateKnobName(int knob);
    void BindAll();

    TQGuiInterface* m_gui;
    ZRKKnobParameterComp* m_owner;
    ZRKPopupHelper* m_popup;
    int m_instrument;
    int m_rowStep;
    int m_extraCount;
    int m_nameOffset;
    MorvanePreset* m_preset = nullptr;
    std::array<std::unique_ptr<ZRKEncoder>, kKnobs> m_encoders;
    std::array<std::unique_ptr<ZRKParameterNameButton>, kKnobs> m_names;
};

class ZRKKeltoKnobParameterComp : public ZRKKnobParameterComp
{
public:
    static constexpr int kBlocks = 8;

    ZRKKeltoKnobParameterComp(TQGuiInterface* gui, ZRKPresetFilterManager* filterManager);
    ~ZRKKeltoKnobParameterComp() override;

    void PresetChanged() override;
    void AssignKnob(int instrument, int knob, int base) override;
    void ClosePopups() override;
    void resized() override;

    ZRKKnobParameterMonoComp& GetBlock(int column) const { return *m_blocks[static_cast<size_t>(column)]; }

private:
    std::array<std::unique_ptr<ZRKKnobParameterMonoComp>, kBlocks> m_blocks;
    // Its section of the main page's skin.
    std::shared_ptr<const SkinPlaces> m_places;
};

// The KeltoLE block: with a knob-bank switch of the controller on (ParamId::PerformanceValue4 and
// the two after it), knobs 0 and 1 show the bank chosen on it (ParamId::PerformanceMode: 3 filter,
// 4 sends, 5 volume and pan).
class ZRKKeltoLEKnobParameterMonoComp : public ZRKKnobParameterMonoComp
{
public:
    // Of the film the main page skin gives ("le-dials").
    static constexpr int kDialFrames = 110;

    ZRKKeltoLEKnobParameterMonoComp(TQGuiInterface* gui, ZRKKnobParameterComp* owner, ZRKPopupHelper* popup,
                                    int instrument, int rowStep, int extraCount, int nameOffset);
    int GetAssignedBase(int knob) const override;
};

class ZRKKeltoLEKnobParameterComp : public ZRKKnobParameterComp, public TQParameterListener
{
public:
    ZRKKeltoLEKnobParameterComp(TQGuiInterface* gui, ZRKPresetFilterManager* filterManager, int instrument);
    ~ZRKKeltoLEKnobParameterComp() override;

    void PresetChanged() override;
    void AssignKnob(int instrument, int knob, int base) override;
    void ClosePopups() override;
    void SelectInstrument(int instrument) override;
    void resized() override;
    void ParameterChanged(ParamId id, float value) override;

    ZRKKnobParameterMonoComp& GetBlock() const { return *m_block; }

private:
    std::unique_ptr<ZRKKeltoLEKnobParameterMonoComp> m_block;
    int m_instrument;
    // Its section of the main page's skin.
    std::shared_ptr<const SkinPlaces> m_places;
};

} // namespace Morvane::Kelto
