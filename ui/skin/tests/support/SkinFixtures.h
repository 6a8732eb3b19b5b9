#pragma once

// Fixtures shared by the skin tests and the seed programs of the skin fuzz targets: a skin,
// arrays, and images in every format the image manager reads (PNG and JPEG drawn by JUCE's
// writers through the UI test kit, GIF by a small encoder, SVG as text).

#include "ui/testing/ImageFixtures.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace Morvane::Testing {

// A skin with a style, an array bound by an expression over PW and a node of its own colour.
inline constexpr const char* kFixtureSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<rootnode>
  <sharedcomponents>
    <predefined-style title="panel" bg-color="ff102030" bg-image="bitmap/__SKIN__/a.png"/>
  </sharedcomponents>
  <lookandfeel>
    <skin name="x"><comment/><style name="title" color="ff102030"/><font name="label" color="red"/></skin>
  </lookandfeel>
  <components w="400" h="300">
    <array>
      <replace src="IDX" from="0" to="PW/100-1"/>
      <label title="Pad_IDX" predefined-style="panel"/>
    </array>
    <label title="Own" predefined-style="panel" bg-color="ff405060"/>
  </components>
</rootnode>)";

// Arrays of every shape the expansion reads.
inline const std::vector<std::string> kFixtureArrays {
    R"(<array><replace src="I" from="0" to="3" src2="K" from2="10"/><label/></array>)",
    R"(<array><replace src="IDX" from="0" to="1"><item src="X" dest="IDX*20"/><item src="Y" dest="X+1" src2="Z" dest2="Y!"/></replace></array>)",
    R"(<array><replace src="A" from="0" to="1"/><replace src="B" from="5" to="5"/><group><replace src="C" from="0" to="1"/><label/></group><group><label/></group></array>)",
    R"(<array><replace src="I" from="PH/100" to="(PW-20)/100"/></array>)",
};

inline const std::string kFixtureSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">
  <rect x="0" y="0" width="20" height="10" fill="#00ff00"/><circle cx="5" cy="5" r="3" fill="red"/></svg>)";

// A view of widgets as the builder will read it: a panel with a border holding an image pad
// (with a hover image and a child) and a caption placed after it, and a hidden popup. Its
// images are "bitmap/pad.png" and "bitmap/pad_hover.png".
inline constexpr const char* kFixtureWidgetSkin = R"(<components title="RootWindow" x="0" y="0" w="200" h="100" bg-color="ff000000">
  <label title="Panel" x="10" y="10" w="120" h="80" bg-color="ff0000ff" border-color="ffffff00">
    <label title="Pad" x="10" y="10" w="40" h="40" bg-image="bitmap/pad.png" bg-image-hover="bitmap/pad_hover.png">
      <label title="Led" x="30" y="30" w="10" h="10" bg-color="ff00ff00"/>
    </label>
    <label title="Caption" offset-x="4" w="60" h="20" text="Mute" text-color="ffffffff" fontsize="16"
           text-justify="33"/>
  </label>
  <label title="Popup" x="150" y="10" w="40" h="40" bg-color="ffff00ff" hide="1"/>
</components>)";

