// Seeds: the tests' whole view with its sub-file, the view with every action kind, a view of
// every kind of button, one of every kind of slider, a view of choices and value displays, and
// small skins reaching each section.

#include "FuzzSupport.h"

#include "SkinFixtures.h"

#include <string>

namespace {

// Image, parameter and circular buttons with every attribute their rows read.
constexpr const char* kButtonsSkin = R"(<components x="0" y="0" w="200" h="100">
  <button title="Img" x="0" y="0" w="16" h="16" img-path="bitmap/b" no-hover-img="1" alpha-hit-test="0"
          istrigonmousedown="1" disable-color="D4555555"/>
  <button title="Mono" x="20" y="0" w="16" h="16" bg-color="FF00FF00" bg-active-color="FFFF0000" monostable="1"
          istrigonmousedown="0" img-on="bitmap/on.png" img-off="bitmap/off.png"/>
  <buttoncontrolled title="Ctl" x="40" y="0" w="16" h="16" bg-color="FF00FF00" param="7" invert="1"
                    macro-param-id="3" param-tooltip-name="Mute" multi-param="8"/>
  <circularbutton title="Circ" x="60" y="0" w="16" h="16" bg-color="FF00FF00" param="5" step="-1" monostable="1"/>
</components>)";

// Knobs and faders of every style with every attribute their rows read.
constexpr const char* kSlidersSkin = R"x(<components x="0" y="0" w="200" h="100">
  <knob title="Knob" x="0" y="0" w="16" h="16" param="7" image="bitmap/knob_64.png" mapping="X(2)" mapping-min="0"
        mapping-max="10" mapping-precision="0" mapping-precision-finetune="2" automatic-reset-ms="100" alpha-hit-test="0"/>
  <knob title="Plain" x="20" y="0" w="16" h="16" param="8" image="bitmap/knob.png" image-nb="32" style="kRotaryKnob"/>
  <fader title="Vertical" x="40" y="0" w="10" h="60" param="9" style="kVerticalFader" origin="60" bg-color="FF00FF00"
         fader-cursor-size="6" style-reverse="1"/>
  <fader title="Horizontal" x="60" y="0" w="60" h="10" param="10" style="kHorizontalFader" image="bitmap/cursor.png"/>
  <fader title="Bar" x="60" y="20" w="60" h="10" param="11" style="kHorizontalBar" fg-color="FFFF0000"/>
  <knob title="Number" x="60" y="40" w="40" h="12" param="5" style="kDraggableText" discrete-value-offset="1"/>
  <knob title="Odd" x="100" y="40" w="16" h="16" param="12" style="kSpinner"/>
</components>)x";

// Pop-ups, the MIDI configuration toolbar and the shared error display and assignment dialog.
constexpr const char* kPanelsSkin = R"(<rootnode><sharedcomponents><errormanager/><dialog_midi_assign/></sharedcomponents>
<components x="0" y="0" w="400" h="200">
  <button title="Open" x="0" y="0" w="16" h="16" bg-color="FF00FF00" monostable="1"/>
  <toplevel title="Pop" x="0" y="0" w="100" h="50" close-on-click="1"/>
  <window title="Win" window-title="MIDI" x="0" y="0" w="200" h="100">
    <toolbar_midiconfig title="Bar" x="0" y="30" w="100" h="20" extension="xml">
      <buttoncontrolled title="Toolbar_MidiConfig_AssignOn" x="0" y="0" w="20" h="20" bg-color="FF00FF00" param="9"/>
      <button title="Toolbar_MidiConfig_MidiMenu" x="30" y="0" w="20" h="20" bg-color="FF00FF00"/>
    </toolbar_midiconfig>
  </window>
</components>
<actions>
  <connect title="C1" src="Open" signal="MouseDownVoid" slot="OpenComponentVoid" dest="Win"/>
  <connect title="C2" src="Open" signal="MouseDown" slot="show-error-notif" dest="Error Message Manager"/>
</actions></rootnode>)";

// Combo boxes (a menu, a panel of the skin), level meters and a status bar with every
// attribute their rows read.
constexpr const char* kChoicesSkin = R"(<components x="0" y="0" w="200" h="100">
  <label title="Wave" x="0" y="0" w="60" h="20" hide="1">
    <button title="Wave_Item1" x="0" y="0" w="20" h="20" bg-color="FF00FF00"/>
    <button title="Wave_Close" x="40" y="0" w="20" h="20" bg-color="FFFF0000"/>
  </label>
  <combobox title="Combo" x="0" y="30" w="40" h="10" param="5" nb-char-max="3" header="1" header-name="Type"
            display-order="0__1" show-popup="0"/>
  <combobox-custom title="Custom" x="50" y="30" w="40" h="10" param="6" custom-comp="Wave" custom-comp-x-rel="0"
                   custom-comp-y-rel="-20"/>
  <vumeter title="Vu" x="100" y="0" w="10" h="100" fg-image="bitmap/vu.png" param="7" horizontal="0"
           go-back-to-zero="1"/>
  <vumeter title="VuDirect" x="120" y="0" w="60" h="10" fg-image="bitmap/vu.png" param="8" horizontal="1"
           go-back-to-zero="0"/>
  <statusbar title="Status" x="0" y="80" w="100" h="12" bg-color="FF102030" param="3878" param-tooltip="0"/>
</components>)";

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    const std::string separator = Morvane::Testing::kFixtureSubFileSeparator;
    Morvane::Fuzz::WriteBytes(folder / "view.xml", std::string(Morvane::Testing::kFixtureBuilderSkin) + separator +
                                                       Morvane::Testing::kFixtureBuilderSubFile);
    Morvane::Fuzz::WriteBytes(folder / "actions.xml", std::string(Morvane::Testing::kFixtureActionsSkin));
    Morvane::Fuzz::WriteBytes(folder / "buttons.xml", std::string(kButtonsSkin));
    Morvane::Fuzz::WriteBytes(folder / "sliders.xml", std::string(kSlidersSkin));
    Morvane::Fuzz::WriteBytes(folder / "panels.xml", std::string(kPanelsSkin));
    Morvane::Fuzz::WriteBytes(folder / "choices.xml", std::string(kChoicesSkin));
    int index = 0;
    for (const std::string& skin : Morvane::Testing::kFixtureBuilderSkins)
        Morvane::Fuzz::WriteBytes(folder / ("skin-" + std::to_string(index++) + ".xml"), skin);
    return 0;
}
