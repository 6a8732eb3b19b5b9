/*
 * Drives widgets through resizing, child lookup, mouse events, visibility votes, signals, deletion
 * and painting, and checks bounds, listener notices, log lines or pixels. AddChild builds the
 * trees: the child joins its JUCE parent, gets its bounds, and AddChildComponent then takes
 * ownership and records those bounds as fractions of the parent. Resizing works from these
 * records, so a parent needs its size before its children are added. In the paint tests an image
 * path is set first, ReloadSkin loads the image, and ReloadCache scales it to the widget.
 */
#include "ui/skin/SignalConnector.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/ImageFixtures.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingListener.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinText.h"
#include "ui/testing/WidgetScopes.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::AllPixelsNear;
using Morvane::Testing::CountPixels;
using Morvane::Testing::LogCapture;
using Morvane::Testing::MouseDriver;
using Morvane::Testing::PaintComponent;
using Morvane::Testing::ParsedSkin;
using Morvane::Testing::RecordingListener;

using Notices = std::vector<std::string>;

class SmartComponentTest : public ::testing::Test
{
protected:
    // A child of the parent at the bounds, recorded as the builder does it.
    static SmartComponent* AddChild(SmartComponent& parent, const std::string& name, juce::Rectangle<int> bounds)
    {
        // The bounds must be set before AddChildComponent, which records them. The raw pointer is
        // taken before the move, and the parent owns the child from then on, so the pointer is
        // good only while the parent lives.
        auto child = std::make_unique<SmartComponent>(name);
        parent.addAndMakeVisible(child.get());
        child->setBounds(bounds);
        SmartComponent* raw = child.get();
        EXPECT_EQ(parent.AddChildComponent(std::move(child)), nullptr);
        return raw;
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
};

TEST_F(SmartComponentTest, ChildrenFollowTheirParentsSize)
{
    SmartComponent parent("Panel");
    parent.setSize(100, 50);
    SmartComponent* child = AddChild(parent, "Pad", { 10, 10, 20, 20 });
    SmartComponent* fixed = AddChild(parent, "Fixed", { 50, 5, 10, 10 });
    fixed->SetResizing(false);
    SmartComponent* grandChild = AddChild(*child, "Led", { 5, 5, 10, 10 });
    EXPECT_EQ(parent.GetLastChildName(), "Fixed");

    parent.setSize(200, 100);
    // 10 of 100 is recorded as 0.1 and gives 20 at a width of 200; 10 of 50 gives 20 at a height
    // of 100. The grandchild follows in turn: 5 of its parent's 20 becomes 10 of 40. Fixed has
    // resizing off and keeps its pixels.
    EXPECT_EQ(child->getBounds(), juce::Rectangle<int>(20, 20, 40, 40));
    EXPECT_EQ(grandChild->getBounds(), juce::Rectangle<int>(10, 10, 20, 20));
    EXPECT_EQ(fixed->getBounds(), juce::Rectangle<int>(50, 5, 10, 10));
    EXPECT_EQ(parent.GetParentBounds(), juce::Rectangle<int>(0, 0, 200, 100)); // the drawable part follows too

    // Moved by hand, the child returns to its record on the next resize...
    child->setBounds(0, 0, 5, 5);
    parent.setSize(100, 50);
    EXPECT_EQ(child->getBounds(), juce::Rectangle<int>(10, 10, 20, 20));
    // ...unless the record was changed.
    child->setBounds(30, 0, 10, 10);
    // Takes pixels at the parent's present size of 100 x 50 and stores them as fractions: x 30
    // becomes 60 and a width of 10 becomes 20 once the parent is 200 wide.
    parent.SetChildRelativeBounds(child, 30, 0, 10, 10);
    parent.setSize(200, 100);
    EXPECT_EQ(child->getBounds(), juce::Rectangle<int>(60, 0, 20, 20));
}

TEST_F(SmartComponentTest, RelativePlacesRoundHalfUp)
{
    SmartComponent parent("Panel");
    parent.setSize(3, 3);
    SmartComponent* child = AddChild(parent, "Pad", { 1, 1, 1, 1 });
    const RelativeBounds& record = parent.GetRelativeBoundsList().front();
    EXPECT_EQ(record.child, child);
    // Compared exactly on purpose: the quotient is formed as a float and then widened, which
    // differs from 1.0 / 3.0 worked out in double.
    EXPECT_EQ(record.x, double(1.0f / 3.0f)); // single precision, kept as a double
    parent.setSize(10, 4);
    EXPECT_EQ(child->getBounds(), juce::Rectangle<int>(3, 1, 3, 1)); // 3.33 -> 3, 1.33 -> 1

    // A parent of no size records nothing it could not scale.
    SmartComponent empty("Empty");
    SmartComponent* inside = AddChild(empty, "Pad", { 4, 4, 2, 2 });
    empty.setSize(10, 10);
    // The child's record holds zeros, so the first resize of the parent to a real size takes the
    // child down to nothing at the origin.
    EXPECT_EQ(inside->getBounds(), juce::Rectangle<int>(0, 0, 0, 0));
}

TEST_F(SmartComponentTest, ChildrenAreFoundByNameAndAFailedSearchIsLoggedOnce)
{
    SmartComponent root("Root");
    root.setSize(100, 100);
    SmartComponent* a = AddChild(root, "A", { 0, 0, 10, 10 });
    AddChild(root, "B", { 0, 0, 10, 10 });
    SmartComponent* deep = AddChild(*a, "Deep", { 0, 0, 5, 5 });
    EXPECT_EQ(root.GetChild("Deep", true), deep);
    EXPECT_EQ(root.GetChild("Deep", false), nullptr);

    LogCapture log({ "gui" });
    EXPECT_EQ(root.GetChild("X", true), nullptr);
    // The recursive search goes through A, B and Deep without a match, yet one line is logged,
    // naming the widget the search began at and not each one visited.
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.LineWith("Child X not found for component Root - recursive search : 1"), "");
    log.Clear();
    EXPECT_EQ(root.GetChild("X", false), nullptr);
    EXPECT_NE(log.LineWith("Child X not found for component Root - recursive search : 0"), "");
}