// Single widget nodes reaching every common attribute, drawable and line.
inline const std::vector<std::string> kFixtureWidgetNodes {
    R"(<label x="0" y="0" w="PW/2" h="PH/2" bg-color="ff102030" border="1" border-color="white" border-thickness="2"
        rounded-corners="1" rounded-corners-size="PH/10" text="Label" uppercase="1" text-justify="33" text-x="4"
        text-y="2" text-w="100" text-h="20" font="DejaVu Sans" fontsize="14" bold="1" italic="1" underline="1"
        text-color="ffeeeeee" text-display="1" text-rotate="90" tooltip="tip" fg-color="20ff0000"
        hover-color="blue" disable-color="ff333333" disable="0" alpha-hit-test="0" intercept-mouse="0"
        allow-click-on-children="1" check-bounds="1" is-resizing="0" dropshadow="1" url="https://example.com"/>)",
    R"(<label offset-x="4" offset-y="2" w="PXE-PXB-10" h="10" bg-image="bitmap/pad.png" bg-image-hover="bitmap/pad_hover.png" hide="1"/>)",
    R"(<label x="10" y="10" bg-image="svg/knob.svg" check-bounds="0" text-color-style="title"/>)",
    R"(<label x="0" y="0" w="100" h="50"><graphics>
         <drawable title="box" x="10" y="5" w="PW/4" h="20" bg-color="ff00ff00" text="A"/>
         <line title="arrow" x1="0" y1="0" x2="100" y2="50" line-color="red" line-thickness="3" arrow-width="10" arrow-length="8"/>
         <line title="plain" x1="0" y1="50" x2="100" y2="0" line-color="red"/>
       </graphics></label>)",
    R"(<predefined-style title="pad" w="30" h="20" bg-color="ff00ff00"/>)",
    R"(<label predefined-style="pad" x="5" y="5"/>)",
};

// A CPU meter bound to parameter 7 over its 50 x 30 background image.
inline constexpr const char* kFixtureCpuMeterNode =
    R"(<cpumeter title="Cpu" x="0" y="0" bg-image="bitmap/cpu.png" param="7"/>)";

// Parameter bindings of every shape a node may have, with a style giving "param-tooltip" and
// the string constants PARAM_IDX and PADNUM declared; parameters are named "Pad N Level".
inline const std::vector<std::string> kFixtureParameterNodes {
    R"(<skin><predefined-style title="quiet" param-tooltip="0"/>
         <knob param="Pad 1 Level" internal="1" param-tooltip="1"/>
         <knob param="42" predefined-style="quiet"/>
         <knob multi-param="Pad PARAM_IDX Level" param-idx-min="1" param-idx-max="4"/>
         <knob param="7" multi-param="Pad PARAM_IDX Level" param-idx-min="3" param-idx-max="4"/>
         <knob><multiple_params param="Pad 2 Level" title="Two"/><multiple_params param="7"/></knob>
         <knob><replace src="PADNUM" from="1" to="3"/><multiple_params param="Pad PADNUM Level" title="Pad PADNUM"/></knob>
       </skin>)",
    kFixtureCpuMeterNode,
};

// A skin file with a look-and-feel and a save dialog, as the dialog tests read it.
inline constexpr const char* kFixtureDialogSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<rootnode>
  <lookandfeel>
    <colour name="combobox-bg" value="ff202020"/>
    <constants name="combo-two-triangles" value="1"/>
    <user_togglebutton/>
  </lookandfeel>
  <components title="Root" x="0" y="0" w="400" h="300">
    <dialog title="SaveDialog" x="0" y="100" w="400" h="160" window-title="Save preset" padding-w="90"
            edit-length="32" hide="1"/>
  </components>
</rootnode>)";

// "lookandfeel" nodes reaching every kind of child.
inline const std::vector<std::string> kFixtureLookAndFeelNodes {
    R"(<lookandfeel><colour name="popupmenu-bg" value="ff102030"/><colour name="kelto-blue" value="red"/>
         <constants name="combo-txt-padding" value="4"/><constants name="combo-roundedcorner" value="abc"/>
         <constants name="combo-two-triangles" value="1"/><constants name="scrollbar-roundedcorner" value="3"/>
         <constants name="scrollbar-thumbindent" value="1.5"/>
         <skin name="dark"><style name="title" color="ff00ff00"/></skin><user_togglebutton/></lookandfeel>)",
    R"(<lookandfeel/>)",
    R"(<lookandfeel><constants name="combo-padding" value="1"/></lookandfeel>)",
};

