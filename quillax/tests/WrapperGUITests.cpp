// The editor object as our host drives it: view containers bring the guest's editor and take
// it away, sizes and timer ticks pass to the guest host, and without a guest host the view
// stays empty at the host's size.

#include "QuillaxTestSupport.h"

#include "LogCapture.h"

#include "quillax/CWrapperGUI.h"

#include <gtest/gtest.h>

namespace Morvane::Quillax::Testing {
namespace WrapperGUITests {

using QuillaxHost::Editor;

// An arbitrary handle value that nothing here dereferences: the fake guest only prints the pointer
// into its journal, where the first test looks for it.
void* const kWindow = reinterpret_cast<void*>(0x2a00017);

std::unique_ptr<Editor> OpenEditor(FakeInstance& rig)
{
    // Not deleted here: the first test expects the DTOR trace by the time the returned Editor has
    // been reset.
    AAX_CEffectGUI* gui = CWrapperGUI::Create();
    return std::make_unique<Editor>(*rig.instance, gui->Binary());
}

TEST(WrapperGUI, ViewContainersOpenAndCloseTheGuestsEditor)
{
    Morvane::Testing::LogCapture lines({"gui"});
    FakeInstance rig;
    // Drops whatever opening the instance journaled, so that the exact list compared below starts
    // with the editor.
    rig.journal->Clear();
    auto editor = OpenEditor(rig);
    ASSERT_EQ(editor->OpenView(kWindow), AAX_SUCCESS);
    EXPECT_EQ(editor->Idle(), AAX_SUCCESS);
    ASSERT_EQ(editor->CloseView(), AAX_SUCCESS);
    ASSERT_EQ(editor->OpenView(kWindow), AAX_SUCCESS);
    EXPECT_EQ(editor->Idle(), AAX_SUCCESS);
    // The last CloseGUI expected below has no CloseView call behind it; it must come from
    // destroying the editor.
    editor.reset();  // with the view still open
    const std::string created = Text("CreateGUI ", AAX_eViewContainer_Type_X11Window, ' ', kWindow);
    EXPECT_EQ(rig.journal->Calls(),
              (std::vector<std::string>{created, "TimerWakeup", "CloseGUI", created, "TimerWakeup", "CloseGUI"}));

    std::vector<std::string> traces;
    // Keeps what follows the last separator, so category and level drop out while the message's
    // trailing newline stays.
    for (const std::string& line : lines.Lines())
        traces.push_back(line.substr(line.rfind(" | ") + 3));
    // Two openings give two container traces but a single CreateViewContents, and the open
    // container goes before the DTOR.
    EXPECT_EQ(traces, (std::vector<std::string>{"create gui aax callback\n", "CWrapperGUI::CTOR\n",
                                                "CWrapperGUI::CreateViewContents\n", "CWrapperGUI::CreateViewContainer\n",
                                                "CWrapperGUI::DeleteViewContainer\n", "CWrapperGUI::CreateViewContainer\n",
                                                "CWrapperGUI::DeleteViewContainer\n", "CWrapperGUI::DTOR\n"}));
}

TEST(WrapperGUI, ViewSizeComesFromTheGuestOrStaysTheHosts)
{
    struct Case
    {
        const char* name;
        int parameterCount;  // < 0: no guest host
        bool openView;
        std::optional<std::pair<float, float>> guestSize;  // width, height
        AAX_Point expected;
    };
    // AAX_Point takes the vertical value first, the guest's pair the width first: a guest of 640
    // by 480 is expected as {480, 640}.
    const Case cases[] = {
        {"the guest's size", 12, true, std::pair{640.0f, 480.0f}, {480.0f, 640.0f}},
        {"a guest without a size", 12, true, std::nullopt, {300.0f, 200.0f}},
        {"no view container yet", 12, false, std::pair{640.0f, 480.0f}, {300.0f, 200.0f}},
        {"no guest host", -1, true, std::nullopt, {300.0f, 200.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeInstance rig(c.parameterCount);
        // With a negative count the rig's factory returns before it sets the fake, so the pointer
        // stays null.
        if (rig.fake != nullptr)
            rig.fake->viewSize = c.guestSize;
        auto editor = OpenEditor(rig);
        if (c.openView)
        {
            ASSERT_EQ(editor->OpenView(kWindow), AAX_SUCCESS);
        }
        // Preset to the host's size, 300 high and 200 wide, so that a call which leaves it alone
        // can be told from one that writes the guest's.
        AAX_Point size{300.0f, 200.0f};
        ASSERT_EQ(editor->ViewSize(size), AAX_SUCCESS);
        EXPECT_EQ(size.horz, c.expected.horz);
        EXPECT_EQ(size.vert, c.expected.vert);
        EXPECT_EQ(editor->Idle(), AAX_SUCCESS);
    }
}

TEST(WrapperGUI, AnEditorWithoutItsEffectParametersShowsAnEmptyView)
{
    FakeInstance rig;
    rig.journal->Clear();
    AAX_CEffectGUI* gui = CWrapperGUI::Create();
    AAX_BinaryEffectGUI& face = *gui->Binary();
    ASSERT_EQ(face.mCalls->Initialize(face.mObject, rig.instance->Controller(), nullptr), AAX_SUCCESS);
    AAX_IViewContainer* container = nullptr;
    {
        // Any container will do: the editor only hands it on.
        auto other = OpenEditor(rig);
        container = other->ViewContainer();
        rig.journal->Clear();
        EXPECT_EQ(face.mCalls->SetViewContainer(face.mObject, container), AAX_SUCCESS);
        EXPECT_EQ(face.mCalls->TimerWakeup(face.mObject), AAX_SUCCESS);
        // Detached while the other editor, which the container came from, is still alive; that
        // editor goes at the end of this block.
        EXPECT_EQ(face.mCalls->SetViewContainer(face.mObject, nullptr), AAX_SUCCESS);
    }
    // No Editor wraps this object, so the test must release it itself.
    face.mCalls->Release(face.mObject);
    EXPECT_TRUE(rig.journal->Calls().empty()) << rig.journal->Calls().front();
}

TEST(WrapperGUI, AThrowingGuestEditorStaysInThePlugIn)
{
    for (const char* call : {"CreateGUI", "TimerWakeup", "GetViewSize", "CloseGUI"})
    {
        SCOPED_TRACE(call);
        FakeInstance rig;
        rig.fake->throwIn = call;
        auto editor = OpenEditor(rig);
        const AAX_Result opened = editor->OpenView(kWindow);
        AAX_Point size{};
        // A braced list is evaluated left to right, so the calls run in this order. The opening is
        // not asserted, since it is where a throwing CreateGUI shows.
        const AAX_Result results[] = {opened, editor->Idle(), editor->ViewSize(size), editor->CloseView()};
        int failures = 0;
        for (const AAX_Result result : results)
            failures += result == AAX_ERROR_PLUGIN_EXCEPTION ? 1 : 0;
        // Exactly one: the exception becomes an error code for the call that met it, and the other
        // three must not report it again.
        EXPECT_EQ(failures, 1);
    }
}

} // namespace WrapperGUITests
} // namespace Morvane::Quillax::Testing
