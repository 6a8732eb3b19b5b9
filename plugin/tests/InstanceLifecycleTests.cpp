// At most four live processors; a fifth is the stand-by processor with its notice. The
// first instance sets up the process-wide services and the last one tears them down.

#include "LogCapture.h"
#include "PluginTestSupport.h"

#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "events/ZRKMidiInputs.h"

#include "base/core/Log.h"
#include "base/files/MorvaneFindFolder.h"
#include "model/preset/ZRKPresetImporter.h"
#include "model/preset/ZRKPresetManager.h"
#include "sampleserver/RexImport.h"
#include "testing/ThreadWatch.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace Morvane::Kelto::Testing {
namespace {

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

std::unique_ptr<juce::AudioProcessor> Create()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST);
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

bool IsStandBy(const juce::AudioProcessor& processor)
{
    return dynamic_cast<const FakeZRKProcessor*>(&processor) != nullptr;
}

TEST(InstanceLimitTest, FifthLiveInstanceIsTheStandByProcessor)
{
    std::vector<std::unique_ptr<juce::AudioProcessor>> live;
    for (int i = 0; i < 4; ++i)
    {
        live.push_back(Create());
        EXPECT_EQ(live.back()->getName(), "Kelto") << "instance " << i + 1;
        EXPECT_FALSE(IsStandBy(*live.back()));
    }

    auto fifth = Create();
    ASSERT_TRUE(IsStandBy(*fifth));
    EXPECT_EQ(MorvaneAudioFilter::GetLiveInstanceCount(), 4);
    EXPECT_EQ(fifth->getName(), "Morvane Kelto");
    EXPECT_EQ(fifth->getNumParameters(), 0);
    EXPECT_TRUE(fifth->getParameters().isEmpty());
    EXPECT_FALSE(fifth->acceptsMidi());
    EXPECT_FALSE(fifth->producesMidi());
    EXPECT_EQ(fifth->getNumPrograms(), 0);
    EXPECT_TRUE(fifth->hasEditor());
    EXPECT_EQ(fifth->getOutputChannelName(0), "");

    fifth->prepareToPlay(44100.0, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), 1);
    const auto buffer = RunBlock(*fifth, 64, midi, 0.5f);
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
    EXPECT_TRUE(midi.isEmpty());

    // The first four keep working while the fifth stands by.
    live[0]->prepareToPlay(44100.0, 64);
    juce::MidiBuffer liveMidi;
    EXPECT_EQ(RunBlock(*live[0], 64, liveMidi, 0.5f).getMagnitude(0, 64), 0.0f);

    // Still four live: another newcomer stands by too; once one goes, a real one comes.
    fifth.reset();
    EXPECT_TRUE(IsStandBy(*Create()));
    live.erase(live.begin() + 2);
    auto replacement = Create();
    EXPECT_FALSE(IsStandBy(*replacement));
    EXPECT_EQ(MorvaneAudioFilter::GetLiveInstanceCount(), 4);
}

TEST(InstanceLimitTest, RefusedInstanceLeavesTheMidiMappingFileAlone)
{
    std::vector<std::unique_ptr<juce::AudioProcessor>> live;
    for (int i = 0; i < 4; ++i)
        live.push_back(Create());

    const juce::File prefs = MorvaneFindFolder::GetInstance()->GetMidiPrefsFile();
    const juce::String mapping = "<MorvaneMidiMapping channel=\"3\"><CC cc_number=\"1\" param_number=\"40\"/>"
                                 "</MorvaneMidiMapping>";
    ASSERT_TRUE(prefs.replaceWithText(mapping));

    // The refused processor never read the file; it must not write its empty tables over it.
    EXPECT_TRUE(IsStandBy(*Create()));
    EXPECT_EQ(prefs.loadFileAsString(), mapping);
    prefs.deleteFile();
}

// The file is shared: an instance closing after another must not write its own older view
// of the mappings over what the other saved, when it changed nothing itself.
TEST(InstanceLimitTest, AnInstanceThatChangedNoMappingKeepsTheMappingsAnotherSaved)
{
    // Holds the process-wide services while the others come and go.
    const auto keeper = Create();
    const juce::File prefs = MorvaneFindFolder::GetInstance()->GetMidiPrefsFile();
    const bool existed = prefs.existsAsFile();
    const juce::String original = prefs.loadFileAsString();
    const auto mappingOf = [](juce::AudioProcessor& processor) -> MorvaneMidiManager& {
        return dynamic_cast<MorvaneAudioFilter&>(processor).GetMidiManager();
    };

    auto changing = Create();
    auto unchanged = Create();
    mappingOf(*changing).SetControllerMapping(7, 40);
    mappingOf(*changing).SetNoteMapping(50, 3050);
    changing.reset();
    unchanged.reset();

    const auto next = Create();
    EXPECT_EQ(mappingOf(*next).GetControllerOf(40), 7);
    EXPECT_EQ(mappingOf(*next).GetNoteOf(3050), 50);

    if (existed)
        ASSERT_TRUE(prefs.replaceWithText(original));
    else
        prefs.deleteFile();
}

