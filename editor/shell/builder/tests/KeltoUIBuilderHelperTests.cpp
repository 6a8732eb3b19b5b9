/*
 * Takes KeltoUIBuilderHelper through first builds, rebuilds and failed builds of a small skin kept
 * in a private resources folder. The helper makes a root and a builder through a factory, and
 * tells its listener before an old tree goes and after a new one stands. OwnerView is that
 * listener: it puts each new root into its own component and records the order of the calls. The
 * tests then compare the tree, the builder and the recorded events, above all to show that a
 * failed build changes none of them.
 */
#include "editor/shell/builder/KeltoUIBuilderHelper.h"

#include "editor/testing/FakeGuiInterface.h"
#include "ui/testing/FakeMidiAssignmentManager.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinFragment.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;

// The owner of a view: it places each new root into its own component, as views do.
class OwnerView : public KeltoUIBuilderHelper::Listener
{
public:
    // The new tree is already reachable through the helper at this call. The helper pointer must
    // be set by then, so MakeHelper sets it before a test calls BuildUI.
    void UIRebuilt() override
    {
        events.push_back("rebuilt");
        // A JUCE parent does not own its children. The root stays the helper's, and when it is
        // deleted it removes itself from this component.
        parent.addAndMakeVisible(helper->GetRoot());
    }
    void UIAboutToRebuild() override
    {
        events.push_back("about");
        // The old tree is still whole here.
        rootAtNotice = helper->GetRoot();
        // These pointers go stale once the rebuild deletes the old tree. Afterwards they may be
        // compared, but not dereferenced.
        widgetAtNotice = helper->GetBuilder()->GetComponent("B");
    }

    KeltoUIBuilderHelper* helper = nullptr;
    juce::Component parent;
    std::vector<std::string> events;
    SmartComponent* rootAtNotice = nullptr;
    juce::Component* widgetAtNotice = nullptr;
};

class KeltoUIBuilderHelperTest : public ::testing::Test
{
protected:
    static constexpr const char* kGoodSkin = R"(<components @><test-button title="B" @/></components>)";

    KeltoUIBuilderHelper::BuilderFactory Factory()
    {
        // The lambda captures the fixture and lends out its generator and MIDI stub, so a helper
        // must not outlive the fixture. The helpers are locals of the tests, which end earlier.
        return [this](TQGuiInterface&, SmartComponent& root) {
            auto builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(&root, m_parameters, &m_midi);
            builder->SetWriteUIState(false);
            return builder;
        };
    }

    // The owner learns of the helper only after its constructor returns, so a helper that called
    // its listener while being constructed would meet a null pointer in OwnerView.
    std::unique_ptr<KeltoUIBuilderHelper> MakeHelper(const std::string& fileName)
    {
        auto helper = std::make_unique<KeltoUIBuilderHelper>(m_gui, fileName, &m_owner, Factory());
        m_owner.helper = helper.get();
        return helper;
    }

    // The path is the same on each call, so writing again replaces the skin that an existing
    // helper reads. The returned full path is the one the failure log names.
    std::string WriteSkin(const std::string& body)
    {
        return m_resources.Write("skins/view.xml", Morvane::Testing::SkinFragment::Skin(body)).string();
    }

    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::FakeGuiInterface m_gui;
    Morvane::Testing::RecordingControllerGenerator m_parameters;
    Morvane::Testing::StubMidiAssignmentManager m_midi;
    OwnerView m_owner;
};

// Events over two builds must be "rebuilt", then "about", "rebuilt": the first build has no old
// tree to announce.
TEST_F(KeltoUIBuilderHelperTest, ASecondBuildReplacesTheFirstTreeAfterTellingTheOwner)
{
    WriteSkin(kGoodSkin);
    auto helper = MakeHelper("skins/view.xml");
    ASSERT_TRUE(helper->BuildUI());
    SmartComponent* first = helper->GetRoot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getName(), "KeltoUIBuilderHelper::RootComp");
    EXPECT_EQ(first->getParentComponent(), &m_owner.parent);
    // A SafePointer turns null when its component is deleted, which makes the end of the old tree
    // visible. The raw pointer is kept only for comparing addresses.
    juce::Component::SafePointer<juce::Component> firstRoot(first);
    juce::Component::SafePointer<juce::Component> firstButton(helper->GetBuilder()->GetComponent("B"));
    ASSERT_NE(firstButton.getComponent(), nullptr);

    ASSERT_TRUE(helper->BuildUI());
    EXPECT_EQ(m_owner.events, (std::vector<std::string> { "rebuilt", "about", "rebuilt" }));
    EXPECT_EQ(m_owner.rootAtNotice, first);
    EXPECT_NE(m_owner.widgetAtNotice, nullptr);
    EXPECT_EQ(firstRoot.getComponent(), nullptr);
    EXPECT_EQ(firstButton.getComponent(), nullptr);
    EXPECT_NE(helper->GetRoot(), nullptr);
    // The deleted root left the parent by itself, so only the new one is counted. A root kept
    // alive by mistake would make this 2.
    EXPECT_EQ(m_owner.parent.getNumChildComponents(), 1);
    EXPECT_EQ(m_owner.parent.getChildComponent(0), helper->GetRoot());
    EXPECT_NE(helper->GetBuilder()->GetComponent("B"), nullptr);
    EXPECT_EQ(helper->GetBuilder()->GetRoot(), helper->GetRoot());

    // The helper only watches keys: a key pressed on the root is not taken.
    EXPECT_FALSE(helper->keyPressed(juce::KeyPress('a'), helper->GetRoot()));
}