// "dialog" nodes with the dialog's own and the common attributes.
inline const std::vector<std::string> kFixtureDialogNodes {
    R"(<dialog title="SaveDialog" x="0" y="0" w="400" h="160" window-title="Save preset" padding-w="90" comp-h="24"
         edit-length="32" bg-color="ff202020" text="Save"/>)",
    R"(<dialog window-title="T" padding-w=" -5px" comp-h="x" edit-length="99999999999"/>)",
    R"(<dialog padding-w="50"/>)",
};

// A GIF of palette indices (red, green, blue, white) with an optional transparent index. A
// clear code before every two pixels keeps every code 3 bits wide, so no table is needed.
inline std::string GifBytes(int width, int height, const std::vector<int>& storedIndices, bool interlaced,
                            int transparent, int minimumCodeSize = 2)
{
    std::string gif = "GIF89a";
    const auto put16 = [&](int v) {
        gif += static_cast<char>(v & 0xFF);
        gif += static_cast<char>((v >> 8) & 0xFF);
    };
    put16(width);
    put16(height);
    gif += static_cast<char>(0x81); // global palette of 4 colours
    gif += '\0';
    gif += '\0';
    const unsigned char palette[] = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 };
    gif.append(reinterpret_cast<const char*>(palette), sizeof palette);
    if (transparent >= 0)
        gif += std::string("\x21\xF9\x04\x01\x00\x00", 6) + static_cast<char>(transparent) + '\0';
    gif += ',';
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    gif += static_cast<char>(interlaced ? 0x40 : 0);
    gif += static_cast<char>(minimumCodeSize);

    std::vector<int> codes;
    for (std::size_t i = 0; i < storedIndices.size(); ++i)
    {
        if (i % 2 == 0)
            codes.push_back(4);
        codes.push_back(storedIndices[i]);
    }
    codes.push_back(5);
    std::string packed;
    unsigned bits = 0;
    int count = 0;
    for (const int code : codes)
    {
        bits |= static_cast<unsigned>(code) << count;
        count += 3;
        while (count >= 8)
        {
            packed += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        packed += static_cast<char>(bits & 0xFF);
    gif += static_cast<char>(packed.size());
    gif += packed;
    gif += '\0';
    gif += ';';
    return gif;
}

// A whole view for the skin builder: look-and-feel, constants (the skin chosen by
// "__SKIN__"), a style, a parameter tooltip, an array of 16 labels, a sub-file
// ("skins/sub.xml": kFixtureBuilderSubFile), a CPU meter and a test builder's "test-view" on
// parameter 0, a hidden panel and a "connect" that opens it when "Pad_3" is pressed.
inline constexpr const char* kFixtureBuilderSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<rootnode>
  <actions>
    <connect title="OpenPanel" src="PFX_3" signal="MouseDown" slot="OpenComponent" dest="Panel"/>
  </actions>
  <lookandfeel>
    <colour name="popupmenu-bg" value="ff102030"/>
    <skin name="dark"><style name="title" color="ff00ff00"/></skin>
  </lookandfeel>
  <constants>
    <string name="__SKIN__" value="dark"/>
    <string name="PFX" value="Pad"/>
    <string name="IDX" value="0"/>
    <double name="GAP" value="10"/>
  </constants>
  <sharedcomponents>
    <param_tooltip/>
    <predefined-style title="pad" w="20" h="20" bg-color="ff2040c0"/>
  </sharedcomponents>
  <components title="Editor" x="0" y="0" w="400" h="200" bg-color="ff000000">
    <array title="Pads">
      <replace src="IDX" from="0" to="15"/>
      <components>
        <label title="PFX_IDX" predefined-style="pad" x="IDX*25" y="0"/>
      </components>
    </array>
    <xmlfile_component title="Sub" filename="skins/sub.xml"/>
    <cpumeter title="Cpu" param="0" x="300" y="150" w="90" h="30"/>
    <test-view title="Knob" param="0" x="250" y="150" w="30" h="30"/>
    <label title="Panel" x="0" y="100" w="100" h="50" bg-color="ffc02020" hide="1"/>
  </components>
</rootnode>)";

