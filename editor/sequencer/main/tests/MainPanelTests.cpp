// The main panels of both editions and their factory: what each edition is made of and where
// it goes, the info button, the wheel-mode buttons, the swing menu and the skin change.

#include "editor/sequencer/main/EditionFactory.h"
#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/InstrumentSelector.h"
#include "editor/sequencer/main/KnobParameters.h"
#include "editor/sequencer/main/MainPanel.h"
#include "editor/sequencer/main/LcdScreen.h"
#include "editor/sequencer/main/LivePad.h"
#include "editor/sequencer/main/MainSection.h"
#include "editor/sequencer/main/PatternRecall.h"
#include "editor/sequencer/main/SequencerSection.h"
#include "editor/sequencer/panels/SequencerPanels.h"

#include "MainFixture.h"

#include "LogCapture.h"

#include "editor/sequencer/steps/StepModeStrip.h"
#include "editor/testing/SkinText.h"
#include "editor/shell/widgets/Knob.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "model/preset/ZRKPreset.h"

#include <typeinfo>

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::MouseDriver;

class MainPanelTest : public Morvane::Testing::MainFixture
{
protected:
    // The edition has to be stored before the factory runs, because the factory picks the class
    // from it and takes no edition argument. An edition without a panel gives null, which is
    // handed on to the caller.
    std::unique_ptr<ZRKMainPanel> Make(int edition)
    {
        m_gui.SetStored(MainWindow::kEditionParameter, static_cast<float>(edition));
        auto panel = CreateMainPanel(m_gui, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (panel != nullptr)
            panel->setVisible(true);
        return panel;
    }
};

// The class each factory makes for editions 0, 1 and 2.
TEST_F(MainPanelTest, EachFactoryMakesItsEditionsClassAndNothingForAnotherKind)
{
    // One factory with the exact class expected for edition 0 and for edition 1. The class names
    // come from typeid, so they can be compared with the name of the object made.
    struct Row
    {
        const char* factory;
        // Makes a new component at each call, after the loop has stored an edition, so one
        // callable serves all three editions.
        std::function<std::unique_ptr<juce::Component>()> make;
        const char* kelto;
        const char* keltoLE;
    };
    // typeid on a reference to a polymorphic object gives its real class. A dynamic_cast would
    // also accept a derived class and so could not tell a base from the edition's own variant.
    const auto cls = [](const juce::Component& c) { return juce::String(typeid(c).name()); };
    TQGuiInterface& gui = m_gui;
    // Rows with the same class in both columns check that the factory makes one class for both
    // editions, as for the instrument selector, the edit section and the LCD screen.
    const std::vector<Row> rows {
        { "CreateMainPanel", [&] { return std::unique_ptr<juce::Component>(CreateMainPanel(gui, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)); },
          typeid(ZRKKeltoMainPanel).name(), typeid(ZRKKeltoLEMainPanel).name() },
        { "CreateWheelModeSelectionButton", [&] { return std::unique_ptr<juce::Component>(CreateWheelModeSelectionButton(gui, 1, "Kit")); },
          typeid(ZRKKeltoWheelModeSelectionButton).name(), typeid(ZRKKeltoLEWheelModeSelectionButton).name() },
        { "CreateInstrumentSelectSection", [&] { return std::unique_ptr<juce::Component>(CreateInstrumentSelectSection(gui, nullptr, nullptr, nullptr)); },
          typeid(ZRKKeltoInstrumentSelectSection).name(), typeid(ZRKKeltoLEInstrumentSelectSection).name() },
        { "CreateInstrumentSelector", [&] { return std::unique_ptr<juce::Component>(CreateInstrumentSelector(gui, nullptr)); },
          typeid(ZRKInstrumentSelector).name(), typeid(ZRKInstrumentSelector).name() },
        { "CreateInstrumentEditSection", [&] { return std::unique_ptr<juce::Component>(CreateInstrumentEditSection(gui, nullptr, nullptr, nullptr)); },
          typeid(ZRKInstrumentEditSection).name(), typeid(ZRKInstrumentEditSection).name() },
        { "CreateKnobParameterComp", [&] { return std::unique_ptr<juce::Component>(CreateKnobParameterComp(gui, nullptr)); },
          typeid(ZRKKeltoKnobParameterComp).name(), typeid(ZRKKeltoLEKnobParameterComp).name() },
        { "CreateMainSection", [&] { return std::unique_ptr<juce::Component>(CreateMainSection(gui, nullptr, nullptr)); },
          typeid(ZRKKeltoMainSection).name(), typeid(ZRKKeltoLEMainSection).name() },
        { "CreateTransportSection", [&] { return std::unique_ptr<juce::Component>(CreateTransportSection(gui, nullptr, nullptr)); },
          typeid(ZRKKeltoTransportSection).name(), typeid(ZRKKeltoLETransportSection).name() },
        { "CreateSequencerSection", [&] { return std::unique_ptr<juce::Component>(CreateSequencerSection(gui, nullptr, nullptr, nullptr)); },
          typeid(ZRKKeltoSequencerSection).name(), typeid(ZRKKeltoLESequencerSection).name() },
        { "CreateSeqSectionStepComp", [&] { return std::unique_ptr<juce::Component>(CreateSeqSectionStepComp(gui, nullptr, 0, nullptr, nullptr, nullptr)); },
          typeid(ZRKKeltoSeqSectionStepComp).name(), typeid(ZRKKeltoLESeqSectionStepComp).name() },
        { "CreateEraseButton", [&] { return std::unique_ptr<juce::Component>(CreateEraseButton(gui)); },
          typeid(ZRKEraseButton).name(), typeid(ZRKKeltoLEEraseButton).name() },
        { "CreatePatternRecallSection", [&] { return std::unique_ptr<juce::Component>(CreatePatternRecallSection(gui, nullptr, nullptr, nullptr)); },
          typeid(ZRKKeltoPatternRecallSection).name(), typeid(ZRKPatternRecallSection).name() },
        { "CreateLivePadSection", [&] { return std::unique_ptr<juce::Component>(CreateLivePadSection(gui, nullptr, nullptr, nullptr)); },
          typeid(ZRKKeltoLivePadSection).name(), typeid(ZRKKeltoLELivePadSection).name() },
        { "CreateLcdScreen", [&] { return std::unique_ptr<juce::Component>(CreateLcdScreen(gui, nullptr)); },
          typeid(ZRKLcdScreenComponent).name(), typeid(ZRKLcdScreenComponent).name() },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.factory);
        for (int edition : { 0, 1 })
        {
            m_gui.SetStored(MainWindow::kEditionParameter, static_cast<float>(edition));
            const auto made = row.make();
            // Stops the test on null, since the next check dereferences the component.
            ASSERT_NE(made, nullptr);
            const juce::String expected = edition == 0 ? row.kelto : row.keltoLE;
            EXPECT_EQ(cls(*made), expected);
        }
        // Edition 2 belongs to neither product, so each factory has to answer with null instead of
        // falling back to one of the two.
        m_gui.SetStored(MainWindow::kEditionParameter, 2.0f);
        EXPECT_EQ(row.make(), nullptr);
    }
}

