// The "groupvoicemanager" action: voices read from a skin, the edited group and its lit
// buttons, the assignment menu and its copy of the edited group, and the skin errors.

#include "ui/graphics/GroupVoiceManager.h"

#include "ActionsFixture.h"
#include "LogCapture.h"
#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetParamWrapper.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Combobox.h"

#include <gtest/gtest.h>

namespace Morvane::JuceMorvaneLib {
namespace {

using DeclarativeUI::SmartComponent;
using Testing::ScriptedModalRunner;

// One value per group, "v<g>" its key.
class GroupValuesWrapper : public PresetParamWrapper
{
public:
    // The manager is only handed on to the base class; the values themselves live in this wrapper,
    // so a test can read them without going through a preset.
    explicit GroupValuesWrapper(IPresetManager* manager) : PresetParamWrapper(manager) {}
    void ApplyParameter(const PresetData& preset, std::uint32_t index) override
    {
        // Both lookups use at(), so a preset without the key or an index past the end throws
        // instead of reading a made-up value.
        values.at(index) = preset.VstValues.at("v" + std::to_string(index));
    }
    void StoreParameter(PresetData& preset, std::uint32_t index) override
    {
        // This must build the same key as ApplyParameter. A group copy that stores one group and
        // applies it to another relies on the two methods agreeing.
        preset.VstValues["v" + std::to_string(index)] = values.at(index);
    }
    // Parameter i belongs to group i, which leaves one value per group. Copying group 0 into group
    // 1 therefore shows up as values[1] taking the value of values[0].
    std::int32_t GetParameterGroup(std::uint32_t index) override { return static_cast<std::int32_t>(index); }
    void GetParameterIndices(std::vector<std::uint32_t>& indices) override
    {
        // Indices are appended and the vector is not cleared first, so whatever the caller already
        // had in it stays.
        for (std::uint32_t i = 0; i < values.size(); ++i)
            indices.push_back(i);
    }
    std::vector<float> values;
};

// A slot the skin connects the manager's signal to.
class Probe : public DeclarativeUI::ISmartComponentListener, public DeclarativeUI::Slots
{
public:
    Probe() : ISmartComponentListener("Probe")
    {
        // The slot records the groups in order of arrival. Tests compare the whole vector, which
        // catches a repeated or surplus signal as well as a wrong group.
        RegisterSlot<void(int)>("Record", DeclarativeUI::kSignalInt, [this](int group) { received.push_back(group); });
    }
    void onSmartComponentClicked(SmartComponent*, const juce::MouseEvent&) override {}
    std::vector<int> received;
};

class GroupVoices : public Testing::ActionsFixture
{
protected:
    GroupVoices()
    {
        // The fixture gets a plain pointer to a member of this object, so it must not be used once
        // this class's members are gone.
        m_presetManager = &m_manager;
        auto wrapper = std::make_unique<GroupValuesWrapper>(&m_manager);
        // Four different values, so that after a copy the source group can be told from the value
        // alone.
        wrapper->values = { 0.25f, 0.5f, 0.75f, 1.0f };
        // The raw pointer is taken before ownership moves to the manager. It is valid only while
        // m_manager keeps this wrapper; a test that resets mPresetParamWrapper must not touch
        // m_wrapper afterwards.
        m_wrapper = wrapper.get();
        m_manager.mPresetParamWrapper = std::move(wrapper);
    }

