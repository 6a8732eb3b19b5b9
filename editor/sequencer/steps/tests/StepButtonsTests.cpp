/*
 * Checks the step buttons by painting them, driving the mouse over them and reading what reaches
 * their parent and the fake interface. Each picture is a solid colour of its own, so one look at
 * the painted pixels tells which image a state chose. A shared fixture supplies the skin images, a
 * parent that records forwarded mouse events and a mouse driver; two derived fixtures add picture
 * files for the pattern view and a row of sixteen buttons with their mode and requests. Drags are
 * recorded instead of run, so the tests call the drop methods themselves.
 */
#include "editor/sequencer/steps/StepButtons.h"

#include "editor/shell/widgets/SwitchButton.h"
#include "editor/shell/widgets/WidgetDrag.h"
#include "editor/testing/FakeGuiInterface.h"
#include "interface/ParameterIds.h"
#include "testing/AllocationWatch.h"
#include "ui/skin/Colour.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/testing/ImageFixtures.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using JuceMorvaneLib::EmbeddedResourceRegistration;
using JuceMorvaneLib::EmbeddedResources;
using Morvane::Testing::FakeGuiInterface;

// Images 18-25 of skins 0 and 1 as solid colours, one colour each. The bytes live as long as
// the program: the image cache knows decoded images by their bytes' address.
juce::Colour StateColour(int id, int skin)
{
    // The hue moves by an eighth for each id, from 0 for 18 to 0.875 for 25. It stays below 1,
    // where hue wraps round to the red of 0. Skin 1 has half the saturation, so the same id
    // differs between skins too.
    return juce::Colour::fromHSV(static_cast<float>(id - 18) / 8.0f, skin == 0 ? 1.0f : 0.5f, 0.9f, 1.0f);
}

std::span<const EmbeddedResourceRegistration> StateImages()
{
    // Filled once and const afterwards: the list below keeps raw pointers into these strings, and
    // a string that moved or changed would leave them dangling.
    static const std::vector<std::string> bytes = [] {
        std::vector<std::string> all;
        for (int skin = 0; skin < 2; ++skin)
            for (int id = 18; id <= 25; ++id)
                all.push_back(Morvane::Testing::PngBytes(20, 12, StateColour(id, skin)));
        return all;
    }();
    static const std::vector<EmbeddedResourceRegistration> list = [] {
        std::vector<EmbeddedResourceRegistration> all;
        for (int skin = 0; skin < 2; ++skin)
            for (int id = 18; id <= 25; ++id)
            {
                // The same order as the loops that filled the bytes: skin 1, id 20 is at 8 + 2 =
                // 10.
                const std::string& png = bytes[static_cast<std::size_t>(skin * 8 + id - 18)];
                all.push_back({ id, skin, 0, reinterpret_cast<const unsigned char*>(png.data()),
                                static_cast<std::int32_t>(png.size()) });
            }
        return all;
    }();
    return list;
}

// The steps component: where the buttons' mouse events end up, in its own coordinates.
struct Steps : juce::Component
{
    struct Event
    {
        std::string kind;
        juce::Point<int> position;
    };

    void mouseDown(const juce::MouseEvent& e) override { Record("down", e); }
    void mouseDrag(const juce::MouseEvent& e) override { Record("drag", e); }
    void mouseUp(const juce::MouseEvent& e) override { Record("up", e); }
    void mouseEnter(const juce::MouseEvent& e) override { Record("enter", e); }
    void mouseExit(const juce::MouseEvent& e) override { Record("exit", e); }

    // Only what a button passes on, not the mouse on the steps themselves.
    void Record(const char* kind, const juce::MouseEvent& e)
    {
        // JUCE keeps originalComponent when an event is handed on, so it still names the button,
        // while getPosition is relative to the component that received the event.
        if (e.originalComponent != this)
            events.push_back({ kind, e.getPosition() });
    }

    std::vector<std::string> Kinds() const
    {
        std::vector<std::string> kinds;
        for (const Event& e : events)
            kinds.push_back(e.kind);
        return kinds;
    }

    std::vector<Event> events;
};

