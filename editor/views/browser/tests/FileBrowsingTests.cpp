// The disk browser's folder tree and file list on temporary folders: what is listed, what
// reaches the disk browser, the favourites, and the saved states. Listings are awaited
// through their change messages.

#include "editor/views/browser/FileList.h"
#include "editor/views/browser/FileTree.h"

#include "LogCapture.h"

#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

// Drives the folder list and the folder tree over real files and checks them through a listener
// that keeps each report in the order it came. Reading goes on outside the test's own thread, so a
// test first awaits a listing, running the message loop meanwhile, and only then looks at rows. A
// counting filter and a read hook can hold a reader at a known point, so that destroying its list
// can be timed. The hold flag, the held count and the hook are shared by the whole program, so the
// test that uses them also puts them back.
class RecordingBrowser : public ZRKFileBrowserListener
{
public:
    // Reports fill this from the front and the rest keeps its default. A null source or a false
    // flag under "click", "double" or "favorite" therefore means that the report carries no such
    // value, not that it was passed as false.
    struct Event
    {
        std::string what;
        juce::File file;
        juce::Component* source = nullptr;
        bool rowSelected = false;
        bool byUser = false;
    };
    void SelectionChanged(const juce::File& file, juce::Component* source, bool rowSelected, bool byUser) override
    {
        events.push_back({ "selection", file, source, rowSelected, byUser });
    }
    void FileClicked(const juce::File& file, juce::Component* source) override { events.push_back({ "click", file, source }); }
    void FileDoubleClicked(const juce::File& file, juce::Component* source) override
    {
        events.push_back({ "double", file, source });
    }
    void AddToFavorites(const juce::File& folder) override { events.push_back({ "favorite", folder }); }

    std::vector<std::string> Whats() const
    {
        std::vector<std::string> whats;
        for (const Event& e : events)
            whats.push_back(e.what);
        return whats;
    }
    std::vector<Event> events;
};

// Blocks the caller for about ms milliseconds while posted messages are dispatched, so callbacks
// run inside this call and can change what the test looks at next.
void Pump(int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Until the list has read its folder and its change messages are delivered, then the message
// loop runs until a message posted after them has come through.
//
// The folder list appends its last batch on the message thread, where it stops loading.
bool ListingEnded(ZRKFolderContents& list, juce::uint32) { return !list.IsStillLoading(); }

// The tree's list stops loading on its reading thread and posts its last change message in
// the same time slice: a client of that thread, called after the slice in which loading
// ended, knows the message is posted.
class SliceAfterLoading final : public juce::TimeSliceClient
{
public:
    explicit SliceAfterLoading(const juce::DirectoryContentsList& list) : m_list(list) {}
    // The returned number is the delay before the next call: 1 asks to be called again in a
    // millisecond, a negative value takes the client off the thread.
    int useTimeSlice() override
    {
        if (m_list.isStillLoading())
            return 1;
        m_done = true;
        return -1;
    }
    bool Done() const { return m_done.load(); }

private:
    const juce::DirectoryContentsList& m_list;
    std::atomic<bool> m_done { false };
};

// Waits with the message loop running, so change messages are still handled meanwhile. A false
// result means the deadline passed before the probe saw loading end.
bool ListingEnded(juce::DirectoryContentsList& list, juce::uint32 deadline)
{
    SliceAfterLoading probe(list);
    list.getTimeSliceThread().addTimeSliceClient(&probe);
    while (!probe.Done() && juce::Time::getMillisecondCounter() < deadline)
        Pump(5);
    // The probe lives on this stack frame and its thread may still hold a pointer to it, above all
    // after a timeout. It has to be unregistered before the function returns.
    list.getTimeSliceThread().removeTimeSliceClient(&probe);
    return probe.Done();
}

// Chooses the matching ListingEnded overload by the list's type. Both waits share one limit of 30
// seconds, and running out of it is not reported here: the caller's next expectation sees an
// incomplete listing instead.
template <typename List>
void AwaitListing(List& list)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (!ListingEnded(list, deadline) && juce::Time::getMillisecondCounter() < deadline)
        Pump(5);
    // Shared with the callback rather than captured by reference: after a timeout the message can
    // still arrive when this function has returned, and it must then have a flag to write to.
    auto delivered = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    while (!*delivered && juce::Time::getMillisecondCounter() < deadline)
        Pump(5);
}

