// The multi-preset loader over a real preset manager: its numbered widgets, the link groups of
// each mode and the signals that announce them, picks loaded into every group of a link group,
// stepping the edited group, the assign menu and the save buttons, faults included.

#include "ui/preset/PresetMultiLoaderComponent.h"

#include "PresetWidgetsFixture.h"

#include "ui/preset/MorvaneToolbarPreset.h"
#include "ui/preset/PresetLoaderComponent.h"
#include "ui/preset/SaveMultiLoaderComponent.h"
#include "ui/skin/SignalConnector.h"
#include "ui/testing/MouseDriver.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ButtonControlled.h"
#include "ui/widgets/ChangeNameComponent.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Morvane::JuceMorvaneLib {
namespace {

using Testing::LogCapture;
using Strings = std::vector<std::string>;

// The names of the buttons that MultiLoaderSkin puts into the toolbar element, in the order in
// which they are laid out.
constexpr const char* kToolbarChildren[] = {
    MorvaneToolbarPreset::kBankChild,   MorvaneToolbarPreset::kTypeChild,   MorvaneToolbarPreset::kPresetChild,
    MorvaneToolbarPreset::kNewChild,    MorvaneToolbarPreset::kSaveChild,   MorvaneToolbarPreset::kSaveAsChild,
    MorvaneToolbarPreset::kImportChild, MorvaneToolbarPreset::kExportChild, MorvaneToolbarPreset::kPreviousChild,
    MorvaneToolbarPreset::kNextChild,
};

// What a test changes about the skin. The number of rows built and the nb-child text are separate,
// so that they can disagree and the text can be an expression.
struct SkinOptions
{
    int children = 4;
    std::string count = "4";
    bool toolbar = false;
    // Raw text that goes into the opening tag of the multi loader.
    std::string attributes;
    // A child number whose loader is left out.
    int withoutLoader = 0;
    // Placed after the multi loader.
    std::string after;
};

// A toolbar (when asked) then the multi loader "ML": per child a row of single, previous,
// next and save buttons, a group label and a loader.
std::string MultiLoaderSkin(const SkinOptions& options)
{
    std::string skin = R"(<components x="0" y="0" w="600" h="400">)";
    if (options.toolbar)
    {
        skin += R"(<toolbar_preset title="ToolbarPreset" x="0" y="0" w="300" h="20">)";
        int x = 0;
        for (const char* name : kToolbarChildren)
        {
            skin += std::string("<button title=\"") + name + "\" x=\"" + std::to_string(x) +
                    R"(" y="0" w="30" h="20" bg-color="FF303030"/>)";
            // Ten buttons of width 30 fill the toolbar's width of 300 exactly.
            x += 30;
        }
        skin += "</toolbar_preset>";
    }
    skin += R"(<presetmultiloader title="ML" x="0" y="40" w="600" h="360" nb-child=")" + options.count + "\" " +
            options.attributes + ">";
    for (int k = 1; k <= options.children; ++k)
    {
        const std::string n = std::to_string(k);
        // Shared by the widgets of one row. Row 3 starts at y = 60 and is 20 high, which leaves a
        // gap of 10 between rows, so a click at a widget's centre meets only its own row.
        const std::string y = " y=\"" + std::to_string((k - 1) * 30) + "\" h=\"20\"";
        skin += R"(<button title="PresetMultiLoader_Button_Single)" + n + "\" x=\"0\" w=\"20\"" + y +
                R"( bg-color="FF202020"/>)";
        skin += R"(<button title="PresetMultiLoader_Button_previous)" + n + "\" x=\"30\" w=\"20\"" + y +
                R"( bg-color="FF202020" toggle="0"/>)";
        skin += R"(<button title="PresetMultiLoader_Button_next)" + n + "\" x=\"60\" w=\"20\"" + y +
                R"( bg-color="FF202020" toggle="0"/>)";
        skin += R"(<button title="PresetMultiLoader_Button_save)" + n + "\" x=\"90\" w=\"20\"" + y +
                R"( bg-color="FF202020" toggle="0"/>)";
        skin += R"(<label title="PresetMultiLoader_SC_Group)" + n + "\" x=\"120\" w=\"20\"" + y + "/>";
        // The other widgets of the row stay in the skin, so a missing loader is the one thing
        // wrong with it.
        if (k != options.withoutLoader)
            skin += R"(<presetloader title="PresetMultiLoader_Preset_Single)" + n + "\" x=\"150\" w=\"100\"" + y +
                    R"( mode="single"/>)";
    }
    return skin + "</presetmultiloader>" + options.after + "</components>";
}

