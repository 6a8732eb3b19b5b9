// The controller's firmware update: the update files (names, header, size, the newest in the
// resources folder's "update" folder), and the whole exchange with the scripted controller,
// from the question to the success alert, with resends, a controller that starts in its
// loader, one that stops answering, and the user's refusals. The update thread runs without
// its window here; the message loop is the test's scheduler.

#include "events/ControllerSysEx.h"
#include "events/ControllerUpdateFile.h"
#include "events/ZRKHWManager.h"

#include "ControllerLinkSupport.h"
#include "base/files/MorvaneFindFolder.h"
#include "model/ModelDialogInterface.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace Morvane::Kelto {
namespace ControllerUpdateTests {

using Testing::Bytes;
using Testing::ControllerSimulator;
using LoaderReply = Testing::ControllerSimulator::LoaderReply;

// Runs the file functions on small hand-made files, then drives ZRKHWManager against a simulated
// controller under a scheduler whose time the test controls. The fixture points the
// MorvaneFindFolder singleton at a temporary folder, so the files a test writes are the ones the
// manager finds. A typical update test writes a file, connects, notes how many messages the
// simulator already has, runs the update and settles the link before comparing dialogs, frames and
// the loaded image. Settling matters because the last frames may still be on their way when the
// update returns.
constexpr const char* kController = "Kelto Controller";

// One recorded dialog, of whichever kind: the file chooser stores its start folder as the message
// and its patterns as the buttons. The defaulted equality lets a test compare a whole dialog at
// once.
struct Shown
{
    juce::String title;
    juce::String message;
    juce::StringArray buttons;

    bool operator==(const Shown&) const = default;
};

class FakeDialogs : public ModelDialogInterface
{
public:
    void ShowAlertMessage(AlertIcon, const juce::String& title, const juce::String& message) override
    {
        alerts.push_back({ title, message, {} });
    }
    ModelAnswer AskQuestion(const ModelQuestion& question) override
    {
        questions.push_back({ question.title, question.message, question.buttons });
        // The answer is picked by its button text, and the same index is used in results: "Cancel"
        // in { "Ok", "Cancel" } gives results[1]. A text that is on no button gives the question's
        // unanswered result.
        const int index = question.buttons.indexOf(answer);
        return { index >= 0 ? question.results[static_cast<std::size_t>(index)] : question.unanswered, false };
    }
    juce::String ChooseFile(const juce::String& title, const juce::File& start, const juce::String& patterns) override
    {
        chosen.push_back({ title, start.getFullPathName(), { patterns } });
        return choice.getFullPathName();
    }

    // Questions are agreed to unless a test changes this.
    juce::String answer = "Ok";
    std::vector<Shown> alerts;
    std::vector<Shown> questions;
    // The file chooser: what it was asked and the file it gives (none: cancelled).
    std::vector<Shown> chosen;
    juce::File choice;
};

// Fills the image with 5, 42, 79 and so on, wrapping at 256, so index 7 holds 264 - 256 = 8. As 37
// is odd, no value repeats within 256 bytes, and a lost or swapped block shows up in the
// comparison.
Bytes Image(std::size_t size)
{
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i * 37 + 5);
    return image;
}

void WriteFile(const std::filesystem::path& path, const std::string& header, const Bytes& image)
{
    // Binary mode keeps line ends as written; a translated newline would move the start of the
    // image.
    std::ofstream out(path, std::ios::binary);
    out << header;
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// --- the files --------------------------------------------------------------------------

TEST(ControllerUpdateFileTest, BuildNumbersComeFromTheNameAfterThePrefix)
{
    // Digits are read up to the first other character, and no digits at all count as 0. 4294967295
    // is the largest 32-bit value; one more gives no number instead of wrapping around. The prefix
    // is case-sensitive and includes the dot after the 2.
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        { "Kelto_V1.1.2.7", 7u },
        { "Kelto_V1.1.2.10x", 10u },
        { "Kelto_V1.1.2.", 0u },
        { "Kelto_V1.1.2.4294967295", 4294967295u },
        { "Kelto_V1.1.2.4294967296", std::nullopt },
        { "Kelto_V1.1.2.99999999999999999999999", std::nullopt },
        { "Kelto_V1.2.0.3", std::nullopt },
        { "kelto_V1.1.2.3", std::nullopt },
        { "Kelto_V1.1.2", std::nullopt },
    };
    for (const auto& [name, build] : cases)
        EXPECT_EQ(ParseUpdateBuildNumber(name), build) << name;
}

