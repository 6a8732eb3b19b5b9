// Seeds: the tests' whole view with its sub-file, the view with every action kind, a view of
// every kind of button, one of every kind of slider, a view of choices and value displays, the
// EQ, step sequencer and effect screens, and small skins reaching each section; the preset bar
// and preset loaders; the multi-preset loader.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "SkinFixtures.h"

#include <fstream>
#include <iterator>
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

// Tabs bound to a parameter, a resizable group, a list, a zoomable view with its buttons, a
// resize corner and a click-and-drag selector over a row listed through an array.
constexpr const char* kTabsListsSkin = R"(<?xml version="1.0"?><rootnode>
<constants><string name="IDX" value="0"/></constants>
<components x="0" y="0" w="400" h="200">
  <button title="T0" x="0" y="0" w="16" h="16" bg-color="FF00FF00"/><button title="T1" x="20" y="0" w="16" h="16" bg-color="FF00FF00"/>
  <label title="Base" x="0" y="20" w="100" h="100">
    <label title="P0" x="0" y="0" w="50" h="40" is-resizing="0"/><label title="P1" x="0" y="0" w="60" h="80" is-resizing="0"/>
    <resizablecornercomponent title="Corner" x="90" y="90" w="10" h="10" mode="uniform" min-width="50" min-height="x"/>
  </label>
  <sclist title="L" x="110" y="0" w="80" h="60" fit-on-child-resize="1">
    <label title="L_Item_1" x="0" y="0" w="80" h="20"><button title="L_Item_1_Clean" x="70" y="0" w="10" h="10" bg-color="FFFF0000"/></label>
    <label title="L_Item_2" x="0" y="20" w="80" h="20"/><label title="L_Item_4" x="0" y="40" w="80" h="20"/>
  </sclist>
  <zoomablecomponent title="Z" x="200" y="0" w="100" h="60" attached_comp="A" zooming="1" stretch-width="1">
    <label title="A" x="0" y="0" w="100" h="60"/>
    <button title="h_zoom_in" x="0" y="0" w="10" h="10" bg-color="FF00FF00"/><button title="h_zoom_out" x="10" y="0" w="10" h="10" bg-color="FF00FF00"/>
  </zoomablecomponent>
  <label title="Row" x="0" y="130" w="200" h="40">
    <buttoncontrolled title="M0" x="0" y="0" w="16" h="16" bg-color="FF00FF00" param="7" istrigonmousedown="1"/>
    <buttoncontrolled title="M1" x="20" y="0" w="16" h="16" bg-color="FF00FF00" param="8" istrigonmousedown="1"/>
    <button title="M2" x="40" y="0" w="16" h="16" bg-color="FF00FF00" monostable="1"/>
  </label>
</components>
<actions>
  <tabbed_group title="Bound" select-on-mouse-entry="0"><controller control="T0" component="P0"/><controller component="P1"/>
    <default param="3"/></tabbed_group>
  <resizable_tabbed_group title="Fit" base-component="Base" base-w="4" base-h="2 * 10" resize-flags="3">
    <controller control="T0" component="P0"/><controller control="T1" component="P1"/><default idx="1"/></resizable_tabbed_group>
  <click_and_drag_selector title="Sel" parent-name="Row"><replace src="IDX" from="0" to="2"/><children component="MIDX"/>
  </click_and_drag_selector>
</actions></rootnode>)";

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

// Modulation routing: a group of caches (one from an array), a patch bay, a toggle matrix and
// a destination panel with every attribute their nodes read.
constexpr const char* kRoutingSkin = R"(<sharedcomponents>
  <multimodulations>
    <modulations nb-slots="2" quantize="1" param="20"/>
    <modulations nb-slots="2" quantize="0" param="40"/>
  </multimodulations>