TEST_F(SmartComponentTest, ASecondChildOfOneNameIsRefusedAndHandedBack)
{
    SmartComponent parent("Panel");
    parent.setSize(100, 100);
    SmartComponent* first = AddChild(parent, "Pad", { 0, 0, 10, 10 });
    AddChild(parent, "Other", { 0, 0, 10, 10 });

    // Joined to the JUCE parent first, as a builder would do, so the refusal has to undo that step
    // as well as return ownership.
    auto second = std::make_unique<SmartComponent>("Pad");
    parent.addAndMakeVisible(second.get());
    second->setBounds(50, 50, 10, 10);
    std::unique_ptr<SmartComponent> refused = parent.AddChildComponent(std::move(second));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->getParentComponent(), nullptr);
    EXPECT_EQ(parent.GetChild("Pad"), first);
    EXPECT_EQ(parent.GetRelativeBoundsList().size(), 2u);
    EXPECT_EQ(parent.GetLastChildName(), "Other");
    EXPECT_EQ(parent.getNumChildComponents(), 2);
    // Deleted ahead of the resize, so that a pointer to it left in the parent's records or child
    // list would be used after the free.
    refused.reset();
    parent.setSize(200, 200); // touches no freed child
    EXPECT_EQ(first->getWidth(), 20);
}

