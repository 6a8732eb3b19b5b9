// Seeds for the XML targets: what our writers produce (a preset header, "midi.prefs", a
// "rootnode" configuration written by JUCE), one file each.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "base/midi/MorvaneMidiManager.h"

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::InitialiseJuce();

    // A preset header, as preset files hold it.
    Morvane::MorvanePreset preset(nullptr, juce::File(), Morvane::Fuzz::kTag);
    preset.SetId("U_1700000000000");
    preset.SetName(juce::String::fromUTF8("Kick \xE2\x80\x93 \"dry\" & <short>"));
    preset.SetAttribute("Style", "House", false);
    preset.SetAttribute("Fact_User", "User", false);
    juce::XmlElement header(Morvane::Fuzz::kTag);
    preset.WriteXml(header);
    Morvane::Fuzz::WriteBytes(folder / "preset-header.xml",
                              header.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString());

    // "midi.prefs".
    {
        Morvane::MorvaneMidiManager manager;
        manager.SetChannel(3);
        manager.SetControllerMapping(7, 40);
        manager.SetControllerMapping(1, 3046);
        manager.SetNoteMapping(36, 3046);
        manager.SetNoteMapping(38, 7);
        manager.SaveMapping(Morvane::Fuzz::ToFile(folder / "midi.prefs"));
    }

    // A configuration file with the "rootnode" top element, texts and characters to escape.
    juce::XmlElement root("rootnode");
    root.setAttribute("version", 2);
    auto* skin = root.createNewChildElement("skin");
    skin->setAttribute("name", juce::String::fromUTF8("Caf\xC3\xA9 \x01 tab\there"));
    skin->createNewChildElement("image")->setAttribute("path", "images/knob.png");
    skin->addTextElement("text & more < text");
    root.writeTo(Morvane::Fuzz::ToFile(folder / "rootnode.xml"));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(xml_text, WriteSeeds);