</sharedcomponents>
<components x="0" y="0" w="400" h="200">
  <cablemanager title="Patch" x="0" y="0" w="200" h="100" nb-inputs="2" nb-outputs="4" none-index="0" bypass-index="1">
    <multiple_params param="1"/><multiple_params param="2"/>
    <smartcomponent title="Patch In 1" x="10" y="10" w="10" h="10"/>
    <smartcomponent title="Patch In 2" x="10" y="50" w="10" h="10"/>
    <smartcomponent title="Patch Out 1" x="150" y="10" w="10" h="10"/>
    <smartcomponent title="Patch Out 2" x="150" y="30" w="10" h="10"/>
    <smartcomponent title="Patch Out 3" x="150" y="50" w="10" h="10"/>
    <smartcomponent title="Patch Out 4" x="150" y="70" w="10" h="10"/>
  </cablemanager>
  <matrixhighlight title="Grid" x="200" y="0" columns="6" lines="2" width-column="13" height-line="11" grid-size="7">
    <matrixline title="Row 1" x="0" y="0" param="3" image="bitmap/leds_2.png" mask="0x15" nb-column="5"
                width-column="13" height-line="11" mouse-to-parent="1"/>
    <matrixline title="Row 2" x="0" y="11" param="4" image="bitmap/leds.png" image-nb="2" mask="025" nb-column="5"
                mouse-to-parent="0"/>
  </matrixhighlight>
  <modulations-dest-panel title="Dest" x="0" y="120" w="200" h="60" nb-src-max="2">
    <combobox title="Dest_Src1" x="0" y="0" w="40" h="10" param="7" show-popup="0"/>
    <knob title="Dest_Amount1" x="50" y="0" w="20" h="20" param="22"/>
    <knob title="Dest_Amount1_Bis" x="80" y="0" w="20" h="20" param="22"/>
    <buttoncontrolled title="Dest_Quantize1" x="110" y="0" w="10" h="10" param="23"/>
    <combobox title="Dest_Src2" x="0" y="30" w="40" h="10" param="8" show-popup="0"/>
    <knob title="Dest_Amount2" x="50" y="30" w="20" h="20" param="26"/>
  </modulations-dest-panel>
</components>)";

// Voices in groups: two combo boxes and their edit buttons under a "groupvoicemanager" whose
// signal is connected.
constexpr const char* kGroupVoicesSkin = R"(<rootnode><components x="0" y="0" w="200" h="100">
  <combobox title="Group0" x="0" y="0" w="40" h="10" param="5" show-popup="0"/>
  <combobox title="Group1" x="50" y="0" w="40" h="10" param="6" show-popup="0"/>
  <button title="Edit0" x="0" y="20" w="16" h="16" bg-color="FF00FF00" bg-active-color="FFFF0000"/>
  <button title="Edit1" x="50" y="20" w="16" h="16" bg-color="FF00FF00" bg-active-color="FFFF0000"/>
</components>
<actions>
  <groupvoicemanager title="GVM" nb-voices="1.5*2" group-prefix="Bus">
    <children group_component="Group0" edit_component="Edit0"/>
    <children group_component="Group1" edit_component="Edit1"/>
  </groupvoicemanager>
  <connect title="C1" src="GVM" signal="CurrentEditedGroupChanged" slot="ChangeToggleState" dest="Edit0"/>
</actions></rootnode>)";