TEST_F(MainPanelTest, TheMainSlotsCreatorMakesTheEditionsPanelAndAPlaceholderForNone)
{
    ScopedContentPanelCreator restore(ContentSlot::Main, {});
    RegisterSequencerPanels();
    const ContentPanelContext context { m_gui };
    // These are component names read through getName(), not the typeid names of the test above, so
    // each class must also carry its name at run time.
    for (const auto& [edition, expected] : std::vector<std::pair<int, juce::String>> {
             { 0, "ZRKKeltoMainPanel" }, { 1, "ZRKKeltoLEMainPanel" } })
    {
        // The context is made once and refers to the GUI, so a newly stored edition counts at the
        // next creation without a new context.
        m_gui.SetStored(MainWindow::kEditionParameter, static_cast<float>(edition));
        const auto panel = CreateContentPanel(ContentSlot::Main, context);
        EXPECT_EQ(panel->getName(), expected);
        EXPECT_NE(dynamic_cast<ZRKMainPanel*>(panel.get()), nullptr);
    }
    m_gui.SetStored(MainWindow::kEditionParameter, 2.0f);
    const auto none = CreateContentPanel(ContentSlot::Main, context);
    // Unlike CreateMainPanel, which gives null for edition 2, the slot's creator must still return
    // a component. The cast below then shows that it is no main panel.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(dynamic_cast<ZRKMainPanel*>(none.get()), nullptr);
    // Painting it and giving it a kit breaks nothing.
    none->setSize(878, 649);
    none->SetPreset(nullptr);
    Morvane::Testing::PaintComponent(*none);
}