TEST(ControllerUpdateFileTest, TheImageFollowsAHeaderLineThatStartsWithTheMark)
{
    auto find = [](const std::string& text) {
        return FindUpdateImage(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    // The mark takes bytes 0 to 9 and the line end byte 10, so the image starts at 11. Extra text
    // on the line moves it along, and a CR LF pair is skipped as one line end.
    EXPECT_EQ(find("K.E.L.T.O.\nab"), 11u);
    EXPECT_EQ(find("K.E.L.T.O. v3\rab"), 14u);
    EXPECT_EQ(find("K.E.L.T.O.\r\nab"), 12u);
    // The length 13 is given because a string built from the pointer alone would stop at the zero
    // byte, which here serves as the line end.
    EXPECT_EQ(find(std::string("K.E.L.T.O.\0ab", 13)), 11u);
    EXPECT_EQ(find("K.E.L.T.O.\n"), std::nullopt) << "no image";
    EXPECT_EQ(find("K.E.L.T.O."), std::nullopt) << "no line end";
    EXPECT_EQ(find("KELTO\nab"), std::nullopt);
    EXPECT_EQ(find("k.e.l.t.o.\nab"), std::nullopt);
    // 10 + 245 puts the newline at index 255, the last of the first 256 bytes, and the image at
    // 256. One more x puts it at 256, too late to be found.
    EXPECT_EQ(find("K.E.L.T.O." + std::string(245, 'x') + "\nab"), 256u) << "the line ends within 256 bytes";
    EXPECT_EQ(find("K.E.L.T.O." + std::string(246, 'x') + "\nab"), std::nullopt);
    // The limit applies to the image alone: the 11 header bytes come on top of it.
    std::string largest = "K.E.L.T.O.\n" + std::string(kMaxUpdateImageBytes, 'i');
    EXPECT_EQ(find(largest), 11u);
    largest.push_back('i');
    EXPECT_EQ(find(largest), std::nullopt) << "an image above 4 MiB";
}

TEST(ControllerUpdateFileTest, TheNewestUpdateFileOfTheFolderIsChosen)
{
    Morvane::Testing::ScopedTempFolder temp;
    const auto folder = temp.MakeFolder("update");
    const auto outside = temp.MakeFolder("elsewhere");
    const Bytes image = Image(10);
    // Only 9 and 10x qualify; the others fail by prefix, extension or a number too large. 10 wins
    // because builds compare as numbers, while by name the 9 would sort last.
    for (const char* name : { "Kelto_V1.1.2.9.ktu", "Kelto_V1.1.2.10x.ktu", "Kelto_V1.2.0.3.ktu", "Kelto_V1.1.2.8.txt",
                              "Kelto_V1.1.2.99999999999.ktu" })
        WriteFile(folder / name, "K.E.L.T.O.\n", image);
    // A directory does not count, though its number would be the highest.
    std::filesystem::create_directory(folder / "Kelto_V1.1.2.50.ktu");
    EXPECT_EQ(FindNewestUpdateFile(juce::File(folder.string())).getFileName(), "Kelto_V1.1.2.10x.ktu");

    // A link is followed inside the folder only.
    WriteFile(outside / "far.ktu", "K.E.L.T.O.\n", image);
    std::filesystem::create_symlink(outside / "far.ktu", folder / "Kelto_V1.1.2.40.ktu");
    EXPECT_EQ(FindNewestUpdateFile(juce::File(folder.string())).getFileName(), "Kelto_V1.1.2.10x.ktu");
    // A link to a file in the same folder counts under its own name, so it stands as build 30
    // although it leads to build 9.
    std::filesystem::create_symlink(folder / "Kelto_V1.1.2.9.ktu", folder / "Kelto_V1.1.2.30.ktu");
    EXPECT_EQ(FindNewestUpdateFile(juce::File(folder.string())).getFileName(), "Kelto_V1.1.2.30.ktu");

    // Of equal build numbers the first by name.
    WriteFile(folder / "Kelto_V1.1.2.030.ktu", "K.E.L.T.O.\n", image);
    EXPECT_EQ(FindNewestUpdateFile(juce::File(folder.string())).getFileName(), "Kelto_V1.1.2.030.ktu");
    EXPECT_EQ(FindNewestUpdateFile(juce::File((temp.Path() / "missing").string())), juce::File());
}

// --- the update -------------------------------------------------------------------------

class UpdateTest : public ::testing::Test
{
protected:
    // The singleton is destroyed and created again so that its folder is this test's temporary
    // one; the update folder is then made under its Resources.
    UpdateTest()
    {
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(juce::String(temp.Path().string()));
        updateFolder = temp.MakeFolder("Resources/update");
        // With this value at 1 the manager asks and alerts; WithAlertsOffNothingIsAskedOrSent sets
        // it to 0.
        user.Set(5383, 1.0f);
        manager.SetProgressWindowShown(false);
        // Idle needs all three: nothing left to deliver at the ports, a simulator with nothing to
        // do, and an update that is not working. The ports are asked first, since a delivery can
        // give the simulator new work.
        link.scheduler.SetIdleCheck([this] {
            return link.ports.WaitUntilDelivered(0) && simulator.IsIdle() && manager.IsUpdateIdle();
        });
    }
    // Runs before the members are destroyed, so the singleton is gone before the temporary folder
    // it points to.
    ~UpdateTest() override { MorvaneFindFolder::DestroyInstance(); }

    void Settle() { link.Settle({ &simulator }); }

    void Connect() { ASSERT_TRUE(link.FindController(manager, { &simulator }, true)); }

    // Writing a name again replaces the file, which the corrupted-file test relies on as it goes
    // through its cases under one name.
    juce::File Write(const std::string& name, const std::string& header, const Bytes& image)
    {
        WriteFile(updateFolder / name, header, image);
        return juce::File((updateFolder / name).string());
    }

    // What the controller got from `from` on.
    std::vector<Bytes> Received(std::size_t from) const
    {
        // Copied once, so that both iterators come from the same vector. A start beyond the end is
        // clamped and gives an empty list.
        const auto all = simulator.GetReceived();
        return { all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end() };
    }

    // The declaration order matters: the simulator and the manager are built from parts of link,
    // and who holds pointers to user and dialogs. Destruction runs backwards, so the manager goes
    // first, while everything it was given still exists.
    Morvane::Testing::ScopedTempFolder temp;
    std::filesystem::path updateFolder;
    Testing::PortsAndClock link;
    ControllerSimulator simulator { link.ports, kController, kController, ControllerSimulator::kFullController };
    Testing::RecordingProcessor user;
    FakeDialogs dialogs;
    ControllerUpdateUser who { &user, &dialogs };
    ZRKHWManager manager { link.scheduler, link.inputs, link.ports };
};

TEST_F(UpdateTest, TheNewestFileGoesToTheLoaderBlockByBlock)
{
    // A block carries 28 image bytes, so 57 make three blocks: 28, 28 and 1.
    const Bytes image = Image(57);
    Write("Kelto_V1.1.2.9.ktu", "K.E.L.T.O.\n", Image(20));
    Write("Kelto_V1.1.2.10x.ktu", "K.E.L.T.O.\n", image);
    Write("Kelto_V1.2.0.3.ktu", "K.E.L.T.O.\n", Image(20));
    Connect();
    // The loader asks for block 2 once more.
    simulator.ScriptLoaderReply(2, LoaderReply::Repeat);
    // Taken after connecting, so the messages of the search for the controller stay out of the
    // comparison.
    const std::size_t before = simulator.GetReceived().size();
    link.scheduler.ClearSleeps();

    EXPECT_TRUE(manager.ChooseUpdateFile(who));
    // The end of the transfer reached the controller.
    Settle();

    ASSERT_EQ(dialogs.questions.size(), 1u);
    // The update version is the file's name after the prefix's V, with the trailing x kept
    // although only the 10 counts for the choice.
    EXPECT_EQ(dialogs.questions[0], (Shown { "Update Kelto Controller",
                                             "Current version: 1.1.2.7\nUpdate version: 1.1.2.10x",
                                             { "Ok", "Cancel" } }));
    EXPECT_EQ(dialogs.alerts, std::vector<Shown> { (Shown { "Update success!!",
                                                            "Please reboot Kelto Controller then press Ok", {} }) });
    EXPECT_EQ(simulator.GetLoadedImage(), image);
    const auto sleeps = link.scheduler.GetSleeps();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 3000), sleeps.end()) << "the controller's restart";

    const auto received = Received(before);
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], ControllerSimulator::BuildFrame(kEnterFirmwareUpdate, {}, 0, false)) << "10 bytes, raw";
    EXPECT_EQ(received[0].size(), 10u);
    // The restart took the ports away: the scan found the loader again (asking once more when
    // the controller came back during a pass).
    const auto firstFrame = std::find_if(received.begin() + 1, received.end(),
                                         [](const Bytes& m) { return m != Testing::kIdentityRequest; });
    // Index 0 is the request to enter the update, so 2 or more means that at least one identity
    // request came before the first loader frame. The exact number depends on when the controller
    // comes back.
    EXPECT_GE(firstFrame - received.begin(), 2);
    std::vector<Bytes> loader(firstFrame, received.end());
    // The restart, three blocks, one of them sent twice, and the end.
    ASSERT_EQ(loader.size(), 6u);
    EXPECT_EQ(loader[0], ControllerSimulator::BuildFrame(kRestartFirmwareTransfer, {}, 0, false));
    const std::size_t sizes[] = { 43, 43, 43, 19 };
    for (std::size_t i = 0; i < 4; ++i)
    {
        // Byte 8 of a frame is its command.
        EXPECT_EQ(loader[i + 1][8], kFirmwareBlock);
        EXPECT_EQ(loader[i + 1].size(), sizes[i]) << "block frame " << i;
    }
    EXPECT_EQ(loader[3], loader[2]) << "block 2 again, its sequence byte and all";
    // Byte 6 is the sequence number: 0 for the restart, then 1, 2, 2 and 3 for the blocks and 4
    // for the end. A resend does not advance it.
    EXPECT_EQ(loader[1][6], 1);
    EXPECT_EQ(loader[4][6], 3);
    EXPECT_EQ(loader[5], ControllerSimulator::BuildFrame(kEndFirmwareTransfer, {}, 4, false));
    EXPECT_FALSE(manager.IsUpdateRunning());
}