// What the loader's three signals carry, in order.
class SignalProbe : public DeclarativeUI::Slots
{
public:
    // The three slots write into one list, so a test sees the order across signals and not just
    // within one.
    SignalProbe()
    {
        using namespace DeclarativeUI;
        RegisterSlot<void(int, int)>("state", kSignalIntInt, [this](int child, int state) {
            heard.push_back("state " + std::to_string(child) + "," + std::to_string(state));
        });
        RegisterSlot<void(const std::string&)>("name", kSignalString,
                                               [this](const std::string& name) { heard.push_back("name " + name); });
        RegisterSlot<void(const std::string&)>("id", kSignalString,
                                               [this](const std::string& id) { heard.push_back("id " + id); });
    }
    // Connects by signal name. The connector is a local object, and the connections have to last
    // beyond it for the probe to hear anything later.
    void Listen(DeclarativeUI::Signals* source)
    {
        DeclarativeUI::SignalConnector connector(source, this);
        ASSERT_TRUE(connector.Connect("Children_State_Changed", "state"));
        ASSERT_TRUE(connector.Connect("CurrentGroupChanged_PresetName", "name"));
        ASSERT_TRUE(connector.Connect("CurrentGroupChanged_Id", "id"));
    }

    Strings heard;
};

// Fixture that writes presets to disk, loads a multi and builds the loader over it. The helpers
// read both ends, what the widgets show and what the manager holds, so a test can check that the
// two agree.
class MultiLoaderTest : public PresetWidgetsFixture
{
protected:
    // Four groups give the parameters 10 to 17, beside the common one at 0.
    MultiLoaderTest() { m_wrapper->AddGroups(4); }

    // Singles A to D of bank "Drums" whose group values tell them apart, and multis "Kits"
    // of the given kind and children.
    void WriteSingles()
    {
        // Each single is known by its first value, and the second is that plus 0.5: A is 0.11 and
        // 0.61. A group's value therefore tells which single was loaded into it.
        const std::pair<const char*, float> singles[] = { { "A", 0.11f }, { "B", 0.22f }, { "C", 0.33f }, { "D", 0.44f } };
        for (const auto& [name, value] : singles)
            Write(MakeGroupSingle("Drums", name, value, value + 0.5f));
        // A single made by MakePreset, for the case where the current preset is no multi.
        Write(MakePreset("Drums", "Plain"));
    }
    void WriteMulti(const std::string& name, int kind, const Strings& children)
    {
        PresetData multi = MakePreset("Kits", name, false, "_Multis_");
        multi.mKind = kind;
        // Children are named by id only. They resolve only if WriteSingles or the test has written
        // a single of that name to "Drums".
        for (const std::string& child : children)
            multi.mChildren.push_back(PresetDataId("Drums", child, "Perc"));
        Write(multi);
    }
    // The multi loaded, then the loader built over it.
    PresetMultiLoaderComponent* BuildOver(const std::string& multi, const SkinOptions& options = {})
    {
        // The order matters: the refresh brings the written files into the cache, where
        // LoadCurrent needs them, and the loader is built only once the multi is current. The
        // probe connects after that, so signals raised during the build are not in its list. The
        // list is not cleared here either; tests do that before the step they check.
        m_manager.RefreshPresets();
        LoadCurrent("Kits", multi);
        Reset();
        if (!Build(MultiLoaderSkin(options)))
            return nullptr;
        auto* loader = Widget<PresetMultiLoaderComponent>("ML");
        if (loader != nullptr)
            m_probe.Listen(loader);
        return loader;
    }
    std::string RebuildError(const SkinOptions& options)
    {
        // The same skin builder for skins that must fail: gives the text of the error instead of
        // the widget.
        Reset();
        return BuildError(MultiLoaderSkin(options));
    }
    static std::vector<int> Groups(const PresetMultiLoaderComponent& widget)
    {
        // The link group of each child, in child order. Equal numbers mean that the children
        // change together.
        std::vector<int> groups;
        for (const PresetMultiLoaderChild& child : widget.GetChildrenRecords())
            groups.push_back(child.group);
        return groups;
    }
    static Strings Labels(const PresetMultiLoaderComponent& widget)
    {
        Strings labels;
        for (const PresetMultiLoaderChild& child : widget.GetChildrenRecords())
            labels.push_back(child.groupLabel->GetText());
        return labels;
    }
    static Strings Shown(const PresetMultiLoaderComponent& widget)
    {
        // The names the loaders display, that is the widget's side.
        Strings shown;
        for (const PresetMultiLoaderChild& child : widget.GetChildrenRecords())
            shown.push_back(child.loader->mPresetId.mName);
        return shown;
    }
    Strings CurrentChildren() const
    {
        // The same names from the manager's side. A pick has to change both, and a failed one
        // neither.
        Strings names;
        for (const PresetDataId& id : m_manager.mCurrentState.mPreset.mChildren)
            names.push_back(id.mName);
        return names;
    }
    // The first value of a group, by the numbering of AddGroups: group 2 is parameter 14.
    float GroupValue(unsigned group) const { return m_wrapper->Value(10 + 2 * group); }
    void ClickOn(juce::Component& widget)
    {
        // The mouse works in the root's coordinates, so the widget's centre is converted first.
        Testing::MouseDriver mouse(Root());
        mouse.Click(Root().getLocalPoint(&widget, widget.getLocalBounds().getCentre()));
    }
    // A pick in the child's loader of the named preset, through its bank menu.
    void Pick(const PresetMultiLoaderComponent& widget, std::size_t child, const std::string& name)
    {
        PresetLoaderComponent* loader = widget.GetChildrenRecords().at(child).loader;
        // The answer has to be in place before the click, because the click opens the menu. Its id
        // is looked up by text in a freshly built bank menu, so the name must be in the bank that
        // the child's loader lists.
        m_runner.AnswerMenu(MenuId(loader->GetPopupMenu().BuildBankMenu(), juce::String(name)));
        ClickOn(*loader);
    }