// Every child where its edition puts it: bounds, or only the top-left corner for the children
// that keep their own size.
TEST_F(MainPanelTest, EachEditionHasItsSizeAndPlacesEveryChild)
{
    using R = juce::Rectangle<int>;
    // Where one child belongs in each edition. No value means that the edition lacks the child,
    // or, for the about button, that its place is not checked there.
    struct Row
    {
        const char* child;
        // Returns null when the edition lacks the child. The explicit pointer type lets getters of
        // different classes share one table.
        std::function<juce::Component*(ZRKMainPanel&)> get;
        std::optional<R> kelto;
        std::optional<R> keltoLE; // a width of 0: only the position counts
    };
    // Only the full edition has an edit section, so the cast fails on the small one and the row
    // sees null.
    const auto edit = [](ZRKMainPanel& p) -> juce::Component* {
        auto* kelto = dynamic_cast<ZRKKeltoMainPanel*>(&p);
        return kelto != nullptr ? kelto->GetInstrumentEditSection() : nullptr;
    };
    // Null for the full edition. The rows that use this cast test it before asking for a child
    // that only the small edition has.
    const auto le = [](ZRKMainPanel& p) { return dynamic_cast<ZRKKeltoLEMainPanel*>(&p); };
    const std::vector<Row> rows {
        { "sequencer", [](ZRKMainPanel& p) { return p.GetSequencerSection(); }, R(349, 72, 260, 66), R(0, 259, 878, 147) },
        { "steps", [](ZRKMainPanel& p) { return p.GetStepComponent(); }, R(69, 20, 650, 70), R(15, 340, 900, 70) },
        { "info", [](ZRKMainPanel& p) { return &p.GetInfoButton(); }, R(16, 32, 20, 20), R(10, 40, 20, 20) },
        { "cpu", [](ZRKMainPanel& p) { return &p.GetCpuButton(); }, R(11, 132, 40, 20), R(18, 140, 40, 20) },
        { "main", [](ZRKMainPanel& p) { return p.GetMainSection(); }, R(13, 79, 350, 62), R(11, 14, 310, 77) },
        { "live pad", [](ZRKMainPanel& p) { return p.GetLivePadSection(); }, R(42, 153, 287, 115), R(223, 100, 366, 155) },
        { "lcd", [](ZRKMainPanel& p) { return p.GetLcdScreen(); }, R(358, 190, 160, 35), R(593, 28, 175, 39) },
        { "about", [](ZRKMainPanel& p) { return &p.GetAboutButton(); }, R(335, 238, 200, 37), std::nullopt },
        { "recall", [](ZRKMainPanel& p) { return p.GetPatternRecallSection(); }, R(575, 94, 275, 230), R(236, 287, 275, 230) },
        { "wheel", [](ZRKMainPanel& p) { return p.GetInstrumentSelector(); }, R(677, 166, 0, 0), R(635, 110, 0, 0) },
        { "Instr", [](ZRKMainPanel& p) { return p.GetInstrButton(); }, R(660, 142, 0, 0), R(622, 188, 0, 0) },
        { "Kit", [](ZRKMainPanel& p) { return p.GetKitButton(); }, R(675, 164, 0, 0), R(622, 188, 0, 0) },
        { "Prj", [&](ZRKMainPanel& p) -> juce::Component* { return le(p) ? le(p)->GetProjectButton() : nullptr; },
          std::nullopt, R(622, 188, 0, 0) },
        { "edit", edit, R(265, 259, 375, 70), std::nullopt },
        { "select", [](ZRKMainPanel& p) { return p.GetInstrumentSelectSection(); }, R(-11, 259, 878, 370), R(0, 0, 878, 800) },
        { "swing", [](ZRKMainPanel& p) { return &p.GetSwingEncoder(); }, R(714, 33, 0, 0), R(332, 23, 0, 0) },
        { "volume", [](ZRKMainPanel& p) { return &p.GetVolumeEncoder(); }, R(766, 33, 0, 0), R(514, 23, 0, 0) },
        // The strip is four 53-pixel steps wide: 200 would cut its last button.
        { "strip", [&](ZRKMainPanel& p) -> juce::Component* { return le(p) ? &le(p)->GetStepStrip() : nullptr; },
          std::nullopt, R(23, 287, 212, 75) },
        { "SeqModeBg", [&](ZRKMainPanel& p) -> juce::Component* { return le(p) ? &le(p)->GetModeBackground() : nullptr; },
          std::nullopt, R(8, 262, 280, 86) },
    };
    for (int edition : { 0, 1 })
    {
        SCOPED_TRACE(edition);
        const auto panel = Make(edition);
        EXPECT_EQ(panel->getBounds(), R(0, 0, 878, edition == 0 ? 649 : 636));
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.child);
            // The table is read for the current edition only, so a child that moves between
            // editions has two independent expectations.
            const auto& expected = edition == 0 ? row.kelto : row.keltoLE;
            juce::Component* child = row.get(*panel);
            if (!expected)
            {
                // GetAboutButton() returns a reference, so the button exists in the small edition
                // too and cannot be null. It is let through here, and its being hidden is checked
                // after the loop.
                if (child != nullptr && child != &panel->GetAboutButton())
                    ADD_FAILURE() << "the edition has no such child";
                continue;
            }
            ASSERT_NE(child, nullptr);
            // A zero width means that the child sets its own size: R(677, 166, 0, 0) asks only for
            // the corner at 677, 166, whatever the size of the wheel is.
            if (expected->getWidth() == 0)
                EXPECT_EQ(child->getPosition(), expected->getPosition());
            else
                EXPECT_EQ(child->getBounds(), *expected);
        }
        // The CPU button only has its place.
        EXPECT_EQ(panel->GetCpuButton().getParentComponent(), nullptr);
    }

    // In the small edition Instr, Kit and Prj share the corner 622, 188, and the checks here
    // expect Kit to be hidden. Position alone would not show that, since hidden children keep
    // their bounds.
    const auto le1 = Make(1);
    EXPECT_FALSE(le1->GetAboutButton().isVisible());
    EXPECT_FALSE(le1->GetInstrumentSelector()->isVisible());
    EXPECT_FALSE(le1->GetKitButton()->isVisible());
    EXPECT_EQ(le1->GetStepComponent()->GetStepPitch(), 53);
    // The instrument select section lies over everything but lets clicks through.
    EXPECT_EQ(le1->getIndexOfChildComponent(le1->GetInstrumentSelectSection()), le1->getNumChildComponents() - 1);
}