// One table for the mouse: which notices and signals each handler sends, enabled or not.
TEST_F(SmartComponentTest, MouseNotices)
{
    struct Case
    {
        const char* name;
        bool clickOnDown;
        bool widgetEnabled;
        bool parentEnabled;
        Notices afterDown;
        Notices afterDragAndUp;
    };
    // Each row presses at a point inside Pad, drags, then releases. The click comes either with
    // the press or with the release, not with both. A disabled widget, or an enabled one under a
    // disabled parent, still reports the mouse entering but no drag, click or release.
    const Case cases[] {
        { "click on up", false, true, true, { "entered Pad" }, { "dragged Pad", "clicked Pad", "released Pad" } },
        { "click on down", true, true, true, { "entered Pad", "clicked Pad" }, { "dragged Pad", "released Pad" } },
        { "disabled", false, false, true, { "entered Pad" }, {} },
        { "under a disabled parent", true, true, false, { "entered Pad" }, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SmartComponent panel("Panel");
        panel.setBounds(0, 0, 500, 300);
        panel.setVisible(true);
        SmartComponent* pad = AddChild(panel, "Pad", { 100, 100, 100, 20 });
        pad->SetClickOnMouseDown(c.clickOnDown);
        pad->setEnabled(c.widgetEnabled);
        panel.setEnabled(c.parentEnabled);
        RecordingListener listener;
        pad->AddListener(&listener);
        int downs = 0;
        std::string downName;
        // The signals are watched apart from the listener because they follow another rule: they
        // fire on the press even in the rows where the listener gets no click.
        pad->m_mouseDownSignal.connect([&](const std::string& name) { downName = name; });
        pad->m_mouseDownVoidSignal.connect([&] { ++downs; });

        MouseDriver mouse(panel);
        mouse.Down({ 103, 104 });
        EXPECT_EQ(listener.Notices(), c.afterDown);
        EXPECT_EQ(downName, "Pad"); // emitted enabled or not
        EXPECT_EQ(downs, 1);
        listener.Clear();
        mouse.DragTo({ 110, 104 });
        mouse.Up({ 110, 104 });
        EXPECT_EQ(listener.Notices(), c.afterDragAndUp);
        listener.Clear();
        mouse.MoveTo({ 10, 10 });
        // Leaving is reported in every row, the disabled ones included, which matches the entering
        // notice.
        EXPECT_EQ(listener.Notices(), Notices { "exited Pad" });
        // Needed because the listener is declared after the panel and so destroyed before it:
        // deleting Pad sends a notice, which would reach a dead listener.
        pad->RemoveListener(&listener);
    }
}

TEST_F(SmartComponentTest, MouseLinesDescribeWhereTheEventWas)
{
    SmartComponent panel("Panel");
    panel.setBounds(0, 0, 500, 300);
    panel.setVisible(true);
    SmartComponent* pad = AddChild(panel, "Pad", { 100, 100, 100, 20 });
    pad->SetBackgroundImagePath("bitmap/pad.png");
    // The position is printed as given, without a check against the bounds, so -1 is accepted. The
    // part about the parent is left out for a widget that has none.
    EXPECT_EQ(pad->GetBoundsDescription(3, 4), "Component Pad (x:3,y:4)(w:100,h:20) Parent Panel (w:500,h:300)");
    EXPECT_EQ(panel.GetBoundsDescription(-1, 0), "Component Panel (x:-1,y:0)(w:500,h:300)");

    LogCapture log({ "gui_event" });
    MouseDriver mouse(panel);
    // Pad starts at (100, 100), so the click at (103, 104) in the panel must be logged as (3, 4)
    // in the widget's own coordinates.
    mouse.Click({ 103, 104 });
    EXPECT_NE(log.LineWith("Enter Component Pad (x:3,y:4)(w:100,h:20) Parent Panel (w:500,h:300) on component Pad"),
              "");
    EXPECT_NE(log.LineWith("Down Component Pad (x:3,y:4)(w:100,h:20) Parent Panel (w:500,h:300) on component Pad - "
                           "BgImage = bitmap/pad.png"),
              "");
    EXPECT_NE(log.LineWith("Up Component Pad (x:3,y:4)"), "");
}

TEST_F(SmartComponentTest, LinksOpenOnlyOverHttpAndNeverWhileDisabled)
{
    Morvane::Testing::ScopedUrlLauncher launcher;
    LogCapture log({ "gui" }, Morvane::kLogWarning);
    SmartComponent panel("Panel");
    panel.setBounds(0, 0, 100, 100);
    panel.setVisible(true);
    SmartComponent* link = AddChild(panel, "Link", { 0, 0, 50, 50 });
    MouseDriver mouse(panel);
    // Covers other schemes, a bare path, characters that are not accepted after a proper scheme,
    // and a scheme with nothing behind it. Each one must leave a warning that repeats the URL.
    const char* refused[] { "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/x", "/usr/bin/xterm",
                            "http://example.com/$(reboot)", "https://example.com/a b", "http://" };
    for (const char* url : refused)
    {
        log.Clear();
        ParsedSkin skin(std::string("<label x=\"0\" y=\"0\" w=\"50\" h=\"50\" url=\"") + url + "\"/>");
        UIBuildContext context;
        // Reads each node into the same widget, so the new URL replaces the one before it. The log
        // is cleared beforehand, which ties the warning to this URL.
        SmartComponent::GetSmartComponentAttribute(skin.Root(), link, context);
        mouse.Click({ 5, 5 });
        EXPECT_NE(log.LineWith(std::string("not an http:// or https:// URL: ") + url), "") << url;
    }
    EXPECT_TRUE(launcher.Opened().empty());

    // The scheme is matched whatever its case, and the URL is opened as written, with only the XML
    // entity turned back into "&".
    ParsedSkin skin(R"(<label x="0" y="0" w="50" h="50" url="HTTPS://example.com/a?b=1&amp;c=2#d"/>)");
    UIBuildContext context;
    SmartComponent::GetSmartComponentAttribute(skin.Root(), link, context);
    mouse.Click({ 5, 5 });
    // The second click falls on a disabled link; the list of opened URLs must still hold a single
    // entry.
    link->setEnabled(false);
    mouse.Click({ 5, 5 });
    EXPECT_EQ(launcher.Opened(), std::vector<std::string> { "HTTPS://example.com/a?b=1&c=2#d" });
}

TEST_F(SmartComponentTest, EveryListenerVotesOnVisibility)
{
    // Both listeners are declared before the widget, so they outlive it and can receive its
    // deletion notice without being removed.
    RecordingListener first("first");
    RecordingListener second("second");
    SmartComponent widget("Pad");
    widget.setVisible(true);
    widget.AddListener(&first);
    widget.AddListener(&second);
    widget.AddListener(&first); // once only
    second.AllowVisibility(false);

    widget.setVisible(false);
    EXPECT_TRUE(widget.isVisible());
    EXPECT_FALSE(widget.IsRequestedVisible());
    // The first listener is asked a single time although it was added twice. It agrees, but the
    // one refusal from the second is enough to keep the widget visible.
    EXPECT_EQ(first.Notices(), Notices { "hide? Pad" });
    EXPECT_EQ(second.Notices(), Notices { "hide? Pad" });

    // Carries out the remembered request without regard to the vote: the second listener is still
    // refusing at this point, and the widget is hidden all the same.
    widget.ApplyRequestedVisibility();
    EXPECT_FALSE(widget.isVisible());

    second.AllowVisibility(true);
    struct Step
    {
        void (SmartComponent::*operation)(int);
        int value;
        bool visible;
    };
    // OpenOrClose shows for a value above 0 and hides for 0 or less; CloseOrOpen does the reverse.
    // The widget starts hidden and each step flips it, so a call that did nothing would be caught.
    const Step steps[] {
        { &SmartComponent::OpenOrClose, 1, true },  { &SmartComponent::OpenOrClose, 0, false },
        { &SmartComponent::OpenOrClose, 7, true },  { &SmartComponent::OpenOrClose, -3, false },
        { &SmartComponent::CloseOrOpen, 0, true },  { &SmartComponent::CloseOrOpen, 1, false },
        { &SmartComponent::CloseOrOpen, -3, true },
    };
    for (const Step& step : steps)
    {
        (widget.*step.operation)(step.value);
        EXPECT_EQ(widget.isVisible(), step.visible) << step.value;
    }
}

TEST_F(SmartComponentTest, SlotsReachWhatASkinConnects)
{
    SmartComponent button("Button");
    button.setBounds(0, 0, 10, 10);
    button.setVisible(true);
    SmartComponent panel("Panel");
    panel.setVisible(false);
    ASSERT_TRUE(SignalConnector(&button, &panel).Connect("MouseDown", "OpenComponent"));
    // A second slot on the same signal: one press has to run both. SetText receives what the
    // signal carries, the name of the pressed widget, so the panel's text becomes "Button".
    ASSERT_TRUE(SignalConnector(&button, &panel).Connect("MouseDown", "SetText"));
    MouseDriver(button).Down({ 0, 0 });
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.GetText(), "Button");

    SmartComponent other("Other");
    // Only the connection is tested here, since the button is not pressed again. From here on
    // `other` is moved by the int signal: 0 leaves it shown and 1 hides it.
    ASSERT_TRUE(SignalConnector(&button, &other).Connect("MouseDownVoid", "CloseComponentVoid"));
    other.setVisible(true);
    Signal<void(int)> value;
    Signals source;
    source.RegisterSignal<void(int)>("Value", kSignalInt, &value);
    ASSERT_TRUE(SignalConnector(&source, &other).Connect("Value", "CloseOrOpen"));
    value(0);
    EXPECT_TRUE(other.isVisible());
    value(1);
    EXPECT_FALSE(other.isVisible());
}

TEST_F(SmartComponentTest, AnExceptionStopsInTheHandlerAndIsLogged)
{
    LogCapture log({ "gui" }, Morvane::kLogError);
    RecordingListener listener;
    SmartComponent widget("Pad");
    widget.setBounds(0, 0, 10, 10);
    widget.setVisible(true);
    widget.AddListener(&listener);
    // Thrown from within the press. The handler has to catch it, and because that is done for each
    // event, the release that follows still sends its click and release notices.
    widget.m_mouseDownSignal.connect([](const std::string&) { throw std::runtime_error("slot failed"); });
    MouseDriver mouse(widget);
    EXPECT_NO_THROW(mouse.Click({ 1, 1 }));
    EXPECT_NE(log.LineWith("Exception in mouseDown of component Pad : slot failed"), "");
    EXPECT_EQ(listener.Notices(), (Notices { "entered Pad", "clicked Pad", "released Pad" })); // the up still counts

    // A slot of the widget guards itself: a skin's signal never carries its exception on.
    struct Failing : SmartComponent
    {
        using SmartComponent::SmartComponent;
        // Replaces only the form that takes a name. OpenComponentVoid ends up calling it, and the
        // log line names OpenComponentVoid, the slot where the exception was caught.
        void OpenComponent(const std::string&) override { throw std::logic_error("no panel"); }
    } failing("Failing");
    Signal<void()> open;
    Signals source;
    source.RegisterSignal<void()>("Open", kSignalVoid, &open);
    ASSERT_TRUE(SignalConnector(&source, &failing).Connect("Open", "OpenComponentVoid"));
    EXPECT_NO_THROW(open());
    EXPECT_NE(log.LineWith("Exception in OpenComponentVoid of component Failing : no panel"), "");
}

// A listener that acts on the listeners while it is told of a click.
struct Meddler : ISmartComponentListener
{
    Meddler(std::string name, std::vector<std::string>& calls) : ISmartComponentListener(std::move(name)), m_calls(calls) {}
    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&) override
    {
        m_calls.push_back(GetListenerName());
        if (removes != nullptr)
            widget->RemoveListener(removes);
        // Has to stay the last step: after the reset `widget` points to a deleted object. The name
        // is recorded first, so the call is counted whatever follows.
        if (deletes != nullptr)
            deletes->reset();
    }
    std::vector<std::string>& m_calls;
    ISmartComponentListener* removes = nullptr;
    std::unique_ptr<SmartComponent>* deletes = nullptr;
};

