/*
 * Checks a proxy that stands between one signal and one slot: it replaces their direct connection,
 * sees the value first and decides what the slot receives. Navigator registers the signal, Viewer
 * registers the slot, and UpperCaseProxy joins the two by name in its constructor. Viewer and
 * proxy write to the same Journal, so the order of its entries shows the route a value took. Both
 * hold that journal by reference, so each test declares it before them.
 */
#include "ui/skin/SignalConnector.h"
#include "ui/skin/SignalProxy.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::LogCapture;
using Journal = std::vector<std::string>;

// A navigator's signal and a viewer's slot of one string, as a skin joins them.
struct Navigator : Signals
{
    Navigator() { RegisterSignal("FileChanged", kSignalString, &fileChanged); }
    Signal<void(const std::string&)> fileChanged;
};

struct Viewer : Slots
{
    explicit Viewer(Journal& journal)
    {
        RegisterSlot<void(const std::string&)>("FileChanged", kSignalString,
                                               [&journal](const std::string& f) { journal.push_back("viewer " + f); });
    }
};

class UpperCaseProxy : public SignalProxy<kSignalString>
{
public:
    UpperCaseProxy(Signals* source, Slots* destination, Journal& journal)
        : SignalProxy(source, "FileChanged", destination, "FileChanged")
    {
        // The entry is written before the emit, so "proxy a.wav" comes ahead of "viewer a.wav!".
        // The added "!" tells a forwarded value from one that reached the viewer directly.
        Redirect([this, &journal](const std::string& path) {
            journal.push_back("proxy " + path);
            Emit()(path + "!");
        });
    }
};

TEST(SignalProxy, TakesOverTheConnectionAndPassesTheValueOnOnce)
{
    LogCapture log({ "internal" }, Morvane::kLogNotice);
    Journal journal;
    Navigator navigator;
    Viewer viewer(journal);
    // Joined directly first, so that the proxy has a connection to take over and logs nothing.
    ASSERT_TRUE(SignalConnector(&navigator, &viewer).Connect("FileChanged", "FileChanged"));

    {
        UpperCaseProxy proxy(&navigator, &viewer, journal);
        EXPECT_TRUE(proxy.IsRedirected());
        EXPECT_EQ(log.Count(), 0u) << "the direct connection existed";
        navigator.fileChanged("a.wav");
        EXPECT_EQ(journal, (Journal { "proxy a.wav", "viewer a.wav!" }));
        EXPECT_EQ(navigator.GetConnectionCount(), 1u) << "only the one to the proxy";
    }

    // Gone: nothing of it stays joined, and the names are free to join again.
    journal.clear();
    // Destroying the proxy does not bring back the direct connection it replaced, so this value
    // reaches nobody.
    navigator.fileChanged("b.wav");
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(navigator.GetConnectionCount(), 0u);
    EXPECT_TRUE(SignalConnector(&navigator, &viewer).Connect("FileChanged", "FileChanged"));
    navigator.fileChanged("c.wav");
    EXPECT_EQ(journal, (Journal { "viewer c.wav" }));
}

TEST(SignalProxy, APairNotJoinedBeforeIsLoggedAndStillRedirected)
{
    LogCapture log({ "internal" }, Morvane::kLogNotice);
    Journal journal;
    Navigator navigator;
    Viewer viewer(journal);
    UpperCaseProxy proxy(&navigator, &viewer, journal);
    EXPECT_NE(log.LineWith("Src Slot and Signal not connected"), "");
    EXPECT_TRUE(proxy.IsRedirected());
    navigator.fileChanged("x");
    EXPECT_EQ(journal, (Journal { "proxy x", "viewer x!" }));
}

TEST(SignalProxy, ASourceWithoutTheSignalOrAViewerThatGoesFirstLeavesNothingDangling)
{
    Journal journal;
    // A bare registry holds no "FileChanged", so the proxy built on it has nothing to redirect.
    Signals empty;
    auto viewer = std::make_unique<Viewer>(journal);
    UpperCaseProxy idle(&empty, viewer.get(), journal);
    EXPECT_FALSE(idle.IsRedirected());

    Navigator navigator;
    {
        UpperCaseProxy proxy(&navigator, viewer.get(), journal);
        ASSERT_TRUE(proxy.IsRedirected());
        // The proxy's own handler still runs after this, but its emit finds no slot: "proxy y" is
        // written and no viewer entry follows.
        viewer.reset(); // the skin goes before the proxy is replaced
        navigator.fileChanged("y");
        EXPECT_EQ(journal, (Journal { "proxy y" }));
    }
    // The journal is not cleared here, so the unchanged single entry shows that the destroyed
    // proxy no longer hears the signal.
    navigator.fileChanged("z");
    EXPECT_EQ(journal, (Journal { "proxy y" }));
    EXPECT_EQ(navigator.GetConnectionCount(), 0u);
}

} // namespace
