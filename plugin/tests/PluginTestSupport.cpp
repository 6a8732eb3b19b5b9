/*
 * Gives the plug-in tests their shared ground: private folders and a running JUCE for the process,
 * two kernels with predictable output, and helpers that create a processor and run one block
 * through it. A global gtest environment creates the folders, points the environment variables at
 * them and only then starts JUCE. One kernel writes sample values that tell their own position and
 * logs calls as text; the other holds a steady level and notices overlapping renders. Both count
 * parameter changes before passing them to the base kernel.
 */
#include "PluginTestSupport.h"

#include "base/files/MorvaneFindFolder.h"
#include "events/ZRKUIEventManager.h"
#include "platform/WindowSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace Morvane::Kelto::Testing {

namespace {

// Every process gets its own data, settings and temporary folders, so parallel test
// processes never share the folder finder's files or the log configuration.
class PluginTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string pattern = (juce::File::getSpecialLocation(juce::File::tempDirectory)
                                   .getChildFile("kelto-plugin-tests-XXXXXX"))
                                  .getFullPathName()
                                  .toStdString();
        // mkdtemp writes the unique name over the six X in place, so pattern names the new folder
        // afterwards. Without that folder the tests have no private root, so the process ends
        // here.
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        s_root = juce::File(pattern);
        const auto data = s_root.getChildFile("data");
        const auto config = s_root.getChildFile("config");
        const auto temp = s_root.getChildFile("tmp");
        const auto cache = s_root.getChildFile("cache");
        for (const auto& folder : { data, config, temp, cache })
            folder.createDirectory();
        ::setenv("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CACHE_HOME", cache.getFullPathName().toRawUTF8(), 1);
        ::setenv("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);
        // The library folder is set, as the installer sets it: the plug-in never asks for it.
        const auto library = s_root.getChildFile("library");
        library.createDirectory();
        // Must exist before the file is written, since replaceWithText does not create parent
        // folders.
        config.getChildFile("Morvane").createDirectory();
        config.getChildFile("Morvane").getChildFile("registry.conf")
            .replaceWithText(juce::String(MorvaneFindFolder::kRegistryKey) + "\\" + MorvaneFindFolder::kRegistryValue + "=" +
                             library.getFullPathName() + "\n");
        // JUCE opens the display once per process and keeps the window manager's atoms it
        // found then: they exist from before, for every test of the run that shows a window.
        m_atoms = std::make_unique<Platform::WindowManagerAtoms>();
        m_juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        // The reverse of SetUp: JUCE shuts down while the folders still exist, and the folders go
        // last.
        m_juce.reset();
        m_atoms.reset();
        s_root.deleteRecursively();
    }

    static juce::File s_root;

private:
    std::unique_ptr<Platform::WindowManagerAtoms> m_atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> m_juce;
};

// Empty until SetUp fills it, so the paths built from it are only usable once the test run has
// started.
juce::File PluginTestEnvironment::s_root;

// Set up before the first test, so the folders exist before any processor is created.
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new PluginTestEnvironment());

} // namespace

juce::File GetTestRoot()
{
    return PluginTestEnvironment::s_root;
}

// Lies below the folder XDG_DATA_HOME names. Only the path is built; the caller creates what it
// needs there.
juce::File GetTestResourcesFolder()
{
    return GetTestRoot().getChildFile("data").getChildFile("Morvane").getChildFile("Kelto").getChildFile("Resources");
}

void RampKernel::ProcessBlock(std::int32_t, std::int32_t, std::int32_t channelCount, float* output,
                              std::int32_t frames)
{
    // Channels lie one after another, kBlockFrames apart, and each gets a full kBlockFrames
    // whatever frames says. Sample 5 of channel 1 in the third block is 2 * kBlockFrames + 5 +
    // kChannelStep, so a lost, repeated or swapped sample shows. Floats hold such whole numbers
    // exactly up to 2^24.
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < kBlockFrames; ++i)
            output[c * kBlockFrames + i] = static_cast<float>(renderedBlocks * kBlockFrames + i + c * kChannelStep);
    ++renderedBlocks;
    lastChannelCount = channelCount;
    lastFrames = frames;
}

void RampKernel::OnPitchWheel(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    calls.push_back("PitchWheel(" + juce::String(int(status)) + "," + juce::String(int(data1)) + "," + juce::String(int(data2)) + ")");
}

void RampKernel::OnAllNotesOff()
{
    calls.push_back("AllNotesOff");
}

void RampKernel::StartSequencer(double position)
{
    calls.push_back("Start(" + juce::String(position) + ")");
}

void RampKernel::HaltSequencer(bool stop)
{
    calls.push_back("Halt(" + juce::String(stop ? 1 : 0) + ")");
}

void RampKernel::SetSongPosition(double position, std::int32_t flag)
{
    calls.push_back("SongPosition(" + juce::String(position) + "," + juce::String(flag) + ")");
}

void RampKernel::OnParameterChanged(ParamId id, float value, bool motion)
{
    ++appliedChanges;
    ZRKSoftwareKernel::OnParameterChanged(id, value, motion);
}

void ToneKernel::ProcessBlock(std::int32_t, std::int32_t, std::int32_t channelCount, float* output,
                              std::int32_t frames)
{
    // fetch_add returns the count before this call; anything but 0 means another render has not
    // yet left.
    if (inside.fetch_add(1) != 0)
        overlapped = true;
    // Read once per block, so a start or stop takes effect at a block boundary.
    const bool playing = parameters != nullptr && parameters->GetParameter(ParamId{3155}) == 1.0f;
    if (playing)
        remaining = ring;
    // After a stop the level lasts ring more samples, across blocks: with ring 100 and blocks of
    // 64, the first stopped block is all level, the second has 36 samples of it and then silence.
    for (int i = 0; i < frames; ++i)
    {
        const float v = playing || remaining > 0 ? kLevel : 0.0f;
        if (!playing && remaining > 0)
            --remaining;
        for (int c = 0; c < channelCount; ++c)
            output[c * frames + i] = c < 2 ? v : 0.0f;
    }
    ++renderedBlocks;
    inside.fetch_sub(1);
}

void ToneKernel::OnParameterChanged(ParamId id, float value, bool motion)
{
    ++appliedChanges;
    ZRKSoftwareKernel::OnParameterChanged(id, value, motion);
}

RecordingProcessor::RecordingProcessor() = default;

std::unique_ptr<PluginSoftwareKernel> RecordingProcessor::CreateKernel()
{
    return std::make_unique<RampKernel>();
}

void RecordingProcessor::HandleMidiEvent(const juce::MidiMessage& message, int position, int blockStart)
{
    const auto* raw = message.getRawData();
    // Stored before the base class handles the message, with the number of blocks rendered by
    // then, which places the event between blocks. The bytes are copied, so the entry outlives the
    // message.
    handled.push_back({ std::vector<std::uint8_t>(raw, raw + message.getRawDataSize()), position, blockStart,
                        Ramp().renderedBlocks });
    ZRKAudioProcessor::HandleMidiEvent(message, position, blockStart);
}

std::unique_ptr<juce::AudioProcessor> CreateAs(juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    // The JUCE constructor picks up the type set above; resetting it keeps later processors from
    // inheriting it.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

juce::AudioBuffer<float> RunBlock(juce::AudioProcessor& processor, int samples, juce::MidiBuffer& midi, float fill)
{
    juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, samples);
    // Samples the processor leaves unwritten still hold fill in the returned buffer.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), fill, samples);
    processor.processBlock(buffer, midi);
    return buffer;
}

} // namespace Morvane::Kelto::Testing