    SignalProbe m_probe;
};

TEST_F(MultiLoaderTest, NumberedWidgetsAreFoundAndALoaderIsRequired)
{
    WriteSingles();
    WriteMulti("Four", 1, { "A", "B", "A", "C" });
    // nb-child is evaluated as an expression: "3+1" makes four children.
    PresetMultiLoaderComponent* widget = BuildOver("Four", { .children = 4, .count = "3+1" });
    ASSERT_NE(widget, nullptr);
    ASSERT_EQ(widget->GetChildrenRecords().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
    {
        const PresetMultiLoaderChild& child = widget->GetChildrenRecords()[i];
        const std::string k = std::to_string(i + 1);
        // The index counts from 0 while the widget names count from 1.
        EXPECT_EQ(child.index, static_cast<int>(i));
        EXPECT_EQ(child.loader->GetNameUtf8(), "PresetMultiLoader_Preset_Single" + k);
        EXPECT_EQ(child.singleButton->GetNameUtf8(), "PresetMultiLoader_Button_Single" + k);
        EXPECT_EQ(child.previousButton->GetNameUtf8(), "PresetMultiLoader_Button_previous" + k);
        EXPECT_EQ(child.nextButton->GetNameUtf8(), "PresetMultiLoader_Button_next" + k);
        EXPECT_EQ(child.saveButton->GetNameUtf8(), "PresetMultiLoader_Button_save" + k);
        EXPECT_EQ(child.groupLabel->GetNameUtf8(), "PresetMultiLoader_SC_Group" + k);
    }
    EXPECT_EQ(widget->GetSavePanel()->getName(), "ML_SMLC");

    EXPECT_NE(RebuildError({ .children = 4, .count = "4", .withoutLoader = 3 })
                  .find("The PresetLoaderComponent has not been defined - PresetMultiLoader_Preset_Single3"),
              std::string::npos);
    // A division by zero is an expression without a usable number, and the error quotes it as
    // written.
    EXPECT_NE(RebuildError({ .children = 2, .count = "1/0" }).find("Attribute (nb-child) is not a number: 1/0"),
              std::string::npos);
    // The product is 8589934592, more than a 32-bit int holds. With two rows in the skin the build
    // stops at row 3, so the count never drives a long loop.
    EXPECT_NE(RebuildError({ .children = 2, .count = "2147483648*4" })
                  .find("The PresetLoaderComponent has not been defined - PresetMultiLoader_Preset_Single3"),
              std::string::npos)
        << "a count past the skin's widgets stops at the first missing loader";
    Reset();
    // A negative count is no error: the widget is built without children.
    ASSERT_TRUE(Build(MultiLoaderSkin({ .children = 2, .count = "0-3" })));
    ASSERT_NE(Widget<PresetMultiLoaderComponent>("ML"), nullptr);
    EXPECT_TRUE(Widget<PresetMultiLoaderComponent>("ML")->GetChildrenRecords().empty());
    std::string skin = MultiLoaderSkin({ .children = 1, .count = "1" });
    // Cuts out the attribute nb-child="1", which is exactly 12 characters long.
    skin.replace(skin.find(R"(nb-child="1")"), 12, "");
    Reset();
    EXPECT_NE(BuildError(skin).find("Attribute (nb-child) required not defined"), std::string::npos);
}

TEST_F(MultiLoaderTest, ASinglePresetDisablesEveryChild)
{
    WriteSingles();
    WriteMulti("Four", 1, { "A", "B", "A", "C" });
    m_manager.RefreshPresets();
    // The multi is on disk and cached, but a single is current when the loader is built.
    LoadCurrent("Drums", "Plain");
    Reset();
    ASSERT_TRUE(Build(MultiLoaderSkin({})));
    auto* widget = Widget<PresetMultiLoaderComponent>("ML");
    ASSERT_NE(widget, nullptr);
    for (const PresetMultiLoaderChild& child : widget->GetChildrenRecords())
    {
        // With no children to show, each loader carries the id of the single itself and is
        // disabled.
        EXPECT_EQ(child.loader->mPresetId, m_manager.mCurrentState.mPreset.mId);
        EXPECT_EQ(child.presetId, m_manager.mCurrentState.mPreset.mId);
        EXPECT_FALSE(child.loader->isEnabled());
        // The casts bring pointers of different widget types to one type, which the braced list
        // needs.
        for (juce::Component* hidden : { static_cast<juce::Component*>(child.nextButton),
                                         static_cast<juce::Component*>(child.previousButton),
                                         static_cast<juce::Component*>(child.saveButton),
                                         static_cast<juce::Component*>(child.groupLabel) })
            EXPECT_FALSE(hidden->isVisible()) << hidden->getName();
        EXPECT_TRUE(child.singleButton->isVisible());
    }

    // The widget is not rebuilt: the change of the current preset alone has to enable the loaders
    // and bring the hidden widgets back.
    LoadCurrent("Kits", "Four");
    for (const PresetMultiLoaderChild& child : widget->GetChildrenRecords())
    {
        EXPECT_TRUE(child.loader->isEnabled());
        EXPECT_TRUE(child.saveButton->isVisible());
        EXPECT_TRUE(child.groupLabel->isVisible());
    }
    EXPECT_EQ(Shown(*widget), (Strings { "A", "B", "A", "C" }));
}

TEST_F(MultiLoaderTest, EachModeFormsItsLinkGroupsAndAnnouncesThem)
{
    WriteSingles();
    WriteMulti("Linked", PresetData::kMulti, { "A", "B", "A", "C" });
    WriteMulti("One", PresetData::kSingle, { "A", "B", "A", "C" });
    WriteMulti("Whole", PresetData::kWhole, { "A", "A", "A", "A" });

    PresetMultiLoaderComponent* widget = BuildOver("Linked");
    ASSERT_NE(widget, nullptr);
    // In this mode children with the same single share a link group, and groups are numbered by
    // first appearance: A is 0, B is 1, the second A is 0 again and C is 2. Labels show the number
    // plus one.
    EXPECT_EQ(Groups(*widget), (std::vector<int> { 0, 1, 0, 2 }));
    EXPECT_EQ(Labels(*widget), (Strings { "1", "2", "1", "3" }));
    EXPECT_EQ(widget->GetCurrentGroup(), 0);
    m_probe.heard.clear();
    widget->OnCurrentPresetChanged();
    // First a state per child, 1 for those in the current link group, here children 0 and 2; then
    // the name and the label of that group.
    EXPECT_EQ(m_probe.heard, (Strings { "state 0,1", "state 1,0", "state 2,1", "state 3,0", "name A", "id 1" }));
    const std::vector<PresetMultiLoaderChild> table = widget->GetGroupTable();
    // The table has as many entries as there are children. Each used one is the first child of its
    // link group, so group 2 points at child 3, and the unused one at the end is filled with -1.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].index, 0);
    EXPECT_EQ(table[1].index, 1);
    EXPECT_EQ(table[2].index, 3);
    EXPECT_EQ(table[3].index, -1);
    EXPECT_EQ(table[3].group, -1);

    m_probe.heard.clear();
    LoadCurrent("Kits", "One");
    // In this mode all children are one link group whatever their singles are, yet only child 0 is
    // announced with state 1.
    EXPECT_EQ(Groups(*widget), (std::vector<int> { 0, 0, 0, 0 }));
    EXPECT_EQ(m_probe.heard, (Strings { "state 0,1", "state 1,0", "state 2,0", "state 3,0", "name A", "id 1" }));

    LoadCurrent("Kits", "Whole");
    // Here each child is a link group of its own, even though all four name the same single.
    EXPECT_EQ(Groups(*widget), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(Labels(*widget), (Strings { "1", "2", "3", "4" }));
    // No free group: "Create New group" answers 0 and changes nothing.
    m_runner.AnswerMenu(0);
    ClickOn(*widget->GetChildrenRecords()[3].groupLabel);
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    const auto& items = m_runner.Menus()[0].items;
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().text, "Create New group");
    // Four children already use four groups. The item stays in the menu but has the id 0, which is
    // also what a dismissed menu gives, so choosing it does nothing.
    EXPECT_EQ(items.back().id, 0);
    EXPECT_EQ(Groups(*widget), (std::vector<int> { 0, 1, 2, 3 }));
}

TEST_F(MultiLoaderTest, APickLoadsEveryGroupOfItsLinkGroup)
{
    WriteSingles();
    WriteMulti("Linked", PresetData::kMulti, { "A", "B", "A", "C" });
    PresetMultiLoaderComponent* widget = BuildOver("Linked");
    ASSERT_NE(widget, nullptr);
    m_probe.heard.clear();

    // Children 0 and 2 share a link group, so the pick on child 2 has to load groups 0 and 2.
    Pick(*widget, 2, "D");
    EXPECT_EQ(Shown(*widget), (Strings { "D", "B", "D", "C" }));
    EXPECT_FLOAT_EQ(GroupValue(0), 0.44f);
    EXPECT_FLOAT_EQ(GroupValue(2), 0.44f);
    EXPECT_FLOAT_EQ(GroupValue(1), 0.22f) << "other link groups keep their sound";
    EXPECT_EQ(CurrentChildren(), (Strings { "D", "B", "D", "C" }));
    EXPECT_TRUE(m_manager.mCurrentState.mModified);
    // Child 0 was not the one clicked; its record must follow too.
    EXPECT_EQ(widget->GetChildrenRecords()[0].presetId, PresetDataId("Drums", "D", "Perc"));
    ASSERT_GE(m_probe.heard.size(), 6u);
    // The four states come first, at 0 to 3, then the name and the label.
    EXPECT_EQ(m_probe.heard[4], "name D");
    EXPECT_EQ(m_probe.heard[5], "id 1");

    // A group of the edited link group moved away from its single: the marker shows.
    m_probe.heard.clear();
    PresetData d;
    ASSERT_TRUE(FindPresetInCache(m_manager.mPresetCache, "Drums", "D", d));
    m_manager.SetGroupState(0, d, true);
    // The widget's handler is called directly, with the id both children of the link group show.
    widget->OnPresetStateChanged(d.mId);
    EXPECT_EQ(widget->GetChildrenRecords()[0].loader->GetText(), "D*");
    ASSERT_FALSE(m_probe.heard.empty());
    // The current link group is the one that changed, so its name is announced again, now with the
    // marker.
    EXPECT_EQ(m_probe.heard.back(), "name D*");

    // The next button steps child 1 through the sorted singles, with its link group alone.
    ClickOn(*widget->GetChildrenRecords()[1].nextButton);
    EXPECT_EQ(Shown(*widget), (Strings { "D", "C", "D", "C" }));
    // From B the next single is C. Only group 1 is loaded, and the D of groups 0 and 2 stays.
    EXPECT_FLOAT_EQ(GroupValue(1), 0.33f);
}

TEST_F(MultiLoaderTest, APickNoLongerCachedLoadsNothing)
{
    WriteSingles();
    WriteMulti("Linked", PresetData::kMulti, { "A", "B", "A", "C" });
    PresetMultiLoaderComponent* widget = BuildOver("Linked");
    ASSERT_NE(widget, nullptr);
    PresetLoaderComponent* loader = widget->GetChildrenRecords()[2].loader;
    // Taken while D is still cached. An id of 0 would mean that D was not found, and answering
    // with it would just dismiss the menu and let the test pass without a pick.
    const int d = MenuId(loader->GetPopupMenu().BuildBankMenu(), "D");
    ASSERT_NE(d, 0);
    // The menu still lists D, but the cache lost it.
    std::erase_if(m_manager.mPresetCache, [](const PresetData& preset) { return preset.mId.mName == "D"; });
    const float before = GroupValue(2);
    LogCapture log({ "gui" }, kLogError);
    m_runner.AnswerMenu(d);
    ClickOn(*loader);
    EXPECT_NE(log.LineWith("assert fail  => ret"), "");
    EXPECT_NE(log.LineWith("at file : presetmultiloadercomponent +"), "");
    EXPECT_NE(log.LineWith("Preset not existing : "), "");
    // The failed pick leaves the widget, the manager's children, the modified flag and the live
    // values as they were; changing any of them before the lookup would break one of these checks.
    EXPECT_EQ(Shown(*widget), (Strings { "A", "B", "A", "C" }));
    EXPECT_EQ(CurrentChildren(), (Strings { "A", "B", "A", "C" }));
    EXPECT_FALSE(m_manager.mCurrentState.mModified);
    EXPECT_FLOAT_EQ(GroupValue(2), before);
}

TEST_F(MultiLoaderTest, EditNextGroupSkipsChildrenSwitchedOff)
{
    WriteSingles();
    WriteMulti("Three", PresetData::kMulti, { "A", "B", "C" });
    WriteMulti("Same", PresetData::kMulti, { "A", "A", "A" });
    PresetMultiLoaderComponent* widget = BuildOver("Three", { .children = 3, .count = "3" });
    ASSERT_NE(widget, nullptr);
    const auto& children = widget->GetChildrenRecords();
    // A child takes part in the stepping when its single button is on: 0 and 2 do, 1 does not.
    children[0].singleButton->SetButtonState(1);
    children[1].singleButton->SetButtonState(0);
    children[2].singleButton->SetButtonState(1);
    // Signals of the test's own, connected to the widget's slots by name as a skin would do it.
    // The string they carry has no effect, which is why the calls below pass different ones.
    DeclarativeUI::Signal<void(const std::string&)> next;
    DeclarativeUI::Signal<void(const std::string&)> previous;
    DeclarativeUI::Signals source;
    source.RegisterSignal<void(const std::string&)>("next", DeclarativeUI::kSignalString, &next);
    source.RegisterSignal<void(const std::string&)>("previous", DeclarativeUI::kSignalString, &previous);
    ASSERT_TRUE(DeclarativeUI::SignalConnector(&source, widget).Connect("next", "EditNextGroup"));
    ASSERT_TRUE(DeclarativeUI::SignalConnector(&source, widget).Connect("previous", "EditPreviousGroup"));

    std::vector<int> visited { widget->GetCurrentGroup() };
    for (int i = 0; i < 2; ++i)
    {
        next("ignored");
        visited.push_back(widget->GetCurrentGroup());
    }
    previous("");
    visited.push_back(widget->GetCurrentGroup());
    // From 0 the first step skips 1 and reaches 2, the second wraps round to 0, and the step back
    // wraps the other way to 2.
    EXPECT_EQ(visited, (std::vector<int> { 0, 2, 0, 2 }));

    // Three times the same single makes one link group, so there is no other to step to. The step
    // then leaves a log line, sends no signal and keeps the group.
    LoadCurrent("Kits", "Same");
    m_probe.heard.clear();
    LogCapture log({ "gui" }, kLogNotice);
    next("");
    EXPECT_NE(log.LineWith("PresetMultiLoaderComponent : No free group - dont change the active one's"), "");
    EXPECT_TRUE(m_probe.heard.empty());
    EXPECT_EQ(widget->GetCurrentGroup(), 0);
}

TEST_F(MultiLoaderTest, TheAssignMenuCopiesTheGroupOrChangesNothing)
{
    WriteSingles();
    WriteMulti("Whole", PresetData::kWhole, { "A", "B", "C", "D" });
    WriteMulti("Linked", PresetData::kMulti, { "A", "B", "A", "C" });
    PresetMultiLoaderComponent* widget = BuildOver("Linked");
    ASSERT_NE(widget, nullptr);
    m_runner.AnswerMenu(0);
    ClickOn(*widget->GetChildrenRecords()[3].groupLabel);
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    Strings texts;
    for (const auto& item : m_runner.Menus()[0].items)
        texts.push_back((item.text + "=" + juce::String(item.id)).toStdString());
    // The heading has the id 0. Link groups follow with their label as id and the name of their
    // single. Three of four groups are in use, so the next free one, 4, is offered as new.
    EXPECT_EQ(texts, (Strings { "Assign To=0", "G1: A=1", "G2: B=2", "G3: C=3", "Create New group=4" }));
    EXPECT_EQ(m_runner.Menus()[0].target, widget->GetChildrenRecords()[3].groupLabel);

    LoadCurrent("Kits", "Whole");
    // Moves group 0's live value away from the 0.11 stored in A. The 0.9 found in group 3 below
    // can then only come from the live group, not from the cached preset.
    m_wrapper->mParameters[10] = { 0, "g0.a", 0.9f };
    // Menu id 1 is link group 0, so child 3 joins child 0.
    m_runner.AnswerMenu(1);
    ClickOn(*widget->GetChildrenRecords()[3].groupLabel);
    EXPECT_EQ(Groups(*widget), (std::vector<int> { 0, 1, 2, 0 }));
    EXPECT_EQ(widget->GetChildrenRecords()[3].groupLabel->GetText(), "1");
    EXPECT_EQ(Shown(*widget), (Strings { "A", "B", "C", "A" }));
    EXPECT_EQ(CurrentChildren(), (Strings { "A", "B", "C", "A" }));
    EXPECT_FLOAT_EQ(GroupValue(3), 0.9f) << "group 0's live values copied to group 3";

    // A copy that fails leaves the child as it was.
    LoadCurrent("Kits", "Whole");
    // Without a wrapper the manager's CopyGroup throws. The object stays alive in this local, so
    // m_wrapper remains valid, and it has to be handed back before the local ends.
    auto wrapper = std::move(m_manager.mPresetParamWrapper);
    LogCapture log({ "gui" }, kLogError);
    m_runner.AnswerMenu(1);
    ClickOn(*widget->GetChildrenRecords()[3].groupLabel);
    m_manager.mPresetParamWrapper = std::move(wrapper);
    // The copy comes first and the records follow only when it worked, so group, label, loader and
    // the manager's children all keep their old state.
    EXPECT_EQ(Groups(*widget), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(widget->GetChildrenRecords()[3].groupLabel->GetText(), "4");
    EXPECT_EQ(Shown(*widget), (Strings { "A", "B", "C", "D" }));
    EXPECT_EQ(CurrentChildren(), (Strings { "A", "B", "C", "D" }));
    EXPECT_NE(log.LineWith("copy of group 0 failed"), "");
}

TEST_F(MultiLoaderTest, SaveButtonsGoThroughTheToolbar)
{
    WriteSingles();
    WriteMulti("Linked", PresetData::kMulti, { "A", "B", "A", "C" });
    PresetMultiLoaderComponent* widget = BuildOver("Linked");
    ASSERT_NE(widget, nullptr);
    {
        LogCapture log({ "gui" }, kLogError);
        ClickOn(*widget->GetChildrenRecords()[1].saveButton);
        // With no toolbar to run the save dialog the click just leaves an error in the log.
        EXPECT_NE(log.LineWith("Cannot use the SAVE button when no toolbar preset"), "");
    }

    widget = BuildOver("Linked", { .toolbar = true, .attributes = "connect-on-toolbar-for-save=\"1\"" });
    ASSERT_NE(widget, nullptr);
    auto* toolbar = Widget<MorvaneToolbarPreset>("ToolbarPreset");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(widget->GetToolbar(), toolbar);
    // Being asked to connect puts the loader's own panel into the toolbar's save dialog.
    EXPECT_EQ(toolbar->mSaveCustomComponent.getComponent(), widget->GetSavePanel());

    // Counts files in all folders below the root, so a file saved to an unexpected bank would be
    // noticed too.
    const auto files = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.Path()))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    };
    const std::size_t before = files();
    m_runner.AnswerDialog([](MorvaneDialog& dialog) { Testing::ScriptedModalRunner::ClickButton(dialog, "Cancel"); });
    ClickOn(*widget->GetChildrenRecords()[1].saveButton);
    EXPECT_EQ(m_runner.Dialogs().size(), 1u);
    EXPECT_EQ(files(), before) << "a refused save writes nothing";
    EXPECT_EQ(Shown(*widget), (Strings { "A", "B", "A", "C" }));

    // A confirmed name stores group 1's live sound as a single and the child takes it.
    m_wrapper->mParameters[12] = { 1, "g1.a", 0.77f };
    m_runner.AnswerDialog([](MorvaneDialog& dialog) {
        Testing::ScriptedModalRunner::TypeText(dialog, "preset", "Fresh");
        Testing::ScriptedModalRunner::ClickButton(dialog, "Ok");
    });
    ClickOn(*widget->GetChildrenRecords()[1].saveButton);
    PresetData fresh;
    ASSERT_TRUE(FindPresetInCache(m_manager.mPresetCache, "Drums", "Fresh", fresh));
    EXPECT_EQ(fresh.mKind, PresetData::kSingle);
    // A single is kept under the keys of group 0 whichever group it came from. Should the key be
    // missing, operator[] would give 0 and the check would fail.
    EXPECT_FLOAT_EQ(fresh.VstValues["g0.a"], 0.77f) << "the group's values under the single's keys";
    // Just the single is new on disk. The multi names its new child in memory, and no second file
    // appears for it.
    EXPECT_EQ(files(), before + 1);
    EXPECT_EQ(Shown(*widget), (Strings { "A", "Fresh", "A", "C" }));
    EXPECT_EQ(CurrentChildren(), (Strings { "A", "Fresh", "A", "C" }));
}

