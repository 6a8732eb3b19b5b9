// Finding, loading and accepting the guest: the search over the resource and program
// folders, the entry names, records that give no effect, the vendor and id test with its
// lines, and the log engine that lives as long as the instances that use it.

#include "Vst2TestSupport.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include "base/core/Resources.h"
#include "testing/TestEnvironment.h"

#include <dlfcn.h>

#include <fstream>

namespace Morvane::Quillax::Testing {
namespace {

namespace fs = std::filesystem;
using namespace Vst2;

// The path to a guest is followed in stages: GuestSearchOrder lists candidates, ProbeGuest picks
// the first that exists, LoadGuestEntry or CFakeHostVST2 loads it, and Quillax_Parameters accepts
// or refuses it by vendor and id. Most checks read the captured log, since a failed stage shows
// little else than its lines and an instance with the bypass alone. The search tests depend on the
// environment and on files outside their temporary folder, so the fixture has to set up and clean
// both. Log captures must exist before the step they observe.
std::vector<std::string> Messages(Morvane::Testing::LogCapture& capture)
{
    std::vector<std::string> messages;
    // Keeps the text behind the last separator and drops the final character, the line end. For "x
    // | abc" and a line end, the size is 8 and the separator is at 1, so 3 characters from
    // position 4 remain: "abc".
    for (const std::string& line : capture.Lines())
        messages.push_back(line.substr(line.rfind(" | ") + 3, line.size() - line.rfind(" | ") - 4));
    return messages;
}

// The message must match in full, so a longer line that merely contains the text does not count.
// The order of lines is not looked at.
bool Has(const std::vector<std::string>& messages, const std::string& message)
{
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// Private program folders (registry stand-in) and a private current folder; the guest
// file is put where a case asks.
class GuestSearch : public ::testing::Test
{
protected:
    // The configuration folder must be redirected before a test writes program folders, as those
    // values are stored below it. The current folder has to be created before the process can
    // change into it.
    void SetUp() override
    {
        environment.Set("XDG_CONFIG_HOME", (root / "config").string());
        environment.Set("XDG_DATA_HOME", (root / "data").string());
        fs::create_directories(root / "cwd");
        environment.ChangeDirectory(root / "cwd");
    }
    // The module's folder is not inside the temporary one, so a link left there would be found by
    // the next test and win its search.
    void TearDown() override { fs::remove_all(ModuleFolder() / "x64"); }

    static std::string File() { return std::string(kGuestFileName) + ".so"; }

    // A link to the recording guest under the guest's file name.
    fs::path Place(const fs::path& where) const
    {
        // Creating the link fails with an exception if it exists already, so a caller that places
        // the guest again must remove the old one first.
        fs::create_directories(where);
        const fs::path file = where / File();
        fs::create_symlink(RECORDING_GUEST_FULL, file);
        return file;
    }

    // A false argument writes nothing, and does not remove a value from earlier either. A caller
    // that needs a folder unset must clear the configuration first.
    void SetProgramFolders(bool x86, bool x64)
    {
        if (x86)
        {
            ASSERT_TRUE(Platform::WriteRegistryString(Platform::kProgramFoldersKey, "ProgramFilesX86", (root / "x86").string()));
        }
        if (x64)
        {
            ASSERT_TRUE(Platform::WriteRegistryString(Platform::kProgramFoldersKey, "ProgramFilesX64", (root / "x64").string()));
        }
    }

    // The order of these members matters: root is read from folder, so it must follow it, and
    // environment, being last, is destroyed before the temporary folder is.
    Morvane::Testing::ScopedTempFolder folder{"quillax-search"};
    const fs::path root = folder.Path();
    Morvane::Testing::ScopedEnvironment environment;
};

// Checks the list and the choice separately, because the list holds program folder paths whether
// or not a file is there, while the choice needs the file.
TEST_F(GuestSearch, CandidatesAndTheOneThatIsLoaded)
{
    // The first flags say where a guest is placed and the set flags which program folders are
    // known. The misses count the candidates tried before the chosen one, or all of them if none
    // is chosen.
    struct Case
    {
        const char* what;
        bool resources, x86, steinberg, cwd;
        bool setX86, setX64;
        std::vector<std::string> candidates;  // relative to root; "module" for the resource folder
        std::string chosen;
        int misses;
    };
    const std::string file = File();
    // With both folders known and the guest only in the last of four places, three misses are
    // logged. The guest in the current folder is never a candidate, so that case ends with one
    // miss and no choice. Without known program folders the list is empty, although guests lie in
    // both.
    const Case cases[] = {
        {"resources beat X86", true, true, false, false, true, true,
         {"module", "x86/Morvane/Kelto/x64/" + file, "x64/VstPlugins/" + file, "x64/Common Files/" + file,
          "x64/Steinberg/VstPlugins/" + file},
         "module", 0},
        {"X86 alone", false, true, false, false, true, true,
         {"x86/Morvane/Kelto/x64/" + file, "x64/VstPlugins/" + file, "x64/Common Files/" + file,
          "x64/Steinberg/VstPlugins/" + file},
         "x86/Morvane/Kelto/x64/" + file, 0},
        {"the last X64 candidate", false, false, true, false, true, true,
         {"x86/Morvane/Kelto/x64/" + file, "x64/VstPlugins/" + file, "x64/Common Files/" + file,
          "x64/Steinberg/VstPlugins/" + file},
         "x64/Steinberg/VstPlugins/" + file, 3},
        {"current folder only", false, false, false, true, true, false, {"x86/Morvane/Kelto/x64/" + file}, "", 1},
        {"unset program folders", false, true, true, false, false, false, {}, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Everything a former case placed or stored goes first. Otherwise its links would make
        // Place fail, and its program folders would still be known to a case that wants them
        // unset.
        fs::remove_all(root / "x86");
        fs::remove_all(root / "x64");
        fs::remove_all(root / "cwd" / "x64");
        fs::remove_all(ModuleFolder() / "x64");
        fs::remove_all(root / "config");
        SetProgramFolders(c.setX86, c.setX64);
        if (c.resources)
            Place(ModuleFolder() / "x64");
        if (c.x86)
            Place(root / "x86/Morvane/Kelto/x64");
        if (c.steinberg)
            Place(root / "x64/Steinberg/VstPlugins");
        if (c.cwd)
            Place(root / "cwd/x64");

        std::vector<std::string> expected;
        // The resource folder's place is known only at run time, so the table names it by the word
        // "module" and it is filled in here.
        for (const std::string& candidate : c.candidates)
            expected.push_back(candidate == "module" ? (ModuleFolder() / "x64" / file).string() : (root / candidate).string());
        const std::vector<std::string> candidates = GuestSearchOrder(file);
        EXPECT_EQ(candidates, expected);

        // The capture starts after the list was built, so the lines counted below come from the
        // probing alone.
        Morvane::Testing::LogCapture lines({"fakehost"});
        const std::string chosen = ProbeGuest(candidates);
        const std::string expectedChoice =
            c.chosen.empty() ? "" : (c.chosen == "module" ? (ModuleFolder() / "x64" / file).string() : (root / c.chosen).string());
        EXPECT_EQ(chosen, expectedChoice);
        const std::vector<std::string> messages = Messages(lines);
        // The count comes first as an assertion, because the loop below indexes the messages. Each
        // miss must name its candidate, in search order.
        ASSERT_EQ(messages.size(), static_cast<std::size_t>(c.misses));
        for (int i = 0; i < c.misses; ++i)
            EXPECT_EQ(messages[static_cast<std::size_t>(i)], "VST file not found on " + expected[static_cast<std::size_t>(i)]);
    }
}

// Takes the whole way without handing over a path: Create() has to find the linked guest by
// itself.
TEST_F(GuestSearch, AGuestFoundInTheProgramFoldersIsLoadedAndAccepted)
{
    SetProgramFolders(true, false);
    Place(root / "x86/Morvane/Kelto/x64");
    // The link leads to the same file that this library has open, so both share one copy in
    // memory, and the script here sees the effect that the instance creates.
    RecordingLibrary guest;
    auto* created = Quillax_Parameters::Create();
    QuillaxHost::Instance instance(OwnComponent(), created->Binary());
    EXPECT_NE(dynamic_cast<Quillax_Parameters*>(created)->FakeHost(), nullptr);
    EXPECT_EQ(instance.Parameters().size(), 13u);
    EXPECT_EQ(guest.Script().liveEffects.load(), 1);
}

// An empty search result is not an early exit: loading, the vendor lines and the refusal still run
// with an empty path, and the instance remains usable with its bypass.
TEST_F(GuestSearch, NothingFoundGivesTheChainOfLinesAndABypassOnlyInstance)
{
    SetProgramFolders(true, false);
    Morvane::Testing::LogCapture lines({"fakehost", "bundle", "process"}, kLogInfo);
    auto* created = Quillax_Parameters::Create();
    QuillaxHost::Instance instance(OwnComponent(), created->Binary());
    EXPECT_EQ(Ids(instance.Parameters()), (std::vector<std::string>{kBypassParameterID}));
    const std::vector<std::string> messages = Messages(lines);
    const std::string missed = (root / "x86/Morvane/Kelto/x64" / File()).string();
    // The empty ends of these lines are the empty path and vendor, and -1 is the id given when
    // there is no effect.
    const std::vector<std::string> chain = {"VST file not found on " + missed,
                                            "HOST> Load library...",
                                            "Library not found - Path = ",
                                            "VST Plugin main entry not found ()",
                                            "## Vendor   : ",
                                            "## Version  : ",
                                            "## Unique ID: -1",
                                            "WARNING !!! Plugins not enabled, coming from ",
                                            "HOST> Unload library..."};
    auto at = messages.begin();
    for (const std::string& line : chain)
    {
        // Each search starts where the last one ended, so the lines must come in this order but
        // others may stand between them. Once a line is missing, the iterator stays at the end and
        // the rest are reported as well.
        at = std::find(at, messages.end(), line);
        EXPECT_NE(at, messages.end()) << "missing or out of order: " << line;
    }
    EXPECT_TRUE(Has(messages, "## File extension      : so"));
    // The number is the four characters MvZK read as one big-endian integer, 0x4D765A4B.
    EXPECT_TRUE(Has(messages, "## AAX Unique ID       : 1299601995"));
    EXPECT_TRUE(Has(messages, "## VST Plugin          : Kelto"));
}

// First the two names an entry may have, then the ways to end up without an effect. A host must be
// fully callable in both states.
TEST(GuestEntry, EntryNamesAndRecordsWithoutEffect)
{
    Morvane::Testing::LogCapture lines({"bundle"});
    {
        RecordingLibrary mainOnly(RECORDING_GUEST_MAIN_ONLY);
        CFakeHostVST2 host(nullptr, mainOnly.Path());
        EXPECT_TRUE(host.HasEffect());
        ASSERT_EQ(mainOnly.Calls(CallKind::kEntry).size(), 1u);
        // The index tells which entry was used: 1 for main, 0 for VSTPluginMain. With both present
        // the newer name must win, and only one of them may be called.
        EXPECT_EQ(mainOnly.Calls(CallKind::kEntry)[0].index, 1);
    }
    {
        RecordingLibrary both;
        CFakeHostVST2 host(nullptr, both.Path());
        ASSERT_EQ(both.Calls(CallKind::kEntry).size(), 1u);
        EXPECT_EQ(both.Calls(CallKind::kEntry)[0].index, 0) << "entered through VSTPluginMain";
        // These were stored while the entry function ran. A guest may ask for version and vendor
        // that early, but the time information is not there yet.
        EXPECT_EQ(both.Script().entryVersion, 2400);
        EXPECT_EQ(both.Script().entryTime, 0);
        EXPECT_STREQ(both.Script().entryVendor, "Morvane Quillax");
    }
    const auto lines0 = lines.Lines();
    // One line for each of the two hosts above, so both ways in end with an accepted effect.
    EXPECT_EQ(std::count_if(lines0.begin(), lines0.end(),
                            [](const std::string& line) { return line.find("Audio Effect ok") != std::string::npos; }),
              2);

    // A case that needs a changed script gives a function to arrange it; the others leave it null,
    // because their libraries fail by themselves.
    struct Case
    {
        const char* path;
        void (*arrange)(RecordingGuest::Script&);
        std::string line;
    };
    // A file that cannot be loaded and a library without an entry give the same line. A null
    // record, a wrong magic number, an exception from the entry and a missing processReplacing all
    // count as a failed effect.
    const Case cases[] = {
        {RECORDING_GUEST_NO_ENTRY, nullptr, "VST Plugin main entry not found ("},
        {RECORDING_GUEST_NULL_EFFECT, nullptr, "Failed to create effect instance ("},
        {RECORDING_GUEST_WRONG_MAGIC, nullptr, "Failed to create effect instance ("},
        {RECORDING_GUEST_FULL, [](RecordingGuest::Script& s) { s.entryThrows = true; }, "Failed to create effect instance ("},
        {RECORDING_GUEST_FULL, [](RecordingGuest::Script& s) { s.nullProcessReplacing = true; },
         "Failed to create effect instance ("},
        {"/no/such/guest.so", nullptr, "VST Plugin main entry not found ("},
        {"", nullptr, "VST Plugin main entry not found ("},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::unique_ptr<RecordingLibrary> library;
        // The script lives in the library, so it must be loaded and arranged before the host opens
        // the same file, and held until the host is done.
        if (std::string(c.path) == RECORDING_GUEST_FULL)
        {
            library = std::make_unique<RecordingLibrary>();
            c.arrange(library->Script());
        }
        // Several cases expect the same text and path, so a line from an earlier one could satisfy
        // the check if it stayed.
        lines.Clear();
        CFakeHostVST2 host(nullptr, c.path);
        EXPECT_FALSE(host.HasEffect());
        EXPECT_NE(lines.LineWith(c.line + c.path + ")"), "");
        EXPECT_EQ(host.GetVendorString(), "");
        EXPECT_EQ(host.GetVersionString(), "");
        // Without an effect the getters give "" for texts and -1 for numbers, so a caller can tell
        // this from a guest that has 0 parameters.
        EXPECT_EQ(host.GetUniqueID(), -1);
        EXPECT_EQ(host.GetParameterCount(), -1);
        // The 7 shows that the size is left alone when there is no chunk, so a caller must go by
        // the returned 0 and not by this variable.
        std::int32_t size = 7;
        EXPECT_EQ(host.GetChunk(size, nullptr, 0), 0);
        EXPECT_EQ(size, 7);
        // Nothing is checked afterwards: the point is that both calls, and the destructor after
        // them, return normally without an effect.
        host.CreateEffect();
        host.Quit();
    }
}

// Follows one holder through a good load, a failed one and a load without an entry, to show what
// it owns after each.
TEST(GuestEntry, ASecondLoadOnOneHolderFreesTheFirstLibraryFirst)
{
    Morvane::Testing::ScopedTempFolder folder("quillax-holder");
    const std::string first = (folder.Path() / "first.so").string();
    // A private copy, because the original may be held by others in this process and would then
    // stay loaded whatever the holder does.
    fs::copy_file(RECORDING_GUEST_MAIN_ONLY, first);
    Morvane::Testing::LogCapture lines({"process"});
    std::unique_ptr<GuestLibrary> holder;
    EXPECT_NE(LoadGuestEntry(holder, first), nullptr);
    EXPECT_NE(lines.LineWith("Loaded."), "");
    // This look-up adds a reference of its own, so it must be closed again. Otherwise the library
    // would stay loaded and the check for its release below would fail.
    void* loaded = ::dlopen(first.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr);
    ::dlclose(loaded);
    EXPECT_EQ(LoadGuestEntry(holder, "/no/such/guest.so"), nullptr);
    EXPECT_EQ(::dlopen(first.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the first library is freed";
    EXPECT_NE(lines.LineWith("Library not found - Path = /no/such/guest.so"), "");
    // The holder is not emptied by a failed load but owns an object that reports itself as not
    // loaded.
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(holder->IsLoaded());
    EXPECT_EQ(LoadGuestEntry(holder, RECORDING_GUEST_NO_ENTRY), nullptr) << "loaded, but no entry";
    // Here a null entry does not mean that nothing is loaded: the library stays with the holder,
    // which has to free it later.
    EXPECT_TRUE(holder->IsLoaded());
}

// The decision is taken before the guest is opened, so a refused one must have seen nothing but
// its closing.
TEST(GuestAcceptance, VendorAndIdDecideAndTheLinesSaySo)
{
    struct Case
    {
        std::string vendor;
        std::int32_t uniqueID;
        VstIntPtr version;
        bool accepted;
        std::string versionText;
        std::vector<std::string> warning;
    };
    // Letter case in the vendor is ignored, but a trailing space or a missing letter is refused.
    // An id of 0 is accepted like the right one. The version is split by bytes, 0x10104 into 1.1.4
    // and 0x300 into 3.0, while 200 is below 0x100 and printed as it is, and 0 gives no text.
    const Case cases[] = {
        {"MORVANE", FourCharCode("MvZK"), 0x10104, true, "V1.1.4", {}},
        {"Morvane", 0, 0x300, true, "V3.0", {}},
        {"morvane", FourCharCode("MvZK"), 0, true, "", {}},
        {"Morvane ", FourCharCode("MvZK"), 0x10104, false, "V1.1.4",
         {"WARNING !!! Plugins not enabled, coming from morvane "}},
        {"Morvan", FourCharCode("MvZK"), 0x10104, false, "V1.1.4", {"WARNING !!! Plugins not enabled, coming from morvan"}},
        {"Morvane", 1, 200, false, "V200",
         {"WARNING !!! AAX Plugins product ID different of VST unique id \n[LOG] ## VSTUniqueID = 1\n[LOG] ## "
          "cWrapper_ProductID = 1299601995"}},
    };
    RecordingLibrary guest;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vendor + " " + std::to_string(c.uniqueID));
        // All cases share one loaded library, so the script and the calls of the case before must
        // be gone first.
        RecordingGuest::Reset(guest.Script());
        std::snprintf(guest.Script().vendor, sizeof guest.Script().vendor, "%s", c.vendor.c_str());
        // The count includes the terminating zero, hence one more than the length.
        guest.Script().vendorBytes = static_cast<int>(c.vendor.size() + 1);
        guest.Script().uniqueID = c.uniqueID;
        guest.Script().vendorVersion = c.version;
        Morvane::Testing::LogCapture lines({"fakehost"}, kLogNotice);
        {
            GuestInstance rig(guest.Path());
            EXPECT_EQ(rig.fakeHost != nullptr, c.accepted);
            // Thirteen are the guest's twelve and the bypass; a refused guest leaves the bypass
            // alone.
            EXPECT_EQ(rig.instance->Parameters().size(), c.accepted ? 13u : 1u);
            const std::vector<std::string> messages = Messages(lines);
            EXPECT_TRUE(Has(messages, "## Vendor   : " + c.vendor));
            EXPECT_TRUE(Has(messages, "## Version  : " + c.versionText));
            EXPECT_TRUE(Has(messages, "## Unique ID: " + std::to_string(c.uniqueID)));
            for (const std::string& warning : c.warning)
                EXPECT_TRUE(Has(messages, warning)) << warning;
            if (!c.accepted)
            {
                // Checked while the instance still lives, so the closing must belong to the
                // refusal and cannot come from the instance's own end.
                EXPECT_EQ(guest.Script().liveEffects.load(), 0) << "a refused guest is closed before it is unloaded";
                EXPECT_TRUE(guest.Calls(CallKind::kProcess).empty());
                EXPECT_EQ(guest.Opcodes(), (std::vector<VstInt32>{effClose}));
            }
        }
        // For an accepted guest the effect is closed only here, after the instance has gone.
        EXPECT_EQ(guest.Script().liveEffects.load(), 0);
    }
}

// The engine is a singleton shared by the instances, and a user count decides when it is
// destroyed.
TEST(GuestLogEngine, GoesWithTheLastInstanceOfTheSetUp)
{
    Morvane::Testing::ScopedTempFolder data("quillax-log-engine");
    Morvane::Testing::ScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", (data.Path() / "config").string());
    // The count is process-wide, so an instance leaked by an earlier test would spoil the numbers
    // below; the test stops here in that case.
    ASSERT_EQ(Quillax_Parameters::LogEngineUsers(), 0);
    auto* first = Quillax_Parameters::Create();
    auto* second = Quillax_Parameters::Create();
    EXPECT_EQ(Quillax_Parameters::LogEngineUsers(), 2);
    CLog* engine = CSingleton<CLog>::GetInstance();
    first->Release();
    EXPECT_EQ(Quillax_Parameters::LogEngineUsers(), 1);
    EXPECT_TRUE(CSingleton<CLog>::HasInstance());
    // The same pointer shows that the engine was kept, and not destroyed and built again, when the
    // first of two users left.
    EXPECT_EQ(CSingleton<CLog>::GetInstance(), engine);
    second->Release();
    EXPECT_EQ(Quillax_Parameters::LogEngineUsers(), 0);
    EXPECT_FALSE(CSingleton<CLog>::HasInstance());

    // Instances on a fake host of their own (the seam) leave the engine alone.
    CSingleton<CLog>::GetInstance();
    { FakeInstance rig; }
    EXPECT_TRUE(CSingleton<CLog>::HasInstance());
}

} // namespace
} // namespace Morvane::Quillax::Testing