// The pages' children and the small edition's pictures come from the main page skin: an
// edited value moves its child or changes its picture, a removed key keeps the shipped value
// with a message.
TEST_F(MainPanelTest, EachEditionsPageFollowsTheMainSkinsPlaces)
{
    // Starts from the shipped text so that only the entries replaced below differ. Those patterns
    // must match that text exactly, so a change to one of these entries in main.xml has to be
    // repeated here.
    std::string skin = Morvane::Testing::ReadShippedSkin("main.xml");
    // The pattern ends after y, so the width and height that follow stay as shipped. The steps are
    // expected at 75, 22 but still 650 by 70.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="steps" x="69" y="20")x", R"x(<place key="steps" x="75" y="22")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="about-shortcuts" x="371")x", R"x(<place key="about-shortcuts" x="380")x");
    // The whole entry is taken out, closing mark included, so the page has to find that the key is
    // missing rather than read a damaged one.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="lcd" x="358" y="190" w="160" h="35"/>)x", "");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="swing" x="332" y="23")x", R"x(<place key="swing" x="340" y="30")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="mode-background" x="8" y="262")x", R"x(<place key="mode-background" x="10" y="260")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<image key="mode3" path="Resources/GUI/Images/main/modes/5.png"/>)x",
                                    R"x(<image key="mode3" path="Resources/GUI/Images/main/modes/2.png"/>)x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="loop-mode" x="139" y="35")x", R"x(<place key="loop-mode" x="141" y="36")x");
    // LIGHT counts from 1 while GetIndicator counts from 0. Indicator 3 is therefore LIGHT 4 and
    // lands at 450 + 20 * 3 = 510, where the shipped formula would give 446 + 24 * 3 = 518.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="indicatorLIGHT" x="446+24*(LIGHT-1)")x",
                                    R"x(<place key="indicatorLIGHT" x="450+20*(LIGHT-1)")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<image key="accent-background" path="Resources/GUI/Images/main/AccentBackground.png"/>)x",
                                    R"x(<image key="accent-background" path="Resources/GUI/Images/main/SeqPosBackground.png"/>)x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="fx2-shortcuts" x="185" y="45")x", R"x(<place key="fx2-shortcuts" x="180" y="47")x");
    // Only the small edition's GetFxButton(4) is expected to move, to 300. GetFxButton(1) is
    // checked at 233 to show that its neighbour stays.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="fxHIGH" x="297")x", R"x(<place key="fxHIGH" x="300")x");
    // COL counts from 1 as well: GetBlock(2) is COL 3, so with a pitch of 96 it starts at 70 + 96
    // * 2 = 262 instead of 264.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="blockCOL" x="72+PITCH*(COL-1)")x", R"x(<place key="blockCOL" x="70+PITCH*(COL-1)")x");
    // Written before either panel is made, so both are built from the edited skin.
    m_resources.Write("Resources/GUI/main.xml", skin);
    // Capturing has to start before the panels are made, or the message about the missing place
    // would be lost.
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);

    const auto full = Make(0);
    auto* knobs = dynamic_cast<ZRKKeltoKnobParameterComp*>(
        &dynamic_cast<ZRKInstrumentSelectSection*>(full->GetInstrumentSelectSection())->GetKnobParameters());
    ASSERT_NE(knobs, nullptr);
    EXPECT_EQ(knobs->GetBlock(2).getBounds(), juce::Rectangle<int>(70 + 2 * 96, 84, 96, 300));
    auto* sequencer = dynamic_cast<ZRKSequencerSection*>(full->GetSequencerSection());
    ASSERT_NE(sequencer, nullptr);
    EXPECT_EQ(sequencer->GetLoopMode().getPosition(), juce::Point<int>(141, 36));
    EXPECT_EQ(full->GetStepComponent()->getBounds(), juce::Rectangle<int>(75, 22, 650, 70));
    EXPECT_EQ(full->GetLcdScreen()->getBounds(), juce::Rectangle<int>(358, 190, 160, 35));
    // The position check above would also pass if the entry had never been removed. The message
    // proves that the fallback was really taken.
    EXPECT_NE(log.LineWith("has no place lcd: the shipped one is used"), "");
    // A refresh reaches the panel during the call, so the new bounds can be checked without
    // running the message loop.
    m_gui.SetParameterValue(MainWindow::kShortcuts, 1.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(full->GetAboutButton().getBounds(), juce::Rectangle<int>(380, 238, 190, 35));
    auto* livePad = dynamic_cast<ZRKLivePadSection*>(full->GetLivePadSection());
    ASSERT_NE(livePad, nullptr);
    // GetFxButton(1) answers to the key fx2-shortcuts, again one higher than its index.
    // GetFxButton(2) is checked next as the one that keeps its place.
    EXPECT_EQ(livePad->GetFxButton(1)->getPosition(), juce::Point<int>(180, 47));
    EXPECT_EQ(livePad->GetFxButton(2)->getPosition(), juce::Point<int>(185, 71));

    const auto small = Make(1);
    auto* le = dynamic_cast<ZRKKeltoLEMainPanel*>(small.get());
    ASSERT_NE(le, nullptr);
    // The encoder keeps its film's size.
    EXPECT_EQ(small->GetSwingEncoder().getBounds(),
              juce::Rectangle<int>(340, 30, small->GetSwingEncoder().getWidth(), small->GetSwingEncoder().getHeight()));
    // The size above is read back from the encoder itself, so an encoder without any picture would
    // pass that check. This one rules it out.
    EXPECT_GT(small->GetSwingEncoder().getWidth(), 0);
    EXPECT_EQ(le->GetModeBackground().getBounds(), juce::Rectangle<int>(10, 260, 280, 86));
    auto* smallSequencer = dynamic_cast<ZRKKeltoLESequencerSection*>(small->GetSequencerSection());
    ASSERT_NE(smallSequencer, nullptr);
    EXPECT_EQ(smallSequencer->GetIndicator(3).getPosition(), juce::Point<int>(510, 33));
    auto* smallPad = dynamic_cast<ZRKLivePadSection*>(small->GetLivePadSection());
    ASSERT_NE(smallPad, nullptr);
    EXPECT_EQ(smallPad->GetFxButton(4)->getBounds(), juce::Rectangle<int>(300, 60, 53, 43));
    EXPECT_EQ(smallPad->GetFxButton(1)->getBounds(), juce::Rectangle<int>(233, 60, 53, 43));
    EXPECT_EQ(smallSequencer->GetAccentBackground().GetBackground().path, "Resources/GUI/Images/main/SeqPosBackground.png");
    // Step mode 3 shows modes/5.png in the shipped skin, so seeing 2.png can only come from the
    // edited entry.
    m_gui.SetParameterValue(ZRKKeltoLEMainPanel::kStepMode, 3.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(le->GetModeBackground().GetBackground().path, "Resources/GUI/Images/main/modes/2.png");
}

TEST_F(MainPanelTest, TheInfoButtonTogglesTheOverlayAndThePanelLaysItselfOutAgain)
{
    const auto panel = Make(0);
    MouseDriver mouse(*panel);
    // The driver works on the panel, so the centre is taken from the button's bounds, which are in
    // the panel's coordinates.
    mouse.Click(panel->GetInfoButton().getBounds().getCentre());
    EXPECT_EQ(WritesOf(MainWindow::kShortcuts), std::vector<float> { 1.0f });
    // The click has already written the value, but the toggle state and the new layout follow from
    // the posted echo. It is delivered before the second click so that this one starts from a
    // button that is on.
    Deliver();
    EXPECT_TRUE(panel->GetInfoButton().getToggleState());
    EXPECT_EQ(panel->GetAboutButton().getBounds(), juce::Rectangle<int>(371, 238, 190, 35));
    mouse.Click(panel->GetInfoButton().getBounds().getCentre());
    Deliver();
    // The list holds the writes since the test began, so the first click's 1 is still in it.
    EXPECT_EQ(WritesOf(MainWindow::kShortcuts), (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_EQ(panel->GetAboutButton().getBounds(), juce::Rectangle<int>(335, 238, 200, 37));
}

// With the overlay on, the full edition's background is skin image 2 (its two leftmost
// columns left out), probed on a grid.
TEST_F(MainPanelTest, TheOverlaySwapsTheFullEditionsBackground)
{
    const auto panel = Make(0);
    const auto one = MainWindow::SkinImage(m_gui, 1);
    const auto two = MainWindow::SkinImage(m_gui, 2);
    ASSERT_TRUE(one.isValid() && two.isValid());
    // Calls paint() directly, which draws the panel alone and not its children, so nothing covers
    // the background. The image starts out transparent, so a pixel that was not painted keeps an
    // alpha of 0.
    const auto background = [&] {
        juce::Image image(juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        juce::Graphics g(image);
        panel->paint(g);
        return image;
    };
    const auto plain = background();
    m_gui.SetParameterValue(MainWindow::kShortcuts, 1.0f, TQGuiInterface::kRefresh);
    const auto overlay = background();
    // The steps of 37 and 41 pixels keep the probe short while still crossing the whole picture.
    // Taking the smaller of both sizes keeps each probe inside both images.
    for (int y = 0; y < std::min(one.getHeight(), two.getHeight()); y += 37)
        for (int x = 2; x < std::min(one.getWidth(), two.getWidth()); x += 41)
        {
            // Only fully opaque source pixels are compared, because a translucent one is blended
            // with what lies below and would not come out unchanged.
            if (one.getPixelAt(x, y).getAlpha() == 255)
                EXPECT_EQ(plain.getPixelAt(x, y), one.getPixelAt(x, y)) << x << "," << y;
            if (two.getPixelAt(x, y).getAlpha() == 255)
                EXPECT_EQ(overlay.getPixelAt(x, y), two.getPixelAt(x, y)) << x << "," << y;
        }
    // The two leftmost columns stay empty.
    EXPECT_EQ(overlay.getPixelAt(1, 100).getAlpha(), 0);
}

TEST_F(MainPanelTest, InstrIsOnAtFirstAndKitTurnsItOffWritingTheWheelMode)
{
    const auto panel = Make(0);
    EXPECT_TRUE(panel->GetInstrButton()->getToggleState());
    EXPECT_FALSE(panel->GetKitButton()->getToggleState());
    // A click on an opaque pixel of "Kit".
    auto& kit = *panel->GetKitButton();
    const auto& image = kit.GetNormalImage();
    juce::Point<int> opaque;
    // There is no early exit, so the last match in the scan stays: the rightmost such pixel of the
    // lowest row that has one. Without a match the point would remain 0, 0.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 200)
                opaque = { x, y };
    // triggerClick() posts the click instead of making it at once, so nothing has changed until
    // the message loop runs.
    kit.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_TRUE(kit.getToggleState());
    EXPECT_FALSE(panel->GetInstrButton()->getToggleState());
    EXPECT_EQ(WritesOf(MainWindow::kWheelMode), std::vector<float> { 1.0f });
    // The echo of another mode: 0 is no button of the full edition.
    m_gui.SetParameterValue(MainWindow::kWheelMode, 0.0f, TQGuiInterface::kRefresh);
    EXPECT_TRUE(kit.getToggleState());
    // Mode 2 is Instr and mode 1 is Kit. Selecting one has to turn the other off, also when the
    // change comes from outside and not from a click.
    m_gui.SetParameterValue(MainWindow::kWheelMode, 2.0f, TQGuiInterface::kRefresh);
    EXPECT_TRUE(panel->GetInstrButton()->getToggleState());
    EXPECT_FALSE(kit.getToggleState());
    EXPECT_TRUE(kit.hitTest(opaque.x, opaque.y));
}

TEST_F(MainPanelTest, TheSwingMenuOpensOnARightClickOnTheEncodersOpaquePixelsOnly)
{
    const auto panel = Make(0);
    // The swing menu has to work without a kit, since it deals only with parameters.
    panel->SetPreset(nullptr);
    auto& swing = panel->GetSwingEncoder();
    MouseDriver mouse(*panel);
    // Hands the event straight to the panel's mouseDown, with the encoder as the component it came
    // from. The point is given relative to the encoder and moved into the panel's coordinates.
    const auto press = [&](juce::Point<int> local, juce::ModifierKeys mods) {
        panel->mouseDown(mouse.MakeEvent(swing, swing.getPosition() + local, mods));
    };
    const auto centre = juce::Point<int>(swing.getWidth() / 2, swing.getHeight() / 2);
    // If the centre took no clicks, the presses below would test nothing, so the test stops here.
    ASSERT_TRUE(swing.hitTest(centre.x, centre.y));

    m_gui.SetStored(ZRKMainPanel::kSwingRange, 1.0f);
    m_gui.SetStored(ZRKMainPanel::kVelocityEmphasis, 1.0f);
    // The answer has to be queued before the press, because the menu is answered while the press
    // is still being handled.
    m_menus.AnswerMenu(3);
    press(centre, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ(m_menus.Menus().size(), 1u);
    // The items are read before the next press adds another menu to the list.
    const auto& items = m_menus.Menus()[0].items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].text, " 1/16");
    // The stored range counts from 0 and so does this list: range 1 ticks the second item.
    EXPECT_TRUE(items[1].ticked);
    EXPECT_FALSE(items[0].ticked);
    EXPECT_EQ(items[3].text, "Velocity Emphasis");
    EXPECT_TRUE(items[3].ticked);
    // Menu answers count from 1, so answer 3 is the third item and writes range 2.
    EXPECT_EQ(WritesOf(ZRKMainPanel::kSwingRange), std::vector<float> { 2.0f });

    // The fourth item is a switch: the stored emphasis of 1 is turned round and written as 0.
    m_menus.AnswerMenu(4);
    press(centre, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(WritesOf(ZRKMainPanel::kVelocityEmphasis), std::vector<float> { 0.0f });

    // A left click, a transparent corner: no menu.
    press(centre, juce::ModifierKeys::leftButtonModifier);
    // Makes sure that the corner really is transparent, or the press there would not show that
    // such pixels are ignored.
    ASSERT_FALSE(swing.hitTest(0, 0));
    press({ 0, 0 }, juce::ModifierKeys::rightButtonModifier);
    // Still the two menus opened on purpose above.
    EXPECT_EQ(m_menus.Menus().size(), 2u);
    // A dismissed menu writes nothing.
    m_menus.AnswerMenu(0);
    press(centre, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(WritesOf(ZRKMainPanel::kSwingRange).size(), 1u);
    EXPECT_EQ(WritesOf(ZRKMainPanel::kVelocityEmphasis).size(), 1u);
}

TEST_F(MainPanelTest, ANewSkinGivesTheAboutButtonItsImage)
{
    const auto panel = Make(0);
    const auto before = panel->GetAboutButton().getNormalImage();
    // The value is stored before the change is posted, so code that reads the stored skin while
    // handling the change finds the new one. The image is checked straight after the post, without
    // running the message loop.
    m_gui.SetStored(MainWindow::kSkin, 3.0f);
    m_gui.PostParameterValue(MainWindow::kSkin, 3.0f, true);
    const auto after = panel->GetAboutButton().getNormalImage();
    EXPECT_TRUE(after.isValid());
    // juce::Image compares by shared pixel data and not by content, so the button must hold the
    // very image the resources return. An equal copy would fail.
    EXPECT_EQ(after, JuceMorvaneLib::EmbeddedResources::GetImage(0, 3, 0));
    EXPECT_NE(after, before);
}

TEST_F(MainPanelTest, WheelModeButtonsTakeClicksWhereTheirEditionSays)
{
    m_gui.SetStored(MainWindow::kEditionParameter, 0.0f);
    ZRKWheelModeSelectionButton base(&m_gui, 1, "Kit");
    const auto& image = base.GetNormalImage();
    // Every pixel is tried, so the limit is pinned down exactly: an alpha of 127 must miss and 128
    // must hit.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            EXPECT_EQ(base.hitTest(x, y), image.getPixelAt(x, y).getAlpha() >= 128) << x << "," << y;

    // A 60-pixel button whose picture is fully transparent: only the ring inside its edge.
    ZRKKeltoWheelModeSelectionButton kelto(&m_gui, 7, "Prj");
    kelto.setSize(60, 60);
    struct Case
    {
        int x;
        int y;
        bool hits;
    };
    // The centre is 30, 30. The two points 25 pixels away hit, while the one 15 pixels away and
    // the centre itself miss.
    for (const Case c : { Case { 55, 30, true }, Case { 45, 30, false }, Case { 30, 30, false }, Case { 30, 5, true } })
    {
        // Where the picture itself is opaque it may take the click, whatever the ring does, so
        // that point says nothing about the ring and is left out.
        if (kelto.GetNormalImage().isValid() && kelto.GetNormalImage().getPixelAt(c.x, c.y).getAlpha() >= 127)
            continue;
        EXPECT_EQ(kelto.hitTest(c.x, c.y), c.hits) << c.x << "," << c.y;
    }

    m_gui.SetStored(MainWindow::kEditionParameter, 1.0f);
    ZRKKeltoLEWheelModeSelectionButton le(&m_gui, 2, "Instr");
    le.setSize(le.GetNormalImage().getWidth(), le.GetNormalImage().getHeight());
    // An invalid picture would leave the expected image empty, and comparing two empty pixels
    // would prove nothing.
    ASSERT_TRUE(le.GetPressedImage().isValid());
    juce::Image down(juce::Image::ARGB, le.getWidth(), le.getHeight(), true);
    {
        // The inner scope ends the Graphics object before the pixels are read, so its drawing is
        // finished by then.
        juce::Graphics g(down);
        // The second flag asks for the pressed look, and the first leaves out the highlight.
        le.paintButton(g, false, true);
    }
    // Draws the pressed picture stretched over the same bounds, so any scaling is the same on both
    // sides of the comparison.
    juce::Image expected(juce::Image::ARGB, le.getWidth(), le.getHeight(), true);
    {
        juce::Graphics g(expected);
        g.drawImage(le.GetPressedImage(), le.getLocalBounds().toFloat());
    }
    const juce::Point<int> middle(le.getWidth() / 2, le.getHeight() / 2);
    EXPECT_EQ(down.getPixelAt(middle.x, middle.y), expected.getPixelAt(middle.x, middle.y));
}

TEST_F(MainPanelTest, TheKeltoLEPanelFollowsTheStepModeAndTheWheelMode)
{
    const auto panel = Make(1);
    auto* le = dynamic_cast<ZRKKeltoLEMainPanel*>(panel.get());
    ASSERT_NE(le, nullptr);
    // The picture before the test has set any step mode.
    EXPECT_EQ(le->GetModeBackground().GetBackground().path, "Resources/GUI/Images/main/modes/3.png");
    m_gui.SetParameterValue(ZRKKeltoLEMainPanel::kStepMode, 3.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(le->GetModeBackground().GetBackground().path, "Resources/GUI/Images/main/modes/5.png");
    // A mode beyond either end keeps the last picture. Coming from mode 3, a fall back to the
    // first picture would show.
    for (const float odd : { 7.0f, -1.0f })
    {
        m_gui.SetParameterValue(ZRKKeltoLEMainPanel::kStepMode, odd, TQGuiInterface::kRefresh);
        EXPECT_EQ(le->GetModeBackground().GetBackground().path, "Resources/GUI/Images/main/modes/5.png");
    }

    // Mode 0 is the project button here, while the full edition has no button for it.
    m_gui.SetParameterValue(MainWindow::kWheelMode, 0.0f, TQGuiInterface::kRefresh);
    EXPECT_TRUE(le->GetProjectButton()->getToggleState());
    // A mode without a button turns all three off. The full edition differs: there mode 0 leaves
    // the lit button as it was.
    m_gui.SetParameterValue(MainWindow::kWheelMode, 3.0f, TQGuiInterface::kRefresh);
    for (auto* button : { le->GetProjectButton(), le->GetKitButton(), le->GetInstrButton() })
        EXPECT_FALSE(button->getToggleState());
}

TEST_F(MainPanelTest, AKitReachesEverySectionAndTheFullEditionsEditSection)
{
    const auto panel = Make(0);
    // An empty kit is enough, because the checks compare addresses and not content.
    ZRKPreset kit(nullptr, juce::File(), ZRKPreset::kTagName);
    // The instrument select section takes the kit the editor holds.
    m_gui.SetCurrentPreset(&kit);
    panel->SetPreset(&kit);
    EXPECT_EQ(panel->GetCurrentPreset(), &kit);
    auto* kelto = dynamic_cast<ZRKKeltoMainPanel*>(panel.get());
    EXPECT_EQ(kelto->GetInstrumentEditSection()->GetPreset(), &kit);
    // The edit section is checked apart from these, since it is reached only through the full
    // edition's class.
    for (auto* section : { panel->GetSequencerSection(), panel->GetInstrumentSelectSection(),
                           panel->GetPatternRecallSection(), panel->GetMainSection(), panel->GetLivePadSection() })
        EXPECT_EQ(section->GetPreset(), &kit) << section->getName();
}

TEST_F(MainPanelTest, ToggleWhiteLookRepaintsTheFullEditionLighter)
{
    const auto panel = Make(0);
    const auto plain = Morvane::Testing::PaintComponent(*panel);
    panel->ToggleWhiteLook();
    EXPECT_TRUE(panel->IsWhiteLook());
    const auto white = Morvane::Testing::PaintComponent(*panel);
    // Sums every seventh pixel in both directions. Both images come from the same panel at the
    // same size, so the sums can be compared without dividing by the number of samples.
    const auto brightness = [](const juce::Image& image) {
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                sum += image.getPixelAt(x, y).getBrightness();
        return sum;
    };
    EXPECT_GT(brightness(white), brightness(plain));
}

// Both panels as a user sees them, written for a look (KELTO_MAIN_PANEL_PNG_DIR): nothing of
// either is blank.
TEST_F(MainPanelTest, BothPanelsPaintTheirBackgroundAndChildren)
{
    for (int edition : { 0, 1 })
    {
        SCOPED_TRACE(edition);
        const auto panel = Make(edition);
        ZRKPreset kit(nullptr, juce::File(), ZRKPreset::kTagName);
        panel->SetPreset(&kit);
        const auto image = Morvane::Testing::PaintComponent(*panel);
        // Counts only fully opaque pixels, so a background or child that was not drawn lowers the
        // number.
        const int opaque = Morvane::Testing::CountPixels(image, image.getBounds(), [](juce::Colour c) { return c.getAlpha() == 255; });
        // More than nine tenths must be opaque: an 878 by 649 image has 569822 pixels, so at least
        // 512840 are needed. The rest leaves room for see-through edges.
        EXPECT_GT(opaque, image.getWidth() * image.getHeight() * 9 / 10);
        // Without the variable no file is written, and the checks above are the whole test.
        if (const char* folder = std::getenv("KELTO_MAIN_PANEL_PNG_DIR"))
        {
            juce::File file(juce::String(folder) + "/main-panel-" + juce::String(edition) + ".png");
            // A JUCE file stream opens an existing file at its end, so an older picture has to go
            // first or the new one would be appended to it.
            file.deleteFile();
            juce::FileOutputStream out(file);
            juce::PNGImageFormat().writeImageToStream(image, out);
        }
    }
}

} // namespace
} // namespace Morvane::Kelto
