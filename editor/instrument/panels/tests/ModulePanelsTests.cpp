/*
 * Checks module panels against a temporary resources folder, a fake GUI and an instrument model.
 * The fixture copies the shipped skins into that folder; a test then adds a module to the graph
 * and builds its panel, which pushes the stored values out through the fake GUI. Later changes
 * come back through the same GUI, and the tests compare the panel's own record copy with the
 * model's record. Others cover signals that reach single knobs, a broken skin, an absent model and
 * the size of the box around a panel.
 */
#include "editor/instrument/panels/ModulePanels.h"

#include "FakeGraphCanvas.h"
#include "InstrumentModel.h"

#include "editor/instrument/paths/ModulePathVocabulary.h"
#include "editor/instrument/views/ModuleViews.h"
#include "editor/testing/FakeGuiInterface.h"
#include "interface/ModuleWordScale.h"
#include "model/ParameterMaps.h"
#include "ui/skin/IViewControlled.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Morvane::Kelto {
namespace ModulePanelsTests {

using ::Morvane::Testing::SlotOfKind;
using JuceMorvaneLib::DeclarativeUI::IViewControlled;
using JuceMorvaneLib::DeclarativeUI::kSignalParamIdInt;
using JuceMorvaneLib::DeclarativeUI::Signal;
using JuceMorvaneLib::DeclarativeUI::Signals;

constexpr int kProgram = 1;
// The envelope test asserts kind 6 and instance 2 for this slot, and the literal parameter ids
// used there belong to it.
constexpr int kEnvelopeSlot = 16;

std::string ShippedSkin(const std::string& relative)
{
    std::ifstream in(std::filesystem::path(KELTO_SOURCE_DIR) / "resources/GUI" / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ModulePanelsTest : public ::testing::Test
{
protected:
    ModulePanelsTest()
    {
        m_graph.setProgramNumber(kProgram);
        // These are the folders of the kinds whose row in kKinds names a skin. A kind that gains a
        // panel needs its folder added, or the temporary resources lack its skin.
        for (const char* kind : {"oscillator", "filter", "envelope", "lfo", "mini_mixer", "ring_mod", "bod_shift",
                                 "cv_modulator", "stereo_filter", "karplus_strong", "spring_mass"})
        {
            const std::string relative = std::string("modular/") + kind + "/" + kind + ".xml";
            m_resources.Write("Resources/GUI/" + relative, ShippedSkin(relative));
        }
        m_resources.WritePng("Resources/GUI/Images/modular/ModuleDialsFilm.png", 24, 24 * 65, juce::Colours::grey);
    }

    PresetGraph::Node::Ptr Node(int slot)
    {
        m_graph.addModule(::Morvane::Testing::DescriptorOf(slot, "Module"), 0.1, 0.1);
        return m_graph.findModule(slot);
    }

    std::unique_ptr<ModulePanel> Panel(int slot) { return CreateModulePanel(&m_gui, Node(slot), m_graph, GetPathSlotKind(slot)); }

    // A parameter change as the editor echoes it to the panels.
    void Change(int id, float value) { m_gui.SetParameterValue(ParamId{id}, value, TQGuiInterface::kRefresh); }

    ::Morvane::Testing::ScopedResourcesFolder m_resources;
    ::Morvane::Testing::ScopedSkinSingletons m_singletons;
    ::Morvane::Testing::FakeGuiInterface m_gui;
    ::Morvane::Testing::InstrumentModel m_model;
    // Declared last because it takes pointers to m_gui and m_model: members are built in this
    // order and destroyed in reverse, so both outlive the graph.
    PresetGraph m_graph{&m_gui, m_model.model.get(), &m_model.events};
};

TEST_F(ModulePanelsTest, EveryKindWithAPanelBuildsItsSkinWithKnobsBoundToItsModule)
{
    for (int slot = 0; slot < kPathSlotCount; ++slot)
    {
        const int kind = GetPathSlotKind(slot);
        if (getModulePanelClass(kind) == ModulePanelClass::None || GetPathSlotInstance(slot) != 0)
            continue;
        std::unique_ptr<ModulePanel> panel = Panel(slot);
        ASSERT_NE(panel, nullptr) << kind;
        EXPECT_TRUE(panel->IsBuilt()) << kind;
        EXPECT_GT(panel->getWidth(), 0) << kind;
        int knobs = 0;
        for (const auto& [name, component] : panel->GetViewBuilder()->GetBuilder()->GetNamedComponents())
            if (auto* view = dynamic_cast<IViewControlled*>(component))
            {
                // The first parameter id of each control must map back to this slot, which shows
                // the ids were bound to the module being opened.
                EXPECT_EQ(GetModuleParameterLocation(ParamId{view->GetParamIdAtIndex(0)}).slot, slot) << name;
                ++knobs;
            }
        // Without this count a skin with no controls would pass, as the loop would check nothing.
        EXPECT_GT(knobs, 0) << kind;
        // The classes other than plain Module draw a picture, hosted in a component named
        // filter_curve_panel or spring_mass_panel; a plain panel must have neither.
        const bool pictured = getModulePanelClass(kind) != ModulePanelClass::Module;
        EXPECT_EQ(panel->GetBuiltComponent("filter_curve_panel") != nullptr ||
                      panel->GetBuiltComponent("spring_mass_panel") != nullptr,
                  pictured)
            << kind;
        m_graph.clearModules();
    }
}

TEST_F(ModulePanelsTest, OpeningPushesTheStoredValuesAsNormalisedParameters)
{
    const int slot = SlotOfKind(4);
    // Drops earlier writes, so that the list holds only what building the panel sends.
    m_gui.ClearWrites();
    std::unique_ptr<ModulePanel> panel = Panel(slot);
    const auto& writes = m_gui.Writes();
    ASSERT_EQ(static_cast<int>(writes.size()), GetModuleWordCount(slot));
    for (int word = 0; word < GetModuleWordCount(slot); ++word)
    {
        const auto& write = writes[static_cast<std::size_t>(word)];
        EXPECT_EQ(write.id, GetModuleParameterIndex(slot, word));
        EXPECT_EQ(write.flags, 1);
        // Words are read as signed 16-bit values: 0xFFFF becomes -1 before it is normalised.
        const auto stored = static_cast<std::int16_t>(m_model.model->GetModuleWord(kProgram, slot, word));
        EXPECT_FLOAT_EQ(write.value, NormaliseModuleParameter(4, word, stored)) << word;
    }
}

TEST_F(ModulePanelsTest, EnvelopeWatchesItsTimesLevelsAndCurvesAndRedrawsFromItsCopy)
{
    ASSERT_EQ(GetPathSlotKind(kEnvelopeSlot), 6);
    ASSERT_EQ(GetPathSlotInstance(kEnvelopeSlot), 2);
    std::unique_ptr<ModulePanel> made = Panel(kEnvelopeSlot);
    auto* panel = dynamic_cast<EnvelopePanel*>(made.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetInstance(), 2);
    // The comparison covers order as well as content. Id 5121 is used below as word 8, the attack;
    // counting on from it, 5125 is word 12, the attack slope, and 5132 is word 19, the decay
    // slope. The ten ids land on the ten words listed in kEnvelopeKnob.
    EXPECT_EQ(panel->GetWatchedIds(),
              (std::vector<ParamId>{ ParamId{5121}, ParamId{5125}, ParamId{5122}, ParamId{5132}, ParamId{5124},
                                     ParamId{5123}, ParamId{5129}, ParamId{5130}, ParamId{5127}, ParamId{5126} }));
    ASSERT_NE(panel->GetPicture(), nullptr);
    EXPECT_EQ(panel->GetPicture()->getParentComponent(), panel->GetBuiltComponent("filter_curve_panel"));

    // The attack knob's value reaches the picture as the envelope converts it; the program's
    // record is the model's and stays as it was.
    const auto* program = reinterpret_cast<const EnvelopeRecord*>(m_model.model->GetModulePointer(kProgram, kEnvelopeSlot));
    // Taken by value, because program points at the live record and the last comparison needs the
    // figure from before the change.
    const float programAttack = program->attackMs;
    // Starts from the panel's current copy, then quantises 0.75 for kind 6, word 8 and lets the
    // envelope's own setter convert it, which gives the expected attack without a literal.
    EnvelopeRecord expected = *panel->GetRecordCopy();
    EnvelopeModule::SetParameter(QuantizeModuleParameter(6, 8, 0.75f), 8, nullptr, nullptr, nullptr, nullptr, &expected,
                                 nullptr);
    Change(5121, 0.75f);
    EXPECT_FLOAT_EQ(panel->GetRecordCopy()->attackMs, expected.attackMs);
    EXPECT_NE(panel->GetRecordCopy()->attackMs, programAttack);
    EXPECT_FLOAT_EQ(program->attackMs, programAttack);
    // Ids beside the watched ones are ignored.
    const EnvelopeRecord before = *panel->GetRecordCopy();
    // By the same count this is word 15, between the watched words 14 and 16.
    Change(5128, 0.3f);
    EXPECT_EQ(std::memcmp(&before, panel->GetRecordCopy(), sizeof(before)), 0);
}

TEST_F(ModulePanelsTest, FilterTypeOnlyRepaintsAndStereoTypeSetsTheResponse)
{
    const int filterSlot = SlotOfKind(4);
    const int instance = GetPathSlotInstance(filterSlot);
    std::unique_ptr<ModulePanel> made = Panel(filterSlot);
    auto* filter = dynamic_cast<FilterPanel*>(made.get());
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(filter->GetPicture(), nullptr);
    const FilterRecord before = *filter->GetRecordCopy();
    // Ids step by 18 from one filter to the next: 4996 is the type and 4992 the cutoff of instance
    // 0, so instance 1 has 5014 and 5010. The type change must leave the record equal byte for
    // byte.
    Change(4996 + 18 * instance, 0.8f);
    EXPECT_EQ(std::memcmp(&before, filter->GetRecordCopy(), sizeof(before)), 0);
    Change(4992 + 18 * instance, 0.25f);
    EXPECT_NEAR(filter->GetRecordCopy()->cutoff, 0.25f, 0.001f);

    const int stereoSlot = SlotOfKind(74);
    const int typeId = 5065 + 14 * GetPathSlotInstance(stereoSlot) + 2;
    std::unique_ptr<ModulePanel> stereoMade = Panel(stereoSlot);
    auto* stereo = dynamic_cast<StereoFilterPanel*>(stereoMade.get());
    ASSERT_NE(stereo, nullptr);
    struct Case
    {
        float value;
        int type;
    };
    // The expected types run from 0 to 7. The middle value fits 0.5 * 7 = 3.5 cut down to 3, not
    // rounded up; values beyond the range end at 0 or 7, and NaN gives 0.
    for (const Case c : {Case{0.5f, 3}, Case{1.0f, 7}, Case{0.0f, 0}, Case{5.0f, 7}, Case{-1.0f, 0}, Case{NAN, 0}})
    {
        Change(typeId, c.value);
        EXPECT_EQ(stereo->GetRecordCopy()->filter.type, c.type) << c.value;
    }
}

TEST_F(ModulePanelsTest, DisableAndForegroundSignalsReachTheKnobsOfThatParameter)
{
    const int slot = SlotOfKind(3);
    std::unique_ptr<ModulePanel> panel = Panel(slot);
    Signal<void(ParamId, int)> disable;
    Signal<void(ParamId, int)> foreground;
    Signals editorSignals;
    // The signals are registered by address under the names passed to connectSignals, so
    // registration has to come first.
    editorSignals.RegisterSignal("Disable", kSignalParamIdInt, &disable);
    editorSignals.RegisterSignal("SetForegroundColor", kSignalParamIdInt, &foreground);
    panel->connectSignals(&editorSignals, {"Disable", "SetForegroundColor"});

    const ParamId coarse{GetModuleParameterId(slot, "Coarse")};
    juce::Component* coarseKnob = panel->GetBuiltComponent("Coarse");
    juce::Component* fineKnob = panel->GetBuiltComponent("Fine");
    ASSERT_NE(coarseKnob, nullptr);
    ASSERT_NE(fineKnob, nullptr);
    disable(coarse, 1);
    EXPECT_FALSE(coarseKnob->isEnabled());
    EXPECT_TRUE(fineKnob->isEnabled());
    disable(coarse, 0);
    EXPECT_TRUE(coarseKnob->isEnabled());
    // A colour travels as a plain int. 0xFF102030 is larger than the greatest 32-bit int, hence
    // the cast, which keeps the bits.
    foreground(coarse, static_cast<int>(0xFF102030u));
    EXPECT_EQ(dynamic_cast<JuceMorvaneLib::DeclarativeUI::SmartComponent*>(coarseKnob)->GetForegroundColour(),
              juce::Colour(0xFF102030u));
    EXPECT_NE(dynamic_cast<JuceMorvaneLib::DeclarativeUI::SmartComponent*>(fineKnob)->GetForegroundColour(),
              juce::Colour(0xFF102030u));
}

TEST_F(ModulePanelsTest, BrokenSkinsAndMissingRecordsLeaveEmptyPanelsAndNoPicture)
{
    // A skin that does not build: an empty panel, and the box keeps its pins.
    m_resources.Write("Resources/GUI/modular/lfo/lfo.xml", "<rootnode><components x=\"0\"");
    ::Morvane::Testing::FakeGraphCanvas canvas(m_graph);
    const int lfo = SlotOfKind(8);
    m_graph.addModule(::Morvane::Testing::DescriptorOf(lfo), 0.1, 0.1);
    ModuleComponent& box = canvas.AddBox(&m_gui, lfo);
    ASSERT_NE(box.GetContainer(), nullptr);
    // The container still exists but takes no room, so the box stays at its bare width of 96.
    EXPECT_EQ(box.GetContainer()->getWidth(), 0);
    EXPECT_EQ(box.GetContainer()->getHeight(), 0);
    EXPECT_GT(box.GetOutputPinCount(), 0);
    EXPECT_EQ(box.getWidth(), 96);

    // No model: no record, no picture, changes ignored.
    PresetGraph bare(&m_gui, nullptr, nullptr);
    bare.addModule(::Morvane::Testing::DescriptorOf(kEnvelopeSlot), 0.1, 0.1);
    std::unique_ptr<ModulePanel> made = CreateModulePanel(&m_gui, bare.findModule(kEnvelopeSlot), bare, 6);
    auto* envelope = dynamic_cast<EnvelopePanel*>(made.get());
    ASSERT_NE(envelope, nullptr);
    EXPECT_TRUE(envelope->IsBuilt());
    EXPECT_EQ(envelope->GetPicture(), nullptr);
    EXPECT_EQ(envelope->GetRecordCopy(), nullptr);
    // Has no expectation of its own: it passes when the change is taken without a record to write
    // to.
    Change(5121, 0.5f);
}

TEST_F(ModulePanelsTest, BoxesMakeRoomForTheirPanel)
{
    ::Morvane::Testing::FakeGraphCanvas canvas(m_graph);
    m_graph.addModule(::Morvane::Testing::DescriptorOf(kEnvelopeSlot), 0.1, 0.1);
    ModuleComponent& box = canvas.AddBox(&m_gui, kEnvelopeSlot);
    ModuleContainer* container = box.GetContainer();
    ASSERT_NE(container, nullptr);
    ASSERT_NE(container->GetPanel(), nullptr);
    // The panel sits 48 pixels from the left; the box is 96 wider than the panel, so 48 remain on
    // the right.
    EXPECT_EQ(container->getPosition(), juce::Point<int>(48, 20));
    EXPECT_EQ(container->getWidth(), container->GetPanel()->getWidth());
    EXPECT_EQ(box.getWidth(), 96 + container->getWidth());
    // Of the 50 extra pixels, 20 are above the container, which leaves at least 30 below it.
    EXPECT_GE(box.getHeight(), container->getHeight() + 50);
    EXPECT_EQ(container->getName(), "Module");
}

} // namespace ModulePanelsTests
} // namespace Morvane::Kelto