class StepButtonsTest : public ::testing::Test
{
protected:
    StepButtonsTest()
    {
        // The singleton goes before the list is replaced, so an instance left by an earlier test
        // can't answer with other images. The destructor clears up in the same order.
        EmbeddedResources::Destroy();
        EmbeddedResources::SetRegistrationList(StateImages());
        m_steps.setSize(400, 100);
        m_steps.setVisible(true);
    }
    ~StepButtonsTest() override
    {
        EmbeddedResources::Destroy();
        EmbeddedResources::SetRegistrationList({});
    }

    juce::MouseEvent EventOn(juce::Component& button, juce::Point<int> local,
                             juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool dragged = false)
    {
        // Turns a point in the button into one in the steps: (2, 2) on a button at (40, 10)
        // becomes (42, 12). This holds only for a direct child of m_steps.
        return m_mouse.MakeEvent(button, button.getPosition() + local, mods, dragged);
    }

    // Declared first, so the skin singletons are set up before the other members and outlive them.
    // The mouse driver takes m_steps by reference and has to follow it.
    Morvane::Testing::ScopedSkinSingletons m_skin;
    FakeGuiInterface m_gui;
    Steps m_steps;
    Morvane::Testing::MouseDriver m_mouse { m_steps };
};

// The rows fix which condition wins. Disabled gives 24 whatever else is set, and a press gives 22
// or 23 by on or off. Hover alone changes the picture only for a step that is both off and not
// current (25); otherwise 18 to 21 stand for the pairs of on and current.
TEST_F(StepButtonsTest, TheHardwareButtonDrawsTheImageOfItsState)
{
    struct Case
    {
        bool enabled, on, current, hover, pressed;
        int image;
    };
    const std::vector<Case> cases {
        { true, true, true, false, false, 18 },  { true, false, true, false, false, 19 },
        { true, true, false, false, false, 20 }, { true, false, false, false, false, 21 },
        { true, true, true, true, true, 22 },    { true, false, false, true, true, 23 },
        { false, true, true, true, false, 24 },  { false, false, false, false, false, 24 },
        { true, false, false, true, false, 25 }, { true, true, false, true, false, 20 },
        { true, false, true, true, false, 19 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.image);
        // A new button for each row, so no hover or press carries over. It leaves m_steps by
        // itself when it is destroyed at the end of the pass.
        ZRKHWSeqStepButton button(3, m_gui);
        button.setBounds(40, 10, 20, 12);
        m_steps.addAndMakeVisible(button);
        // The index counts from 0, the name from 1.
        EXPECT_EQ(button.getName(), "4");
        button.SetOn(c.on);
        button.SetCurrentStep(c.current);
        if (c.hover)
            button.mouseEnter(EventOn(button, { 2, 2 }));
        if (c.pressed)
            button.mouseDown(EventOn(button, { 2, 2 }));
        // Disabling comes after the hover, which therefore arrives while the button is still
        // enabled and has to lose to the disabled picture.
        button.setEnabled(c.enabled);
        EXPECT_EQ(button.GetStateImage(), c.image);
        EXPECT_TRUE(Morvane::Testing::AllPixelsNear(Morvane::Testing::PaintComponent(button), { 0, 0, 20, 12 },
                                           StateColour(c.image, 0)));
    }
}

TEST_F(StepButtonsTest, ADisabledButtonPassesOnlyEnterAndExitToItsParent)
{
    ZRKHWSeqStepButton button(0, m_gui);
    button.setBounds(40, 10, 20, 12);
    m_steps.addAndMakeVisible(button);

    // The button covers x 40 to 59 and y 10 to 21, so the press, drag and release stay inside it
    // and (200, 50) is well outside.
    m_mouse.MoveTo({ 42, 13 });
    m_mouse.Down({ 42, 13 });
    m_mouse.DragTo({ 45, 14 });
    m_mouse.Up({ 45, 14 });
    m_mouse.MoveTo({ 200, 50 });
    EXPECT_EQ(m_steps.Kinds(), (std::vector<std::string> { "enter", "down", "drag", "up", "exit" }));
    // In the parent's coordinates.
    EXPECT_EQ(m_steps.events[1].position, juce::Point<int>(42, 13));
    EXPECT_FALSE(button.IsPressed());

    m_steps.events.clear();
    // Disabled while the mouse is away, so the second round begins with a fresh enter, as the
    // first did.
    button.setEnabled(false);
    m_mouse.MoveTo({ 42, 13 });
    m_mouse.Down({ 42, 13 });
    m_mouse.DragTo({ 45, 14 });
    m_mouse.Up({ 45, 14 });
    m_mouse.MoveTo({ 200, 50 });
    EXPECT_EQ(m_steps.Kinds(), (std::vector<std::string> { "enter", "exit" }));
    EXPECT_FALSE(button.IsPressed());
}