TEST_F(SmartComponentTest, ListenersMayRemoveListenersOrDeleteTheWidgetFromANotice)
{
    std::vector<std::string> calls;
    Meddler a("a", calls);
    Meddler b("b", calls);
    auto widget = std::make_unique<SmartComponent>("Pad");
    widget->setBounds(0, 0, 10, 10);
    widget->setVisible(true);
    widget->AddListener(&a);
    widget->AddListener(&b);
    // Whichever is asked first removes both: the other is not told.
    a.removes = &b;
    // Both are set up alike so that the test holds whichever listener is told first.
    b.removes = &a;
    const auto click = [&] {
        // The event is built by hand and mouseUp called directly, so one click needs no press
        // before it. `widget` is captured by reference, since the second part of the test empties
        // it from inside this call.
        const juce::MouseEvent event = MouseDriver(*widget).MakeEvent(*widget, { 1, 1 }, juce::ModifierKeys());
        widget->mouseUp(event);
    };
    click();
    EXPECT_EQ(calls.size(), 1u);
    // One of the two is still registered after the first click. Adding it again does no harm,
    // because a listener is kept only once.
    widget->AddListener(&a);
    widget->AddListener(&b);
    a.removes = b.removes = nullptr;

    // The first one told deletes the widget: nobody else is told, nothing freed is touched.
    calls.clear();
    // Each listener is given the owning pointer itself, so the deletion takes place inside
    // mouseUp. The widget must notice that it has gone and stop, without a look at its members or
    // at the next listener.
    a.deletes = b.deletes = &widget;
    click();
    EXPECT_EQ(widget, nullptr);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SmartComponentTest, DeletingAParentDeletesItsTreeAndTellsEveryListener)
{
    RecordingListener listener;
    auto root = std::make_unique<SmartComponent>("Root");
    root->setSize(100, 100);
    SmartComponent* a = AddChild(*root, "A", { 0, 0, 50, 50 });
    SmartComponent* b = AddChild(*root, "B", { 50, 50, 50, 50 });
    SmartComponent* c = AddChild(*a, "C", { 0, 0, 10, 10 });
    for (SmartComponent* widget : { root.get(), a, b, c })
        widget->AddListener(&listener);
    root.reset();
    // A parent is reported before its children, and the tree is taken depth first in the order of
    // adding: A and its child C come before B.
    EXPECT_EQ(listener.Notices(), (Notices { "deleted Root", "deleted A", "deleted C", "deleted B" }));
}