TEST_F(UpdateTest, AControllerFoundInItsLoaderStartsAtTheRestart)
{
    // Done before connecting, so the scan meets the loader and not the running controller.
    simulator.BecomeLoader();
    Connect();
    ASSERT_TRUE(manager.IsLoaderMode());
    const std::size_t before = simulator.GetReceived().size();
    const Bytes image = Image(28);
    EXPECT_TRUE(manager.RunUpdate(Write("Kelto_V1.1.2.12.ktu", "K.E.L.T.O. loader\r\n", image), who));
    Settle();
    const auto received = Received(before);
    // The restart, one block with all 28 bytes, and the end. No request to enter the update is
    // sent, as the controller is already there.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], ControllerSimulator::BuildFrame(kRestartFirmwareTransfer, {}, 0, false));
    EXPECT_EQ(received[1].size(), 43u);
    EXPECT_EQ(received[2][8], kEndFirmwareTransfer);
    EXPECT_EQ(simulator.GetLoadedImage(), image);
    const auto sleeps = link.scheduler.GetSleeps();
    EXPECT_EQ(std::find(sleeps.begin(), sleeps.end(), 3000), sleeps.end()) << "no restart";
}

TEST_F(UpdateTest, WithAlertsOffNothingIsAskedOrSent)
{
    Write("Kelto_V1.1.2.12.ktu", "K.E.L.T.O.\n", Image(30));
    Connect();
    // A usable file and a connected controller are both in place, so this value alone is what
    // stops the update.
    user.Set(5383, 0.0f);
    const std::size_t before = simulator.GetReceived().size();
    EXPECT_FALSE(manager.ChooseUpdateFile(who));
    Settle();
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_EQ(simulator.GetReceived().size(), before);
}