// The preset bar with its ten buttons, a save dialog template and every attribute its node
// reads, and preset loaders of two modes.
constexpr const char* kPresetBarSkin = R"(<components x="0" y="0" w="300" h="100">
  <toolbar_preset title="TB" x="0" y="0" w="300" h="60" extension="kpb" extension-import="kpb,zip"
                  all-banks-types="1" enable-delete="0" export-bank="1">
    <button title="Toolbar_Preset_Bank" x="0" y="0" w="30" h="20" bg-color="FF303030"/>
    <button title="Toolbar_Preset_Type" x="30" y="0" w="30" h="20" bg-color="FF303030"/>
    <button title="Toolbar_Preset_Preset" x="60" y="0" w="30" h="20" bg-color="FF303030"/>
    <button title="Toolbar_Preset_New" x="90" y="0" w="30" h="20" bg-color="FF303030"/>
    <button title="Toolbar_Preset_Save" x="120" y="0" w="30" h="20" bg-color="FF303030"/>
    <button title="Toolbar_Preset_SaveAs" x="150" y="0" w="30" h="20" bg-color="FF303030"/>
    <button title="Toolbar_Preset_Import" x="180" y="0" w="30" h="20" bg-color="FF303030"/>
    <button title="Toolbar_Preset_Export" x="210" y="0" w="30" h="20" bg-color="FF303030"/>
    <buttoncontrolled title="Toolbar_Preset_Previous" x="240" y="0" w="30" h="20" bg-color="FF303030" param="3"/>
    <buttoncontrolled title="Toolbar_Preset_Next" x="270" y="0" w="30" h="20" bg-color="FF303030" param="4"/>
    <dialog title="Toolbar_Save_Dialog" x="0" y="20" w="200" h="40" window-title="Save" padding-w="80" comp-h="24"
            edit-length="20"/>
  </toolbar_preset>
  <presetloader title="PL1" x="0" y="70" w="80" h="20" mode="single" disable-color="FF2040C0"/>
  <presetloader title="PL2" x="100" y="70" w="80" h="20" mode="multi-linked"/>
</components>)";

// XY pads and pins, joysticks (strips of one frame and of none), an envelope mixer, a ribbon
// and double sliders, with every attribute their rows read.
constexpr const char* kXYControlsSkin = R"(<rootnode><components x="0" y="0" w="400" h="200">
  <vocalfilter title="Pad" x="0" y="0" w="120" h="120"><multiple_params param="1"/><multiple_params param="2"/>
    <smartcomponent title="PadChild" x="10" y="10" w="20" h="20"/></vocalfilter>
  <smartcomponent title="Area" x="120" y="0" w="60" h="60">
    <xyparameterpin title="Pin" x="0" y="0" w="20" h="20" bg-color="FF00FF00"><multiple_params param="3"/><multiple_params param="4"/></xyparameterpin>
  </smartcomponent>
  <joystick title="Stick1" x="180" y="0" w="20" h="20" image="bitmap/stick_1.png" mapping="linear" mapping-min="0"
            mapping-max="100" mapping-precision="1" fg-color="00000000" hover-color="40FFFFFF"><multiple_params param="1"/><multiple_params param="2"/></joystick>
  <joystick title="Stick0" x="200" y="0" w="20" h="20" image="bitmap/flat.png" image-nb="0"><multiple_params param="3"/><multiple_params param="4"/></joystick>
  <envelopemixer title="Mix" x="0" y="120" w="80" h="80" img-path="bitmap/env" mouse-precision="0"
                 mouse-precision-finetune="-5" print-text="1">
    <multiple_params param="1"/><multiple_params param="2"/><multiple_params param="3"/><multiple_params param="4"/>
    <multiple_params param="5"/><multiple_params param="6"/><multiple_params param="7"/><multiple_params param="8"/>
    <multiple_params param="9"/><multiple_params param="10"/></envelopemixer>
  <ribbon title="Bend" x="100" y="120" w="200" h="20" image="bitmap/cursor.png" param="5"/>
  <double_knob title="DK" x="300" y="0" w="16" h="16" image="bitmap/knob_64.png"><multiple_params param="6"/><multiple_params param="7"/></double_knob>
  <double_fader title="DF" x="320" y="0" w="16" h="64" image="bitmap/fader.png" image-nb="1" style="kVerticalFader" param="8"/>
</components></rootnode>)";