class SmartComponentPaintTest : public SmartComponentTest
{
protected:
    Morvane::Testing::ScopedResourcesFolder m_resources;
};

TEST_F(SmartComponentPaintTest, HoverImageOnlyOverTheWidgetItself)
{
    m_resources.WritePng("bitmap/bg.png", 8, 8, juce::Colours::red);
    m_resources.WritePng("bitmap/hover.png", 8, 8, juce::Colours::green);
    SmartComponent root("Root");
    root.setBounds(0, 0, 100, 100);
    root.setVisible(true);
    SmartComponent* pad = AddChild(root, "Pad", { 10, 10, 40, 40 });
    AddChild(*pad, "Inner", { 20, 20, 10, 10 });
    pad->SetBackgroundImagePath("bitmap/bg.png");
    pad->SetHoverImagePath("bitmap/hover.png");
    // Setting the paths loads nothing; this call reads the files. The empty skin name will do
    // because neither path contains __SKIN__.
    pad->ReloadSkin("");
    const auto colourAt = [&](int x, int y) { return PaintComponent(root).getPixelAt(x, y); };

    MouseDriver mouse(root);
    EXPECT_EQ(colourAt(15, 15), juce::Colours::red); // stretched to the widget
    mouse.MoveTo({ 15, 15 });
    EXPECT_EQ(colourAt(15, 15), juce::Colours::green);
    mouse.MoveTo({ 35, 35 }); // over the child
    EXPECT_EQ(colourAt(15, 15), juce::Colours::red);
    // Pad covers 10 to 50 both ways and Inner 30 to 40, so this point is back on Pad itself and
    // the hover image has to return.
    mouse.MoveTo({ 12, 45 });
    EXPECT_EQ(colourAt(15, 15), juce::Colours::green);
    mouse.Leave();
    EXPECT_EQ(colourAt(15, 15), juce::Colours::red);
}

