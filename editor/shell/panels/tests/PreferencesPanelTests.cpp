// The preferences page: its sections and rows, what each kind of row writes and shows, the
// edition and skin rows, and the MIDI clock input row over virtual ports.

#include "editor/shell/panels/ShellPanels.h"
#include "editor/shell/panels/ZRKAboutPanel.h"
#include "editor/shell/panels/ZRKPreferencesPanel.h"

#include "editor/testing/FakeGuiInterface.h"
#include "ui/testing/ImageFixtures.h"
#include "events/ZRKMidiClockInManager.h"
#include "events/ZRKMidiInputs.h"
#include "platform/midiport/VirtualMidiPorts.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/widgets/Slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <optional>

namespace {

using Morvane::TQGuiInterface;
using Morvane::Kelto::ParamId;
using Morvane::Kelto::ZRKBooleanPropertyComponent;
using Morvane::Kelto::ZRKChoicePropertyComponent;
using Morvane::Kelto::ZRKMidiClockPropertyComponent;
using Morvane::Kelto::ZRKPreferencesPanel;
using Morvane::Kelto::ZRKSliderPropertyComponent;

// Returns the text of the row's first child that is a button. A row without one gives an empty
// string, which then fails the caller's comparison instead of crashing.
juce::String ButtonText(juce::Component& row)
{
    for (juce::Component* child : row.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            return button->getButtonText();
    return {};
}

// Runs the JUCE message loop for 20 milliseconds so that updates posted asynchronously can arrive.
// Call it between a change and a check that depends on such an update.
void RunMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// The tests build their panels as locals over these two members. The panels are therefore
// destroyed before the fakes they were given.
class PreferencesTest : public ::testing::Test
{
protected:
    // Scans the writes recorded since the last ClearWrites and keeps the newest one for the id.
    // Each matching write on the way must carry the user-edit flag, not just the one returned.
    // With no match the result is empty and compares unequal to any number.
    std::optional<float> LastWrite(ParamId id) const
    {
        std::optional<float> value;
        for (const auto& write : gui.Writes())
            if (write.id == id)
            {
                EXPECT_EQ(write.flags, TQGuiInterface::kUserEdit) << id.value;
                value = write.value;
            }
        return value;
    }
    // An unknown label and a row of another class both end as a null pointer here, and the failure
    // message prints the label. ASSERT_NE cannot be used because it needs a function that returns
    // void.
    template <class Row>
    Row& RowOf(ZRKPreferencesPanel& panel, const char* label)
    {
        auto* row = dynamic_cast<Row*>(panel.GetProperties().FindRow(label));
        EXPECT_NE(row, nullptr) << label;
        return *row;
    }

    Morvane::Testing::FakeGuiInterface gui;
    Morvane::Platform::VirtualMidiPorts ports;
};

TEST_F(PreferencesTest, FiveSectionsOfRowsEachBoundToItsParameter)
{
    // YesNo and Boolean rows are the same component class. They are kept apart only because their
    // buttons read "Yes" and "No" in one case, "Auto" and "Manual" in the other.
    enum Kind
    {
        Choice,
        YesNo,
        Boolean,
        Slider,
    };
    // One expected row. The choices are compared only for Choice rows and stay empty for the other
    // kinds.
    struct Row
    {
        const char* section;
        const char* label;
        Kind kind;
        int id;
        juce::StringArray choices;
    };
    // Gives sixteen entries, so index 0 is "Master", index 1 is "Out 2" and index 15 is "Out 16".
    juce::StringArray outputs { "Master" };
    for (int i = 2; i <= 16; ++i)
        outputs.add("Out " + juce::String(i));
    // The order is part of the check, because entry i is compared with the panel's row i. A row
    // added to the panel needs an entry at the same place here.
    const Row rows[] = {
        { "SEQUENCER", "TUNE mode", Choice, 3035, { "Sequencer Steps", "Pads" } },
        { "SEQUENCER", "Switch pattern instantaneously", YesNo, 2988, {} },
        { "SEQUENCER", "Follow current step", YesNo, 2990, {} },
        { "SEQUENCER", "Quantize Record", YesNo, 2993, {} },
        { "SEQUENCER", "Click Output", Choice, 3014, outputs },
        { "SEQUENCER", "Auto Roll Velocity", YesNo, 3026, {} },
        { "SEQUENCER", "Roller Swing Mode", Choice, 3036, { "Dotted", "Triplet" } },
        { "SEQUENCER", "Global automation tool applies to", Choice, 3037, { "Current 16 Steps", "Entire Pattern Length" } },
        { "SEQUENCER", "Next Bank/Pattern switch mode", Choice, 3024,
          { "Click on Bank switches immediately", "Click on Bank and then Pattern" } },
        { "SEQUENCER", "Automation loop free", YesNo, 2997, {} },
        { "SEQUENCER", "Enable Master Out Limiter", YesNo, 3043, {} },
        { "INTERFACE", "Choose your Controller GUI", Choice, 3041, { "Kelto Creative", "Kelto LE" } },
        { "INTERFACE", "Choose your skin", Choice, 3033, { "Default", "Vintage", "Dubstep", "EDM" } },
        { "FILE", "Save a copy of audio samples in library", Choice, 2991, { "Never", "Always", "Ask me" } },
        { "MIDI IMPORT/EXPORT", "Include Audio tail when exporting to audio", Choice, 3025, { "No", "Yes" } },
        { "MIDI IMPORT/EXPORT", "Choose Drum map model for Midi Pattern Import", Choice, 2992,
          { "Kelto", "General Midi", "Addictive" } },
        { "MIDI IMPORT/EXPORT", "Choose Midi Drum map model for Pads and MIDI pattern Export", Choice, 3028,
          { "Custom", "Kelto", "General Midi" } },
        { "MIDI IMPORT/EXPORT", "Enable fixed pad velocity", YesNo, 3029, {} },
        { "MIDI IMPORT/EXPORT", "Fixed pad/Default step velocity", Slider, 3030, {} },
        { "MIDI IMPORT/EXPORT", "Send Midi from Sequencer", YesNo, 2989, {} },
        { "MIDI IMPORT/EXPORT", "Send Midi from Pads", YesNo, 2998, {} },
        { "CONTROLLER", "Knobs speed", Choice, 3861, { "Slow", "Normal", "Fast" } },
        { "CONTROLLER", "Controller Detection", Boolean, 3039, {} },
    };

    // The null argument is the clock follower. The clock row is still expected without one.
    ZRKPreferencesPanel panel(gui, nullptr, &ports);
    panel.setSize(880, 640);
    // At 880 by 640 this leaves 18 pixels at the left and top, 22 at the right (880 - 18 - 840)
    // and 36 at the bottom (640 - 18 - 586).
    EXPECT_EQ(panel.GetProperties().getBounds(), juce::Rectangle<int>(18, 18, 840, 586));
    EXPECT_EQ(panel.GetProperties().getSectionNames(),
              juce::StringArray({ "SEQUENCER", "INTERFACE", "FILE", "MIDI IMPORT/EXPORT", "CONTROLLER" }));

    const auto& built = panel.GetProperties().GetRows();
    // This is an ASSERT because the loop below indexes the built rows by the table's size.
    ASSERT_EQ(built.size(), std::size(rows) + 1) << "the rows and the clock input";
    for (std::size_t i = 0; i < std::size(rows); ++i)
    {
        const Row& row = rows[i];
        juce::PropertyComponent* component = built[i];
        EXPECT_EQ(component->getName(), row.label);
        EXPECT_EQ(component->getPreferredHeight(), 26) << row.label;
        switch (row.kind)
        {
        case Choice:
        {
            auto* choice = dynamic_cast<ZRKChoicePropertyComponent*>(component);
            ASSERT_NE(choice, nullptr) << row.label;
            EXPECT_EQ(choice->GetParameterId(), row.id) << row.label;
            EXPECT_EQ(choice->GetChoices(), row.choices) << row.label;
            break;
        }
        case YesNo:
        case Boolean:
        {
            auto* boolean = dynamic_cast<ZRKBooleanPropertyComponent*>(component);
            ASSERT_NE(boolean, nullptr) << row.label;
            EXPECT_EQ(boolean->GetParameterId(), row.id) << row.label;
            // The button shows only the text of the current state, so the row is switched both
            // ways to read both texts.
            boolean->setState(true);
            EXPECT_EQ(ButtonText(*boolean), row.kind == YesNo ? "Yes" : "Auto") << row.label;
            boolean->setState(false);
            EXPECT_EQ(ButtonText(*boolean), row.kind == YesNo ? "No" : "Manual") << row.label;
            break;
        }
        case Slider:
            ASSERT_NE(dynamic_cast<ZRKSliderPropertyComponent*>(component), nullptr);
            EXPECT_EQ(dynamic_cast<ZRKSliderPropertyComponent*>(component)->GetParameterId(), row.id);
            break;
        }
    }
    // The clock input row comes last and is not in the table, so it is checked here by name and
    // height.
    EXPECT_EQ(built.back()->getName(), "MIDI Clock Input");
    EXPECT_EQ(built.back()->getPreferredHeight(), 26);
}

TEST_F(PreferencesTest, RowsWriteWhatTheUserChoosesAndFollowTheParameter)
{
    // Both values are stored before the panel exists, so the rows meet them while being built. The
    // 0.7 counts as on and is written back as 1. The 7 lies beyond the four skins, yet the index
    // stays 7 and is not clamped.
    gui.SetStored(ParamId{2988}, 0.7f);
    gui.SetStored(ParamId{3033}, 7.0f);
    ZRKPreferencesPanel panel(gui, nullptr, &ports);
    EXPECT_EQ(LastWrite(ParamId{2988}), 1.0f) << "a yes-no row writes its state back at once";
    EXPECT_EQ(RowOf<ZRKChoicePropertyComponent>(panel, "Choose your skin").getIndex(), 7)
        << "a value out of range shows what it converts to";

    auto& click = RowOf<ZRKChoicePropertyComponent>(panel, "Click Output");
    // A choice row writes its index as the value, so 15 is stored as 15.0 and not scaled to a 0 to
    // 1 range.
    click.setIndex(15);
    EXPECT_EQ(LastWrite(ParamId{3014}), 15.0f);
    // A change from the controller reaches the choice row at once; no message loop runs before the
    // index is read.
    gui.SetParameterValue(ParamId{3014}, 1.0f, TQGuiInterface::kControllerEdit);
    EXPECT_EQ(click.getIndex(), 1);

    auto& velocity = RowOf<ZRKSliderPropertyComponent>(panel, "Fixed pad/Default step velocity");
    velocity.setValue(64.0);
    // The slider's range of 1 to 127 maps to 0 to 1, so 64 gives (64 - 1) / 126 = 0.5.
    EXPECT_FLOAT_EQ(*LastWrite(ParamId{3030}), 0.5f);
    RunMessages();
    EXPECT_DOUBLE_EQ(velocity.GetSlider().getValue(), 64.0);
    EXPECT_EQ(velocity.GetValueSlider().getName(), "SliderPropertyComponentSlider");
    // Checks both ends of the same mapping in the other direction: 0 shows as 1 and 1 shows as
    // 127.
    for (const auto& [stored, shown] : { std::pair { 0.0f, "1" }, std::pair { 1.0f, "127" } })
    {
        gui.SetParameterValue(ParamId{3030}, stored, TQGuiInterface::kControllerEdit);
        RunMessages();
        EXPECT_EQ(velocity.GetValueSlider().GetDisplayText(0), shown);
        EXPECT_DOUBLE_EQ(velocity.GetSlider().getValue(), stored == 0.0f ? 1.0 : 127.0);
    }
}

TEST_F(PreferencesTest, TheKeltoLEEditionCarriesOverToTheGuiKindAndLocksTheSkinRow)
{
    ZRKPreferencesPanel panel(gui, nullptr, &ports);
    auto& edition = RowOf<ZRKChoicePropertyComponent>(panel, "Choose your Controller GUI");
    auto& skin = RowOf<ZRKChoicePropertyComponent>(panel, "Choose your skin");
    EXPECT_TRUE(skin.isEnabled());

    // Forgets the writes made while the panel was built, so that entry 0 below is the one the
    // edition row makes.
    gui.ClearWrites();
    edition.setIndex(1);
    RunMessages();
    // The choice itself has to be written first, and the GUI kind 4533 follows from it. Further
    // writes are allowed, hence "at least two".
    ASSERT_GE(gui.Writes().size(), 2u);
    EXPECT_EQ(gui.Writes()[0].id, 3041);
    EXPECT_EQ(gui.Writes()[0].value, 1.0f);
    EXPECT_EQ(LastWrite(ParamId{4533}), 1.0f);
    RunMessages();
    // The skin row is locked but stays in view.
    EXPECT_FALSE(skin.isEnabled());
    EXPECT_TRUE(skin.isVisible());

    // Only 4533 changes here, while the edition row is left alone. The skin row must therefore
    // follow the GUI kind and not the edition choice.
    gui.SetParameterValue(ParamId{4533}, 0.0f, TQGuiInterface::kControllerEdit);
    EXPECT_TRUE(skin.isEnabled());
}

// ParamId::StartMode may hold anything a preference file or a controller gave it: only an edition the
// editor can build (0 or 1) reaches the GUI kind.
TEST_F(PreferencesTest, OnlyAnEditionTheEditorCanBuildReachesTheGuiKind)
{
    ZRKPreferencesPanel panel(gui, nullptr, &ports);
    // Each pair is a stored mode and the edition expected from it. This is not plain clamping,
    // which would turn 3 into 1 where 0 is expected, though 2 does give 1. NaN needs its own care
    // because converting it to an integer is undefined in C++.
    const std::pair<float, float> cases[] = { { 1.0f, 1.0f }, { 3.0f, 0.0f },  { -1.0f, 0.0f },
                                              { 2.0f, 1.0f }, { 0.4f, 0.0f },  { std::nanf(""), 0.0f } };
    for (const auto& [mode, edition] : cases)
    {
        // Clearing per case means each mode must cause its own write. The modes 3 and -1 follow
        // each other and both give 0, so a write is expected even when the edition stays the same.
        gui.ClearWrites();
        gui.SetParameterValue(ParamId{3041}, mode, TQGuiInterface::kRefresh);
        RunMessages();
        EXPECT_EQ(LastWrite(ParamId{4533}), edition) << mode;
    }
}

TEST_F(PreferencesTest, TheClockInputRowHandsTheChosenPortToTheClockFollower)
{
    // The ports exist before the panel is built, so the row can list them.
    ports.AddInput("Clock A");
    ports.AddInput("Clock B");
    // The order of these locals matters: each is handed to the next, and destruction in reverse
    // takes the panel down first, then the follower, then the inputs.
    Morvane::Kelto::ZRKMidiInputs inputs { ports };
    Morvane::Kelto::ZRKMidiClockInManager follower { inputs };
    ZRKPreferencesPanel panel(gui, &follower, &ports);
    auto& clock = RowOf<ZRKMidiClockPropertyComponent>(panel, "MIDI Clock Input");
    EXPECT_EQ(clock.GetChoices(), juce::StringArray({ "None", "Clock A", "Clock B" }));
    EXPECT_EQ(clock.getIndex(), 0);

    // Index 0 is "None", so index 2 picks the second port.
    clock.setIndex(2);
    EXPECT_EQ(follower.GetClockSourceName(), "Clock B");
    EXPECT_EQ(clock.getIndex(), 2);

    // Empties the follower's queue and returns the kinds in order. Each call thus sees only what
    // arrived since the call before. The other values are read only because PopClockEvent fills
    // them too.
    const auto popped = [&] {
        std::vector<int> kinds;
        std::int32_t kind = 0;
        double position = 0.0;
        double tempo = 0.0;
        bool beat = false;
        bool restart = false;
        while (follower.PopClockEvent(kind, position, tempo, beat, restart))
            kinds.push_back(kind);
        return kinds;
    };
    ports.Inject("Clock A", juce::MidiMessage::midiStart());
    // Delivery has to finish before the queue is checked. Otherwise an empty queue could just mean
    // that the message was still on its way.
    ASSERT_TRUE(ports.WaitUntilDelivered(2000));
    EXPECT_TRUE(popped().empty()) << "another port reaches nothing";
    ports.Inject("Clock B", juce::MidiMessage::midiStart());
    ASSERT_TRUE(ports.WaitUntilDelivered(2000));
    EXPECT_EQ(popped(), std::vector<int> { Morvane::Kelto::kClockInStart });

    // Going back to "None" must also release the port, which the use count of 0 shows.
    clock.setIndex(0);
    EXPECT_EQ(follower.GetClockSourceName(), "");
    EXPECT_EQ(clock.getIndex(), 0);
    EXPECT_EQ(inputs.GetUseCount("Clock B"), 0);

    // Both ports are still there, but without a follower the row offers only "None".
    ZRKPreferencesPanel unplugged(gui, nullptr, &ports);
    EXPECT_EQ(RowOf<ZRKMidiClockPropertyComponent>(unplugged, "MIDI Clock Input").GetChoices(),
              juce::StringArray({ "None" }));
}

TEST_F(PreferencesTest, PaintsTheRowsOnTheirDarkFills)
{
    ZRKPreferencesPanel panel(gui, nullptr, &ports);
    panel.setSize(880, 640);
    juce::Image image(juce::Image::ARGB, 880, 640, true);
    {
        juce::Graphics g(image);
        // Dark grey serves as a marker: a pixel that still has this colour at the end was not
        // painted by the panel.
        g.fillAll(juce::Colours::darkgrey);
        panel.paintEntireComponent(g, false);
    }
    // To look at it: KELTO_DUMP_IMAGES=<folder>.
    if (const char* dump = std::getenv("KELTO_DUMP_IMAGES"))
        std::ofstream(std::filesystem::path(dump) / "preferences.png", std::ios::binary) << Morvane::Testing::PngBytes(image);
    auto& skin = *panel.GetProperties().FindRow("Choose your skin");
    juce::Component* combo = skin.getChildComponent(0);
    ASSERT_NE(combo, nullptr);
    // The combo's bounds are relative to its row, while the image was painted from the panel's
    // origin, so the centre is converted before the pixel is read.
    const auto inPanel = panel.getLocalArea(&skin, combo->getBounds()).getCentre();
    EXPECT_NE(image.getPixelAt(inPanel.x, inPanel.y), juce::Colours::darkgrey);
}

} // namespace

namespace {

// Registers the shell's creators and checks that each slot then builds the matching panel class.
TEST(ShellPanelsTest, TheShellRegistersItsPreferencesAndAboutPanels)
{
    using namespace Morvane::Kelto;
    // Put the slots' creators back afterwards.
    ScopedContentPanelCreator about(ContentSlot::About, {});
    // Both scopes must be opened before RegisterShellPanels. They remember the creators from
    // before the test and restore them on leaving, and opened later they would replace the new
    // creators with empty ones.
    ScopedContentPanelCreator preferences(ContentSlot::Preferences, {});
    RegisterShellPanels();
    Morvane::Testing::FakeGuiInterface gui;
    const ContentPanelContext context { gui };
    // The created panel is a temporary, so it is destroyed at the end of this statement, before
    // the registry is.
    EXPECT_NE(dynamic_cast<ZRKAboutPanel*>(CreateContentPanel(ContentSlot::About, context).get()), nullptr);
    EXPECT_NE(dynamic_cast<ZRKPreferencesPanel*>(CreateContentPanel(ContentSlot::Preferences, context).get()), nullptr);
    // The about panel looked its picture up: the registry goes with the test.
    Morvane::JuceMorvaneLib::EmbeddedResources::Destroy();
}

} // namespace