struct RedPixels
{
    int count = 0;
    int pure = 0;
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    bool onlyRedOnBlack = true;
};

RedPixels Scan(const juce::Image& image)
{
    RedPixels red;
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto colour = pixels.getPixelColour(x, y);
            if (colour.getAlpha() != 255 || colour.getGreen() != 0 || colour.getBlue() != 0)
                red.onlyRedOnBlack = false;
            if (colour.getRed() == 0)
                continue;
            ++red.count;
            red.pure += colour.getARGB() == 0xffff0000 ? 1 : 0;
            red.left = std::min(red.left, x);
            red.right = std::max(red.right, x);
            red.top = std::min(red.top, y);
            red.bottom = std::max(red.bottom, y);
        }
    return red;
}

TEST(InstanceLimitTest, StandByEditorShowsTheNoticeInRedOnBlack)
{
    FakeZRKProcessor standBy;
    std::unique_ptr<juce::AudioProcessorEditor> editor(standBy.createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 300);
    EXPECT_EQ(editor->getHeight(), 200);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->isOpaque());

    juce::Image image(juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g(image);
        editor->paintEntireComponent(g, true);
    }
    const auto red = Scan(image);
    EXPECT_TRUE(red.onlyRedOnBlack);
    EXPECT_EQ(image.getPixelAt(0, 0).getARGB(), 0xff000000u);
    EXPECT_EQ(image.getPixelAt(299, 199).getARGB(), 0xff000000u);
    EXPECT_GT(red.pure, 20);
    // One line, centred in the editor.
    EXPECT_LE(red.bottom - red.top, 20);
    EXPECT_NEAR((red.left + red.right) / 2.0, 150.0, 4.0);
    EXPECT_NEAR((red.top + red.bottom) / 2.0, 100.0, 4.0);

    // Too narrow for the whole notice: still one line, cut inside the editor.
    editor->setSize(90, 200);
    juce::Image narrow(juce::Image::ARGB, 90, 200, true);
    {
        juce::Graphics g(narrow);
        editor->paintEntireComponent(g, true);
    }
    const auto cut = Scan(narrow);
    EXPECT_TRUE(cut.onlyRedOnBlack);
    EXPECT_GT(cut.pure, 5);
    EXPECT_LE(cut.bottom - cut.top, 20);
    EXPECT_LT(cut.count, red.count);
}