TEST_F(UpdateTest, CancellingTheQuestionSendsNothing)
{
    Write("Kelto_V1.1.2.12.ktu", "K.E.L.T.O.\n", Image(30));
    Connect();
    dialogs.answer = "Cancel";
    const std::size_t before = simulator.GetReceived().size();
    EXPECT_FALSE(manager.ChooseUpdateFile(who));
    Settle();
    EXPECT_EQ(dialogs.questions.size(), 1u);
    // A refusal is the user's own choice and is not reported as an error.
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_EQ(simulator.GetReceived().size(), before);
}

TEST_F(UpdateTest, WithoutAnUpdateFileTheUserChoosesOne)
{
    Connect();
    // The update folder is empty and the fake chooser returns an empty path, which counts as
    // cancelled.
    EXPECT_FALSE(manager.ChooseUpdateFile(who));
    ASSERT_EQ(dialogs.chosen.size(), 1u);
    const juce::File desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    EXPECT_EQ(dialogs.chosen[0], (Shown { "Select a file", desktop.getFullPathName(), { "*.ktu" } }));
    EXPECT_TRUE(dialogs.questions.empty()) << "cancelled";

    const Bytes image = Image(5);
    // Lies outside the update folder, so the second call finds nothing there either and opens the
    // chooser again.
    const std::filesystem::path elsewhere = temp.MakeFolder("Downloads") / "Kelto_V1.1.2.20.ktu";
    WriteFile(elsewhere, "K.E.L.T.O.\n", image);
    dialogs.choice = juce::File(elsewhere.string());
    EXPECT_TRUE(manager.ChooseUpdateFile(who));
    Settle();
    EXPECT_EQ(simulator.GetLoadedImage(), image);
}