TEST_F(StepButtonsTest, HoverShadingOnlyOnStepsThatAreOff)
{
    // White at about half opacity: the expected colour is a blend with the picture beneath, which
    // neither the bare picture nor a solid fill could match.
    const juce::Colour tint(0x80FFFFFFu);
    JuceMorvaneLib::AColour::GetInstance()->SetColour("sc-hover", tint);
    ZRKHWSeqStepButton button(0, m_gui);
    button.setBounds(0, 0, 20, 12);
    m_steps.addAndMakeVisible(button);
    button.mouseEnter(EventOn(button, { 2, 2 }));

    const juce::Colour tinted = StateColour(25, 0).overlaidWith(tint);
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(Morvane::Testing::PaintComponent(button), { 0, 0, 20, 12 }, tinted));
    // The mouse has not left, so this shows that the tint is chosen by state at painting: once on,
    // the step shows picture 20 untinted even under the mouse.
    button.SetOn(true);
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(Morvane::Testing::PaintComponent(button), { 0, 0, 20, 12 }, StateColour(20, 0)));
}

TEST_F(StepButtonsTest, ASkinChangeFetchesTheImagesAgain)
{
    ZRKHWSeqStepButton button(0, m_gui);
    button.setBounds(0, 0, 20, 12);
    // The value is stored as well as posted, so a button that reads the parameter back when told
    // of the change finds the same skin.
    m_gui.SetStored(ParamId{3033}, 1.0f);
    m_gui.PostParameterValue(ParamId{3033}, 1.0f, true);
    // Picture 21, off and not current, in the paler colour of skin 1; the skin 0 colour here would
    // mean that the old image was kept.
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(Morvane::Testing::PaintComponent(button), { 0, 0, 20, 12 }, StateColour(21, 1)));
}

TEST_F(StepButtonsTest, TheShortcutCaptionSitsAboveTheButtonWhileTheOverlayIsOn)
{
    ZRKHWSeqStepButton button(0, m_gui);
    m_gui.PostParameterValue(ParamId{3885}, 1.0f, true); // before there is a caption: nothing to show
    // Back to 0 before the caption is made, which is why it starts out hidden below.
    m_gui.SetStored(ParamId{3885}, 0.0f);
    button.setBounds(40, 10, 20, 12);
    m_steps.addAndMakeVisible(button);
    button.SetShortcutLabel("Main", &m_steps);
    ShortcutLabel* label = button.GetShortcutLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getParentComponent(), &m_steps);
    EXPECT_EQ(label->getText(), "Main");
    // The caption is 200 wide, centred on the button and then moved 5 to the left: 40 - 90 - 5 =
    // -55. Its top is 18 above the button's, 10 - 18 = -8.
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(40 + (20 - 200) / 2 - 5, -8, 200, 40));
    EXPECT_FALSE(label->isVisible());

    m_gui.PostParameterValue(ParamId{3885}, 1.0f, true);
    EXPECT_TRUE(label->isVisible());
    button.SetShortcutLabelHighlight(true);
    EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colour(255, 153, 0));
    button.SetShortcutLabelHighlight(false);
    EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colour(160, 218, 255));
    button.setBounds(100, 10, 30, 12);
    // Moving or resizing the button takes the caption along: 100 - 85 - 5 = 10.
    EXPECT_EQ(label->getX(), 100 + (30 - 200) / 2 - 5);
    m_gui.PostParameterValue(ParamId{3885}, 0.0f, true);
    EXPECT_FALSE(label->isVisible());

    // A new caption replaces the old one; without a parent there is none.
    const int children = m_steps.getNumChildComponents();
    button.SetShortcutLabel("Seq", &m_steps);
    // An unchanged count shows that the old caption left the parent when the new one came; a
    // leftover would make it one more.
    EXPECT_EQ(m_steps.getNumChildComponents(), children);
    button.SetShortcutLabel("Song", nullptr);
    EXPECT_EQ(button.GetShortcutLabel(), nullptr);
    EXPECT_EQ(m_steps.getNumChildComponents(), children - 1);
}