class FileBrowsingTest : public ::testing::Test
{
protected:
    FileBrowsingTest() { m_root.createDirectory(); }
    ~FileBrowsingTest() override { m_root.deleteRecursively(); }

    // Makes the parent folders first, so nested names such as "nested/inner/b.wav" work. The
    // content is a single character, so a file that gets listed is listed for its name and not for
    // its audio data.
    juce::File Touch(const juce::String& relative)
    {
        const juce::File file = m_root.getChildFile(relative);
        file.getParentDirectory().createDirectory();
        file.replaceWithText("x");
        return file;
    }
    juce::File Folder(const juce::String& relative)
    {
        const juce::File folder = m_root.getChildFile(relative);
        folder.createDirectory();
        return folder;
    }

    static juce::StringArray Names(const ZRKFolderContents& list)
    {
        juce::StringArray names;
        for (int i = 0; i < list.GetNumFiles(); ++i)
            names.add(list.GetFile(i).getFileName());
        // The sort heeds case, which puts capitals first: "X.WAV" comes before "a.AIF" in the
        // expected arrays. It also hides the list's own order, which another test checks.
        names.sort(false);
        return names;
    }

    // This only picks an unused path in the temporary folder. The constructor's body turns it into
    // a folder, and the destructor removes it with all it holds.
    juce::File m_root = juce::File::createTempFile("views-browse");
    RecordingBrowser m_browser;
    Morvane::Testing::ScriptedModalRunner m_runner;
};

TEST_F(FileBrowsingTest, TheListShowsAudioFilesOfAnyCaseAndFolders)
{
    // Seven of these nine names are expected back, "xrx2" among them although it has no dot;
    // "x.txt" and "e.mp3" are not. With the folder "sub" that makes eight rows.
    for (const char* name : { "x.rx2", "xrx2", "X.WAV", "x.txt", "a.AIF", "b.aiff", "c.rex", "d.RCY", "e.mp3" })
        Touch(juce::String("samples/") + name);
    Folder("samples/sub");
    ZRKFileListComponent list(m_browser, nullptr, m_root.getChildFile("samples").getFullPathName());
    AwaitListing(list.GetContents());
    EXPECT_EQ(Names(list.GetContents()),
              juce::StringArray({ "X.WAV", "a.AIF", "b.aiff", "c.rex", "d.RCY", "sub", "x.rx2", "xrx2" }));

    // An unreadable folder lists nothing.
    list.SetDirectory(m_root.getChildFile("missing").getFullPathName());
    AwaitListing(list.GetContents());
    // Eight entries were listed before, so zero also shows that the former folder's rows are
    // dropped.
    EXPECT_EQ(list.GetContents().GetNumFiles(), 0);
}