TEST_F(MultiLoaderTest, TheToolbarSavesAModifiedGroupThroughThePanel)
{
    WriteSingles();
    WriteMulti("Three", PresetData::kMulti, { "A", "B", "C" });
    // The attribute is present but empty, and that also connects the panel.
    PresetMultiLoaderComponent* widget =
        BuildOver("Three", { .children = 3, .count = "3", .toolbar = true, .attributes = "connect-on-toolbar-for-save=\"\"" });
    ASSERT_NE(widget, nullptr);
    auto* toolbar = Widget<MorvaneToolbarPreset>("ToolbarPreset");
    ASSERT_NE(toolbar, nullptr);
    PresetData b;
    ASSERT_TRUE(FindPresetInCache(m_manager.mPresetCache, "Drums", "B", b));
    // Marks group 1 as modified, which is what gives the save panel a row for it.
    m_manager.SetGroupState(1, b, true);
    Strings rows;
    // The rows are read while the dialog is open. The dialog is then cancelled, since the test is
    // about what the panel offers and not about saving.
    m_runner.AnswerDialog([&](MorvaneDialog& dialog) {
        for (const auto& row : widget->GetSavePanel()->GetRows())
            if (row.rename != nullptr)
                rows.push_back(row.rename->GetLabel().GetText());
        Testing::ScriptedModalRunner::ClickButton(dialog, "Cancel");
    });
    ClickOn(*toolbar->GetSaveAsButton());
    ASSERT_EQ(m_runner.Dialogs().size(), 1u);
    // Only the modified group is offered, and by its label: group 1 is shown as "group 2".
    EXPECT_EQ(rows, (Strings { "Save Preset B on group 2 as..." }));
}

