// Seeds: the tests' whole view with its sub-file, the view with every action kind, a view of
// every kind of button, and small skins reaching each section.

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

// The keyboard under a range selector, the file navigator feeding the waveform viewer, a data
// message box and the log view, with every attribute their rows read.
constexpr const char* kKeyboardFilesSkin = R"(<?xml version="1.0"?><rootnode>
<actions><connect title="Files" src="Nav" signal="FileChanged" slot="FileChanged" dest="Waves"/></actions>
<components x="0" y="0" w="400" h="200">
  <rangeselector title="Zone" x="0" y="0" w="200" h="60" param-id-start="1" param-id-stop="2" internal="0"
                 selector-img-path1="bitmap/start.png" selector-img-path2="bitmap/stop.png" selector-color="FFFF0000">
    <keyboard title="Zone_Child" x="0" y="10" w="200" h="50" img-path="kb" midi-first="36" nb-keys="3" param="10"
              fit="1" transparency="0"/>
  </rangeselector>
  <file_navigator title="Nav" x="0" y="70" w="200" h="20" wildcard="*.wav;*.aif;*.ogg" mode="1">
    <smartcomponent title="file_selector" x="0" y="0" w="100" h="20"/>
    <button title="previous_file" x="100" y="0" w="20" h="20" bg-color="FF00FF00"/>
    <button title="next_file" x="120" y="0" w="20" h="20" bg-color="FF00FF00"/>
  </file_navigator>
  <waveform_viewer title="Waves" x="0" y="100" w="200" h="40"/>
  <data_message_textbox title="Data" x="0" y="150" w="100" h="20" param="20" data-type="hex" password-char="*"
                        editable="1" highlight-color="FF0000FF" highlighted-text-color="FFFFFFFF"
                        focused-border-color="FFFF0000"/>
  <logger_output title="Log" x="200" y="100" w="200" h="100"/>
</components></rootnode>)";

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
    Morvane::Fuzz::WriteBytes(folder / "keyboard-files.xml", std::string(kKeyboardFilesSkin));
    int index = 0;
    for (const std::string& skin : Morvane::Testing::kFixtureBuilderSkins)
        Morvane::Fuzz::WriteBytes(folder / ("skin-" + std::to_string(index++) + ".xml"), skin);
    return 0;
}
