// The MIDI mapping tables under concurrent use: the audio thread reads while the message
// thread writes.

#include "base/midi/MorvaneMidiManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Morvane {
namespace {

// The audio thread applies mappings while the message thread keeps rewriting them; a
// reader on a copy being rewritten would read freed map nodes (caught by the sanitizer)
// or see a parameter that no write ever produced.
TEST(MidiMappingStress, ReaderThreadSeesWholeCopiesWhileTheWriterChangesThem)
{
    class CheckingProcessor : public AudioProcessorInterface
    {
    public:
        void SetParameter(Kelto::ParamId id, float, ParameterChangeFlags) override
        {
            if (id != 100 && id != 101)
                bad.fetch_add(1);
            applied.fetch_add(1);
        }
        void HandleControlEvent(Kelto::ParamId id, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override
        {
            if (id < 200 || id >= 264)
                bad.fetch_add(1);
            applied.fetch_add(1);
        }
        float GetParameter(Kelto::ParamId) override { return 0.0f; }
        std::atomic<int> bad { 0 };
        std::atomic<int> applied { 0 };
    };

    juce::ScopedJuceInitialiser_GUI juce;
    MorvaneMidiManager manager;
    CheckingProcessor processor;
    constexpr int kWrites = 1000;
    std::atomic<bool> writerDone { false };
    std::atomic<int> readerRounds { 0 };
    manager.SetControllerMapping(7, 100);

    std::thread reader([&] {
        const auto noteOn = juce::MidiMessage::noteOn(1, 36, 1.0f);
        while (!writerDone.load() || readerRounds.load() == 0)
        {
            manager.ApplyControllerMappings(processor, 7, 64);
            manager.ApplyNoteMappings(processor, noteOn, 0, 0);
            const int note = manager.GetNoteOf(200);
            if (note != -1 && note != 36 && note != 37)
                processor.bad.fetch_add(1);
            readerRounds.fetch_add(1);
        }
    });

    for (int i = 0; i < kWrites; ++i)
    {
        manager.SetControllerMapping(7, 100 + i % 2);
        manager.SetNoteMapping(36 + i % 2, 200 + i % 64); // grows the note map, moves pads between notes
        manager.SetControllerLearnTarget(i);
    }
    writerDone.store(true);
    reader.join();

    EXPECT_EQ(processor.bad.load(), 0);
    EXPECT_GT(processor.applied.load(), 0);
    EXPECT_EQ(manager.GetControllerOf(101), 7);
    EXPECT_EQ(manager.GetMappingTables().GetControllerLearnTarget(), kWrites - 1);
}

} // namespace
} // namespace Morvane