// Collects the formatted log lines as they are written.
class LineCollector : public CLog::Output
{
public:
    void OutputLine(const std::string& line) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }

    int Count(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST(InstanceLifecycleTest, LastInstanceTearsDownAndTheNextRunsTheSetUpAgain)
{
    const auto logConf = GetTestResourcesFolder().getChildFile("log.conf");
    ASSERT_TRUE(GetTestResourcesFolder().createDirectory());
    ASSERT_TRUE(logConf.replaceWithText("bundle error\n"));
    // A REX library that does not load (the resources folder is searched first).
    const juce::File rexFolder = GetTestResourcesFolder().getChildFile("rexdll");
    const juce::File rex = GetTestResourcesFolder().getChildFile(Platform::Rex::kLibraryRelativePath);
    ASSERT_TRUE(rex.getParentDirectory().createDirectory());
    ASSERT_TRUE(rex.replaceWithText("not a library"));

    // The first instance configures the log that exists when it is created.
    LineCollector lines;
    CSingleton<CLog>::GetInstance()->SetOutput(&lines);

    auto first = Create();
    auto* log = CSingleton<CLog>::GetInstance();
    EXPECT_TRUE(log->IsLogged("bundle", kLogError));
    EXPECT_FALSE(log->IsLogged("gui", kLogAssert));
    // No REX library is loaded, and the set-up says so.
    EXPECT_EQ(lines.Count("| bundle          | error  | REX library not loaded: "), 1);
    EXPECT_EQ(lines.Count("| bundle          | error  | gRexDllHandle == nullptr"), 1);

    auto second = Create();
    EXPECT_EQ(lines.Count("gRexDllHandle == nullptr"), 1);
    auto* inputs = CSingleton<ZRKMidiInputs>::GetInstance();
    first.reset();
    // The MIDI inputs stay with the log until the last instance goes.
    EXPECT_TRUE(CSingleton<ZRKMidiInputs>::HasInstance());
    EXPECT_EQ(CSingleton<ZRKMidiInputs>::GetInstance(), inputs);
    ASSERT_TRUE(CSingleton<CLog>::HasInstance());
    EXPECT_EQ(CSingleton<CLog>::GetInstance(), log);
    EXPECT_TRUE(log->IsLogged("bundle", kLogError));

    second.reset();
    EXPECT_FALSE(CSingleton<CLog>::HasInstance());
    EXPECT_FALSE(CSingleton<ZRKMidiInputs>::HasInstance());
    EXPECT_EQ(MorvaneAudioFilter::GetLiveInstanceCount(), 0);

    ASSERT_TRUE(logConf.replaceWithText("gui warning\n"));
    auto third = Create();
    EXPECT_FALSE(IsStandBy(*third));
    EXPECT_TRUE(CSingleton<CLog>::GetInstance()->IsLogged("gui", kLogWarning));
    EXPECT_FALSE(CSingleton<CLog>::GetInstance()->IsLogged("bundle", kLogError));
    third.reset();
    EXPECT_FALSE(CSingleton<CLog>::HasInstance());
    logConf.deleteFile();
    rexFolder.deleteRecursively();
}

// Whether the library at `path` is loaded in this process (asked without loading it).
bool IsLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

TEST(InstanceLifecycleTest, FirstInstanceLoadsTheRexLibraryForTheImporterAndTheLastFreesIt)
{
    const juce::File library = GetTestResourcesFolder().getChildFile(Platform::Rex::kLibraryRelativePath);
    ASSERT_TRUE(library.getParentDirectory().createDirectory());
    ASSERT_TRUE(juce::File(KELTO_REX_LIBRARY).copyFileTo(library));
    const auto logConf = GetTestResourcesFolder().getChildFile("log.conf");
    ASSERT_TRUE(logConf.replaceWithText("bundle error\n"));
    const std::string path = library.getFullPathName().toStdString();
    LineCollector lines;
    CSingleton<CLog>::GetInstance()->SetOutput(&lines);

    // A loop that is not there: with a library the importer gets as far as opening it.
    const juce::File scratch = GetTestRoot().getChildFile("rex-import");
    ASSERT_TRUE(scratch.createDirectory());
    const auto import = [&] {
        StreamingService::RexLoopInfo info {};
        StreamingService::RexCreatorInfo creator {};
        std::vector<StreamingService::RexSliceInfo> slices;
        return StreamingService::ExportRexSlices(scratch.getChildFile("missing.rx2").getFullPathName().toStdString(),
                                                 scratch.getFullPathName().toStdString(), info, creator, slices,
                                                 44100.0f);
    };
    ASSERT_FALSE(IsLoaded(path));
    EXPECT_EQ(import(), StreamingService::kRexImportNoLibrary);

    auto first = Create();
    EXPECT_TRUE(IsLoaded(path));
    EXPECT_EQ(import(), StreamingService::kRexImportCannotOpen);
    EXPECT_EQ(lines.Count("gRexDllHandle == nullptr"), 0);

    // Instances after the first share its handle; it stays until the last goes.
    auto second = Create();
    first.reset();
    EXPECT_TRUE(IsLoaded(path));
    EXPECT_EQ(import(), StreamingService::kRexImportCannotOpen);
    second.reset();
    EXPECT_FALSE(IsLoaded(path));
    EXPECT_EQ(import(), StreamingService::kRexImportNoLibrary);

    EXPECT_TRUE(library.getParentDirectory().getParentDirectory().deleteRecursively());
    scratch.deleteRecursively();
    logConf.deleteFile();
}

// A bundle whose first read waits until the test lets it go: an import held in its file work.
class FirstReadHeld : public juce::MemoryInputStream
{
public:
    struct Gate
    {
        std::atomic<bool> held { false };
        std::atomic<bool> open { false };
    };

    FirstReadHeld(const juce::MemoryBlock& bytes, std::shared_ptr<Gate> gate)
        : juce::MemoryInputStream(bytes, true), m_gate(std::move(gate))
    {
    }

    int read(void* destination, int bytes) override
    {
        m_gate->held = true;
        while (!m_gate->open)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return juce::MemoryInputStream::read(destination, bytes);
    }

private:
    std::shared_ptr<Gate> m_gate;
};

// The last instance going while a preset import it left is held in a read: the teardown does
// not wait, and keeps the catalogue, the folder finder and the log (saying so once) for the
// thread, which, let go, reads the bundle's head and the library root before it sees that it
// was asked to stop, without an address report. The next last instance frees them again.
TEST(InstanceLifecycleTest, LastInstanceKeepsTheSharedServicesForAnImportLeftRunning)
{
    using namespace std::chrono_literals;
    juce::MemoryOutputStream bundle;
    bundle.writeString("PFM_start");
    bundle.writeInt(2);
    bundle.writeInt(1);
    bundle.writeString("Held");
    bundle.writeString("U_held");
    bundle.writeInt(1 << 30); // more than there is: nothing would be written
    const juce::MemoryBlock bytes = bundle.getMemoryBlock();

    auto only = Create();
    auto* processor = dynamic_cast<ZRKAudioProcessor*>(only.get());
    ASSERT_NE(processor, nullptr);
    auto gate = std::make_shared<FirstReadHeld::Gate>();
    auto importer = std::make_unique<ZRKPresetImporter>(
        *processor->GetFilterManager(0), juce::StringArray(GetTestRoot().getChildFile("Held.ktk").getFullPathName()), 0,
        [&bytes, gate](const juce::File&) { return std::make_unique<FirstReadHeld>(bytes, gate); });
    importer->startThread();
    ASSERT_TRUE(Morvane::Testing::WaitUntil([&] { return gate->held.load(); }));
    ZRKPresetImporter::StopOrKeep(std::move(importer));
    ASSERT_EQ(ZRKPresetImporter::LeftRunning(), 1);

    {
        Morvane::Testing::LogCapture log({ "bundle" }, kLogWarning);
        const auto started = std::chrono::steady_clock::now();
        only.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the teardown waits for no import";
        EXPECT_NE(ZRKPresetManager::GetInstance(), nullptr);
        EXPECT_NE(log.LineWith("are kept"), "") << "one line says so";

        gate->open = true;
        EXPECT_TRUE(Morvane::Testing::WaitUntil([] { return ZRKPresetImporter::LeftRunning() == 0; }));
    }

    Create().reset();
    EXPECT_EQ(ZRKPresetManager::GetInstance(), nullptr);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE


// Holds the kernel event thread at the start of its passes while set.
std::atomic<bool> g_holdPasses { false };
std::atomic<int> g_heldPasses { 0 };

void HoldPass()
{
    if (!g_holdPasses)
        return;
    ++g_heldPasses;
    while (g_holdPasses)
        juce::Thread::sleep(1);
}

// The instance goes within the dispatcher's bound; the thread left behind reads the kernel's
// queue once let go, so the kernel must still be there (the address checker says so if not).
TEST(InstanceLifecycleTest, AnEventThreadHeldPastItsBoundLeavesTheInstanceFreeToGoAndItsKernelAlive)
{
    auto processor = Create();
    auto* kelto = dynamic_cast<ZRKAudioProcessor*>(processor.get());
    ASSERT_NE(kelto, nullptr);
    ASSERT_NE(kelto->GetKernel(), nullptr);
    Morvane::Testing::LogCapture log({ "internal" }, kLogWarning);
    g_holdPasses = true;
    ZRKKernelEventDispatcher::SetWakeObserver(&HoldPass);
    // An event wakes the thread into a pass, where it is held.
    ASSERT_TRUE(kelto->GetKernel()->Proxy().PostShortEvent(static_cast<KernelShortEvent>(37), 0, 0));
    const auto held = juce::Time::getMillisecondCounter() + 10000;
    while (g_heldPasses == 0 && juce::Time::getMillisecondCounter() < held)
        juce::Thread::sleep(1);
    ASSERT_GT(g_heldPasses.load(), 0);

    const auto started = std::chrono::steady_clock::now();
    processor.reset();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(ZRKKernelEventDispatcher::kStopWaitMilliseconds));
    // The rest of the teardown is slack: under the sanitizers it takes a while of its own.
    EXPECT_LT(waited, std::chrono::milliseconds(ZRKKernelEventDispatcher::kStopWaitMilliseconds + 5000));
    EXPECT_NE(log.LineWith("The kernel event thread did not stop within 1000 ms: left to end by itself"), "");

    g_holdPasses = false;
    const auto ended = juce::Time::getMillisecondCounter() + 10000;
    while (ZRKKernelEventDispatcher::CountThreadsLeftRunning() > 0 && juce::Time::getMillisecondCounter() < ended)
        juce::Thread::sleep(1);
    ZRKKernelEventDispatcher::SetWakeObserver(nullptr);
    EXPECT_EQ(ZRKKernelEventDispatcher::CountThreadsLeftRunning(), 0);
}

} // namespace
} // namespace Morvane::Kelto::Testing