inline constexpr const char* kFixtureBuilderSubFile = R"(<?xml version="1.0" encoding="utf-8"?>
<rootnode>
  <constants><string name="SUBNAME" value="Inner"/></constants>
  <components x="0" y="160" w="200" h="40" bg-color="ff204020">
    <label title="SUBNAME_Led" x="4" y="4" w="10" h="10" bg-color="ff00ff00"/>
  </components>
</rootnode>)";

// A view with every action kind: two test buttons switching two pages ("tabbed_group"), a
// layout stacking three rows in "Stack" and re-stacked when the pages change, a "hide"
// animation on the middle row, parameters 39 and 40 linked, a square function generator on
// parameter 0 and the "show-animation" preference on parameter 41.
inline constexpr const char* kFixtureActionsSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<rootnode>
  <sharedcomponents><preferences><show-animation param="41"/></preferences></sharedcomponents>
  <components title="Editor" x="0" y="0" w="400" h="200" bg-color="ff000000">
    <test-button title="Tab1" x="0" y="0" w="40" h="20"/>
    <test-button title="Tab2" x="50" y="0" w="40" h="20"/>
    <label title="Page1" x="0" y="30" w="100" h="60" bg-color="ffc02020"/>
    <label title="Page2" x="0" y="30" w="100" h="60" bg-color="ff2020c0"/>
    <label title="Stack" x="200" y="0" w="100" h="200" bg-color="ff101010">
      <label title="Row1" x="0" y="0" w="100" h="20" bg-color="ff20c020"/>
      <label title="Row2" x="0" y="0" w="100" h="30" bg-color="ffc0c020"/>
      <label title="Row3" x="0" y="0" w="100" h="40" bg-color="ff20c0c0"/>
    </label>
    <test-view title="Knob" param="39" x="120" y="150" w="30" h="30"/>
  </components>
  <actions>
    <tabbed_group title="Pages">
      <controller control="Tab1" component="Page1"/><controller control="Tab2" component="Page2"/>
    </tabbed_group>
    <layout title="Rows" component="Stack" tabbed-group="Pages">
      <smartcomponent title="Row1"/><smartcomponent title="Row2"/><smartcomponent title="Row3"/>
    </layout>
    <animation title="FadeRow2" component="Row2" time-ms="300" nb-step="3" type="hide" alpha-fading="1"/>
    <view_linked title="Link"><multiple_params param="39"/><multiple_params param="40"/></view_linked>
    <function-generator title="Lfo" increment-time="100" function-time="1000" function-type="square">
      <multiple_params param="0"/>
    </function-generator>
  </actions>
</rootnode>)";

// Where a skin ends and its sub-file begins in the inputs of the whole-skin fuzz target.
inline constexpr const char* kFixtureSubFileSeparator = "<!--SUBFILE-->";

// Small skins reaching each section of the builder: constants and placement, arrays, shared
// components, actions and connections, sub-files (one including itself).
inline const std::vector<std::string> kFixtureBuilderSkins {
    R"(<rootnode><constants><double name="GAP" value="10"/><string name="PFX" value="Pad"/><int name="X"/></constants>
<components x="0" y="0" w="200" h="100"><label title="PFX_A" x="20" y="30" w="40" h="50"/>
<label title="PFX_B" offset-x="GAP" w="40" h="50"/></components></rootnode>)",
    R"(<rootnode><constants><string name="IDX" value="0"/><string name="T" value=""/></constants><components x="0" y="0" w="200" h="100">
<label title="Box" x="0" y="0" w="100" h="20"><array title="Row"><replace src="IDX" from="0" to="3"><item src="T" dest="3abc"/></replace>
<components><label title="Cell_IDX" x="IDX*10" y="0" w="10" h="10"/></components></array></label></components></rootnode>)",
    R"(<rootnode><sharedcomponents><param_tooltip/><text_tooltip/><predefined-style title="T" x="0" y="0" w="30" h="10"/></sharedcomponents>