// The multi-preset loader: two children, each with its buttons, group label and loader.
constexpr const char* kMultiLoaderSkin = R"(<components x="0" y="0" w="300" h="100">
  <presetmultiloader title="ML" x="0" y="0" w="300" h="100" nb-child="1+1" connect-on-toolbar-for-save="">
    <button title="PresetMultiLoader_Button_Single1" x="0" y="0" w="20" h="20" bg-color="FF303030"/>
    <button title="PresetMultiLoader_Button_previous1" x="20" y="0" w="20" h="20" bg-color="FF303030" toggle="0"/>
    <button title="PresetMultiLoader_Button_next1" x="40" y="0" w="20" h="20" bg-color="FF303030" toggle="0"/>
    <button title="PresetMultiLoader_Button_save1" x="60" y="0" w="20" h="20" bg-color="FF303030" toggle="0"/>
    <label title="PresetMultiLoader_SC_Group1" x="80" y="0" w="20" h="20"/>
    <presetloader title="PresetMultiLoader_Preset_Single1" x="100" y="0" w="80" h="20" mode="single"/>
    <presetloader title="PresetMultiLoader_Preset_Single2" x="100" y="30" w="80" h="20" mode="single"/>
  </presetmultiloader>
</components>)";

// EQ, step sequencer and effect screens: each node with every attribute its row reads.
constexpr const char* kEqScreensSkin = R"(<?xml version="1.0"?><rootnode><components x="0" y="0" w="400" h="300">
  <param-eq title="EQ" x="0" y="0" w="300" h="150" color="FFE0E0E0" point-size="10" min-freq="12" max-freq="20000"
            dB-lines="2" freq-lines="11"><multiple_params param="1"/><multiple_params param="2"/><multiple_params param="3"/><multiple_params param="4"/><multiple_params param="5"/><multiple_params param="6"/><multiple_params param="7"/><multiple_params param="8"/><multiple_params param="9"/><multiple_params param="10"/><multiple_params param="11"/><multiple_params param="12"/><multiple_params param="13"/><multiple_params param="14"/></param-eq>
  <step-sequencer title="Steps" x="0" y="150" w="95" h="60" max-step="4" off-color="FF2040C0"
                  accent-color="FFE0A020"><multiple_params param="1"/><multiple_params param="2"/><multiple_params param="3"/><multiple_params param="4"/><multiple_params param="5"/><multiple_params param="6"/><multiple_params param="7"/><multiple_params param="8"/><multiple_params param="9"/><multiple_params param="10"/><multiple_params param="11"/><multiple_params param="12"/><multiple_params param="13"/></step-sequencer>
  <distortion-screen title="Dist" x="100" y="150" w="114" h="94" text-color="FFFFFFFF" param="5"/>
  <galaxy-screen title="Galaxy" x="220" y="150" w="80" h="80" line-color="FF40FF40"><multiple_params param="1"/><multiple_params param="2"/><multiple_params param="3"/><multiple_params param="4"/></galaxy-screen>
  <reverb-screen title="Reverb" x="300" y="150" w="100" h="50" color="FF8080FF"><multiple_params param="1"/><multiple_params param="2"/></reverb-screen>
</components></rootnode>)";
// Curve and envelope editors: a curve view with every role, a curve editor, an envelope
// editor in each look and a modulation curve, every attribute their nodes read.
constexpr const char* kCurvesSkin = R"(<?xml version="1.0"?><rootnode><components x="0" y="0" w="400" h="200">
  <curve-small-view title="View" x="0" y="0" w="100" h="50" color="FF20C040">
    <multiple_params param="1" title="Curve"/><multiple_params param="2" title="Remanence"/>
    <multiple_params param="3" title="Tracking"/><multiple_params param="4" title="Quantization"/>
    <multiple_params param="5" title="Active"/><multiple_params param="6" title="Other"/><multiple_params param="7"/>
  </curve-small-view>
  <curve-editor title="Editor" x="100" y="0" w="100" h="50"><multiple_params param="1" title="Curve"/></curve-editor>
  <envelopeeditor title="Env" x="0" y="50" w="200" h="100" mode="0" img-path="bitmap/env" mouse-precision="-2"
                  mouse-precision-finetune="0">
    <multiple_params param="10"/><multiple_params param="11"/><multiple_params param="12"/><multiple_params param="13"/>
    <multiple_params param="14"/><multiple_params param="15"/><multiple_params param="16"/><multiple_params param="17"/>
    <multiple_params param="18"/><multiple_params param="19"/><multiple_params param="20"/><multiple_params param="21"/>
  </envelopeeditor>
  <envelopeeditor title="EnvCompact" x="200" y="50" w="200" h="100" mode="1">
    <multiple_params param="10"/><multiple_params param="11"/><multiple_params param="12"/><multiple_params param="13"/>
    <multiple_params param="14"/><multiple_params param="15"/><multiple_params param="16"/><multiple_params param="17"/>
    <multiple_params param="18"/><multiple_params param="19"/><multiple_params param="20"/><multiple_params param="21"/>
  </envelopeeditor>
  <modulation-curve title="Response" x="200" y="0" w="100" h="50" color="FF909090">
    <multiple_params param="30"/><multiple_params param="31"/><multiple_params param="32"/><multiple_params param="33"/>
  </modulation-curve>