    // Voice i: combo box "Group<i>" on parameter i+1 (texts 1..texts) at x = 20 i, edit
    // button "Edit<i>" below it.
    std::string Voices(const std::vector<float>& values, int texts = 3)
    {
        // The container sits at 0,0, so the positions of the boxes and buttons are also the
        // coordinates passed to Click.
        std::string components = R"(<components x="0" y="0" w="200" h="100">)";
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            std::vector<std::string> labels;
            for (int t = 1; t <= texts; ++t)
                labels.push_back(std::to_string(t));
            // Voices count from 0 and parameters from 1. The number of texts decides which group a
            // value means: with three texts 0.0, 0.5 and 1.0 are groups 0, 1 and 2, while with
            // four texts 1.0 is group 3.
            m_parameters.Define(static_cast<int>(i) + 1, "Group", values[i]).texts = labels;
            const std::string x = std::to_string(20 * i);
            components += R"(<combobox title="Group)" + std::to_string(i) + R"(" x=")" + x +
                          R"(" y="0" w="10" h="10" show-popup="0" param=")" + std::to_string(i + 1) + R"("/>)";
            // Buttons cover y 20 to 29 and boxes y 0 to 9. Click(45, 25) thus lands on Edit2,
            // which starts at x 40, and Click(25, 5) on Group1, which starts at x 20.
            components += R"(<test-button title="Edit)" + std::to_string(i) + R"(" x=")" + x +
                          R"(" y="20" w="10" h="10" toggle="0"/>)";
        }
        return components + "</components>";
    }
    // The titles must match those written by Voices, because the manager finds its widgets by
    // them.
    static std::string Children(std::size_t count)
    {
        std::string children;
        for (std::size_t i = 0; i < count; ++i)
            children += R"(<children group_component="Group)" + std::to_string(i) + R"(" edit_component="Edit)" +
                        std::to_string(i) + R"("/>)";
        return children;
    }
    // The number of texts is independent of nb-voices, which lets a test give a combo box a group
    // the manager does not have.
    bool BuildVoices(const std::vector<float>& values, const std::string& attributes = R"(nb-voices="3")",
                     int texts = 3)
    {
        // The probe has to be in the context before the build, since the connect element looks up
        // its destination by this name.
        Builder().GetContext().actions["Probe"] = &m_probe;
        // The probe is expected to receive the group chosen during the build as well, so the
        // manager's first signal has to come after the connect element has taken effect.
        return Build(Voices(values, texts) + R"(<actions><groupvoicemanager title="GVM" )" + attributes + ">" +
                     Children(values.size()) +
                     R"(</groupvoicemanager><connect title="c" src="GVM" signal="CurrentEditedGroupChanged" dest="Probe" slot="Record"/></actions>)");
    }
    GroupVoiceManager& Manager() { return *Action<GroupVoiceManager>("GVM"); }
    // One entry per edit button in voice order, 1 for lit and 0 for dark.
    std::vector<int> Lit(std::size_t count)
    {
        std::vector<int> lit;
        for (std::size_t i = 0; i < count; ++i)
            lit.push_back(Widget<Button>("Edit" + std::to_string(i))->GetButtonState());
        return lit;
    }
    void Click(int x, int y) { Testing::MouseDriver(Root()).Click({ x, y }); }
    std::vector<std::string> LastMenu() const
    {
        std::vector<std::string> items;
        // Each item becomes "id:text", so one comparison covers ids, texts and order. A menu must
        // have been shown before, as back() on an empty list is undefined.
        for (const auto& item : m_runner.Menus().back().items)
            items.push_back(std::to_string(item.id) + ":" + item.text.toStdString());
        return items;
    }

    IPresetManager m_manager;
    GroupValuesWrapper* m_wrapper = nullptr;
    Probe m_probe;
    ScriptedModalRunner m_runner;
};

TEST_F(GroupVoices, BuildEditsTheFirstVoicesGroupAndLightsItsVoices)
{
    // The count is an expression: 1.3*3 is 3.9, and the fraction is dropped to give 3 voices.
    ASSERT_TRUE(BuildVoices({ 0.0f, 0.0f, 1.0f }, R"(nb-voices="1.3*3")"));
    EXPECT_EQ(Manager().GetVoiceCount(), 3);
    EXPECT_EQ(Manager().GetEditedGroup(), 0);
    // Voices 0 and 1 share group 0, so both of their buttons light up, not just the first voice's.
    EXPECT_EQ(Lit(3), (std::vector<int>{ 1, 1, 0 }));
    EXPECT_EQ(m_probe.received, std::vector<int>{ 0 });
    // Groups are zero-based: value 1.0 among three texts is group 2, and group 1 is left out
    // because no voice uses it.
    EXPECT_EQ(Manager().GetUsedGroups(), (std::set<int>{ 0, 2 }));

    // An edit button edits its voice's group.
    Click(45, 25);
    EXPECT_EQ(Manager().GetEditedGroup(), 2);
    EXPECT_EQ(Lit(3), (std::vector<int>{ 0, 0, 1 }));
    EXPECT_EQ(m_probe.received, (std::vector<int>{ 0, 2 }));
}

TEST_F(GroupVoices, WithoutChildrenTheSignalCarriesMinusOne)
{
    // With no voice to take a group from, the build still emits once, and -1 stands for no edited
    // group.
    ASSERT_TRUE(BuildVoices({}, R"(nb-voices="2")"));
    EXPECT_EQ(m_probe.received, std::vector<int>{ -1 });
}