// A skin's label whose text is longer than its box: the text ends in an ellipsis inside the
// box, nothing of it reaches the neighbour, and the whole text is the tooltip; a text that fits
// has none.
TEST_F(SmartComponentPaintTest, ALabelTooLongForItsBoxEndsInAnEllipsisAndOffersTheWholeTextAsTooltip)
{
    SmartComponent root("Root");
    root.setBounds(0, 0, 100, 20);
    root.setVisible(true);
    SmartComponent* label = AddChild(root, "Label", { 0, 0, 50, 20 });
    // It has nothing of its own to draw, so any pixel found in its half must have come from the
    // label.
    AddChild(root, "Neighbour", { 50, 0, 50, 20 });
    label->SetTextColour(juce::Colours::white);
    label->SetJustification(juce::Justification::centredLeft);
    const std::string whole = "A name much longer than its box";
    label->SetText(whole);
    const auto drawn = [](juce::Colour c) { return c.getAlpha() > 0; };
    const juce::Image painted = PaintComponent(root);
    EXPECT_GT(CountPixels(painted, { 0, 0, 50, 20 }, drawn), 0);
    EXPECT_EQ(CountPixels(painted, { 50, 0, 50, 20 }, drawn), 0) << "drawn into the neighbour";
    EXPECT_TRUE(label->IsTextCut());
    EXPECT_EQ(label->getTooltip(), juce::String(whole));

    // No painting happens between this call and the checks: whether the text is cut, and with it
    // the tooltip, follows the text at once.
    label->SetText("Short");
    EXPECT_FALSE(label->IsTextCut());
    EXPECT_TRUE(label->getTooltip().isEmpty());
    // A skin's own tooltip is its manager's to show.
    label->SetText(whole);
    label->SetTooltipText("Own");
    EXPECT_TRUE(label->getTooltip().isEmpty());
}

