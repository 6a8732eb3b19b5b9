// Skin files built whole by the test builder: the file level, constants, component nodes and
// arrays, sub-files, shared components, actions and "connect".

#include "ui/skin/ColorSelector.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinErrors.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include "LogCapture.h"
#include "SkinFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace UIBuilderTests {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::SkinErrorMessage;
using Morvane::Testing::TestSkinBuilder;

// A skin file around the body. Shorthands: " @" places a widget at (0, 0, 10, 10), and a
// "components" element without attributes covers the 200 x 100 root.
std::string Skin(std::string body)
{
    // Body is a by-value copy, so these edits stay local to the call. The search resumes behind
    // the inserted text, so a replacement is not scanned again.
    const auto replace = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
            body.replace(at, from.size(), to);
    };
    // The pattern includes the leading space and the replacement starts with one, so title="L" @
    // becomes title="L" x="0" y="0" w="10" h="10". An @ without a space before it is left alone.
    replace(" @", R"( x="0" y="0" w="10" h="10")");
    // The match is on the bare tag text, so an element that already carries attributes keeps its
    // own geometry, while one inside an array gets the root's size like the outer one.
    replace("<components>", R"(<components x="0" y="0" w="200" h="100">)");
    replace("<components/>", R"(<components x="0" y="0" w="200" h="100"/>)");
    return "<?xml version=\"1.0\"?><rootnode>" + body + "</rootnode>";
}

// A sub-file as written, its "components" element as it stands.
std::string RawSkin(const std::string& body)
{
    // No shorthand is expanded here. A "components" element without geometry therefore reaches the
    // builder bare, which is what makes a sub-file put its widgets straight into the parent.
    return "<?xml version=\"1.0\"?><rootnode>" + body + "</rootnode>";
}

// The builder receives pointers or references to the root, the parameters and the MIDI stub.
// Members are destroyed in reverse order, so m_builder has to stay declared last to go before the
// objects it was given.
class UIBuilderTest : public ::testing::Test
{
protected:
    // The size is set before the builder exists. A root without a size would be given 400 x 200 by
    // the builder's constructor, and the bounds error that quotes w:200 would no longer match.
    UIBuilderTest() { m_root.setSize(200, 100); }

    // Returns the full path, which BuildUI takes. A skin's own filename attributes use the
    // relative form, such as skins/box.xml, instead.
    std::string WriteSkin(const std::string& relative, const std::string& text)
    {
        return m_resources.Write(relative, text).string();
    }

    // Created on first use and then kept, so a test can change its settings before Build and read
    // the same builder's context afterwards. Writing the state file is off unless a test turns it
    // on.
    TestSkinBuilder& Builder()
    {
        if (!m_builder)
        {
            m_builder = std::make_unique<TestSkinBuilder>(&m_root, m_parameters, &m_midi);
            m_builder->SetWriteUIState(false);
        }
        return *m_builder;
    }

    // Builds the skin text as "main.xml".
    bool Build(const std::string& text) { return Builder().BuildUI(WriteSkin("main.xml", text)); }
    // Gives the text of the error that ends the build. The bool from Build is dropped, so this
    // suits failures reported by an error, not those reported by returning false.
    std::string BuildError(const std::string& text)
    {
        return SkinErrorMessage([&] { (void)Build(text); });
    }

    // Null has two meanings here: the builder has no component of that name, or it has one that is
    // not a SmartComponent. Names are looked up after constants have been applied, so Pad_A and
    // not PFX_A.
    SmartComponent* Widget(const std::string& name)
    {
        return dynamic_cast<SmartComponent*>(Builder().GetComponent(name));
    }

    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::RecordingControllerGenerator m_parameters;
    Morvane::Testing::StubMidiAssignmentManager m_midi;
    SmartComponent m_root { "Root" };
    std::unique_ptr<TestSkinBuilder> m_builder;
};

// PFX is replaced inside the titles, giving Pad_A and Pad_B. Pad_B has no x or y: it is placed
// from its predecessor, GAP units beyond its right edge.
constexpr const char* kPadSkin = R"(<constants><double name="GAP" value="10"/><string name="PFX" value="Pad"/></constants>
<components x="0" y="0" w="200" h="100">
  <label title="PFX_A" x="20" y="30" w="40" h="50"/>
  <label title="PFX_B" offset-x="GAP" w="40" h="50"/>
</components>)";

TEST_F(UIBuilderTest, WidgetsAreNamedByConstantsPlacedAndWrittenToTheStateFile)
{
    // Has to come before the build, because Builder() creates the builder with the state file
    // switched off.
    Builder().SetWriteUIState(true);
    ASSERT_TRUE(Build(Skin(kPadSkin)));
    ASSERT_NE(Widget("Pad_B"), nullptr);
    // Pad_A ends at 20 + 40 = 60 and GAP adds 10, so x is 70; y stays at Pad_A's 30.
    EXPECT_EQ(Widget("Pad_B")->getBounds(), juce::Rectangle<int>(70, 30, 40, 50));
    EXPECT_EQ(Widget("Pad_B")->getParentComponent(), &m_root);
    // The lookup is case-sensitive.
    EXPECT_EQ(Builder().GetComponent("pad_b"), nullptr);

    const auto state = m_resources.Outside() / "tmp" / "uistate.xml";
    ASSERT_TRUE(std::filesystem::exists(state));
    std::stringstream text;
    // Streaming the buffer copies the whole file at once. The temporary ifstream lives until the
    // end of the statement, long enough for the copy.
    text << std::ifstream(state).rdbuf();
    const std::string written = text.str();
    const auto a = written.find("Pad_A");
    const auto b = written.find("Pad_B");
    EXPECT_NE(written.find("smartcomponent"), std::string::npos);
    EXPECT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
}