TEST_F(GroupVoices, MenuOffersUsedGroupsAndANewOne)
{
    // Two voices in groups 0 and 3 of four.
    ASSERT_TRUE(BuildVoices({ 0.0f, 1.0f }, R"(nb-voices="4" group-prefix="Bus")", 4));
    // Answer 0 dismisses the menu, so this test looks only at what was offered.
    m_runner.AnswerMenu(0);
    Click(5, 5);
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    // Item ids are the group plus one, which keeps 0 free for the heading and for a dismissal.
    // Group 3 is "4:Bus4", the unused groups 1 and 2 are not listed, and the new-group item takes
    // the voice count plus one, here 5.
    EXPECT_EQ(LastMenu(), (std::vector<std::string>{ "0:Assign To", "1:Bus1", "4:Bus4", "5:Create New group" }));
    EXPECT_EQ(m_runner.Menus().back().target, Widget("Group0"));
}

TEST_F(GroupVoices, CreateNewGroupCopiesTheEditedGroupIntoTheFirstFreeOne)
{
    ASSERT_TRUE(BuildVoices({ 0.0f, 0.0f, 1.0f }));   // groups 0, 0 and 2 of 3
    // With three voices, id 4 is the "Create New group" item.
    m_runner.AnswerMenu(4);
    Click(25, 5);
    EXPECT_EQ(LastMenu(), (std::vector<std::string>{ "0:Assign To", "1:G1", "3:G3", "4:Create New group" }));
    // Group 1 is the lowest one no voice uses. Its value was 0.5 before the copy.
    EXPECT_EQ(m_wrapper->values[1], 0.25f);   // group 0 (edited) copied into group 1
    // Parameter 2 belongs to the clicked voice 1, and 0.5 is the second of three texts, so the
    // voice now shows group 1.
    EXPECT_EQ(m_parameters.Value(2), 0.5f);
    EXPECT_EQ(Manager().GetEditedGroup(), 1);
    // Editing has moved on to the new group, so voice 0, still in group 0, goes dark.
    EXPECT_EQ(Lit(3), (std::vector<int>{ 0, 1, 0 }));
    EXPECT_EQ(m_probe.received, (std::vector<int>{ 0, 1 }));

    // All three in use: no "Create New group"; a dismissal changes nothing.
    m_runner.AnswerMenu(0);
    Click(5, 5);
    EXPECT_EQ(LastMenu(), (std::vector<std::string>{ "0:Assign To", "1:G1", "2:G2", "3:G3" }));
    EXPECT_EQ(Manager().GetEditedGroup(), 1);
    EXPECT_EQ(m_parameters.Value(1), 0.0f);
    // Still the two signals from the build and the new group; a dismissal emits none.
    EXPECT_EQ(m_probe.received.size(), 2u);
}
TEST_F(GroupVoices, SkinErrorsEndTheBuild)
{
    // Two voices are enough for the single-fault cases, so this markup is built once and reused in
    // front of each action.
    const std::string voices = Voices({ 0.0f, 0.0f });
    const struct
    {
        std::string action;
        std::string error;
    } cases[] = {
        { R"(<groupvoicemanager title="T"/>)", "Attribute (nb-voices) required not defined" },
        { R"(<groupvoicemanager title="T" nb-voices="2"><children edit_component="Edit0"/></groupvoicemanager>)",
          "Attribute (group_component) required not defined" },
        { R"(<groupvoicemanager title="T" nb-voices="2"><children group_component="Group0"/></groupvoicemanager>)",
          "Attribute (edit_component) required not defined" },
        { R"(<groupvoicemanager title="T" nb-voices="2"><children group_component="Nope" edit_component="Edit0"/></groupvoicemanager>)",
          "Child component Nope not found for GroupVoiceManager T" },
        { R"(<groupvoicemanager title="T" nb-voices="2"><children group_component="Edit0" edit_component="Edit0"/></groupvoicemanager>)",
          "Child component Edit0 should be a combobox for GroupVoiceManager T" },
        { R"(<groupvoicemanager title="T" nb-voices="2"><children group_component="Group0" edit_component="Group1"/></groupvoicemanager>)",
          "Child component Group1 should be a button for GroupVoiceManager T" },
        { R"(<groupvoicemanager title="T" nb-voices="1"><children group_component="Group0" edit_component="Edit0"/><children group_component="Group1" edit_component="Edit1"/></groupvoicemanager>)",
          "Too many children [2] for component T_Listener[Max=1]" },
    };
    for (const auto& c : cases)
    {
        // Every case starts from a reset fixture, so a failed build leaves nothing behind for the
        // next one.
        Reset();
        EXPECT_EQ(BuildError(voices + "<actions>" + c.action + "</actions>"), c.error) << c.action;
    }

    Reset();
    // The voices are defined again after the reset. Five children against nb-voices 4 show that
    // the limit in the message follows the attribute.
    EXPECT_EQ(BuildError(Voices({ 0, 0, 0, 0, 0 }) + R"(<actions><groupvoicemanager title="GVM" nb-voices="4">)" +
                         Children(5) + "</groupvoicemanager></actions>"),
              "Too many children [5] for component GVM_Listener[Max=4]");
}