// The table wrapper whose group g's first value is also the store's parameter 7 + g (a mute).
class MuteWrapper : public TableWrapper
{
public:
    MuteWrapper(IPresetManager* manager, Testing::RecordingControllerGenerator& store)
        : TableWrapper(manager), mStore(store)
    {
    }
    void ApplyParameter(const PresetData& preset, std::uint32_t index) override
    {
        // The base class goes first, because Value(index) below has to be the new value.
        TableWrapper::ApplyParameter(preset, index);
        // Indices 10, 12 and 14 write to 7, 8 and 9; the second value of a group is odd and is
        // skipped. The lower bound is tested first because the index is unsigned: for the common
        // parameter, 0 - 10 would wrap to a large even number and pass.
        if (index >= 10 && (index - 10) % 2 == 0)
            mStore.Write(static_cast<int>(7 + (index - 10) / 2), Value(index));
    }

private:
    // Held by reference, so the store has to outlive the wrapper.
    Testing::RecordingControllerGenerator& mStore;
};

TEST_F(MultiLoaderTest, APickReachesTheBoundViewsOfItsGroup)
{
    auto wrapper = std::make_unique<MuteWrapper>(&m_manager, m_parameters);
    // The new wrapper starts with an empty table; the groups the fixture set up belong to the one
    // it replaces.
    wrapper->AddGroups(3);
    // Set again before the move, since the assignment below destroys the old wrapper and would
    // leave m_wrapper dangling.
    m_wrapper = wrapper.get();
    m_manager.mPresetParamWrapper = std::move(wrapper);
    // The parameters are defined before the skin is built, as the mute buttons in it refer to them
    // by number.
    for (const int id : { 7, 8, 9 })
        m_parameters.Define(id, "Mute " + std::to_string(id));
    WriteSingles();
    // The first value is the mute: 1 for "Muted", 0 for "Open" and "Shut". The last two differ in
    // the second value and in name, which puts them into separate link groups.
    Write(MakeGroupSingle("Drums", "Muted", 1.0f, 0.0f));
    Write(MakeGroupSingle("Drums", "Open", 0.0f, 0.0f));
    Write(MakeGroupSingle("Drums", "Shut", 0.0f, 0.5f));
    WriteMulti("Three", PresetData::kMulti, { "Open", "Open", "Shut" });
    std::string mutes;
    for (const int id : { 7, 8, 9 })
        mutes += "<buttoncontrolled title=\"Mute" + std::to_string(id) + "\" x=\"" + std::to_string((id - 7) * 20) +
                 R"(" y="0" w="20" h="20" param=")" + std::to_string(id) + "\"/>";
    PresetMultiLoaderComponent* widget = BuildOver("Three", { .children = 3, .count = "3", .after = mutes });
    ASSERT_NE(widget, nullptr);
    auto* mute8 = Widget<ButtonControlled>("Mute8");
    ASSERT_NE(mute8, nullptr);
    EXPECT_EQ(mute8->GetButtonState(), 0);

    // Children 0 and 1 share "Open": a pick on child 1 mutes groups 0 and 1, not 2.
    Pick(*widget, 1, "Muted");
    EXPECT_FLOAT_EQ(m_parameters.Value(7), 1.0f);
    EXPECT_FLOAT_EQ(m_parameters.Value(8), 1.0f);
    EXPECT_FLOAT_EQ(m_parameters.Value(9), 0.0f);
    // Child 0 was not clicked and the button was not either: the pick reached it through the link
    // group, the wrapper and the bound parameter. Group 2 holds "Shut" and its button stays off.
    EXPECT_EQ(mute8->GetButtonState(), 1);
    EXPECT_EQ(Widget<ButtonControlled>("Mute9")->GetButtonState(), 0);
}