<components x="0" y="0" w="200" h="100"><label title="Styled" predefined-style="T" tooltip="Hi"/><cpumeter title="Cpu" x="0" y="20" w="60" h="30" param="1"/>
<dialog title="D" x="0" y="50" w="100" h="40" window-title="Dialog"/></components></rootnode>)",
    R"(<rootnode><components x="0" y="0" w="200" h="100"><label title="Src" x="0" y="0" w="10" h="10"/><label title="Pad_A" x="10" y="0" w="10" h="10" hide="1"/></components>
<actions><connect title="All" src="Src" signal="MouseDown" slot="OpenComponent" dest="*"/><mystery title="M"/>
<connect title="Word" src="Src" signal="ComponentChanged" slot="CloseComponent" dest="Pad" subname="1"/>
<array><group><actions><connect title="G" src="Src" signal="MouseDown" slot="OpenComponent" dest="Pad_A"/></actions></group></array></actions></rootnode>)",
    R"(<rootnode><constants><string name="N" value="0"/><string name="PARAM_IDX" value="0"/></constants><components x="0" y="0" w="200" h="100">
<test-button title="B0" x="0" y="0" w="10" h="10"/><test-button title="B1" x="10" y="0" w="10" h="10"/>
<label title="P0" x="0" y="20" w="50" h="20"/><label title="P1" x="0" y="40" w="50" h="30"/></components>
<actions><tabbed_group title="T" select-on-mouse-entry="0"><replace src="N" from="0" to="1"/><controller control="BN" component="PN"/><default idx="1"/></tabbed_group>
<animated-layout title="AL" tabbed-group="T"><smartcomponent title="P0" time-ms="200" nb-step="4"/><smartcomponent title="P1"/></animated-layout>
<animation title="On" component="B0" time-ms="50" nb-step="2" type="on" img-path="anim/f_" reverse="1"/>
<animation title="Hide" component="P1" time-ms="50" nb-step="2" type="hide" alpha-begin="0.5" alpha-end="0.2"/>
<view_linked title="VL" mode="increasing" multi-param="PARAM_IDX" param-idx-min="1" param-idx-max="3"/>
<function-generator title="FG" increment-time="10" function-time="100" function-type="pure-cosine" min-val="-1" max-val="2"><multiple_params param="1"/><multiple_params param="2"/></function-generator>
<connect title="C" src="T" signal="ChangeFinished" slot="UpdateOnColorChanged" dest="P0"/></actions></rootnode>)",
    R"(<rootnode><sharedcomponents><param_tooltip/><preferences><show-animation param="4"/><show-tooltip param="5"/></preferences></sharedcomponents>
<components x="0" y="0" w="200" h="100"><label title="W" x="0" y="0" w="100" h="30"/></components>
<actions><animation title="S" component="W" time-ms="30" nb-step="3" type="show" alpha-fading="1"/><layout title="L"><smartcomponent title="W"/></layout>
<view_linked title="V"><multiple_params param="1"/><multiple_params param="2"/></view_linked>
<function-generator title="F" increment-time="10" function-time="1000" function-type="exponential" reverse="1"><multiple_params param="3"/></function-generator>
<resizable_tabbed_group title="R"/><click_and_drag_selector title="D" parent-name="W"/><groupvoicemanager title="G" nb-voices="2"/></actions></rootnode>)",
    std::string(R"(<rootnode><components x="0" y="0" w="200" h="100"><xmlfile_component title="Inc" filename="skins/sub.xml"/>
<xmlfile_component title="Self" filename="main.xml"/></components></rootnode>)") + kFixtureSubFileSeparator +
        R"(<rootnode><constants><string name="S" value="In"/></constants><components x="0" y="0" w="50" h="50"><label title="S_1" x="0" y="0" w="10" h="10"/></components>
<actions><connect title="SubC" src="S_1" signal="MouseDown" slot="OpenComponent" dest="S_1"/></actions></rootnode>)",
};

} // namespace Morvane::Testing