TEST_F(GroupVoices, AGroupOutOfRangeIsReadAsZeroButLightsNothing)
{
    // The capture must exist before the build and the reads below, whose error lines it is to
    // hold.
    Testing::LogCapture log({ "parameters" }, kLogError);
    // Four texts, three voices: the second voice shows group 3.
    ASSERT_TRUE(BuildVoices({ 0.0f, 1.0f }, R"(nb-voices="3")", 4));
    // Group 3 lies outside 0 to 2, so the read falls back to 0 and logs the value it found.
    EXPECT_EQ(Manager().GetGroupOfVoice(1), 0);
    EXPECT_NE(log.LineWith("GroupVoiceManager : Invalid Value for GroupID recorded for combobox Group1 : 3"), "");
    // An index past the last voice gives the same fallback of 0 but its own message.
    EXPECT_EQ(Manager().GetGroupOfVoice(7), 0);
    EXPECT_NE(log.LineWith("GroupVoiceManager : Invalid Voice Idx : 7"), "");
    // The fallback must not leak into the buttons: group 0 is edited and voice 1 reads as 0, yet
    // Edit1 stays dark.
    EXPECT_EQ(Lit(2), (std::vector<int>{ 1, 0 }));
}

TEST_F(GroupVoices, AFailedCopyKeepsTheVoicesGroup)
{
    Testing::LogCapture log({ "gui" }, kLogError);
    // From here on m_wrapper points to a deleted object.
    m_manager.mPresetParamWrapper.reset();   // CopyGroup throws
    ASSERT_TRUE(BuildVoices({ 0.0f, 0.0f, 1.0f }));
    m_runner.AnswerMenu(4);
    Click(25, 5);
    // The copy has to come before the voice's parameter is written. In the opposite order a failed
    // copy would leave the voice in a group whose values were never filled.
    EXPECT_EQ(m_parameters.Value(2), 0.0f);
    EXPECT_EQ(Manager().GetEditedGroup(), 0);
    EXPECT_EQ(Lit(3), (std::vector<int>{ 1, 1, 0 }));
    // The edited group did not change, so the only signal is the one from the build.
    EXPECT_EQ(m_probe.received, std::vector<int>{ 0 });
    EXPECT_NE(log.LineWith("You need to define a mPresetParamWrapper"), "");
}

TEST(GroupVoiceManagerTest, StopsListeningToLiveWidgetsOnDeletionAndDestruction)
{
    // Created first and therefore destroyed last, after the widgets and managers declared below
    // it.
    Testing::ScopedSkinSingletons singletons;
    const juce::Image image(juce::Image::ARGB, 10, 10, true);
    SmartComponent root("Root");
    root.setSize(100, 100);
    auto first = std::make_unique<Button>("First", image, image);
    auto second = std::make_unique<Button>("Second", image, image);
    second->setBounds(0, 0, 10, 10);
    // Only the second button is in the window, at 0,0 to 10,10, so the clicks at 5,5 reach it.
    root.addAndMakeVisible(*second);

    auto manager = std::make_unique<GroupVoiceManager>("T", 2, nullptr);
    // Both children are added without a combo box, which leaves the button as the only widget the
    // manager can listen to.
    manager->AddChild(nullptr, first.get());
    manager->AddChild(nullptr, second.get());
    // Here a widget dies before its manager, which has to drop its pointer to it. The reset of the
    // manager below is the opposite order, with the second button outliving it.
    first.reset();
    EXPECT_EQ(manager->GetChildCount(), 0u);
    // Had the manager kept listening, this click would reach it after its end.
    manager.reset();
    Testing::MouseDriver(root).Click({ 5, 5 });

    // The same check for a manager that has not seen any of its widgets deleted, so its destructor
    // alone has to unregister it.
    auto again = std::make_unique<GroupVoiceManager>("U", 1, nullptr);
    again->AddChild(nullptr, second.get());
    again.reset();
    Testing::MouseDriver(root).Click({ 5, 5 });
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