TEST_F(KeltoUIBuilderHelperTest, AMissingSkinAnswersFalseWithoutALogLine)
{
    auto helper = MakeHelper("skins/nothere.xml");
    EXPECT_TRUE(helper->GetXmlPath().empty());
    // Capture starts after the helper is made, so the count covers BuildUI alone.
    Morvane::Testing::LogCapture log({ "gui" });
    EXPECT_FALSE(helper->BuildUI());
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(helper->GetRoot(), nullptr);
    EXPECT_TRUE(m_owner.events.empty());
}

TEST_F(KeltoUIBuilderHelperTest, AFailedBuildIsLoggedAndLeavesTheTreeThatWasThere)
{
    const std::string path = WriteSkin(kGoodSkin);
    auto helper = MakeHelper("skins/view.xml");
    ASSERT_TRUE(helper->BuildUI());
    SmartComponent* root = helper->GetRoot();
    auto* builder = helper->GetBuilder();
    // The good build left one "rebuilt" here. Once it is cleared, an empty list after each failure
    // proves that the owner was not called.
    m_owner.events.clear();

    // Four ways to fail, each from a different cause: an element no factory knows, text that does
    // not parse, a skin with nothing to build, and a good skin whose MIDI manager refuses. In the
    // last case the file is valid, so the failure comes from the accept flag alone.
    const struct
    {
        const char* name;
        std::string skin;
        bool midiAccepted;
    } failures[] = {
        { "unknown element", Morvane::Testing::SkinFragment::Skin(R"(<components @><no-such-widget title="X" @/></components>)"),
          true },
        { "no XML", "<rootnode><components>", true },
        { "no components", Morvane::Testing::SkinFragment::Skin(""), true },
        { "builder refused", Morvane::Testing::SkinFragment::Skin(kGoodSkin), false },
    };
    for (const auto& failure : failures)
    {
        SCOPED_TRACE(failure.name);
        // The helper was made before this write, so it has to read the file afresh on each build
        // for these cases to fail at all.
        m_resources.Write("skins/view.xml", failure.skin);
        m_midi.accept = failure.midiAccepted;
        Morvane::Testing::LogCapture log({ "gui" }, kLogError);
        EXPECT_FALSE(helper->BuildUI());

        // Lines are joined so that the searches do not depend on how the messages are split, while
        // their order is kept for the position check below.
        std::string text;
        for (const std::string& line : log.Lines())
            text += line;
        const auto assertion = text.find("assert fail  => isGuiXmlOK");
        const auto failed = text.find("Build ui failed for file " + path);
        ASSERT_NE(assertion, std::string::npos) << text;
        ASSERT_NE(failed, std::string::npos) << text;
        EXPECT_LT(assertion, failed);
        EXPECT_NE(text.find("at file : KeltoUIBuilderHelper.cpp +"), std::string::npos) << text;

        EXPECT_TRUE(m_owner.events.empty());
        // The same root and builder objects must still be there, not equal replacements. A build
        // therefore may not give up the old tree until the new one is complete.
        EXPECT_EQ(helper->GetRoot(), root);
        EXPECT_EQ(helper->GetBuilder(), builder);
        EXPECT_EQ(root->getParentComponent(), &m_owner.parent);
        EXPECT_NE(builder->GetComponent("B"), nullptr);
    }
}

TEST_F(KeltoUIBuilderHelperTest, AFailedFirstBuildLeavesNoTreeAndCallsNoOne)
{
    WriteSkin(R"(<components @><no-such-widget title="X" @/></components>)");
    auto helper = MakeHelper("skins/view.xml");
    EXPECT_FALSE(helper->BuildUI());
    EXPECT_EQ(helper->GetRoot(), nullptr);
    EXPECT_EQ(helper->GetBuilder(), nullptr);
    EXPECT_TRUE(m_owner.events.empty());
    EXPECT_EQ(m_owner.parent.getNumChildComponents(), 0);
}

TEST_F(KeltoUIBuilderHelperTest, ABuildMayUseABuilderMadeForIt)
{
    WriteSkin(kGoodSkin);
    auto helper = MakeHelper("skins/view.xml");
    Morvane::Testing::RecordingControllerGenerator other;
    Morvane::Testing::TestSkinBuilder* made = nullptr;
    // A factory passed to BuildUI is used in place of the one given to the constructor. Comparing
    // with the pointer kept in made proves it, since that builder comes from this lambda only.
    ASSERT_TRUE(helper->BuildUI([&](TQGuiInterface&, SmartComponent& root) {
        auto builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(&root, other, &m_midi);
        builder->SetWriteUIState(false);
        made = builder.get();
        return builder;
    }));
    EXPECT_EQ(helper->GetBuilder(), made);
}

} // namespace
} // namespace Morvane::Kelto