TEST_F(UpdateTest, ACorruptedFileIsReportedAndNothingIsSent)
{
    Connect();
    const std::size_t before = simulator.GetReceived().size();
    // In turn: a wrong mark, a header with no image, a line end at index 310 and so beyond the
    // first 256 bytes, and an image one byte above the limit.
    const std::pair<std::string, Bytes> files[] = {
        { "KELTO\n", Image(30) },
        { "K.E.L.T.O.\n", {} },
        { "K.E.L.T.O." + std::string(300, 'x') + "\n", Image(30) },
        { "K.E.L.T.O.\n", Bytes(kMaxUpdateImageBytes + 1, 1) },
    };
    for (const auto& [header, image] : files)
    {
        dialogs.alerts.clear();
        EXPECT_FALSE(manager.RunUpdate(Write("Kelto_V1.1.2.12.ktu", header, image), who));
        EXPECT_EQ(dialogs.alerts, std::vector<Shown> { (Shown { "Error", ZRKHWManager::kCorruptedMessage, {} }) })
            << header.size() << " " << image.size();
    }
    dialogs.alerts.clear();
    EXPECT_FALSE(manager.RunUpdate(juce::File((updateFolder / "missing.ktu").string()), who));
    EXPECT_EQ(dialogs.alerts.size(), 1u) << "an unreadable file";
    Settle();
    // The file is checked before anything goes to the controller, so a bad one costs it no message
    // at all.
    EXPECT_EQ(simulator.GetReceived().size(), before);
    EXPECT_TRUE(manager.IsIdentified()) << "the controller stays as it was";
}