TEST_F(UIBuilderTest, StateFileIsNotWrittenWithoutAResourcesFolder)
{
    Builder().SetWriteUIState(true);
    const std::string path = WriteSkin("main.xml", Skin(kPadSkin));
    // The order matters: the builder was created and the skin written while the folder was still
    // known. From here on just the build runs without it, and losing the state file costs a log
    // line, not the build's success.
    Morvane::Resources::DestroyInstance();
    Morvane::Testing::LogCapture log({ "description" }, Morvane::kLogError);
    EXPECT_TRUE(Builder().BuildUI(path));
    EXPECT_FALSE(std::filesystem::exists(m_resources.Outside() / "tmp"));
    EXPECT_FALSE(log.LineWith("UI state not written").empty());
}

// Two kinds of failure appear here. A missing file makes BuildUI return false with a log line and
// leaves the root empty; a file that opens but has wrong content ends the build with an error
// message.
TEST_F(UIBuilderTest, FileLevelErrors)
{
    {
        Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
        const std::string missing = (m_resources.Resources() / "none.xml").string();
        EXPECT_FALSE(Builder().BuildUI(missing));
        EXPECT_FALSE(log.LineWith("[XML] File not existing " + missing).empty());
        EXPECT_TRUE(m_root.GetChildren().empty());
    }
    {
        Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
        const std::string path = WriteSkin("other.xml", "<other><components/></other>");
        EXPECT_EQ(SkinErrorMessage([&] { (void)Builder().BuildUI(path); }), "Node (rootnode) required not defined ");
        EXPECT_FALSE(log.LineWith(" Error on opening XML document " + path).empty());
    }
    // Constants alone are not enough: "components" is required, whereas other skins in these tests
    // build without any constants or actions.
    EXPECT_EQ(BuildError(Skin("<constants/>")), "Node (components) required not defined ");
    // 180 + 40 = 220 goes past the root's width of 200. The title is reported as PFX_C because
    // this skin defines no PFX constant to replace.
    EXPECT_EQ(BuildError(Skin(R"(<components x="0" y="0" w="200" h="100"><label title="PFX_C" x="180" y="0" w="40" h="10"/></components>)")),
              "Horizontal Bounds Failure: PFX_C (x:180.000000,w:40.000000) Parent : Root (w:200)\n");
    // A param that does not start with a number ends the build. Constants are more lenient: a
    // double with the value "abc" is read as 0.
    EXPECT_EQ(BuildError(Skin(R"(<components><cpumeter title="Cpu" @ param="abc"/></components>)")),
              "invalid stoi argument");
}

