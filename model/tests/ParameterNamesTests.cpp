/*
 * Checks the text the parameter handler builds for each id, and how it stores values. A name can
 * depend on the id, on values held in other parameters and on the pad attributes of the current
 * preset, which the handler reaches through the filter manager. The fixture fills a preset and
 * makes it current, but connecting the manager to the handler is left to each test, because
 * without it no name is built. The later tests cover a held lock, long labels, odd ids and values,
 * allocation and reset.
 */
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/ZRKParameterHandler.h"

#include "base/files/Utf8.h"
#include "testing/AllocationWatch.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Morvane::Kelto {
namespace {

// Pad indexes in the preset start at 0 while names count from 1, so index 11 with "Ride" shows up
// as "12 RD". Pads given no "Drum" attribute, such as index 2, have an empty code and leave two
// blanks, as in " 3  Pan".
class ParameterNamesTest : public ::testing::Test
{
protected:
    ParameterNamesTest()
    {
        m_handler = std::make_unique<ZRKParameterHandler>(0, juce::File(juce::String((m_folder.Path() / "p.prefs").string())));
        m_preset.SetInstrumentAttribute(0, "Drum", "Bass Drum", false);
        m_preset.SetInstrumentAttribute(0, "AssignParameter_0", "Tune", false);
        m_preset.SetInstrumentAttribute(1, "Drum", "25", false);      // no category
        m_preset.SetInstrumentAttribute(3, "Drum", "4", false);       // a number, as older presets kept it
        m_preset.SetInstrumentAttribute(11, "Drum", "Ride", false);
        m_preset.SetInstrumentAttribute(15, "Drum", "Synth", false);
        m_preset.SetInstrumentAttribute(15, "AssignParameter_5", "Shift Range", false);
        m_manager.SetCurrentPresetPtr(&m_preset);
    }

    // Returns the built name after checking the reported length against it. The buffer is filled
    // with 'x' so that text can't look terminated by leftover zeros, and -7 can't pass for a real
    // length. An empty name skips the length check, since the handler leaves the length alone in
    // some of those cases.
    std::string Name(int id)
    {
        char buffer[ZRKParameterHandler::kNameBytes];
        std::memset(buffer, 'x', sizeof buffer);
        int length = -7;
        m_handler->FormatParameterName(ParamId{id}, buffer, length);
        const std::string name(buffer);
        if (!name.empty())
        {
            EXPECT_EQ(length, static_cast<int>(name.size())) << "id " << id;
        }
        return name;
    }