TEST_F(UpdateTest, ALoaderThatStopsAnsweringEndsTheUpdateWithAnError)
{
    const LoaderReply faults[] = { LoaderReply::Silent, LoaderReply::BadChecksum, LoaderReply::WrongSequence,
                                   LoaderReply::Silent };
    // Paired with the faults by index. The numbers are sequence numbers: 0 is the restart, and the
    // 70-byte image makes blocks 1 to 3 of 28, 28 and 14 bytes, so 3 is the last block.
    const int frames[] = { 1, 2, 0, 3 };
    for (std::size_t i = 0; i < std::size(faults); ++i)
    {
        // Each round gets its own ports, clock, loader and manager, so no scripted fault or
        // sequence number carries over; only the dialogs and the folder are shared.
        Testing::PortsAndClock link2;
        ControllerSimulator loader(link2.ports, kController, kController, ControllerSimulator::kLoader);
        loader.BecomeLoader();
        ZRKHWManager updater(link2.scheduler, link2.inputs, link2.ports);
        updater.SetProgressWindowShown(false);
        link2.scheduler.SetIdleCheck([&] { return link2.ports.WaitUntilDelivered(0) && loader.IsIdle() && updater.IsUpdateIdle(); });
        updater.StartScan(false, false);
        link2.Settle({ &loader });
        ASSERT_TRUE(updater.IsLoaderMode());
        // Scripted once the loader has been found, so the fault hits the transfer and not the
        // search.
        loader.ScriptLoaderReply(frames[i], faults[i]);
        dialogs.alerts.clear();
        const std::int64_t start = link2.scheduler.Now();
        EXPECT_FALSE(updater.RunUpdate(Write("Kelto_V1.1.2.12.ktu", "K.E.L.T.O.\n", Image(70)), who)) << i;
        // A reply with a bad checksum or a wrong sequence number counts as no reply: whatever the
        // fault, the update gives up after 5 to 6 seconds of the scheduler's time.
        EXPECT_GE(link2.scheduler.Now() - start, 5000) << i;
        EXPECT_LT(link2.scheduler.Now() - start, 6000) << i;
        EXPECT_EQ(dialogs.alerts, std::vector<Shown> { (Shown { "Error", ZRKHWManager::kNoAnswerMessage, {} }) }) << i;
        EXPECT_FALSE(updater.IsUpdateRunning());
    }
}

TEST_F(UpdateTest, ALoaderThatNeverShowsUpEndsTheUpdateWithAnError)
{
    Connect();
    // Switched off after connecting: the update starts with a known controller, but the scan that
    // looks for its loader gets no answer.
    simulator.SetAnswersIdentity(false);
    const std::int64_t start = link.scheduler.Now();
    EXPECT_FALSE(manager.RunUpdate(Write("Kelto_V1.1.2.12.ktu", "K.E.L.T.O.\n", Image(70)), who));
    EXPECT_GE(link.scheduler.Now() - start, 15000);
    EXPECT_LT(link.scheduler.Now() - start, 16000);
    EXPECT_EQ(dialogs.alerts, std::vector<Shown> { (Shown { "Error", ZRKHWManager::kNoAnswerMessage, {} }) });
    // The transfer begins only once the loader has been found, so its first frame was never sent.
    EXPECT_TRUE(simulator.GetFrames(kRestartFirmwareTransfer).empty());
    // The scan the update kept going ends with its pass.
    link.scheduler.Advance(3000);
    EXPECT_FALSE(manager.IsScanning());
}

// Asked, agreed, and then no controller to send it to: the user is told so.
TEST_F(UpdateTest, NoUpdateWithoutAController)
{
    // There is no Connect here, so the manager has never found a controller. The question still
    // comes first, and the missing controller is reported only after the user has agreed.
    EXPECT_FALSE(manager.RunUpdate(Write("Kelto_V1.1.2.12.ktu", "K.E.L.T.O.\n", Image(30)), who));
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.alerts, std::vector<Shown> { (Shown { "Error", ZRKHWManager::kNoControllerMessage, {} }) });
}

} // namespace ControllerUpdateTests
} // namespace Morvane::Kelto