// Rows are in natural order of their names, folders among files, hidden entries left out;
// a folder of more than one batch arrives whole; of two folders asked for quickly, only the
// last one's entries are listed.
TEST_F(FileBrowsingTest, TheListIsInNaturalOrderAndShowsTheLastFolderAskedFor)
{
    const int many = ZRKFolderContents::kBatchSize + 200;
    for (int i = 0; i < many; ++i)
        Touch("many/s" + juce::String(i) + ".wav");
    Touch("many/.hidden.wav");
    for (const char* name : { "b10.wav", "B9.wav", "a.wav" })
        Touch(juce::String("few/") + name);
    Folder("few/b9x");

    ZRKFileListComponent list(m_browser, nullptr, m_root.getChildFile("many").getFullPathName());
    // Asked for without awaiting the first folder, so its reading may still be under way. A late
    // batch from "many" would show up as extra rows below.
    list.SetDirectory(m_root.getChildFile("few").getFullPathName());
    AwaitListing(list.GetContents());
    juce::StringArray rows;
    for (int i = 0; i < list.GetContents().GetNumFiles(); ++i)
        rows.add(list.GetContents().GetFile(i).getFileName());
    // Numbers compare by value and case is ignored. Plain character order would give "B9.wav",
    // "a.wav", "b10.wav", "b9x" instead.
    EXPECT_EQ(rows, juce::StringArray({ "a.wav", "B9.wav", "b9x", "b10.wav" }));

    list.SetDirectory(m_root.getChildFile("many").getFullPathName());
    AwaitListing(list.GetContents());
    // The folder holds one entry more than this, the hidden file. The check stops the test on a
    // mismatch because the lines below read rows by index.
    ASSERT_EQ(list.GetContents().GetNumFiles(), many);
    EXPECT_EQ(list.GetList().getModel()->getNumRows(), many);
    // In character order "s10.wav" would stand here, right after "s0.wav" and "s1.wav".
    EXPECT_EQ(list.GetContents().GetFile(2).getFileName(), "s2.wav");
    EXPECT_EQ(list.GetContents().GetFile(many - 1).getFileName(), "s" + juce::String(many - 1) + ".wav");
    EXPECT_EQ(list.GetContents().IndexOf(m_root.getChildFile("many/.hidden.wav")), -1);
}

// Counts what it is asked; the first file it is asked of holds it for a while when told to.
class WatchedFilter final : public juce::FileFilter
{
public:
    WatchedFilter() : juce::FileFilter("watched") {}
    bool isFileSuitable(const juce::File&) const override
    {
        // The count goes up before the sleep, so a test that sees asks above 0 knows the reader is
        // already inside the filter. Only the very first question is held, and a folder asked
        // about earlier would use it up.
        if (asks++ == 0 && holdFirst > 0)
            juce::Thread::sleep(holdFirst);
        return true;
    }
    bool isDirectorySuitable(const juce::File&) const override
    {
        ++asks;
        return true;
    }
    // A plain int read by the reading thread, so it is set before the list is given a folder.
    int holdFirst = 0;
    mutable std::atomic<int> asks { 0 };
};

// Holds a reading thread before it reads a folder while set, as a file system that no longer
// answers would.
std::atomic<bool> g_holdReads { false };
std::atomic<int> g_heldReads { 0 };

void HoldRead()
{
    if (!g_holdReads)
        return;
    // Counted before the loop, so a count above 0 tells the test that a thread has reached the
    // hold.
    ++g_heldReads;
    while (g_holdReads)
        juce::Thread::sleep(1);
}

// Sleeps between tries and dispatches no messages, so the condition must be one that another
// thread makes true. It is tried once more at the end, so a change during the last sleep still
// counts.
template <typename Condition>
bool WaitFor(Condition condition, int milliseconds = 10000)
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (!condition() && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep(1);
    return condition();
}