    // Members are destroyed in reverse order, so JUCE outlives everything here and the folder
    // outlives the handler whose file path lies in it.
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedTempFolder m_folder { "kelto-names" };
    std::unique_ptr<ZRKParameterHandler> m_handler;
    ZRKPresetFilterManager m_manager;
    ZRKPreset m_preset { nullptr, juce::File(), "ZRKProject" };
};

TEST_F(ParameterNamesTest, NamesByTable)
{
    m_handler->SetFilterManager(&m_manager);
    struct Case
    {
        // The id to name; valueId and value describe another parameter that the name depends on.
        int id;
        const char* name;
        int valueId = -1;   // set first when not -1
        float value = 0.0f;
    };
    // Order matters: one handler serves the whole table, so a value set by one row stays for the
    // rows after it. Effect ids run in blocks of twelve per pad: 335 is pad 1, 347 is pad 2, and
    // 527 (335 + 16 * 12) starts Fx 2. The effect type for pad 1 is read from 838 for Fx 1 and
    // from 854 for Fx 2.
    const Case cases[] = {
        {55, "Return 1 Vol"},
        {56, "Return 2 Vol"},
        {39, " 1 BD Vol"},
        {40, " 2  Vol"},                      // a category outside 0-18 has no code
        {42, " 4 OH Vol"},
        {50, "12 RD Vol"},
        {7, " 1 BD Mute"},
        {38, "16 SY Solo"},
        {57, " 1 BD Pan"},
        {59, " 3  Pan"},
        {73, " 1 BD S1"},
        {104, "16 SY S2"},
        {191, " 1 BD Cutoff"},
        {222, "16 SY Resonance"},
        {223, " 1 BD Filter Type"},
        {143, " 1 BD Tune"},
        {159, " 1 BD "},                      // no label: the name ends in a blank
        {334, "16 SY Shift Range"},
        {770, " 1 BD Param 1 "},
        {817, "16 SY Param 3 "},
        {1506, " 1 BD Layer 1 Gain "},
        {1601, "16 SY Layer 6 Gain "},
        {3046, " 1 BD Trig"},
        {4532, "16 SY Velo"},
        {3062, "Bank A"},
        {3065, "Bank D"},
        {3066, "Pattern 1"},
        {3081, "Pattern 16"},
        {3132, "Pad 1\nPress (Mute/Solo/Select)"},
        {3139, "Pad 8\nPress (Mute/Solo/Select)"},
        {0, "Main Volume"},
        {2, "Shuffle Amount"},
        {5, "Master Filter"},
        {110, "Slicer Bypass"},
        {768, "Next Bank"},
        {1637, "Soft Clip"},
        {3904, "Pan/Level Mode"},
        {1, "Unused 1"},
        {112, "Unused 112"},
        {286, "Unused 286"},
        {769, ""},
        {1010, ""},
        {1489, ""},
        {2986, ""},
        {5383, ""},
        {3, "OB-LPF Cut", 5, 3.0f / 7.0f},
        {4, "OB-LPF Res", 5, 3.0f / 7.0f},
        {3, "LPF Cut", 5, 0.0f},
        {6, "MMF 2 Bypass", 5, 1.0f},
        {3, "", 5, 1.2f},
        {6, "", 5, std::numeric_limits<float>::quiet_NaN()},
        {340, " 1 BD Comp 1 out gain", 838, 41.0f},
        {345, " 1 BD Comp 1 Bypass", 838, 41.0f},
        {346, " 1 BD Comp 1 Dry Wet", 838, 41.0f},
        {335, " 1 BD Fx 1 Parameter 1", 838, 0.0f},
        {341, " 1 BD Fx 1 Parameter 7", 838, 41.0f},   // the compressor has six parameters
        {335, " 1 BD Fx 1 Parameter 1", 838, 1e30f},
        {347, " 2  Fx 1 Parameter 1", 839, 0.0f},
        {527, " 1 BD Fx 2 Parameter 1", 854, 0.0f},
        {718, "16 SY Fx 2 Parameter 12", 869, 0.0f},
        {719, "Return 1  Delay Midi_Sync", 836, 6.0f},
        {742, "Return 2  Parameter 12", 837, 0.0f},
        {743, "Master FX 1 Parameter 1", 834, 0.0f},
        {765, "Master FX 2 Comp Bypass", 835, 41.0f},
        {766, "Master FX 2 Comp Dry Wet", 835, 41.0f},
    };
    for (const Case& c : cases)
    {
        if (c.valueId >= 0)
            m_handler->SetParameter(ParamId{c.valueId}, c.value);
        EXPECT_EQ(Name(c.id), c.name) << "id " << c.id;
    }
}

TEST_F(ParameterNamesTest, SelectedPadNames)
{
    m_handler->SetFilterManager(&m_manager);
    // The selection is a fraction of the last pad index: 2/15 gives index 2, shown as pad 3, and 0
    // gives pad 1.
    m_handler->SetParameter(ParamId::SelectedInstrument, 2.0f / 15.0f);
    EXPECT_EQ(Name(3124), " 3  Vol");
    EXPECT_EQ(Name(3129), " 3  S2");
    m_handler->SetParameter(ParamId::SelectedInstrument, 0.0f);
    EXPECT_EQ(Name(3126), " 1 BD Cut");
    m_handler->SetParameter(ParamId::SelectedInstrument, 5.0f);   // beyond the last pad: the last pad
    EXPECT_EQ(Name(3127), "16 SY Res");

    // Without a preset there is no drum code to show, so these names fall back to "Drum" and the
    // selected number.
    m_manager.SetCurrentPresetPtr(nullptr);
    m_handler->SetParameter(ParamId::SelectedInstrument, 2.0f / 15.0f);
    EXPECT_EQ(Name(3124), "Drum 3 Vol");
    EXPECT_EQ(Name(3128), "Drum 3 S1");
}

TEST_F(ParameterNamesTest, WithoutACurrentPreset)
{
    m_handler->SetFilterManager(&m_manager);
    m_manager.SetCurrentPresetPtr(nullptr);
    // Ordinary pad names lose both number and code here but keep the blank that followed them.
    // Assignable parameters fall back to their slot number, and names that don't involve a pad are
    // unchanged.
    EXPECT_EQ(Name(39), " Vol");
    EXPECT_EQ(Name(55), "Return 1 Vol");
    EXPECT_EQ(Name(143), " Param 1");
    EXPECT_EQ(Name(334), " Param 6");
    EXPECT_EQ(Name(335), " Fx 1 Parameter 1");
    EXPECT_EQ(Name(0), "Main Volume");
}

TEST_F(ParameterNamesTest, NoNameUntilTheFilterManagerIsSet)
{
    // The range runs past both ends of the valid ids. The buffer must be emptied, yet the length
    // must keep its 77, so callers can't rely on the length when no name is built.
    for (int id = -2; id < kParameterIdCount + 2; ++id)
    {
        char buffer[ZRKParameterHandler::kNameBytes] = "stale";
        int length = 77;
        m_handler->FormatParameterName(ParamId{id}, buffer, length);
        ASSERT_EQ(buffer[0], '\0') << "id " << id;
        ASSERT_EQ(length, 77) << "id " << id;
    }
    EXPECT_EQ(m_handler->GetParameterName(ParamId::MasterVolume), "");
    m_handler->SetFilterManager(&m_manager);
    EXPECT_EQ(m_handler->GetParameterName(ParamId::MasterVolume), "Main Volume");
}

// The formatter must give up at once when the lock is taken. If it waited, this test would hang,
// because the holder lets go only after the loop below has finished.
TEST_F(ParameterNamesTest, NoNameWhileAnotherThreadHoldsTheLock)
{
    m_handler->SetFilterManager(&m_manager);
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread holder([&] {
        ASSERT_TRUE(m_manager.LockFilterState(true));
        {
            std::unique_lock<std::mutex> lock(mutex);
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }
        m_manager.LockFilterState(false);
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waiting on the flag also covers the case where the holder signalled before this thread
        // began to wait.
        changed.wait(lock, [&] { return held; });
    }
    // Fixed names such as id 0 are refused too, not just those that read the preset.
    for (int id : {0, 39, 143, 3062, 3124, 1})
    {
        char buffer[ZRKParameterHandler::kNameBytes] = "stale";
        int length = 77;
        m_handler->FormatParameterName(ParamId{id}, buffer, length);
        EXPECT_EQ(buffer[0], '\0') << "id " << id;
        EXPECT_EQ(length, 77) << "id " << id;
    }
    {
        // Setting the flag under the mutex keeps the holder from missing the signal between
        // testing the flag and going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_EQ(Name(39), " 1 BD Vol");
}

TEST_F(ParameterNamesTest, LongLabelsAreCutBeforeAWholeCharacter)
{
    m_handler->SetFilterManager(&m_manager);
    juce::String label;
    for (int i = 0; i < 300; ++i)
        label += juce::String::fromUTF8("\xc3\xa9");   // two bytes each
    m_preset.SetInstrumentAttribute(0, "AssignParameter_1", label, false);
    const std::string name = Name(159);
    // The text may take up to 255 bytes. The prefix uses 6 and 124 characters use 248, making 254;
    // one more character would need byte 256, so it is dropped whole.
    EXPECT_EQ(name.size(), 254u);   // " 1 BD " and 124 whole characters
    EXPECT_TRUE(IsValidUtf8(name));
    EXPECT_EQ(name.substr(0, 6), " 1 BD ");

    m_preset.SetInstrumentAttribute(0, "AssignParameter_1", juce::String::repeatedString("a", 400), false);
    // With one-byte characters the limit is reached exactly: 6 + 249 = 255.
    EXPECT_EQ(Name(159), " 1 BD " + std::string(249, 'a'));
}

TEST_F(ParameterNamesTest, EveryIdGivesABoundedWellFormedName)
{
    m_handler->SetFilterManager(&m_manager);
    // Odd values in the parameters the names read.
    for (int id : {5, 834, 835, 836, 837, 838, 850, 854, 869, 3122})
        m_handler->SetParameter(ParamId{id}, id % 2 == 0 ? -1e9f : std::numeric_limits<float>::infinity());
    for (int id = -100; id < kParameterIdCount + 100; ++id)
    {
        // The extra byte holds a marker just past the size the formatter may use, so an overrun by
        // one changes it.
        char buffer[ZRKParameterHandler::kNameBytes + 1];
        buffer[ZRKParameterHandler::kNameBytes] = '#';
        int length = -1;
        m_handler->FormatParameterName(ParamId{id}, buffer, length);
        ASSERT_EQ(buffer[ZRKParameterHandler::kNameBytes], '#') << "id " << id;
        // The bounded search keeps a missing terminator from running past the buffer; it shows up
        // as a size equal to kNameBytes and fails the next check.
        const std::size_t size = ::strnlen(buffer, ZRKParameterHandler::kNameBytes);
        ASSERT_LT(size, static_cast<std::size_t>(ZRKParameterHandler::kNameBytes)) << "id " << id;
        // With the manager set and the lock free, the length is written even for an empty name, as
        // 0.
        ASSERT_EQ(length, static_cast<int>(size)) << "id " << id;
        ASSERT_TRUE(IsValidUtf8(std::string_view(buffer, size))) << "id " << id;
    }
    // Subtracting a block's first id from the smallest int would overflow, so this id has to be
    // turned away before any such arithmetic.
    EXPECT_EQ(Name(std::numeric_limits<int>::min()), "");
}

TEST_F(ParameterNamesTest, HandlerValuesNeitherLockNorAllocate)
{
    float sum = 0.0f;
    // Counting starts here, so the loop holds nothing but handler calls; a test macro inside it
    // could allocate by itself.
    Morvane::Testing::AllocationWatch watch;
    for (int id = -3; id < kParameterIdCount + 3; ++id)
    {
        m_handler->SetParameter(ParamId{id}, 0.25f);
        sum += m_handler->GetParameter(ParamId{id});
    }
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    EXPECT_GT(sum, 0.0f);
    // The kernel reads through its own seam.
    KernelParameterReader& reader = *m_handler;
    // This id reads as -1 although the loop above wrote 0.25 to it.
    EXPECT_EQ(reader.GetParameter(ParamId{3121}), -1.0f);
}

TEST_F(ParameterNamesTest, ResetHostParametersAndTheInstanceNumber)
{
    const ZRKParameterHandler other(9, juce::File(juce::String((m_folder.Path() / "q.prefs").string())));
    // The first constructor argument comes back as the value of id 3888.
    EXPECT_EQ(const_cast<ZRKParameterHandler&>(other).GetParameter(ParamId{3888}), 9.0f);
    m_handler->SetParameter(ParamId::MasterVolume, 0.1f);
    m_handler->SetParameter(ParamId::Instrument10Param1Motion, 0.2f);
    m_handler->ResetHostParameters();
    // The reset returns the volume from 0.1 to its default of 0.88, while id 3300 lies outside the
    // reset and keeps the 0.2 written above.
    EXPECT_EQ(m_handler->GetParameter(ParamId{0}), 0.88f);
    EXPECT_EQ(m_handler->GetParameter(ParamId{3300}), 0.2f);
}

} // namespace
} // namespace Morvane::Kelto
