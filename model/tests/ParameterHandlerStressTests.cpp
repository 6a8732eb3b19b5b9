// The handler from several threads at once: values written and read without a lock while
// names are built, and the current preset and its pad attributes change under the filter
// manager's lock.

#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/ZRKParameterHandler.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

TEST(ParameterHandlerStress, ValuesAndNamesFromSeveralThreads)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    const Morvane::Testing::ScopedTempFolder folder("kelto-handler-stress");
    ZRKParameterHandler handler(0, juce::File(juce::String((folder.Path() / "p.prefs").string())));
    ZRKPresetFilterManager manager;
    ZRKPreset first(nullptr, juce::File(), "ZRKProject");
    ZRKPreset second(nullptr, juce::File(), "ZRKProject");
    first.SetInstrumentAttribute(0, "Drum", "Clap", false);
    manager.SetCurrentPresetPtr(&first);
    handler.SetFilterManager(&manager);

    std::atomic<bool> stop{false};
    std::atomic<int> badValues{0};
    std::atomic<int> badNames{0};
    std::atomic<int> namesBuilt{0};
    std::vector<std::thread> threads;

    // Writers: each id only ever holds 0.25 or 0.75 (the mirrors copy such values too).
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int round = 0; !stop.load(); ++round)
                for (int id = 39 + w; id < 3200; id += 2)
                    handler.SetParameter(ParamId{id}, (round + id) % 2 == 0 ? 0.25f : 0.75f);
        });
    threads.emplace_back([&] {
        while (!stop.load())
            for (int id : {3124, 3125, 3126, 3127, 3128, 3129})
            {
                const float value = handler.GetParameter(ParamId{id});
                if (value != 0.0f && value != 0.25f && value != 0.75f && value != 0.78947368f && value != 0.5f &&
                    value != 1.0f)
                    ++badValues;
            }
    });
    // Names: the pad code of pad 1 is one of the two presets', never anything else.
    threads.emplace_back([&] {
        char buffer[ZRKParameterHandler::kNameBytes];
        while (!stop.load())
            for (int id = 0; id < kHostParameterCount; id += 7)
            {
                int length = 0;
                handler.FormatParameterName(ParamId{id}, buffer, length);
                ++namesBuilt;
                if (id == 7 && length != 0)
                {
                    const std::string name(buffer);
                    if (name != " 1 CP Mute" && name != " 1 RD Mute")
                        ++badNames;
                }
            }
    });
    // The message thread's side: replaces the current preset and edits attributes under the lock.
    threads.emplace_back([&] {
        for (int round = 0; !stop.load(); ++round)
        {
            while (!manager.LockFilterState(true))
                std::this_thread::yield();
            ZRKPreset& next = round % 2 == 0 ? second : first;
            next.SetInstrumentAttribute(0, "Drum", round % 2 == 0 ? "Ride" : "Clap", false);
            next.SetInstrumentAttribute(1, "AssignParameter_0", juce::String(round), false);
            manager.SetCurrentPresetPtr(&next);
            manager.LockFilterState(false);
        }
    });

    while (namesBuilt.load() < 20000)
        std::this_thread::yield();
    stop = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(badValues.load(), 0);
    EXPECT_EQ(badNames.load(), 0);
}

} // namespace
} // namespace Morvane::Kelto