// Going returns within the bound; the thread left behind, once let go, touches neither the
// filter nor the list, both gone by then (the address checker says so if it does).
TEST_F(FileBrowsingTest, AFolderReadHeldPastTheBoundIsLeftToEndByItselfWithOneLogLine)
{
    Touch("held/a.wav");
    Morvane::Testing::LogCapture capture({ "gui" }, kLogWarning);
    auto filter = std::make_unique<WatchedFilter>();
    auto list = std::make_unique<ZRKFolderContents>(*filter, "HeldReader");
    g_heldReads = 0;
    // The hold is set before the hook is installed and the folder asked for; otherwise the reader
    // could pass the hook without stopping.
    g_holdReads = true;
    ZRKFolderContents::SetReadObserver(&HoldRead);
    list->SetDirectory(m_root.getChildFile("held"));
    if (!WaitFor([] { return g_heldReads > 0; }))
    {
        ADD_FAILURE() << "the thread read no folder";
        // The hold is lifted before leaving, since a reader reaching the hook later would
        // otherwise spin in it without end.
        g_holdReads = false;
        ZRKFolderContents::SetReadObserver(nullptr);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    list.reset();
    const auto waited = std::chrono::steady_clock::now() - started;
    // Destroyed while the reader still sits in the hook, so any later use of the filter by that
    // thread would touch freed memory.
    filter.reset();
    EXPECT_GE(waited, std::chrono::milliseconds(ZRKFolderContents::kStopWaitMilliseconds));
    // With the bound of 1000 ms named in the log line, the wait must fall between 1000 and 3000
    // ms. The upper slack allows for a busy machine.
    EXPECT_LT(waited, std::chrono::milliseconds(ZRKFolderContents::kStopWaitMilliseconds + 2000));
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.LineWith("The folder reader \"HeldReader\" did not stop within 1000 ms: left to end by itself"), "");
    EXPECT_EQ(ZRKFolderContents::CountReadersLeftRunning(), 1);

    g_holdReads = false;
    // The hook stays installed until the count is back to 0, so the reader has ended before the
    // test goes on.
    EXPECT_TRUE(WaitFor([] { return ZRKFolderContents::CountReadersLeftRunning() == 0; }));
    ZRKFolderContents::SetReadObserver(nullptr);
    Pump(); // a post it made would land on the list gone
    EXPECT_EQ(capture.Count(), 1u);
}

// The filter is its owner's: a thread still asking it when the bound has passed is waited for,
// and the list goes only after it has left.
TEST_F(FileBrowsingTest, AFolderReadStillAskingItsFilterPastTheBoundIsWaitedFor)
{
    Touch("slow/a.wav");
    Touch("slow/b.wav");
    Morvane::Testing::LogCapture capture({ "gui" }, kLogWarning);
    auto filter = std::make_unique<WatchedFilter>();
    // Half a second longer than the bound: with 1000 ms the first question takes 1500 ms, so the
    // reader is still in the filter when the bound passes.
    filter->holdFirst = ZRKFolderContents::kStopWaitMilliseconds + 500;
    auto list = std::make_unique<ZRKFolderContents>(*filter, "SlowFilter");
    list->SetDirectory(m_root.getChildFile("slow"));
    ASSERT_TRUE(WaitFor([&] { return filter->asks > 0; }));
    const auto started = std::chrono::steady_clock::now();
    list.reset();
    const auto waited = std::chrono::steady_clock::now() - started;
    filter.reset();
    // The clock starts a little after the hold began, so 300 ms beyond the bound is asked for
    // rather than the full 500.
    EXPECT_GE(waited, std::chrono::milliseconds(ZRKFolderContents::kStopWaitMilliseconds + 300));
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.LineWith("The folder reader \"SlowFilter\" is still asking its filter after 1000 ms: waiting for it"), "");
    EXPECT_EQ(ZRKFolderContents::CountReadersLeftRunning(), 0);
    Pump();
}