</components></rootnode>)";

// --- The product's widgets (built by the product's builder) ---
// A two-parameter slider from a range and from children, MIDI-learn buttons with a macro, a
// tooltip name and a quiet style, and the vocal-filter pad.
constexpr const char* kProductWidgetsSkin = R"(<?xml version="1.0"?><rootnode>
<constants><string name="PARAM_IDX" value="0"/><double name="PARAM_MIN" value="0"/><double name="PARAM_MAX" value="1"/></constants>
<sharedcomponents><param_tooltip/><predefined-style title="Quiet" param-tooltip="0" param-tooltip-name="Pad"/></sharedcomponents>
<components x="0" y="0" w="400" h="200">
  <keltoslider title="Volume" x="0" y="0" w="40" h="40" image="bitmap/knob_64.png" multi-param="PARAM_IDX"
               param-idx-min="39" param-idx-max="40"/>
  <keltoslider title="Pan" x="50" y="0" w="40" h="40"><multiple_params param="55"/><multiple_params param="3243"/></keltoslider>
  <keltobutton title="Mute" x="100" y="0" w="16" h="16" bg-color="FF00FF00" param="7" macro-param-id="SelectedPanel"
               predefined-style="Quiet" istrigonmousedown="1"/>
  <keltobutton title="Panel" x="120" y="0" w="16" h="16" bg-color="FF00FF00" param="SelectedPanel" invert="1" param-tooltip="1"/>
  <vocalfilterxy title="Vowels" x="200" y="0" w="135" h="99"/>
</components></rootnode>)";

} // namespace