TEST_F(MultiLoaderTest, TheToolbarLetsGoOfThePanelWithTheWidget)
{
    WriteSingles();
    WriteMulti("Linked", PresetData::kMulti, { "A", "B", "A", "C" });
    ASSERT_NE(BuildOver("Linked", { .toolbar = true }), nullptr);
    auto* toolbar = Widget<MorvaneToolbarPreset>("ToolbarPreset");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->mSaveCustomComponent.getComponent(), nullptr) << "not asked to connect";

    // Built directly, without a skin, so that each can be destroyed on its own while the toolbar
    // lives on.
    auto own = std::make_unique<PresetMultiLoaderComponent>("Own", &m_manager, 0, toolbar);
    auto other = std::make_unique<PresetMultiLoaderComponent>("Other", &m_manager, 0, toolbar);
    toolbar->mSaveCustomComponent = other->GetSavePanel();
    // A dying loader may clear the toolbar's panel only if it is its own; here the toolbar holds
    // that of the other one.
    own.reset();
    EXPECT_EQ(toolbar->mSaveCustomComponent.getComponent(), other->GetSavePanel()) << "another's panel stays";
    other.reset();
    EXPECT_EQ(toolbar->mSaveCustomComponent.getComponent(), nullptr);
    // Both loaders made here have also left the manager's listener list; an entry left behind
    // would be a dangling pointer at the next notice.
    EXPECT_EQ(m_manager.mListeners.size(), 2u) << "the built loader and the toolbar only";
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