TEST_F(StepButtonsTest, HoverAndTheDropFlashAllocateNothing)
{
    // A plain component stands in for m_steps, whose recording of forwarded events grows a vector
    // and would be counted as allocations of the button.
    juce::Component steps;
    ZRKKeltoLESeqStepButton button(0, m_gui);
    button.setBounds(0, 0, 20, 12);
    steps.addAndMakeVisible(button);
    // Built before the watch begins, so that making the event is not counted.
    const juce::MouseEvent event = Morvane::Testing::MouseDriver(steps).MakeEvent(button, { 2, 2 },
                                                                        juce::ModifierKeys::leftButtonModifier);
    // Leaves a timer running for timerCallback to end, as after a drop.
    button.startTimer(500);

    Morvane::Testing::AllocationWatch watch;
    button.mouseEnter(event);
    button.mouseExit(event);
    button.timerCallback();
    EXPECT_EQ(watch.Seen().allocations, 0) << watch.Seen();
}

class PatternViewStepTest : public StepButtonsTest
{
protected:
    PatternViewStepTest()
    {
        // The files are written in the constructor, so they are there before a test makes its
        // button. They measure 14 by 20, the size the button gives itself.
        m_resources.WritePng(ZRKPatternViewSeqStepButton::kStepOn, 14, 20, juce::Colour(kOn));
        m_resources.WritePng(ZRKPatternViewSeqStepButton::kStepCurrentOn, 14, 20, juce::Colour(kCurrentOn));
        m_resources.WritePng(ZRKPatternViewSeqStepButton::kStepOff, 14, 20, juce::Colour(kOff));
        m_resources.WritePng(ZRKPatternViewSeqStepButton::kStepCurrentOff, 14, 20, juce::Colour(kCurrentOff));
    }

    static constexpr juce::uint32 kOn = 0xFFFF0000u;
    static constexpr juce::uint32 kCurrentOn = 0xFF00FF00u;
    static constexpr juce::uint32 kOff = 0xFF0000FFu;
    static constexpr juce::uint32 kCurrentOff = 0xFFFFFF00u;

    Morvane::Testing::ScopedResourcesFolder m_resources;
};

// Accent display exchanges the two pictures of a step that is on: current and accent together show
// the plain kOn, either one alone kCurrentOn. A step that is off ignores accent and follows
// current only.
TEST_F(PatternViewStepTest, AccentDisplaySwapsTheOnPictures)
{
    ZRKPatternViewSeqStepButton button(5, m_gui);
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(0, 0, 14, 20));
    struct Case
    {
        bool on, current, accent;
        juce::uint32 colour;
    };
    const std::vector<Case> cases {
        { true, false, false, kOn },       { true, true, false, kCurrentOn }, { true, false, true, kCurrentOn },
        { true, true, true, kOn },         { false, false, false, kOff },     { false, true, false, kCurrentOff },
        { false, false, true, kOff },      { false, true, true, kCurrentOff },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.on << c.current << c.accent);
        button.SetOn(c.on);
        button.SetCurrentStep(c.current);
        button.SetAccentDisplay(c.accent);
        EXPECT_TRUE(Morvane::Testing::AllPixelsNear(Morvane::Testing::PaintComponent(button), button.getLocalBounds(),
                                           juce::Colour(c.colour)));
    }
    // The result tells whether the setting changed. The last row left accent on, so setting it
    // again gives false and turning it off gives true.
    EXPECT_FALSE(button.SetAccentDisplay(true));
    EXPECT_TRUE(button.SetAccentDisplay(false));

    button.setEnabled(false);
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(Morvane::Testing::PaintComponent(button), button.getLocalBounds(), juce::Colours::black));
}

class KeltoLEStepTest : public StepButtonsTest, public TQGuiMessageListener
{
protected:
    // Sixteen buttons 24 apart and 20 wide leave gaps of 4; the last ends at 380, inside the 400
    // of the steps. The fixture listens for message 17, whose integers are the requests the drop
    // tests compare.
    KeltoLEStepTest()
    {
        for (int i = 0; i < 16; ++i)
        {
            m_buttons.push_back(std::make_unique<ZRKKeltoLESeqStepButton>(i, m_gui));
            m_buttons.back()->setBounds(i * 24, 10, 20, 12);
            m_steps.addAndMakeVisible(*m_buttons.back());
        }
        m_gui.AddGuiMessageListener(17, this);
    }
    // Unregisters before the members go. The buttons are members of this class, so they are
    // destroyed before the interface and the steps in the base.
    ~KeltoLEStepTest() override { m_gui.RemoveGuiMessageListener(17, this); }