TEST_F(FileBrowsingTest, TheListsStateRoundTripsAndADeletedFileSelectsNothing)
{
    Touch("kit/a.wav");
    const juce::File kick = Touch("kit/kick.wav");
    ZRKFileListComponent list(m_browser, nullptr, m_root.getChildFile("kit").getFullPathName());
    list.setSize(300, 200);
    AwaitListing(list.GetContents());
    // Row 0 is "a.wav", so row 1 is "kick.wav".
    list.GetList().selectRow(1);
    ASSERT_EQ(list.GetSelectedFile(), kick);
    ASSERT_FALSE(m_browser.events.empty());
    EXPECT_EQ(m_browser.events.back().what, "selection");
    EXPECT_EQ(m_browser.events.back().file, kick);
    EXPECT_TRUE(m_browser.events.back().rowSelected);
    EXPECT_TRUE(m_browser.events.back().byUser);

    const auto state = list.SaveState();
    EXPECT_EQ(state->getTagName(), "DerivedList");
    EXPECT_EQ(state->getStringAttribute("directory"), m_root.getChildFile("kit").getFullPathName());
    EXPECT_EQ(state->getStringAttribute("last_selected_preset"), kick.getFullPathName());

    // Opened on the parent folder, so that "kit" can only come from the saved state.
    ZRKFileListComponent restored(m_browser, nullptr, m_root.getFullPathName());
    restored.setSize(300, 200);
    m_browser.events.clear();
    restored.RestoreState(state.get());
    AwaitListing(restored.GetContents());
    EXPECT_EQ(restored.GetSelectedFile(), kick);
    ASSERT_FALSE(m_browser.events.empty());
    // The first event is checked because the recorder was cleared just before restoring.
    EXPECT_FALSE(m_browser.events.front().byUser) << "a restored selection is not the user's";

    kick.deleteFile();
    ZRKFileListComponent afterDelete(m_browser, nullptr, m_root.getFullPathName());
    afterDelete.setSize(300, 200);
    afterDelete.RestoreState(state.get());
    AwaitListing(afterDelete.GetContents());
    // The saved folder still exists and is listed; only the selection is gone, which reads as an
    // empty File.
    EXPECT_EQ(afterDelete.GetSelectedFile(), juce::File());
    // Other elements and bare ones change nothing.
    for (const char* xml : { R"(<Other directory="/"/>)", "<DerivedList/>" })
        afterDelete.RestoreState(juce::parseXML(xml).get());
    EXPECT_EQ(afterDelete.GetContents().GetDirectory(), m_root.getChildFile("kit"));
}

TEST_F(FileBrowsingTest, ListMenusDoubleClicksAndMoves)
{
    const juce::File sub = Folder("top/sub");
    const juce::File loop = Touch("top/loop.wav");
    ZRKFileListComponent list(m_browser, nullptr, m_root.getChildFile("top").getFullPathName());
    list.setSize(300, 200);
    AwaitListing(list.GetContents());

    const juce::MouseEvent right = Morvane::Testing::MouseDriver(list).MakeEvent(list, { 5, 5 }, juce::ModifierKeys::rightButtonModifier);
    // The answer is set up before the click that opens the menu.
    m_runner.AnswerMenu(1);
    list.fileClicked(loop, right);
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    EXPECT_EQ(m_runner.Menus()[0].items[0].text, "add to Favorites");
    ASSERT_EQ(m_browser.Whats(), std::vector<std::string> { "favorite" });
    // The clicked file itself is handed over, not the folder it lies in.
    EXPECT_EQ(m_browser.events[0].file, loop);

    m_browser.events.clear();
    list.fileDoubleClicked(sub);
    // One double click on a folder is reported twice, and the list also moves into that folder.
    // The directory checked next has changed without awaiting a listing.
    EXPECT_EQ(m_browser.Whats(), (std::vector<std::string> { "double", "double" }));
    EXPECT_EQ(list.GetContents().GetDirectory(), sub);
    list.GoUp();
    EXPECT_EQ(list.GetContents().GetDirectory(), m_root.getChildFile("top"));
}

class FileTreeTest : public FileBrowsingTest
{
protected:
    // Indices 0 to 2 are the default favourites, so the first one a test adds is 3 and the next 4.
    // The cast is unchecked and relies on the favourites' children being of this type.
    ZRKFileListTreeItem* Favorite(int i)
    {
        return static_cast<ZRKFileListTreeItem*>(m_tree.GetFavoritesItem().getSubItem(i));
    }
    // Built after the base fixture's recorder and destroyed before it, so the listener outlives
    // the tree, which is also gone before the temporary folder is deleted.
    ZRKFileTreeComponent m_tree { m_browser };
};