TEST_F(UIBuilderTest, SectionsAreReadInTheirOwnOrderAndOnlyTheFirstComponentsCount)
{
    // The sections stand in the reverse of the order they are needed in. X must become Y before
    // the labels are named, and both labels must exist before the connection looks up X_A and X_B
    // as Y_A and Y_B.
    ASSERT_TRUE(Build(Skin(R"(<actions><connect title="C" src="X_A" signal="MouseDown" slot="OpenComponent" dest="X_B"/></actions>
<components><label title="X_A" @/><label title="X_B" @/></components>
<components><label title="Second" @/></components>
<constants><string name="X" value="Y"/></constants>)")));
    EXPECT_NE(Widget("Y_A"), nullptr);
    EXPECT_EQ(Widget("Second"), nullptr);
    EXPECT_EQ(Builder().GetContext().actions.count("C"), 1u);
}

// The constructor does two things before any file is read: it gives a root without a size its
// default bounds, and it asks the MIDI manager whether 16 channels and 130 controllers are
// acceptable.
TEST_F(UIBuilderTest, ConstructorSizesAnEmptyRootAndChecksTheMidiGeometry)
{
    SmartComponent empty("Empty");
    Morvane::Testing::RecordingControllerGenerator parameters;
    TestSkinBuilder sized(&empty, parameters, &m_midi);
    EXPECT_EQ(empty.getBounds(), juce::Rectangle<int>(0, 0, 400, 200));
    EXPECT_EQ(m_midi.asked, std::make_pair(16, 130));
    // The stub accepted the first builder; changed now, it makes the second one fail. That builder
    // is created inside the lambda because the error comes from the constructor itself.
    m_midi.accept = false;
    EXPECT_EQ(SkinErrorMessage([&] { TestSkinBuilder refused(&empty, parameters, &m_midi); }),
              "MidiAssignmentConfig NbChannels/kNbControllersPerChannel not linked to values on VST3 side");
}

// A type other than string or double stops the reading of constants at that point. What came
// before is kept and the components are still built, but BuildUI returns false at the end.
TEST_F(UIBuilderTest, AnUnknownConstantTypeStopsTheSectionAndFailsTheBuild)
{
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    EXPECT_FALSE(Build(Skin(R"(<constants><string name="A1" value="x"/><double name="B1" value="2"/><int name="X"/><string name="C1" value="z"/></constants><components><label title="A1" @/></components>)")));
    // A1 was read before the bad entry, so the label titled A1 is named x.
    EXPECT_NE(Widget("x"), nullptr);
    // Doubles are stored in macros and strings in stringConstants, which is why B1 and C1 are
    // looked up in different maps.
    EXPECT_EQ(Builder().GetContext().macros.at("B1"), 2.0);
    EXPECT_FALSE(Builder().GetContext().stringConstants.contains("C1"));
    EXPECT_FALSE(log.LineWith("[XML] Constants Node not existing int title = X").empty());
}

// Writes down the calls the builder makes on it.
class OrderWidget : public SmartComponent
{
public:
    // Holds a reference to the list, not a copy, so several widgets can write to one sequence. The
    // list must outlive any call the builder makes on the widget.
    OrderWidget(const std::string& name, std::vector<std::string>& calls) : SmartComponent(name), m_calls(calls) {}
    void UpdateAfterChildrenLoading() override { m_calls.push_back("children " + GetNameUtf8()); }
    void InitAfterAllGUILoaded() override { m_calls.push_back("init " + GetNameUtf8()); }
    void InitAsynchronouslyAtTheEnd() override { m_calls.push_back("end " + GetNameUtf8()); }

private:
    std::vector<std::string>& m_calls;
};

// Adds one element name, "order", to those the test builder knows, and owns the list shared by the
// widgets it creates.
class OrderBuilder : public TestSkinBuilder
{
public:
    using TestSkinBuilder::TestSkinBuilder;
    // Intercepts creation just for "order" nodes and passes the rest on, so test-view in the same
    // skin still gets its usual widget.
    std::unique_ptr<SmartComponent> CreateComponent(XmlNode* node, const std::string& title) override
    {
        if (std::string(node->name()) == "order")
            return std::make_unique<OrderWidget>(title, calls);
        return TestSkinBuilder::CreateComponent(node, title);
    }
    std::vector<std::string> calls;
};

TEST_F(UIBuilderTest, WidgetsAreToldOfTheirChildrenThenOfTheWholeViewInNameOrder)
{
    // Both categories are captured: the node lines and the image loading time do not share one.
    // The level is notice because these lines report progress, not errors.
    Morvane::Testing::LogCapture log({ "gui", "timing" }, Morvane::kLogNotice);
    OrderBuilder builder(&m_root, m_parameters, &m_midi);
    builder.SetWriteUIState(false);
    ASSERT_TRUE(builder.BuildUI(WriteSkin("main.xml", Skin(R"(<components>
  <order title="Zed" @><order title="Inner" @/></order>
  <graphics/><multiple_params/>
  <order title="Alpha" @/>
  <test-view title="View" @ param="3"/>
</components>)"))));
    // The first three calls come during the build, a child ahead of its parent: Inner is finished
    // before Zed, and Alpha follows as the next sibling. The init and end rounds run afterwards,
    // sorted by name whatever the nesting, and the end round starts once the init round is
    // complete.
    EXPECT_EQ(builder.calls, (std::vector<std::string> { "children Inner", "children Zed", "children Alpha",
                                                         "init Alpha", "init Inner", "init Zed", "end Alpha",
                                                         "end Inner", "end Zed" }));
    EXPECT_FALSE(log.LineWith("[XML] (0) Add node 0:order, attribute = Zed").empty());
    EXPECT_FALSE(log.LineWith("[XML]     (1) Add node 0:order, attribute = Inner").empty());
    // Alpha is number 3 because graphics and multiple_params take up positions 1 and 2, although
    // they add no widget. The number in parentheses is the nesting depth, with four more spaces of
    // indent for a level.
    EXPECT_FALSE(log.LineWith("[XML] (0) Add node 3:order, attribute = Alpha").empty());
    EXPECT_FALSE(log.LineWith("[Images] Loading time : ").empty());
    // Four widgets are counted: Zed, Inner, Alpha and View.
    EXPECT_FALSE(log.LineWith("[XML] Parse file OK. (4 Components)").empty());
    // The cast proves that the test builder made its recording view for test-view; its param
    // attribute then shows up as the first parameter id.
    auto* view = dynamic_cast<Morvane::Testing::RecordingView*>(builder.GetComponent("View"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetParamIdAtIndex(0), 3);
}

TEST_F(UIBuilderTest, ComponentNodeErrors)
{
    struct Case
    {
        const char* components;
        const char* message;
    };
    // The first two cases show that a name must be unique across the whole build: a label inside
    // its namesake is refused just like a sibling. The third and fourth differ in depth, which
    // appears in the message as the number and the indent.
    const Case cases[] = {
        { R"(<label title="Pad_A" @><label title="Pad_A" @/></label>)", "Component Pad_A already found." },
        { R"(<label title="Pad_A" @/><label title="Pad_A" @/>)", "Component Pad_A already found." },
        { R"(<foo title="X" @/>)", "[XML] (0) Node not existing foo title = X" },
        { R"(<label title="P" @><dial title="K" @/></label>)", "[XML]     (1) Node not existing dial title = K" },
        { R"(<label/>)", "Attribute (title) required not defined" },
        { R"(<array><group/></array>)", "Node (components) required not defined " },
        { R"(<array><replace src="NOPE" from="0" to="1"/><components/></array>)",
          "Constants NOPE has not be defined in constants" },
    };
    for (const Case& c : cases)
    {
        // A failed build can leave widgets behind in its root, so the cases do not share a root or
        // a builder; otherwise Pad_A from one case would spoil the next.
        SmartComponent root("Root");
        root.setSize(200, 100);
        TestSkinBuilder builder(&root, m_parameters, &m_midi);
        builder.SetWriteUIState(false);
        const std::string path = WriteSkin("case.xml", Skin(std::string("<components>") + c.components + "</components>"));
        EXPECT_EQ(SkinErrorMessage([&] { (void)builder.BuildUI(path); }), c.message) << c.components;
    }
}

TEST_F(UIBuilderTest, ADuplicateUnderOneParentIsDeletedNotLeftHalfOwned)
{
    (void)BuildError(Skin(R"(<components><label title="Pad_A" @/><label title="Pad_A" @/></components>)"));
    // The root has two records of its children, JUCE's component list and SmartComponent's own.
    // Both must show one entry: a duplicate left in just one of them would be half attached. The
    // first Pad_A stays in place after the error.
    EXPECT_EQ(m_root.getNumChildComponents(), 1);
    EXPECT_EQ(m_root.GetChildren().size(), 1u);
}

TEST_F(UIBuilderTest, ArraysCopyIntoOneParentAndLeaveTheirNumericAliasesAsMacros)
{
    // IDX and TAG are declared as constants first because an array can replace just names that are
    // already defined; an undefined src is an error.
    ASSERT_TRUE(Build(Skin(R"(<constants><string name="IDX" value="0"/><string name="TAG" value=""/></constants>
<components>
  <label title="Box" x="0" y="0" w="100" h="20">
    <array title="Row">
      <replace src="IDX" from="0" to="3"><item src="TAG" dest="3abc"/></replace>
      <components><label title="Cell_IDX" x="IDX*10" y="0" w="10" h="10"/></components>
    </array>
  </label>
</components>)")));
    SmartComponent* box = Widget("Box");
    ASSERT_NE(box, nullptr);
    // The range includes both ends, so 0 to 3 makes four copies. They are direct children of Box:
    // the array adds no widget of its own for "Row".
    EXPECT_EQ(box->GetChildren().size(), 4u);
    ASSERT_NE(Widget("Cell_3"), nullptr);
    // The alias also works inside arithmetic: in the last copy IDX*10 is 3*10 = 30.
    EXPECT_EQ(Widget("Cell_3")->getX(), 30);
    // After the array the alias keeps the value of its last pass. IDX is a number and is left as a
    // macro; TAG ends as "3abc", which is not wholly numeric, so it stays a string constant.
    EXPECT_EQ(Builder().GetContext().macros.at("IDX"), 3.0);
    EXPECT_FALSE(Builder().GetContext().macros.contains("TAG"));
    EXPECT_EQ(Builder().GetContext().stringConstants.at("TAG"), "3abc");
}

// The widget parts fill in the table (the UI test kit registers them as the plug-in's editor
// does at its start): every name but the sub-file element, which the builder reads itself,
// has its factory; a name the table does not list is refused.
TEST_F(UIBuilderTest, WidgetPartsFillInEveryRowButTheSubFile)
{
    // Compares two yes/no answers for a row, so it fails both for a widget without a factory and
    // for a sub-file element that was given one.
    for (const auto& row : UIBuilder::GetComponentFactories())
        EXPECT_EQ(row.factory != nullptr, std::string(row.name) != "xmlfile_component") << row.name;
    // A valid factory object, so the refusal below can be due to the name alone.
    const ComponentFactoryRow::Factory none = [](UIBuilder&, XmlNode*, const std::string&) {
        return std::unique_ptr<SmartComponent>();
    };
    EXPECT_FALSE(UIBuilder::SetComponentFactory("no-such-widget", none));
    // The refused name must not have added a row either.
    EXPECT_EQ(UIBuilder::GetComponentFactories().size(), 51u);
}

// The actions' table likewise: the skin's own kinds and the parts' (tabbed groups, the
// click-and-drag selector, links, the group voice manager) all have their factory once the
// parts registered, so no program builds a skin whose tabs silently go missing.
TEST_F(UIBuilderTest, SkinAndWidgetPartsFillInEveryActionRow)
{
    // The names are collected in table order and compared as a whole, so adding, removing or
    // moving an action row means changing the list below too.
    std::vector<std::string> names;
    for (const auto& row : UIBuilder::GetActionFactories())
    {
        EXPECT_NE(row.factory, nullptr) << row.name;
        names.emplace_back(row.name);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "tabbed_group", "resizable_tabbed_group", "view_linked", "connect",
                                                  "animation", "layout", "animated-layout", "function-generator",
                                                  "click_and_drag_selector", "groupvoicemanager" }));
    const ActionFactoryRow::Factory none = [](UIBuilder&, XmlNode*, const std::string&) {
        return std::unique_ptr<ISmartComponentListener>();
    };
    EXPECT_FALSE(UIBuilder::SetActionFactory("no-such-action", none));
}

TEST_F(UIBuilderTest, FactoryTableListsTheElementNamesInOrder)
{
    const auto rows = UIBuilder::GetComponentFactories();
    ASSERT_EQ(rows.size(), 51u);
    EXPECT_STREQ(rows.front().name, "label");
    // Counted from zero, so cpumeter is the 24th row. Together with the first and last names this
    // pins the order at three points.
    EXPECT_STREQ(rows[23].name, "cpumeter");
    EXPECT_STREQ(rows.back().name, "xmlfile_component");
    for (const auto& row : rows)
    {
        const std::string name = row.name;
        // For these six the builder must not create widgets from the nested nodes; the flag is off
        // for them and on for the other rows.
        const bool reads = name == "knob" || name == "fader" || name == "double_knob" || name == "double_fader" ||
                           name == "envelopeeditor" || name == "modulation-curve";
        EXPECT_EQ(row.buildsChildren, !reads) << name;
    }
    // This "components" element has its own geometry, so the shorthand leaves it as written; the @
    // marks inside are still expanded.
    ASSERT_TRUE(Build(Skin(R"(<components x="0" y="0" w="400" h="300">
  <smartcomponent title="S" @/><label title="L" @/><cpumeter title="Cpu" @ param="2"/>
  <dialog title="D" @ window-title="Dialog"/><aboutpanel title="About" x="0" y="0" w="100" h="50"/>
</components>)")));
    for (const char* name : { "S", "L", "Cpu", "D", "About" })
        EXPECT_NE(Widget(name), nullptr) << name;
}

// Adds nothing to the fixture. A separate type is needed because googletest names the suite after
// it, which lets the sub-file tests be grouped and filtered by themselves.
class SubFileTest : public UIBuilderTest
{
};

TEST_F(SubFileTest, AContainerOrStraightIntoTheParent)
{
    // This sub-file's "components" element has a geometry, so it becomes a widget of its own named
    // Box. Its constant turns SUB_1 into In_1, and its connection names Hidden, a widget of the
    // main file.
    WriteSkin("skins/box.xml", Skin(R"(<constants><string name="SUB" value="In"/></constants>
<components x="10" y="20" w="100" h="50"><label title="SUB_1" @/></components>
<actions><connect title="SubConnect" src="In_1" signal="MouseDown" slot="OpenComponent" dest="Hidden"/></actions>)"));
    // Written without geometry on purpose, hence RawSkin: with Skin the element would receive a
    // size and produce a container.
    WriteSkin("skins/flat.xml", RawSkin(R"(<components><label title="Flat_1" x="0" y="0" w="10" h="10"/></components>)"));
    ASSERT_TRUE(Build(Skin(R"(<components>
  <label title="Hidden" @ hide="1"/>
  <xmlfile_component title="Box" filename="skins/box.xml"/>
  <xmlfile_component title="FlatInclude" filename="skins/flat.xml"/>
</components>)")));
    ASSERT_NE(Widget("Box"), nullptr);
    EXPECT_EQ(Widget("Box")->getBounds(), juce::Rectangle<int>(10, 20, 100, 50));
    EXPECT_EQ(Widget("In_1")->getParentComponent(), Widget("Box"));
    EXPECT_EQ(Widget("Flat_1")->getParentComponent(), &m_root);
    // No container was made, so the title of the include element does not become a widget name.
    EXPECT_EQ(Widget("FlatInclude"), nullptr);
    // Constants and actions of a sub-file end up in the including build's context, and remain
    // there after the sub-file has been read.
    EXPECT_EQ(Builder().GetContext().stringConstants.at("SUB"), "In");
    EXPECT_EQ(Builder().GetContext().actions.count("SubConnect"), 1u);
}

TEST_F(SubFileTest, Errors)
{
    WriteSkin("skins/norootnode.xml", "<other/>");
    // The main skin of each case defines PFX as well. Constants are shared between the files, so
    // the second definition clashes.
    WriteSkin("skins/again.xml", Skin(R"(<constants><string name="PFX" value="x"/></constants><components/>)"));
    WriteSkin("skins/self.xml", Skin(R"(<components><xmlfile_component title="S2" filename="skins/self.xml"/></components>)"));
    WriteSkin("skins/a.xml", Skin(R"(<components><xmlfile_component title="B" filename="skins/b.xml"/></components>)"));
    // Closes the circle a, b, a under a different spelling. The file must be recognised although
    // "skins/../skins/a.xml" is not the same text as "skins/a.xml".
    WriteSkin("skins/b.xml", Skin(R"(<components><xmlfile_component title="A2" filename="skins/../skins/a.xml"/></components>)"));
    WriteSkin("skins/nocomponents.xml", Skin("<actions/>"));
    // The file really exists, so the "not found" messages for it come from its place outside the
    // resources folder. The temporary stream is closed at the end of the statement, before any
    // build reads the file.
    std::ofstream(m_resources.Outside() / "outside.xml") << Skin("<components/>");
    // The file names are joined to the folder as written.
    const std::string resources = Morvane::Resources::GetInstance()->GetResourcesFolderPath() + "/";
    struct Case
    {
        std::string filename;
        std::string message;
    };
    // Messages quote the folder followed by the name as written, even for a full path, which is
    // simply appended. Note that the circular case starting at a.xml reports the spelling used in
    // b.xml.
    const Case cases[] = {
        { "skins/missing.xml", "File not found " + resources + "skins/missing.xml" },
        { "../outside.xml", "File not found " + resources + "../outside.xml" },
        { (m_resources.Outside() / "outside.xml").string(), "File not found " + resources +
                                                                 (m_resources.Outside() / "outside.xml").string() },
        { "skins/norootnode.xml", "Node (rootnode in file " + resources + "skins/norootnode.xml) required not defined " },
        { "skins/again.xml", "Constants already existing in map (substring or extrastring) : PFX" },
        { "skins/self.xml", "Skin file includes itself: " + resources + "skins/self.xml" },
        { "skins/a.xml", "Skin file includes itself: " + resources + "skins/../skins/a.xml" },
        { "skins/nocomponents.xml", "Node (components) required not defined " },
    };
    for (const Case& c : cases)
    {
        SmartComponent root("Root");
        TestSkinBuilder builder(&root, m_parameters, &m_midi);
        builder.SetWriteUIState(false);
        const std::string path = WriteSkin("case.xml", Skin(R"(<constants><string name="PFX" value="P"/></constants>
<components><xmlfile_component title="Inc" filename=")" + c.filename + R"("/></components>)"));
        EXPECT_EQ(SkinErrorMessage([&] { (void)builder.BuildUI(path); }), c.message) << c.filename;
    }
    // Kept apart from the table because the loop above writes a filename attribute into every
    // case, and here it has to be absent.
    SmartComponent root("Root");
    TestSkinBuilder builder(&root, m_parameters, &m_midi);
    EXPECT_EQ(SkinErrorMessage([&] {
                  (void)builder.BuildUI(WriteSkin("case.xml", Skin(R"(<components><xmlfile_component title="Inc"/></components>)")));
              }),
              "Attribute (filename) required not defined");
}

// A few bytes can ask for a great deal: arrays within arrays (10^8 copies), a file included
// twice by a file included twice... (2^25 reads), widgets nested file within file. Each ends
// the build at its bound, in seconds.
TEST_F(SubFileTest, WhatOneBuildDoesIsBounded)
{
    // Wraps the inside text in depth labels named L<first>, L<first + 1> and so on. The start
    // number keeps names from different calls apart, so a duplicate name cannot end the build
    // before the depth limit does.
    const auto nested = [](int depth, int first, const std::string& inside) {
        std::string open;
        std::string close;
        for (int i = 0; i < depth; ++i)
        {
            open += R"(<label title="L)" + std::to_string(first + i) + R"(" x="0" y="0" w="10" h="10">)";
            close += "</label>";
        }
        return open + inside + close;
    };
    // File i includes file i + 1 twice, so unbounded it would be read 2^i times, up to 2^24 for
    // f24. The files have no geometry, so the repeated titles A and B create no widgets and cannot
    // clash.
    for (int i = 0; i < 24; ++i)
    {
        const std::string next = "skins/f" + std::to_string(i + 1) + ".xml";
        WriteSkin("skins/f" + std::to_string(i) + ".xml",
                  RawSkin(R"(<components><xmlfile_component title="A" filename=")" + next +
                          R"("/><xmlfile_component title="B" filename=")" + next + R"("/></components>)"));
    }
    WriteSkin("skins/f24.xml", RawSkin("<components/>"));
    // Names run from L200 to L299, after the L0 to L199 of the skin that includes it. Neither 200
    // nor 100 levels exceed 256; the 300 together do, so the depth has to be counted across files.
    WriteSkin("skins/deep.xml", RawSkin("<components>" + nested(100, 200, "") + "</components>"));
    const std::string resources = Morvane::Resources::GetInstance()->GetResourcesFolderPath() + "/";
    struct Case
    {
        std::string skin;
        std::string message;
    };
    // In the first case 10^4 outer passes times 10^4 inner ones give 10^8 copies of an empty
    // "components". No widget is ever made, so the bound has to count more than widgets.
    const Case cases[] = {
        { Skin(R"(<constants><string name="I" value="0"/><string name="J" value="0"/></constants><components>
<array title="Outer"><replace src="I" from="0" to="9999"/><components>
<array title="Inner"><replace src="J" from="0" to="9999"/><components/></array>
</components></array></components>)"),
          "Skin builds more than 100000 nodes" },
        { Skin(R"(<components><xmlfile_component title="F" filename="skins/f0.xml"/></components>)"),
          "Skin reads more than 1000 sub-files, at " + resources + "skins/f" },
        { Skin("<components>" + nested(200, 0, R"(<xmlfile_component title="D" filename="skins/deep.xml"/>)") +
               "</components>"),
          "Skin components nested deeper than 256" },
    };
    for (const Case& c : cases)
    {
        SmartComponent root("Root");
        root.setSize(200, 100);
        TestSkinBuilder builder(&root, m_parameters, &m_midi);
        builder.SetWriteUIState(false);
        const std::string path = WriteSkin("case.xml", c.skin);
        // A steady clock is not affected by changes to the system time during the build.
        const auto start = std::chrono::steady_clock::now();
        const std::string message = SkinErrorMessage([&] { (void)builder.BuildUI(path); });
        // Tests that the message starts with the expected text. The sub-file case stops at
        // "skins/f" because the number of the file that hits the limit is left open.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.message;
    }
}

TEST_F(UIBuilderTest, ConstantsRefuseOverlappingNamesAndReadNumbersLikeAtof)
{
    struct Case
    {
        const char* constants;
        const char* message;
    };
    // PWM is refused although it is the sole constant of its skin, so the check also covers names
    // present before the section is read. COLOR and COLOR2 clash because constants are replaced
    // inside longer text: COLOR2 could turn into "a2".
    const Case cases[] = {
        { R"(<double name="PWM" value="1"/>)", "Constants already existing in map (substring or extrastring) : PWM" },
        { R"(<string name="COLOR" value="a"/><string name="COLOR2" value="b"/>)",
          "Constants already existing in map (substring or extrastring) : COLOR2" },
        { R"(<double name="X"/>)", "Attribute (value) required not defined" },
        { R"(<string value="X"/>)", "Attribute (name) required not defined" },
        { R"(<string name="X"/>)", "Attribute (value) required not defined" },
    };
    for (const Case& c : cases)
    {
        SmartComponent root("Root");
        TestSkinBuilder builder(&root, m_parameters, &m_midi);
        const std::string path =
            WriteSkin("case.xml", Skin(std::string("<constants>") + c.constants + "</constants><components/>"));
        EXPECT_EQ(SkinErrorMessage([&] { (void)builder.BuildUI(path); }), c.message) << c.constants;
    }
    // Numbers are read up to the first character that does not fit: "1.5abc" gives 1.5 and "abc"
    // gives 0. __SKIN__ is a special name that sets the current skin and is not kept as a
    // constant, leaving COLOR_A and TEXT_B as the two strings.
    ASSERT_TRUE(Build(Skin(R"(<constants><double name="WIDTH" value="1.5abc"/><double name="NAN_LIKE" value="abc"/>
<string name="COLOR_A" value="a"/><string name="TEXT_B" value="b"/><string name="__SKIN__" value="dark"/></constants><components/>)")));
    const UIBuildContext& context = Builder().GetContext();
    EXPECT_EQ(context.macros.at("WIDTH"), 1.5);
    EXPECT_EQ(context.macros.at("NAN_LIKE"), 0.0);
    EXPECT_EQ(context.currentSkin, "dark");
    EXPECT_FALSE(context.stringConstants.contains("__SKIN__"));
    EXPECT_EQ(context.stringConstants.size(), 2u);
}

TEST_F(UIBuilderTest, TheSkinConstantMayTakeAParameterText)
{
    // The parameter must be defined before the build, since its text is read while the constants
    // are.
    m_parameters.Define(9, "Skin").valueText = "light";
    ASSERT_TRUE(Build(Skin(R"(<constants><string name="__SKIN__" param="9"/></constants><components/>)")));
    EXPECT_EQ(Builder().GetContext().currentSkin, "light");
    // The controller needed to read the text must be gone after the build; the skin name is taken
    // once and does not follow the parameter.
    EXPECT_EQ(m_parameters.LiveControllers(9), 0);
}

TEST_F(UIBuilderTest, SharedComponents)
{
    // The second param_tooltip carries the setting checked below, so a repeated element is
    // accepted and the later one's setting applies. The label has no w or h and takes them from
    // style T.
    ASSERT_TRUE(Build(Skin(R"(<sharedcomponents><param_tooltip/><text_tooltip/><param_tooltip display-all-notified="1"/>
<predefined-style title="T" w="30" h="10"/></sharedcomponents>
<components><label title="Styled" x="0" y="0" predefined-style="T" tooltip="Hello"/></components>)")));
    ASSERT_NE(Builder().GetParamTooltipManager(), nullptr);
    EXPECT_EQ(Builder().GetContext().paramTooltipManager, Builder().GetParamTooltipManager());
    // The static_cast is unchecked: it relies on this manager's bubble being a ParamTooltip.
    EXPECT_TRUE(static_cast<ParamTooltip&>(Builder().GetParamTooltipManager()->GetBubble()).IsDisplayingAllNotified());
    EXPECT_EQ(Widget("Styled")->getWidth(), 30);
    EXPECT_TRUE(Builder().GetTextTooltipManager()->IsRegistered(Widget("Styled")));
    // The style nodes lived in the document.
    EXPECT_TRUE(Builder().GetStyles().empty());
    // The styles are held in two places, the builder and its context, and both have to be emptied
    // at the end of the build.
    EXPECT_TRUE(Builder().GetContext().predefinedStyles.empty());

    // An unknown shared component ends the build with an error, unlike an unknown constant or
    // action, which is logged and makes BuildUI return false. The name groupvoicemanager is known
    // as an action, but that does not make it valid here.
    for (const auto& [shared, message] : std::vector<std::pair<std::string, std::string>> {
             { R"(<predefined-style title="T"/><predefined-style title="T"/>)", "Style T already found on sharedcomponents" },
             { R"(<predefined-style/>)", "Attribute (title) required not defined" },
             { R"(<groupvoicemanager/>)", "sharedcomponent - Node not existing groupvoicemanager" },
         })
    {
        SmartComponent root("Root");
        TestSkinBuilder builder(&root, m_parameters, &m_midi);
        const std::string path = WriteSkin("case.xml", Skin("<sharedcomponents>" + shared + "</sharedcomponents><components/>"));
        EXPECT_EQ(SkinErrorMessage([&] { (void)builder.BuildUI(path); }), message) << shared;
    }
}

TEST_F(UIBuilderTest, TheColourSelectorHoldsOneOpaqueRedEntry)
{
    ASSERT_TRUE(Build(Skin(R"(<sharedcomponents><color_selector/></sharedcomponents><components/>)")));
    ColorSelector* selector = Builder().GetColorSelector();
    ASSERT_NE(selector, nullptr);
    ASSERT_EQ(selector->GetColours().size(), 1u);
    EXPECT_EQ(selector->GetColours()[0].name, "MyColor");
    // The value is in ARGB order: ff for alpha, ff for red, then zero green and blue.
    EXPECT_EQ(selector->GetColours()[0].colour, juce::Colour(0xffff0000));
    EXPECT_EQ(selector->GetCurrentIndex(), 0);
    // The selector's size does not follow the 200 x 100 root, and the chooser inside it is 400
    // high, twice the height of the selector.
    EXPECT_EQ(selector->getWidth(), 400);
    EXPECT_EQ(selector->getHeight(), 200);
    EXPECT_EQ(selector->GetChooser().getWidth(), 400);
    EXPECT_EQ(selector->GetChooser().getHeight(), 400);
    EXPECT_TRUE(selector->isVisible());
}

// Src serves as the source. Pad_A and A_Pad hold the word "Pad" at the start and at the end, and
// Other does not hold it, so matching by word can be told apart from matching all.
constexpr const char* kThreeWidgets = R"(<components><label title="Src" @/><label title="Pad_A" @/><label title="A_Pad" @/><label title="Other" @/></components>)";

// Unlike an unknown constant, an unknown action does not stop its section: C2 comes after it and
// is still connected, which gives Src its two connections.
TEST_F(UIBuilderTest, AnUnknownActionLeavesANullEntryAndFailsTheBuild)
{
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    EXPECT_FALSE(Build(Skin(std::string(kThreeWidgets) + R"(<actions>
<connect title="C1" src="Src" signal="MouseDown" slot="OpenComponent" dest="Pad_A"/>
<mystery title="X"/>
<connect title="C2" src="Src" signal="MouseDown" slot="OpenComponent" dest="Other"/>
</actions>)")));
    const auto& actions = Builder().GetContext().actions;
    EXPECT_EQ(actions.size(), 3u);
    // The title is kept with a null action, so code walking the map must check the pointer.
    // GetAction returns null for it too.
    EXPECT_EQ(actions.at("X"), nullptr);
    EXPECT_EQ(Builder().GetAction("X"), nullptr);
    EXPECT_EQ(Widget("Src")->GetConnectionCount(), 2u);
    EXPECT_FALSE(log.LineWith("[XML] Actions - Node not existing mystery").empty());
}

TEST_F(UIBuilderTest, ConnectErrors)
{
    struct Case
    {
        const char* actions;
        const char* message;
    };
    // Actions and components share one set of names, hence the refusal of a connection titled
    // Other. With dest="*" the first widget in name order, A_Pad, is the one reported. The case
    // without a signal also has an unknown dest, which shows that the missing attribute is found
    // first.
    const Case cases[] = {
        { R"(<connect title="T" src="Src" signal="MouseDown" slot="OpenComponent" dest="Other"/><connect title="T" src="Src" signal="MouseDown" slot="OpenComponent" dest="Pad_A"/>)",
          "ComponentListener T already found." },
        { R"(<connect title="Other" src="Src" signal="MouseDown" slot="OpenComponent" dest="Pad_A"/>)",
          "Name already used for component Other." },
        { R"(<connect title="T" src="X" signal="MouseDown" slot="OpenComponent" dest="Pad_A"/>)",
          "Connector src (X) not found on component or listener" },
        { R"(<connect title="T" src="Src" signal="MouseDown" slot="OpenComponent" dest="X"/>)",
          "Component dest (X) not found on component or listener" },
        { R"(<connect title="T" src="Src" signal="MouseDownVoid" slot="OpenOrClose" dest="Other"/>)",
          "Cannot connect signal MouseDownVoid from component  (Src) to slot OpenOrClose for component (Other)" },
        { R"(<connect title="T" src="Src" signal="MouseDownVoid" slot="OpenOrClose" dest="*"/>)",
          "Cannot connect signal MouseDownVoid from component  (Src) to slot OpenOrClose for component (A_Pad)" },
        { R"(<connect title="T" src="Src" slot="OpenComponent" dest="X"/>)", "Attribute (signal) required not defined" },
        { R"(<connect src="Src"/>)", "Attribute (title) required not defined" },
        { R"(<array><group/></array>)", "Node (actions) required not defined " },
    };
    for (const Case& c : cases)
    {
        SmartComponent root("Root");
        TestSkinBuilder builder(&root, m_parameters, &m_midi);
        builder.SetWriteUIState(false);
        const std::string path =
            WriteSkin("case.xml", Skin(std::string(kThreeWidgets) + "<actions>" + c.actions + "</actions>"));
        EXPECT_EQ(SkinErrorMessage([&] { (void)builder.BuildUI(path); }), c.message) << c.actions;
    }
}

TEST_F(UIBuilderTest, ConnectReachesEveryWidgetOrThoseHoldingAWord)
{
    // The three targets start hidden so that opening them has a visible effect. With subname="1"
    // the dest is a word to look for in the names, not a full name.
    ASSERT_TRUE(Build(Skin(R"(<components><label title="Src" @/><label title="Pad_A" @ hide="1"/><label title="A_Pad" @ hide="1"/>
<label title="Other" @ hide="1"/></components><actions>
<connect title="All" src="Src" signal="MouseDown" slot="OpenComponent" dest="*"/>
<connect title="Word" src="Src" signal="ComponentChanged" slot="CloseComponent" dest="Pad" subname="1"/>
</actions>)")));
    // The star reaches all four widgets, Src itself included; the word "Pad" adds Pad_A and A_Pad.
    EXPECT_EQ(Widget("Src")->GetConnectionCount(), 4u + 2u);
    // The signals are fired directly, without a mouse event. Opening comes first, because closing
    // can be seen just on widgets that are visible.
    Widget("Src")->m_mouseDownSignal("");
    for (const char* name : { "Pad_A", "A_Pad", "Other" })
        EXPECT_TRUE(Widget(name)->isVisible()) << name;
    Widget("Src")->m_componentChanged("");
    EXPECT_FALSE(Widget("Pad_A")->isVisible());
    EXPECT_FALSE(Widget("A_Pad")->isVisible());
    EXPECT_TRUE(Widget("Other")->isVisible());
}

TEST_F(UIBuilderTest, ActionArrayAliasesBecomeStringConstantsNotMacros)
{
    // A range from 0 to 0 is one pass. WHO becomes Pad_A in both the title and the dest, so the
    // action is stored as To_Pad_A.
    ASSERT_TRUE(Build(Skin(std::string(kThreeWidgets) + R"(<constants><string name="WHO" value=""/><string name="I" value=""/></constants><actions>
<array><replace src="I" from="0" to="0"><item src="WHO" dest="Pad_A"/></replace>
  <actions><connect title="To_WHO" src="Src" signal="MouseDown" slot="OpenComponent" dest="WHO"/></actions>
</array></actions>)")));
    EXPECT_EQ(Builder().GetContext().stringConstants.at("WHO"), "Pad_A");
    EXPECT_FALSE(Builder().GetContext().macros.contains("WHO"));
    EXPECT_FALSE(Builder().GetContext().macros.contains("I"));
    EXPECT_EQ(Builder().GetContext().actions.count("To_Pad_A"), 1u);
}

} // namespace UIBuilderTests