// Puts each skin into a file of its own, all directly in one folder, so the names must stay
// distinct. Inline skins have fixed names and most shipped skins keep their file name, while
// prefixes separate the effect surfaces (fx-), the module panels (modular-) and the numbered
// fixtures (skin-). A new seed needs a name outside these sets, or two writes would go to the same
// path.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    // Has to succeed before the first write. Until then folder is an empty path, and an empty path
    // joined with "view.xml" is just "view.xml", relative to the working directory.
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    // Comes from the same fixtures as the two texts it joins, so a change to the separator reaches
    // this seed without an edit here.
    const std::string separator = Morvane::Testing::kFixtureSubFileSeparator;
    // One seed is one run of bytes, so a skin and the sub-file it uses have to travel together:
    // main skin first, then the separator, then the sub-file. This is the one write here that adds
    // the separator. Converting the first operand to std::string makes each + a string join,
    // whatever types the fixture constants have.
    Morvane::Fuzz::WriteBytes(folder / "view.xml", std::string(Morvane::Testing::kFixtureBuilderSkin) + separator +
                                                       Morvane::Testing::kFixtureBuilderSubFile);
    Morvane::Fuzz::WriteBytes(folder / "actions.xml", std::string(Morvane::Testing::kFixtureActionsSkin));
    // This skin has <components> as its document root, with no <rootnode> around it and no XML
    // declaration. The slider, choice, preset bar and multi-loader skins have the same short form,
    // while others use <rootnode>, so the seeds cover both roots. Within it, istrigonmousedown
    // appears as 1 and as 0, and the circular button steps by -1.
    Morvane::Fuzz::WriteBytes(folder / "buttons.xml", std::string(kButtonsSkin));
    // Several links in this skin hold only through matching titles. The selector replaces IDX by 0
    // to 2 in "MIDX", which gives M0, M1 and M2, the three buttons inside Row. The controllers
    // name T0, T1, P0 and P1 in the same way, so renaming one of these means renaming its partner.
    // Some values are irregular: the list items are numbered 1, 2 and 4, one controller has no
    // control, base-h is the expression "2 * 10" and min-height is the letter x.
    Morvane::Fuzz::WriteBytes(folder / "tabs-lists.xml", std::string(kTabsListsSkin));
    // The skin's raw string has the delimiter x because the text contains X(2) followed by a
    // quote. With the plain form, that bracket and quote would end the literal in the middle of
    // the first knob. The same applies to any skin that gains such a mapping. The first knob
    // leaves out its style, and the last one has kSpinner, a style that no other skin in these
    // seeds uses. One knob states image-nb, while another has an image with a number in its file
    // name.
    Morvane::Fuzz::WriteBytes(folder / "sliders.xml", std::string(kSlidersSkin));
    // Both connections start from the button titled Open and differ in signal, slot and
    // destination. C1 ends at Win, a window declared in the skin. C2 ends at "Error Message
    // Manager", which is not the title of any element here; the skin only asks for an
    // <errormanager/> among its shared components. Changing the title of Open would detach both
    // connections, changing Win only the first.
    Morvane::Fuzz::WriteBytes(folder / "panels.xml", std::string(kPanelsSkin));
    // The custom combo box refers to its panel by title: custom-comp="Wave" names the label above
    // it, which is declared with hide="1" and whose buttons carry the prefix Wave_. Title,
    // reference and prefix therefore have to change together. The two level meters have opposite
    // values of horizontal and go-back-to-zero, so each flag is seen both as 0 and as 1.
    Morvane::Fuzz::WriteBytes(folder / "choices.xml", std::string(kChoicesSkin));
    // Here <actions> stands before <components>, the reverse of the other inline skins that have
    // both. The connection thus names Nav and Waves before either has been declared, which makes
    // this the seed for code that depends on the order of the sections. The keyboard is nested in
    // the range selector and takes its parent's title with _Child added.
    Morvane::Fuzz::WriteBytes(folder / "keyboard-files.xml", std::string(kKeyboardFilesSkin));
    // The routing text has two top-level elements, <sharedcomponents> and <components>, and XML
    // allows a document only one root. The wrapper added here makes it a well-formed document, so
    // the constant can't be written by itself like the others. Its counts match its children: two
    // inputs and four outputs for the patch bay, two lines for the matrix. The row masks are 0x15
    // and 025, which under C's number rules are both 21, binary 10101, five digits for five
    // columns; read as decimal, 025 would be 25.
    Morvane::Fuzz::WriteBytes(folder / "routing.xml", "<?xml version=\"1.0\"?><rootnode>" + std::string(kRoutingSkin) +
                                                          "</rootnode>");
    // The voice count is written as "1.5*2". Evaluated with fractions it is 3, but cutting 1.5
    // down to 1 before multiplying would give 2, so the text tells the two ways apart. Each
    // <children> row ties a combo box to its edit button by title, Group0 with Edit0 and Group1
    // with Edit1. The connection is made from the manager itself, which is an entry under
    // <actions> and not a component.
    Morvane::Fuzz::WriteBytes(folder / "groupvoices.xml", std::string(kGroupVoicesSkin));
    // The ten buttons are 30 wide and start at 0, 30 and so on up to 270, so they fill the bar's
    // 300 exactly. Eight are plain buttons, while Previous and Next are controlled ones bound to
    // parameters 3 and 4. The dialog sits inside the toolbar as an eleventh child, and the two
    // loaders stand outside it, one "single" and one "multi-linked".
    Morvane::Fuzz::WriteBytes(folder / "presetbar.xml", std::string(kPresetBarSkin));
    // Controls bound to several parameters list them as <multiple_params> children: two for the
    // pad, the pin, the joysticks and the double knob, ten for the envelope mixer. The double
    // fader differs from the double knob in having a single param attribute and no such children.
    // Stick0 states image-nb="0", the edge case for any code that divides a strip by its number of
    // frames, and the mixer has a mouse precision of 0 and a fine-tune value of -5.
    Morvane::Fuzz::WriteBytes(folder / "xy-controls.xml", std::string(kXYControlsSkin));
    // In the curve view the title of each <multiple_params> names its role. Besides the five named
    // roles, one entry is titled Other and the last has no title, so both an unknown and an absent
    // role occur. The two envelope editors list the same twelve parameters, 10 to 21, and differ
    // in mode, 0 and 1; the second also leaves out the image path and the mouse precision, which
    // exercises the defaults.
    Morvane::Fuzz::WriteBytes(folder / "curves.xml", std::string(kCurvesSkin));
    // --- The multi-preset loader ---
    Morvane::Fuzz::WriteBytes(folder / "multiloader.xml", std::string(kMultiLoaderSkin));
    // --- The product's frame skin, as shipped ---
    std::ifstream layout(std::string(KELTO_SOURCE_DIR) + "/resources/GUI/layout.xml", std::ios::binary);
    // Copies the file byte for byte: binary mode keeps the line ends, and istreambuf_iterator
    // doesn't skip white space as istream_iterator would. The empty braces are the end iterator.
    // If the stream could not be opened, the first iterator already equals the end and the seed is
    // an empty string. The other skins taken from the source tree are read in the same way.
    Morvane::Fuzz::WriteBytes(folder / "layout.xml", std::string(std::istreambuf_iterator<char>(layout), {}));
    // The number of parameters differs by screen: fourteen for the EQ, thirteen for the step
    // sequencer, four for the galaxy screen and two for the reverb screen, while the distortion
    // screen has one param attribute instead. The ids start again from 1 on each of the four
    // screens with a list, so one parameter feeds several screens in the same view.
    Morvane::Fuzz::WriteBytes(folder / "eq-screens.xml", std::string(kEqScreensSkin));
    // --- The product's widgets ---
    Morvane::Fuzz::WriteBytes(folder / "product-widgets.xml", std::string(kProductWidgetsSkin));
    // --- The library views' skins, as shipped ---
    for (const char* name : { "project_preview.xml", "instr_preview.xml", "disk_preview.xml", "save_as.xml" })
    {
        // Reads from the source tree named by KELTO_SOURCE_DIR, which is fixed when the program is
        // built. The seeds therefore hold the skins as they are in that tree at the time of the
        // run, and an edited skin needs a new run but no rebuild.
        std::ifstream skin(std::string(KELTO_SOURCE_DIR) + "/resources/GUI/" + name, std::ios::binary);
        // The same name serves for source and seed. The list is written by hand, so a further
        // library view gets a seed only once its name is added to the loop.
        Morvane::Fuzz::WriteBytes(folder / name, std::string(std::istreambuf_iterator<char>(skin), {}));
    }
    // --- end library views ---
    // --- The mixer tab and the effect surfaces, as shipped ---
    {
        // This stream lives in a block of its own together with the loop over the effect surfaces,
        // so it stays open until that loop has finished. Its name is then free for reuse further
        // down.
        std::ifstream mixer(std::string(KELTO_SOURCE_DIR) + "/resources/GUI/mixer.xml", std::ios::binary);
        Morvane::Fuzz::WriteBytes(folder / "mixer.xml", std::string(std::istreambuf_iterator<char>(mixer), {}));
        // Takes whatever the folder holds, so a new effect surface becomes a seed without a change
        // here. Nothing filters by extension, and subfolders are not entered. The order of the
        // entries is unspecified, which has no effect because each seed is named after its entry
        // and not after a running index. Unlike a file that can't be opened, a missing folder
        // doesn't give an empty seed: this form of the iterator throws.
        for (const auto& entry : std::filesystem::directory_iterator(std::string(KELTO_SOURCE_DIR) + "/resources/GUI/FX"))
        {
            std::ifstream surface(entry.path(), std::ios::binary);
            // Only the last part of the path is kept, so a surface stored as FX/a.xml becomes
            // fx-a.xml directly in the seed folder. Without the prefix, a surface that shared its
            // name with a page, such as mixer.xml, would be written to that page's path.
            Morvane::Fuzz::WriteBytes(folder / ("fx-" + entry.path().filename().string()),
                                      std::string(std::istreambuf_iterator<char>(surface), {}));
        }
    }
    // --- end mixer and effect surfaces ---
    // --- The studio tab and its editors' skins, as shipped ---
    for (const char* skin : { "studio.xml", "sample_viewer.xml", "rex_viewer.xml" })
    {
        // Declared inside the loop, so each skin gets a fresh stream that is closed before the
        // next one opens. No end-of-file state carries over from one file to the next.
        std::ifstream file(std::string(KELTO_SOURCE_DIR) + "/resources/GUI/" + skin, std::ios::binary);
        Morvane::Fuzz::WriteBytes(folder / skin, std::string(std::istreambuf_iterator<char>(file), {}));
    }
    // --- end studio tab ---
    // The pattern, main and library pages' and the effect panel's places (the mixer's are in mixer.xml above).
    for (const char* skin : { "pattern.xml", "main.xml", "effects.xml", "library.xml" })
    {
        // These four pages are also listed by name, so renaming one in the resources means
        // renaming it here. The old name would give an empty seed and not a build error.
        std::ifstream file(std::string(KELTO_SOURCE_DIR) + "/resources/GUI/" + skin, std::ios::binary);
        Morvane::Fuzz::WriteBytes(folder / skin, std::string(std::istreambuf_iterator<char>(file), {}));
    }
    // --- The module panels of the modular editor, as shipped ---
    for (const char* kind : {"oscillator", "filter", "envelope", "lfo", "mini_mixer", "ring_mod", "bod_shift",
                             "cv_modulator", "stereo_filter", "karplus_strong", "spring_mass"})
    {
        // Each module has a folder of its own, with a skin of the same name inside, so kind
        // appears twice: "filter" leads to modular/filter/filter.xml. A module whose skin had a
        // different name from its folder would not fit this loop.
        std::ifstream panel(std::string(KELTO_SOURCE_DIR) + "/resources/GUI/modular/" + kind + "/" + kind + ".xml",
                            std::ios::binary);
        // Leaves out the module's folder and puts it into the name, as in modular-filter.xml. The
        // prefix is made a std::string first because kind is a plain pointer, and two pointers to
        // characters can't be joined with +.
        Morvane::Fuzz::WriteBytes(folder / (std::string("modular-") + kind + ".xml"),
                                  std::string(std::istreambuf_iterator<char>(panel), {}));
    }
    // --- The modular editor's page, as shipped ---
    std::ifstream modular(std::string(KELTO_SOURCE_DIR) + "/resources/GUI/modular.xml", std::ios::binary);
    // The page that goes with the module panels. Its name has no hyphen after "modular", so it
    // can't coincide with a panel's seed.
    Morvane::Fuzz::WriteBytes(folder / "modular.xml", std::string(std::istreambuf_iterator<char>(modular), {}));
    // --- end modular page ---
    int index = 0;
    // Numbers the fixtures by their position, from skin-0.xml on; the index grows once for each
    // skin, after its value has gone into the name. Adding a fixture at the end keeps the earlier
    // names, while inserting one in the middle shifts the names of those behind it.
    for (const std::string& skin : Morvane::Testing::kFixtureBuilderSkins)
        Morvane::Fuzz::WriteBytes(folder / ("skin-" + std::to_string(index++) + ".xml"), skin);
    return 0;
}

// The name given here is that of the folder. In the other two fuzz folders the target is
// registered under the same name as its seed writer, so a rename belongs in both places.
KELTO_FUZZ_SEED_WRITER(skin_build, WriteSeeds);