TEST_F(FileTreeTest, DefaultFavouritesAreDocumentsDesktopHomeAndAreNeverAddedTwice)
{
    const juce::Array<juce::File> expected { juce::File::getSpecialLocation(juce::File::userDocumentsDirectory),
                                             juce::File::getSpecialLocation(juce::File::userDesktopDirectory),
                                             juce::File::getSpecialLocation(juce::File::userHomeDirectory) };
    EXPECT_EQ(m_tree.GetFavorites(), expected);
    // Index 1 is the desktop, already present. Comparing the whole array shows that the order is
    // kept too.
    m_tree.AddFavorite(expected[1]);
    EXPECT_EQ(m_tree.GetFavorites(), expected);
    EXPECT_EQ(m_tree.GetDisksItem().getNumSubItems(), 1) << "the one root of Linux";
}

TEST_F(FileTreeTest, OnlyFoldersWithSubFoldersHaveAnOpenBox)
{
    Touch("audioonly/a.wav");
    Touch("nested/inner/b.wav");
    m_tree.AddFavorite(m_root.getChildFile("audioonly"));
    m_tree.AddFavorite(m_root.getChildFile("nested"));
    AwaitListing(*Favorite(3)->GetContents());
    AwaitListing(*Favorite(4)->GetContents());
    EXPECT_FALSE(Favorite(3)->mightContainSubItems());
    EXPECT_TRUE(Favorite(4)->mightContainSubItems());

    Favorite(4)->setOpen(true);
    Pump();
    ASSERT_EQ(Favorite(4)->getNumSubItems(), 1);
    auto* inner = static_cast<ZRKFileListTreeItem*>(Favorite(4)->getSubItem(0));
    EXPECT_EQ(inner->GetFolder(), m_root.getChildFile("nested/inner"));
    // JUCE's saved openness finds items by this name, so the full path keeps folders of the same
    // name apart.
    EXPECT_EQ(inner->getUniqueName(), m_root.getChildFile("nested/inner").getFullPathName());
}

TEST_F(FileTreeTest, ClicksAreReportedOnceAndMenusEditTheFavourites)
{
    Folder("fav/child");
    m_tree.AddFavorite(m_root.getChildFile("fav"));
    AwaitListing(*Favorite(3)->GetContents());
    m_tree.setSize(300, 400);
    m_tree.GetFavoritesItem().setOpen(true);
    Favorite(3)->setOpen(true);
    Pump();

    Morvane::Testing::MouseDriver mouse(m_tree);
    const juce::MouseEvent left = mouse.MakeEvent(m_tree, { 5, 5 }, juce::ModifierKeys::leftButtonModifier);
    const juce::MouseEvent right = mouse.MakeEvent(m_tree, { 5, 5 }, juce::ModifierKeys::rightButtonModifier);
    Favorite(3)->itemClicked(left);
    // A left click in the tree gives one "selection" and no "click", and unlike a row chosen in
    // the file list it is not marked as the user's.
    ASSERT_EQ(m_browser.Whats(), std::vector<std::string> { "selection" });
    EXPECT_EQ(m_browser.events[0].file, m_root.getChildFile("fav"));
    EXPECT_EQ(m_browser.events[0].source, &m_tree);
    EXPECT_TRUE(m_browser.events[0].rowSelected);
    EXPECT_FALSE(m_browser.events[0].byUser);

    // A sub-folder's menu pins it; a favourite's menu takes it out.
    auto* child = static_cast<ZRKFileListTreeItem*>(Favorite(3)->getSubItem(0));
    ASSERT_NE(child, nullptr);
    m_runner.AnswerMenu(1);
    child->itemClicked(right);
    EXPECT_EQ(m_runner.Menus().back().items[0].text, "add to Favorites");
    // New favourites go to the end: "fav" is 3 and "fav/child" becomes 4, which is the one removed
    // below, leaving four.
    EXPECT_EQ(m_tree.GetFavorites().getLast(), m_root.getChildFile("fav/child"));
    m_runner.AnswerMenu(1);
    Favorite(4)->itemClicked(right);
    EXPECT_EQ(m_runner.Menus().back().items[0].text, "Remove From Favorites");
    EXPECT_EQ(m_tree.GetFavorites().size(), 4);
    // A dismissed menu changes nothing.
    m_runner.AnswerMenu(0);
    Favorite(3)->itemClicked(right);
    EXPECT_EQ(m_tree.GetFavorites().size(), 4);

    m_browser.events.clear();
    // A double click flips the open state, so the check is against the state before and not a
    // fixed value.
    const bool wasOpen = Favorite(3)->isOpen();
    Favorite(3)->itemDoubleClicked(left);
    EXPECT_EQ(m_browser.Whats(), std::vector<std::string> { "double" });
    EXPECT_NE(Favorite(3)->isOpen(), wasOpen);
}