    void OnGuiMessage(int, TQGuiMessage* message) override { m_requests.push_back(message->m_ints); }

    // Only stores the value and posts no change, so these tests rely on the buttons looking the
    // mode up when a gesture comes.
    void SetMode(StepMode mode) { m_gui.SetStored(ParamId::StepMode, static_cast<float>(mode)); }
    ZRKKeltoLESeqStepButton& Button(int i) { return *m_buttons[static_cast<std::size_t>(i)]; }

    void CtrlClick(int i)
    {
        m_mouse.Click(Button(i).getBounds().getCentre(),
                      juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    }

    std::vector<std::unique_ptr<ZRKKeltoLESeqStepButton>> m_buttons;
    std::vector<std::vector<std::int32_t>> m_requests;
};

TEST_F(KeltoLEStepTest, CtrlClickLearnsTheNoteOfABankOrAPattern)
{
    SetMode(StepMode::kBank);
    for (int i = 0; i < 16; ++i)
        CtrlClick(i);
    SetMode(StepMode::kPattern);
    for (int i = 0; i < 16; ++i)
        CtrlClick(i);

    std::vector<int> ids;
    for (const auto& bubble : m_gui.Bubbles())
    {
        EXPECT_EQ(bubble.what, "ShowMidiNote");
        ids.push_back(bubble.id);
    }
    // Sixteen clicks in Bank mode yield just four bubbles, 3062 to 3065, while in Pattern mode
    // each button has its own, 3066 to 3081: 20 in all.
    std::vector<int> expected { 3062, 3063, 3064, 3065 };
    for (int i = 0; i < 16; ++i)
        expected.push_back(3066 + i);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(m_gui.Bubbles().front().near, &Button(0));
    // A learn gesture presses nothing: only the release and the moves reach the steps.
    for (const auto& event : m_steps.events)
        EXPECT_NE(event.kind, "down");

    // In Sequencer mode a Ctrl-click is an ordinary press.
    SetMode(StepMode::kSequencer);
    m_steps.events.clear();
    CtrlClick(2);
    EXPECT_EQ(m_gui.Bubbles().size(), expected.size());
    // The exit comes first because the mouse still rests on button 15 from the last pattern click
    // and has to leave it to reach button 2.
    EXPECT_EQ(m_steps.Kinds(), (std::vector<std::string> { "exit", "enter", "down", "up" }));
}

struct RecordingStarter : WidgetDragStarter
{
    // Reports success without starting a real drag, so the source's mouse handling goes on and the
    // test stays in charge of enter and drop.
    bool StartDrag(juce::Component& source, const juce::var& description) override
    {
        started.push_back({ &source, description.toString() });
        return true;
    }
    std::vector<std::pair<juce::Component*, juce::String>> started;
};

TEST_F(KeltoLEStepTest, APatternDropQueuesACopyOrSwapAndFlashesTheTarget)
{
    RecordingStarter starter;
    WidgetDragStarter* previous = WidgetDragStarter::Install(&starter);
    SetMode(StepMode::kPattern);
    const juce::ModifierKeys plain = juce::ModifierKeys::leftButtonModifier;
    const juce::ModifierKeys ctrl = plain.withFlags(juce::ModifierKeys::ctrlModifier);

    struct Case
    {
        int source, target;
        juce::ModifierKeys last;
        std::vector<std::int32_t> request;
    };
    // The last two numbers of a request are source and target. The first depends on Ctrl: 3 with
    // it, 2 without.
    const std::vector<Case> cases {
        { 0, 2, ctrl, { 3, 6, 0, 2 } },
        { 5, 1, plain, { 2, 6, 5, 1 } },
    };
    for (const Case& c : cases)
    {
        m_requests.clear();
        ZRKKeltoLESeqStepButton& source = Button(c.source);
        ZRKKeltoLESeqStepButton& target = Button(c.target);
        m_mouse.Down(source.getBounds().getCentre());
        // The press at the centre, (10, 6), and this first move are always without Ctrl; only the
        // second move carries the row's modifiers. A choice fixed at the start of the drag would
        // fail the Ctrl row.
        source.mouseDrag(EventOn(source, { 14, 6 }, plain, true));
        source.mouseDrag(EventOn(source, { 18, 6 }, c.last, true));
        // Made by hand with the description and source a real drag would bring, since the
        // recording starter delivers nothing to the target.
        const juce::DragAndDropTarget::SourceDetails details("StepButton", &source, {});
        ASSERT_TRUE(target.isInterestedInDragSource(details));
        target.itemDragEnter(details);
        EXPECT_TRUE(target.IsOn());
        target.itemDropped(details);
        m_mouse.Up(target.getBounds().getCentre());

        EXPECT_TRUE(m_requests.empty()); // queued
        // Runs the queued request, yet ends long before the 500 ms flash would, so the target must
        // still be lit afterwards.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        ASSERT_EQ(m_requests.size(), 1u);
        EXPECT_EQ(m_requests[0], c.request);
        // The target flashes for 500 ms.
        EXPECT_TRUE(target.IsOn());
        EXPECT_TRUE(target.isTimerRunning());
        EXPECT_EQ(target.getTimerInterval(), 500);
        // Called directly instead of waiting; one call has to both put out the light and stop the
        // timer.
        target.timerCallback();
        EXPECT_FALSE(target.IsOn());
        EXPECT_FALSE(target.isTimerRunning());
    }
    // One drag per gesture, of the pressed button.
    ASSERT_EQ(starter.started.size(), 2u);
    EXPECT_EQ(starter.started[0].first, &Button(0));
    EXPECT_EQ(starter.started[0].second, "StepButton");
    WidgetDragStarter::Install(previous);
}

TEST_F(KeltoLEStepTest, DropsOnItselfFromElsewhereOrOfOtherKindsAreRefused)
{
    using Details = juce::DragAndDropTarget::SourceDetails;
    juce::Component otherSteps;
    ZRKKeltoLESeqStepButton stranger(3, m_gui);
    otherSteps.addAndMakeVisible(stranger);
    ZRKHWSeqStepButton hardware(4, m_gui);
    m_steps.addAndMakeVisible(hardware);

    // The one accepted case, a sibling with the right description; each refusal below changes one
    // thing about it: the target itself, another parent, another button class, another
    // description, no source.
    EXPECT_TRUE(Button(2).isInterestedInDragSource(Details("StepButton", &Button(0), {})));
    EXPECT_FALSE(Button(0).isInterestedInDragSource(Details("StepButton", &Button(0), {})));
    EXPECT_FALSE(Button(2).isInterestedInDragSource(Details("StepButton", &stranger, {})));
    EXPECT_FALSE(Button(2).isInterestedInDragSource(Details("StepButton", &hardware, {})));
    EXPECT_FALSE(Button(2).isInterestedInDragSource(Details("ZRK_DRUMS", &Button(0), {})));
    EXPECT_FALSE(Button(2).isInterestedInDragSource(Details("StepButton", nullptr, {})));

    // Dropped without asking for interest first: itemDropped has to refuse by itself, with neither
    // a request nor a flash.
    Button(2).itemDropped(Details("StepButton", &stranger, {}));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_TRUE(m_requests.empty());
    EXPECT_FALSE(Button(2).isTimerRunning());
}

TEST_F(KeltoLEStepTest, OutsidePatternModeADragIsTheSteps)
{
    RecordingStarter starter;
    WidgetDragStarter* previous = WidgetDragStarter::Install(&starter);
    SetMode(StepMode::kBank);
    m_mouse.Down(Button(1).getBounds().getCentre());
    // Button 1 spans x 24 to 43 and y 10 to 21, so this point is below it. JUCE keeps sending the
    // drag to the pressed button, and the exit comes only after the release.
    m_mouse.DragTo({ 30, 40 });
    m_mouse.Up({ 30, 40 });
    EXPECT_TRUE(starter.started.empty());
    EXPECT_EQ(m_steps.Kinds(), (std::vector<std::string> { "enter", "down", "drag", "up", "exit" }));
    WidgetDragStarter::Install(previous);
}

} // namespace
} // namespace Morvane::Kelto
