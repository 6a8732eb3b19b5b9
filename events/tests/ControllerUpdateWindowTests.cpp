// The firmware update's own window, as the user sees it (under a display): titled "Kelto
// Controller Update", with a progress bar and no button, modal while the transfer runs and
// gone when it ends.

#include "events/ControllerSysEx.h"
#include "events/ZRKHWManager.h"

#include "ControllerLinkSupport.h"
#include "model/ModelDialogInterface.h"
#include "testing/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <X11/Xlib.h> // last: its macros (Bool, None, Status) must not reach other headers

namespace Morvane::Kelto {
namespace {

using Testing::ControllerSimulator;

// A display without a window manager refuses some of JUCE's window properties.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

class AnsweringDialogs : public ModelDialogInterface
{
public:
    void ShowAlertMessage(AlertIcon, const juce::String& title, const juce::String&) override { alerts.add(title); }
    ModelAnswer AskQuestion(const ModelQuestion& question) override { return { question.results.front(), false }; }

    juce::StringArray alerts;
};

struct SeenWindow
{
    bool found = false;
    bool modal = false;
    int buttons = -1;
    bool progressBar = false;
};

// Looks for the update window among the top-level windows; asks again until it is there.
void LookForWindow(SeenWindow& seen, int triesLeft)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    {
        auto* window = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i));
        if (window == nullptr || window->getName() != "Kelto Controller Update" || !window->isVisible())
            continue;
        seen.found = true;
        seen.modal = window->isCurrentlyModal();
        seen.buttons = window->getNumButtons();
        for (auto* child : window->getChildren())
            seen.progressBar = seen.progressBar || dynamic_cast<juce::ProgressBar*>(child) != nullptr;
        return;
    }
    if (triesLeft > 0)
        juce::MessageManager::callAsync([&seen, triesLeft] { LookForWindow(seen, triesLeft - 1); });
}

TEST(ControllerUpdateWindowTest, TheTransferRunsInAModalWindowWithAProgressBarAndNoButton)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    XInitThreads();
    XSetErrorHandler(&IgnoreXError);
    juce::ScopedJuceInitialiser_GUI gui;
    Morvane::Testing::ScopedTempFolder temp;
    const auto file = temp.Path() / "Kelto_V1.1.2.12.ktu";
    {
        std::ofstream out(file, std::ios::binary);
        out << "K.E.L.T.O.\n" << std::string(2000, 'f');
    }

    Testing::PortsAndClock link;
    ControllerSimulator simulator(link.ports, "Kelto Controller", "Kelto Controller", ControllerSimulator::kLoader);
    simulator.BecomeLoader();
    ZRKHWManager manager(link.scheduler, link.inputs, link.ports);
    manager.StartScan(false, false);
    link.Settle({ &simulator });
    ASSERT_TRUE(manager.IsLoaderMode());

    Testing::RecordingProcessor user;
    user.Set(5383, 1.0f);
    AnsweringDialogs dialogs;
    SeenWindow seen;
    juce::MessageManager::callAsync([&seen] { LookForWindow(seen, 200); });
    EXPECT_TRUE(manager.RunUpdate(juce::File(file.string()), { &user, &dialogs }));

    EXPECT_TRUE(seen.found);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.buttons, 0) << "no cancel button";
    EXPECT_TRUE(seen.progressBar);
    EXPECT_EQ(dialogs.alerts, juce::StringArray { "Update success!!" });
    EXPECT_EQ(simulator.GetLoadedImage(), Testing::Bytes(2000, 'f'));
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        EXPECT_FALSE(juce::TopLevelWindow::getTopLevelWindow(i)->isVisible()) << "the window closed";
}

} // namespace
} // namespace Morvane::Kelto