TEST_F(FileTreeTest, TheTreesStateRoundTripsAndDropsDeletedFavourites)
{
    const juce::File kept = Folder("keep"), gone = Folder("gone");
    m_tree.AddFavorite(kept);
    m_tree.AddFavorite(gone);
    m_tree.GetFavoritesItem().setOpen(true);
    const auto state = m_tree.SaveState();
    ASSERT_EQ(state->getTagName(), "Tree_properties");
    const juce::XmlElement* favorites = state->getChildElement(0);
    ASSERT_NE(favorites, nullptr);
    EXPECT_EQ(favorites->getTagName(), "Fav_Directories");
    // Attribute names are the favourites' positions: 0 to 2 for the defaults, then 3 and 4 for the
    // two added here.
    EXPECT_EQ(favorites->getAttributeName(0), "0");
    EXPECT_EQ(favorites->getStringAttribute("3"), kept.getFullPathName());
    EXPECT_EQ(favorites->getStringAttribute("4"), gone.getFullPathName());
    ASSERT_EQ(state->getNumChildElements(), 2) << "then the openness";

    // Deleted after saving, so the state still names the folder and restoring has to drop it.
    gone.deleteRecursively();
    RecordingBrowser other;
    ZRKFileTreeComponent restored(other);
    restored.RestoreState(state.get());
    // The defaults that exist in the test's home, then the kept one.
    juce::Array<juce::File> expected;
    // A default folder may be missing where the test runs, and restoring drops it like a deleted
    // one, so the expectation is filtered by the same rule.
    for (const juce::File& folder : m_tree.GetFavorites())
        if (folder.isDirectory())
            expected.add(folder);
    ASSERT_EQ(expected.getLast(), kept);
    EXPECT_EQ(restored.GetFavorites(), expected);
    EXPECT_TRUE(restored.GetFavoritesItem().isOpen());

    // Without favourites (or with an empty element) the defaults come back; another
    // element is not the tree's.
    for (const char* xml : { "<Tree_properties/>", "<Tree_properties><Fav_Directories/></Tree_properties>" })
    {
        ZRKFileTreeComponent fresh(other);
        fresh.AddFavorite(kept);
        fresh.RestoreState(juce::parseXML(xml).get());
        // Three rather than four: the favourite added before restoring is replaced by the
        // defaults, not kept beside them.
        EXPECT_EQ(fresh.GetFavorites().size(), 3) << xml;
    }
    // The folder named here exists, so the favourites stay as they were because of the outer
    // element's name and not for want of a valid path.
    restored.RestoreState(juce::parseXML(R"(<Other><Fav_Directories a="/"/></Other>)").get());
    EXPECT_EQ(restored.GetFavorites(), expected);
}

} // namespace
} // namespace Morvane::Kelto