TEST_F(SmartComponentPaintTest, SvgBackgroundsAreFittedAndCentred)
{
    m_resources.Write("svg/wide.svg", Morvane::Testing::SvgRectangle(20, 10, "#00ff00"));
    m_resources.Write("svg/wide.SVG", Morvane::Testing::SvgRectangle(20, 10, "#00ff00"));
    SmartComponent widget("Knob");
    widget.setSize(40, 40);
    widget.SetBackgroundImagePath("svg/wide.svg");
    widget.ReloadSkin("");
    const juce::Image fitted = PaintComponent(widget);
    // A drawing of 20 x 10 in a box of 40 x 40 is scaled by 2 to 40 x 20 and centred in rows 10 to
    // 29. The check takes rows 11 to 28, which leaves out the blended edges; the bands above and
    // below must stay empty.
    EXPECT_TRUE(AllPixelsNear(fitted, { 0, 11, 40, 18 }, juce::Colours::lime));
    EXPECT_EQ(CountPixels(fitted, { 0, 0, 40, 9 }, [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
    EXPECT_EQ(CountPixels(fitted, { 0, 31, 40, 9 }, [](juce::Colour c) { return c.getAlpha() > 0; }), 0);

    // In capitals the path is a bitmap's, and the bytes are no bitmap: nothing is drawn.
    widget.SetBackgroundImagePath("svg/wide.SVG");
    widget.ReloadSkin("");
    const juce::Image bitmap = PaintComponent(widget);
    EXPECT_EQ(CountPixels(bitmap, bitmap.getBounds(), [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST_F(SmartComponentPaintTest, ForegroundLastCacheImageAlone)
{
    ParsedSkin skin(R"(<label x="0" y="0" w="20" h="20" bg-color="ff0000ff" text="W" fontsize="18" fg-color="ffff0000">
      <graphics><drawable title="d" x="5" y="5" w="5" h="5" bg-color="ff00ff00"/></graphics></label>)");
    SmartComponent widget("Pad");
    UIBuildContext context;
    ResetMacros(context);
    SmartComponent::GetSmartComponentAttribute(skin.Root(), &widget, context);
    // A foreground colour covers the whole widget, so neither the blue background, the text nor
    // the green drawable may show through.
    EXPECT_TRUE(AllPixelsNear(PaintComponent(widget), { 0, 0, 20, 20 }, juce::Colours::red));

    widget.SetForegroundColour(juce::Colour(ADrawable::kNoColour));
    const juce::Image normal = PaintComponent(widget);
    EXPECT_TRUE(AllPixelsNear(normal, { 5, 5, 5, 5 }, juce::Colours::lime)); // extra drawables after the text
    EXPECT_EQ(normal.getPixelAt(0, 0), juce::Colours::blue);

    // While a cache image exists it is painted in place of everything else. The test draws through
    // the returned pointer but does not delete it, and leaves it alone after DeleteCacheImage.
    juce::Graphics* cache = widget.CreateCacheGraphics();
    ASSERT_NE(cache, nullptr);
    cache->fillAll(juce::Colours::yellow);
    EXPECT_TRUE(AllPixelsNear(PaintComponent(widget), { 0, 0, 20, 20 }, juce::Colours::yellow));
    widget.DeleteCacheImage();
    EXPECT_EQ(PaintComponent(widget).getPixelAt(0, 0), juce::Colours::blue);

    SmartComponent empty("Empty");
    EXPECT_EQ(empty.CreateCacheGraphics(), nullptr); // no image of no pixels
    EXPECT_EQ(empty.GetCacheImage(), nullptr);
}

TEST_F(SmartComponentPaintTest, ReloadingASkinKeepsEachImagesSize)
{
    m_resources.WritePng("bitmap/red/bg.png", 8, 8, juce::Colours::red);
    m_resources.WritePng("bitmap/green/bg.png", 4, 4, juce::Colours::green);
    SmartComponent widget("Pad");
    widget.setSize(16, 12);
    widget.SetBackgroundImagePath("bitmap/__SKIN__/bg.png");
    widget.ReloadSkin("red");
    EXPECT_EQ(widget.GetBackground().image.getBounds(), juce::Rectangle<int>(0, 0, 8, 8)); // natural size
    // Scales the background to the widget's 16 x 12; the loaded 8 x 8 image is kept apart, so that
    // a later scaling does not start from an already stretched one.
    widget.ReloadCache();
    EXPECT_EQ(widget.GetBackground().image.getBounds(), juce::Rectangle<int>(0, 0, 16, 12));
    EXPECT_EQ(widget.GetUnscaledBackground().getWidth(), 8);

    // The background now has its scaled size, and loading another skin must keep it: the green
    // file is only 4 x 4 but comes out at 16 x 12. Before any scaling, the same call gave the
    // natural size.
    widget.ReloadSkin("green");
    EXPECT_EQ(widget.GetBackground().image.getBounds(), juce::Rectangle<int>(0, 0, 16, 12));
    EXPECT_EQ(widget.GetBackground().image.getPixelAt(8, 6), juce::Colours::green);
    EXPECT_TRUE(AllPixelsNear(PaintComponent(widget), { 2, 2, 12, 8 }, juce::Colours::green));

    // A widget whose background was never loaded by ReloadSkin has none after ReloadCache.
    SmartComponent unloaded("Unloaded");
    unloaded.setSize(16, 12);
    unloaded.SetBackgroundImagePath("bitmap/red/bg.png");
    // Only the path was set, so there is no loaded image to scale. ReloadCache does not read the
    // file itself, and the background stays null.
    unloaded.ReloadCache();
    EXPECT_TRUE(unloaded.GetBackground().image.isNull());
}

TEST_F(SmartComponentPaintTest, ReloadCacheWalksTheTree)
{
    m_resources.WritePng("bitmap/bg.png", 8, 8, juce::Colours::red);
    SmartComponent root("Root");
    root.setSize(100, 100);
    SmartComponent* child = AddChild(root, "Pad", { 0, 0, 30, 20 });
    child->SetBackgroundImagePath("bitmap/bg.png");
    child->ReloadSkin("");
    root.setSize(200, 200);
    // Called on the root alone and after the resize, which has already taken the child from 30 x
    // 20 to 60 x 40; the child's image has to come out at that new size.
    root.ReloadCache();
    EXPECT_EQ(child->GetBackground().image.getBounds(), juce::Rectangle<int>(0, 0, 60, 40));
}

} // namespace
