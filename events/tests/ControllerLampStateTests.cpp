// The controller's lamp state in a processor's controller thread: the lamps each parameter
// change sets (straight onto the lamp queue, or through the processor with or without the
// editor's mirror) and whether the thread wakes, the full and partial refreshes, the playhead,
// the blinking, the flash and the jog text, the commands, the hand-over between two
// processors, and the audio thread's calls taking nothing.

#include "ControllerLinkSupport.h"
#include "ControllerSurfaceSupport.h"

#include "events/ControllerSysEx.h"
#include "events/ZRKHWMapper.h"
#include "events/ZRKHWMsgManager.h"
#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace ControllerLampStateTests {

using Testing::AudioThread;
using Testing::ControllerSimulator;
using Testing::ProcessorLamp;
using Testing::SurfaceProcessor;

using Lamp = std::pair<int, int>;
using Lamps = std::vector<Lamp>;
using ProcessorLamps = std::vector<ProcessorLamp>;

constexpr const char* kController = "Kelto Controller";

// The last two fields are the mirror flag and the wake flag, both off here: the lamp goes through
// the processor without the editor's mirror.
ProcessorLamp Via(int element, int value)
{
    return { element, value, false, false };
}

// Refreshes and blinks made by a tick are expected without `wake`; the rows of LampRows that use
// this helper pass true, because there a parameter change asks for the lamp.
ProcessorLamp Mirror(int element, int value, bool wake = false)
{
    return { element, value, true, wake };
}

// `value` for elements first-last, but `lit` for the one at `at` (none: -1).
Lamps Range(int first, int last, int at = -1)
{
    Lamps lamps;
    // `last` is included and the values are only 0 or 1: Range(53, 60, 55) is eight lamps with 55
    // at 1 and the rest at 0. The default `at` of -1 matches no element, so all are dark.
    for (int e = first; e <= last; ++e)
        lamps.push_back({ e, e == at ? 1 : 0 });
    return lamps;
}

// The first list is taken by value, so appending leaves the caller's list alone. Order matters,
// because the tests compare the lists element by element.
Lamps Join(Lamps a, const Lamps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A processor's controller thread (run by hand) whose processor is the target of a mapper
// that found the scripted controller; ticks come from a thread of their own.
class LampTest : public ::testing::Test
{
protected:
    LampTest()
    {
        // The clock is a global shared by the tests, so each one puts it back to 1000 before the
        // manager reads it. The blink and flash tests count their milliseconds from here.
        Testing::gSurfaceNow = 1000;
        messages.SetClock(&Testing::SurfaceClock);
        mapper.SetTarget(&processor);
        EXPECT_TRUE(link.FindController(mapper.GetManager(), { &simulator }, false));
        // The first tick starts the blink phase.
        Tick();
        // Whatever finding the controller and the first tick asked for is dropped, so that a test
        // sees only its own requests.
        Drain();
    }

    // The whole batch of ticks runs on the audio thread in one go. The tests read the queues
    // straight afterwards, so they count on the batch being over when Run returns.
    void Tick(int ticks = 1)
    {
        audio.Run([&] {
            for (int i = 0; i < ticks; ++i)
                messages.Tick();
        });
    }

    // The straight requests taken from the lamp queue.
    Lamps Straight()
    {
        // Popping empties the queue, so each call returns only what was asked for since the call
        // before, in the order it was posted.
        Lamps lamps;
        int element = 0;
        int value = 0;
        while (messages.PopLedRequest(element, value))
            lamps.push_back({ element, value });
        return lamps;
    }

    // A timeout of 0 asks without blocking. Taking the signal also clears it, which is why Drain
    // calls this and ignores the answer: a wake left over would make the next check true.
    bool Woke() { return messages.wait(0); }

    void Drain()
    {
        Straight();
        processor.TakeLamps();
        Woke();
    }

    // Parameters as given (all others 0, no bank or pattern queued), the snapshot reread,
    // nothing pending.
    void Start(const std::vector<std::pair<int, float>>& parameters)
    {
        // ClearParameters leaves 0 everywhere, but 0 is a real choice for the queued bank and
        // pattern (a queued bank of 0 is lamp 32). They need -1 to mean that nothing is queued,
        // and the caller's own values come last so they can override it.
        processor.ClearParameters();
        processor.Set(3142, -1.0f);
        processor.Set(3143, -1.0f);
        for (const auto& [id, value] : parameters)
            processor.Set(id, value);
        // Set tells the manager nothing, so it has to reread its snapshot before the test goes on.
        messages.RefreshStateFromParameters();
        // A delayed step refresh may still be counting down from an earlier row. Running one tick
        // past the longest delay lets it happen here, where Drain throws it away, and not in the
        // middle of the next check.
        Tick(ZRKHWMsgManager::kHeldStepsRefreshTicks + 1);
        Drain();
    }

    // Parameter changes as the processor makes them: the value first, then the lamps.
    void Change(const std::vector<std::pair<int, float>>& changes)
    {
        // These calls come from the test's own thread and not through `audio`. That is why a row
        // can expect a wake: the same calls made on the audio thread leave Woke() false in
        // TheAudioThreadsCallsTakeNothing.
        for (const auto& [id, value] : changes)
        {
            processor.Set(id, value);
            messages.OnParameterChanged(ParamId{id}, value);
        }
    }

    // The final value of every lamp requested, whichever way.
    std::map<int, int> Shown()
    {
        // Within each queue a later request for an element replaces an earlier one. The order
        // between the two queues is not known here, so an element asked for both ways ends with
        // the processor's value.
        std::map<int, int> shown;
        for (const auto& [element, value] : Straight())
            shown[element] = value;
        for (const ProcessorLamp& lamp : processor.TakeLamps())
            shown[lamp.element] = lamp.value;
        return shown;
    }

    // The step lamps' refresh: the 16 step elements mirrored.
    static bool IsStepRefresh(const ProcessorLamps& lamps)
    {
        // The count has to be exactly 16, so a single mirrored step lamp, such as 13 for the
        // metronome or 15 for full velocity, does not pass for a refresh. Pattern and bank lamps
        // start at 16 and are not counted.
        int steps = 0;
        for (const ProcessorLamp& lamp : lamps)
            steps += lamp.mirrored && lamp.element < 16 ? 1 : 0;
        return steps == 16;
    }

    // The order of these members matters. Each is built from the ones above it, and they are
    // destroyed from the bottom up: the audio thread goes before the manager it ticks, and the
    // manager before the mapper and processor it points to.
    Testing::PortsAndClock link;
    ControllerSimulator simulator { link.ports, kController, kController, ControllerSimulator::kFullController };
    SurfaceProcessor processor;
    ZRKHWMapper mapper { link.scheduler, link.inputs, link.ports };
    ZRKHWMsgManager messages { &processor, &mapper, nullptr, false };
    AudioThread audio;
};

// One parameter change and all that should follow from it. The state is built in two stages,
// `parameters` and then `before`, and only the change of `id` to `value` is checked.
struct LampRow
{
    const char* what;
    // Set silently by Start, then picked up when the snapshot is reread.
    std::vector<std::pair<int, float>> parameters;
    // Reported one at a time like real changes, with their lamps then dropped. This is for state
    // that a change has to leave behind: queueing bank 1 here makes the row's change to 2 darken
    // 33.
    std::vector<std::pair<int, float>> before;
    int id;
    float value;
    // Both lists are compared in order, so a row also fixes the sequence in which the lamps are
    // asked for.
    Lamps straight;
    ProcessorLamps throughProcessor;
    bool wakes;
    // Ticks until the step lamps are refreshed (0: not within 101 ticks).
    int padRefreshTicks;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

const std::vector<LampRow>& LampRows()
{
    // Instruments count from 0 and are stored as index / 15. An instrument's select lamp is 61 +
    // index % 8 and its state lamp 53 + index % 8, if its half of the 16 is the one shown. Mutes
    // start at id 7 and solos at 23. So 10 / 15 lights 63 with the high half shown, and id 17 is
    // the mute of index 10, at lamp 55.
    static const std::vector<LampRow> rows {
        { "Follow Mode lights its pair", {}, {}, 2990, 1.0f, { { 36, 1 }, { 37, 1 } }, {}, true, 0 },
        { "Loop Mode", {}, {}, 105, 1.0f, { { 46, 1 } }, {}, true, 1 },
        { "release velocity 1", {}, {}, 3042, 1.0f, {}, { Via(88, 0), Via(89, 1), Via(90, 0) }, true, 0 },
        { "muting instrument 3 in mute mode lights 56", { { 3131, 2.0f } }, {}, 10, 1.0f, {}, { Via(56, 1) }, true,
          0 },
        { "muting instrument 3 in play mode darkens 56", {}, {}, 10, 1.0f, {}, { Via(56, 0) }, true, 0 },
        { "the last mute off darkens the mute mode", {}, {}, 10, 0.0f, {}, { Via(40, 0), Via(56, 0) }, true, 0 },
        { "a solo of a hidden instrument lights no pad", { { 3131, 3.0f } }, {}, 33, 1.0f, {}, {}, true, 0 },
        { "Show Instruments on: instrument 2 to 10 lights 63 only", { { 3130, 1.0f }, { 3122, 2.0f / 15.0f } }, {},
          3122, 10.0f / 15.0f, { { 63, 1 } }, {}, true, 1 },
        { "instrument select mode moves select and state lamps", { { 3131, 1.0f }, { 3122, 1.0f / 15.0f } }, {},
          3122, 4.0f / 15.0f, { { 62, 0 }, { 54, 0 }, { 65, 1 }, { 57, 1 } }, {}, true, 1 },
        { "an instrument past the 16 lights nothing", {}, {}, 3122, 2.0f, {}, {}, false, 0 },
        { "Show Instruments in play mode", { { 3122, 9.0f / 15.0f } }, {}, 3130, 1.0f,
          Join(Join({ { 44, 1 } }, Range(53, 60)), { { 62, 1 } }), {}, true, 0 },
        { "Show Instruments in instrument select mode", { { 3131, 1.0f }, { 3122, 9.0f / 15.0f } }, {}, 3130, 1.0f,
          Join(Join({ { 44, 1 } }, Range(53, 60)), { { 54, 1 }, { 62, 1 } }), {}, true, 0 },
        { "Show Instruments in mute mode shows the high mutes", { { 3131, 2.0f }, { 3122, 3.0f / 15.0f }, { 17, 1.0f } },
          {}, 3130, 1.0f, Join({ { 44, 1 }, { 64, 0 } }, Range(53, 60, 55)), {}, true, 0 },
        { "pad mode 0", {}, {}, 3131, 0.0f, Join({ { 38, 0 }, { 39, 0 }, { 40, 0 } }, Range(53, 60)), {}, true, 1 },
        { "pad mode 1 lights the current instrument", { { 3122, 5.0f / 15.0f } }, {}, 3131, 1.0f,
          Join({ { 38, 1 }, { 39, 0 }, { 40, 0 } }, Range(53, 60, 58)), {}, true, 1 },
        { "pad mode 2 shows the mutes", { { 11, 1.0f } }, {}, 3131, 2.0f,
          Join({ { 38, 0 }, { 39, 0 }, { 40, 1 } }, Range(53, 60, 57)), {}, true, 0 },
        { "pad mode 3 shows the high pads' solos", { { 3130, 1.0f }, { 31, 1.0f } }, {}, 3131, 3.0f,
          Join({ { 38, 0 }, { 39, 1 }, { 40, 0 } }, Range(53, 60, 53)), {}, true, 0 },
        { "pad mode 7 is none", {}, {}, 3131, 7.0f, {}, {}, false, 0 },
        { "a new bank", {}, {}, 3140, 1.0f, {}, {}, true, 0 },
        { "a new pattern refreshes the steps", {}, {}, 3141, 2.0f, {}, {}, true, 1 },
        { "pattern 17 is none", {}, {}, 3141, 17.0f, {}, {}, false, 0 },
        { "a pattern that is no number", {}, {}, 3141, kNaN, {}, {}, false, 0 },
        { "queued bank 1 to 2 darkens 33 first", {}, { { 3142, 1.0f } }, 3142, 2.0f, { { 33, 0 } }, {}, true, 0 },
        { "queued bank A to C darkens 32", { { 3140, 1.0f } }, { { 3142, 0.0f } }, 3142, 2.0f, { { 32, 0 } }, {}, true,
          0 },
        { "queueing while copying changes nothing", { { 3837, 1.0f } }, {}, 3142, 2.0f, {}, {}, true, 0 },
        { "queued pattern 4 to 6 darkens 19", {}, { { 3143, 3.0f } }, 3143, 5.0f, { { 19, 0 } }, {}, true, 0 },
        { "the play position moves the playhead", {}, {}, 3144, 2.0f, { { 0, 0 }, { 2, 1 } }, {}, true, 0 },
        { "the play position in the LE's keyboard mode is ignored", { { 3898, 4.0f }, { 3849, 3.0f } }, {}, 3144, 5.0f,
          {}, {}, false, 0 },
        { "Accent Mode", {}, {}, 3145, 1.0f, { { 47, 1 } }, {}, true, 1 },
        { "step page 3", {}, {}, 3146, 2.0f, {}, { Via(84, 0), Via(85, 0), Via(86, 1), Via(87, 0) }, true, 1 },
        { "step page 8 is none", {}, {}, 3146, 7.0f, {}, {}, false, 0 },
        { "the length view", {}, {}, 3150, 1.0f, {}, { Mirror(36, 1, true), Mirror(37, 1, true) }, true, 1 },
        { "Song Mode", {}, {}, 3151, 1.0f, { { 45, 1 } }, {}, true, 1 },
        { "a song position while stopped", {}, {}, 3153, 4.0f, {}, {}, false, 1 },
        { "a song position while playing", { { 3155, 1.0f } }, {}, 3153, 4.0f, {}, {}, false, 0 },
        { "Record", {}, {}, 3154, 1.0f, { { 52, 1 } }, {}, true, 0 },
        { "the transport", {}, {}, 3155, 1.0f, {}, {}, true, 1 },
        { "play", {}, {}, 3156, 1.0f, {}, {}, true, 1 },
        { "copy mode", {}, {}, 3837, 2.0f, {}, {}, true, 1 },
        { "step mode 4", {}, {}, 3898, 4.0f, {}, {}, true, 1 },
        { "Metronome on the LE in instrument select", { { 3131, 1.0f }, { 3849, 3.0f } }, {}, 3161, 1.0f, {},
          { Mirror(13, 1, true) }, true, 0 },
        { "Metronome on the full controller", { { 3131, 1.0f }, { 3849, 1.0f } }, {}, 3161, 1.0f, {}, {}, true, 0 },
        { "held steps", {}, {}, 3820, 5.0f, {}, {}, true, ZRKHWMsgManager::kHeldStepsRefreshTicks },
        { "the edition", {}, {}, 3849, 1.0f, {}, {}, true, 0 },
        { "pressing one of the pair", {}, {}, 3858, 1.0f, { { 37, 1 } }, {}, true, 0 },
        { "pressing one of the pair in Follow Mode", { { 2990, 1.0f } }, {}, 3858, 1.0f, { { 37, 0 } }, {}, true, 0 },
        { "pressing the other of the pair", {}, {}, 3859, 1.0f, { { 36, 1 } }, {}, true, 0 },
        { "full velocity in instrument select", { { 3131, 1.0f } }, {}, 3890, 1.0f, {}, { Mirror(15, 1, true) }, true,
          0 },
        { "a performance value off in its mode", {}, {}, 3899, 0.0f, {}, { Via(41, 1) }, true, 0 },
        { "a performance value off in another mode", { { 3917, 1.0f } }, {}, 3903, 0.0f, {}, { Via(93, 0) }, true,
          0 },
        { "a performance value on", {}, {}, 3900, 0.5f, {}, {}, true, 0 },
        { "performance mode 5", {}, {}, 3917, 4.0f, { { 41, 0 }, { 42, 0 }, { 43, 0 }, { 92, 0 }, { 93, 1 }, { 94, 0 } },
          {}, true, 0 },
        { "a pad's note", {}, {}, 4520, 1.0f, {}, {}, true, 1 },
        { "an id outside the table", {}, {}, 4000, 1.0f, {}, {}, false, 0 },
    };
    return rows;
}

TEST_F(LampTest, EachParameterChangeSetsItsLampsAndWakesTheThread)
{
    // All rows run on the same manager, so each one depends on Start to wipe out what the row
    // before it left.
    for (const LampRow& row : LampRows())
    {
        SCOPED_TRACE(row.what);
        Start(row.parameters);
        Change(row.before);
        Drain();
        Change({ { row.id, row.value } });
        // The lamps and the wake are read before any tick, so these three checks see only what the
        // change itself did.
        EXPECT_EQ(Straight(), row.straight);
        EXPECT_EQ(processor.TakeLamps(), row.throughProcessor);
        EXPECT_EQ(Woke(), row.wakes);
        // For a delayed refresh, all ticks but the last must pass without one. Taking the lamps
        // here also clears them, so the check below sees the last tick alone.
        if (row.padRefreshTicks > 1)
        {
            Tick(row.padRefreshTicks - 1);
            EXPECT_FALSE(IsStepRefresh(processor.TakeLamps())) << "early";
        }
        // A row with 0 expects no refresh, so it runs one tick past the longest delay to make sure
        // that none is merely late.
        Tick(row.padRefreshTicks > 0 ? 1 : ZRKHWMsgManager::kHeldStepsRefreshTicks + 1);
        EXPECT_EQ(IsStepRefresh(processor.TakeLamps()), row.padRefreshTicks > 0);
        Drain();
    }
}

TEST_F(LampTest, TheFullRefreshSetsEveryLampOfSubModeZero)
{
    // Each group of lamps gets a value whose lamp can be told from the default. Instrument 10 and
    // the mute of instrument 9 are both in the high half, which 3130 brings onto the pads.
    Start({ { 3155, 1.0f }, { 3146, 0.0f }, { 3042, 1.0f }, { 3898, 2.0f }, { 3151, 1.0f }, { 2990, 1.0f },
            { 3145, 1.0f }, { 3917, 2.0f }, { 3131, 2.0f }, { 3130, 1.0f }, { 3122, 10.0f / 15.0f }, { 16, 1.0f },
            { 3140, 1.0f }, { 3141, 5.0f } });
    // This only marks the refresh as wanted; the next tick carries it out and clears the mark.
    messages.SetFullRefreshPending();
    Tick();
    EXPECT_FALSE(messages.IsFullRefreshPending());
    const std::map<int, int> shown = Shown();
    // The maps are compared whole, so an extra lamp fails the test just as a missing one does. Of
    // the elements 0-96 only 49, the flash, and 72-83, which step mode 1 clears, are left out.
    std::map<int, int> expected {
        { 50, 1 }, { 51, 0 },                                     // playing
        { 84, 1 }, { 85, 0 }, { 86, 0 }, { 87, 0 },               // page 1
        { 88, 0 }, { 89, 1 }, { 90, 0 },                          // release velocity 1
        { 69, 0 }, { 70, 1 }, { 71, 0 }, { 91, 0 },               // step mode 2
        { 45, 1 }, { 36, 1 }, { 37, 1 }, { 46, 0 }, { 48, 0 }, { 95, 0 }, { 96, 0 }, { 47, 1 }, { 52, 0 },
        { 41, 0 }, { 42, 0 }, { 43, 1 }, { 92, 0 }, { 93, 0 }, { 94, 0 }, // performance mode 3
        { 38, 0 }, { 39, 0 }, { 40, 1 }, { 44, 1 },              // mute mode, high pads
    };
    // With the high half shown, k stands for instrument 8 + k: instrument 10 is k = 2, lamp 63,
    // and the mute of instrument 9 is k = 1, lamp 54.
    for (int k = 0; k < 8; ++k)
    {
        expected[61 + k] = k == 2 ? 1 : 0; // instrument 10
        expected[53 + k] = k == 1 ? 1 : 0; // instrument 9 muted
    }
    // Pattern 5 is lamp 16 + 5 = 21, and below it bank 1 is lamp 32 + 1 = 33.
    for (int i = 0; i < 16; ++i)
        expected[16 + i] = i == 5 ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        expected[32 + i] = i == 1 ? 1 : 0;
    for (int i = 0; i < 16; ++i)
        expected[i] = 0; // the empty pattern's steps
    EXPECT_EQ(shown, expected);
}

TEST_F(LampTest, TheFullRefreshOfACopyOrEraseModeLightsEveryChoice)
{
    for (const int subMode : { 1, 2 })
    {
        SCOPED_TRACE(subMode);
        // 3131 at 3 would light 39 in sub-mode 0. Setting it here shows that a copy or erase mode
        // puts the pad mode lamps out whatever the pad mode is.
        Start({ { 3837, static_cast<float>(subMode) }, { 3130, 1.0f }, { 3131, 3.0f } });
        messages.SetFullRefreshPending();
        Tick();
        const std::map<int, int> shown = Shown();
        // Lamp 48 is lit in both sub-modes, 96 only in sub-mode 1 and 95 only in 2. The pads
        // 53-60, the patterns and the banks (16-35) are all lit as choices, while the instrument
        // lamps go dark.
        const std::map<int, int> expected = [&] {
            std::map<int, int> lamps { { 48, 1 }, { 95, subMode == 2 }, { 96, subMode == 1 }, { 39, 0 }, { 40, 0 },
                                       { 44, 1 } };
            for (int e = 61; e <= 68; ++e)
                lamps[e] = 0;
            for (int e = 53; e <= 60; ++e)
                lamps[e] = 1;
            for (int e = 16; e <= 35; ++e)
                lamps[e] = 1;
            return lamps;
        }();
        // Only the listed elements are compared, so other lamps may be present. An element that
        // was not asked for counts as -1, which matches no expected value and fails with its
        // number where at() would throw.
        for (const auto& [element, value] : expected)
            EXPECT_EQ(shown.count(element) != 0 ? shown.at(element) : -1, value) << "element " << element;
        EXPECT_EQ(shown.count(45), 0u) << "sub-mode 0's lamps are left alone";
    }
}

TEST_F(LampTest, StepModesSetTheirIndicatorsAndClearTheirElements)
{
    struct Row
    {
        int mode;
        std::array<int, 4> indicators; // 69, 70, 71, 91
        // -1 in both bounds means that the mode clears nothing.
        int firstCleared;
        int lastCleared;
    };
    const Row rows[] = {
        { 0, { 0, 0, 1, 0 }, -1, -1 }, { 1, { 1, 0, 0, 0 }, 72, 83 }, { 2, { 0, 1, 0, 0 }, -1, -1 },
        { 3, { 1, 1, 1, 1 }, -1, -1 }, { 4, { 0, 0, 0, 1 }, 0, 15 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.mode);
        Start({ { 3898, static_cast<float>(row.mode) }, { 3146, 1.0f }, { 3042, 2.0f } });
        // Called directly, without a tick, so the list holds this refresh and nothing else.
        messages.RefreshModeLeds();
        // Page 1 lights 84 + 1 = 85, and release velocity 2 lights 88. The refresh asks for the
        // velocity lamps in the order 90, 89, 88, whereas a change of 3042 asks for them from 88
        // up; the comparison depends on that order.
        ProcessorLamps expected { Via(84, 0), Via(85, 1), Via(86, 0), Via(87, 0), Via(90, 0), Via(89, 0), Via(88, 1) };
        const int indicators[] = { 69, 70, 71, 91 };
        for (std::size_t i = 0; i < 4; ++i)
            expected.push_back(Mirror(indicators[i], row.indicators[i]));
        // With bounds of -1 the loop would otherwise run once for element -1; the test for e >= 0
        // stops it.
        for (int e = row.firstCleared; e >= 0 && e <= row.lastCleared; ++e)
            expected.push_back(Via(e, 0));
        EXPECT_EQ(processor.TakeLamps(), expected);
    }
    Start({ { 3898, 6.0f } });
    messages.RefreshModeLeds();
    // The 7 are the four page lamps and the three release velocity lamps, which do not depend on
    // the step mode.
    EXPECT_EQ(processor.TakeLamps().size(), 7u) << "an unknown step mode lights none of its indicators";
}

// Instrument 3 of A5 has steps 0, 4 and 17, an accent on 4 and 20 steps.
class StepLampTest : public LampTest
{
protected:
    StepLampTest()
    {
        auto& store = processor.store;
        // The arguments are bank 0, pattern 4, the step, instrument 3 and the byte's value.
        // Patterns count from 0, so pattern 4 is the 5 of A5.
        for (int step : { 0, 4, 17 })
            store.SetStepByte0(0, 4, step, 3, 100);
        store.SetStepByte1(0, 4, 4, 3, 1);
        store.SetPatternLength(0, 4, 20);
    }

    // The values of the 16 step lamps the refresh sets (all mirrored).
    std::vector<int> StepLamps(const std::vector<std::pair<int, float>>& parameters)
    {
        // The pattern and instrument are added last, so they hold even if a row gives those ids
        // too. They have to match what the constructor stored, or the lamps would show an empty
        // pattern.
        auto all = parameters;
        all.push_back({ 3141, 4.0f });
        all.push_back({ 3122, 3.0f / 15.0f });
        Start(all);
        // The lamps of this refresh are thrown away, so that only the step lamps of RefreshPadLeds
        // are collected below.
        messages.RefreshBankPatternLeds();
        processor.TakeLamps();
        messages.RefreshPadLeds();
        std::vector<int> values;
        for (const ProcessorLamp& lamp : processor.TakeLamps())
        {
            EXPECT_TRUE(lamp.mirrored);
            // The elements must arrive as 0, 1, 2 and so on, which is what lets a position in
            // `values` stand for an element. The count is checked by the callers, who compare with
            // the 16 values of Lit.
            EXPECT_EQ(lamp.element, static_cast<int>(values.size()));
            values.push_back(lamp.value);
        }
        return values;
    }

    static std::vector<int> Lit(std::initializer_list<int> steps)
    {
        std::vector<int> values(16, 0);
        for (int s : steps)
            values[static_cast<std::size_t>(s)] = 1;
        return values;
    }
};

TEST_F(StepLampTest, TheStepLampsShowStepsAccentsLengthOrOptionsByMode)
{
    struct Row
    {
        const char* what;
        std::vector<std::pair<int, float>> parameters;
        std::vector<int> lamps;
    };
    // A page holds 16 steps, and lamp = step - 16 * page. Step 17 is therefore lamp 1 on page 2,
    // and a length of 20 lights steps 16-19 there as lamps 0-3. In the options rows the lamps
    // stand for settings: 11 accent, 12 keyboard mode, 13 metronome, 15 full velocity.
    const Row rows[] = {
        { "steps of page 1", {}, Lit({ 0, 4 }) },
        { "steps of page 2", { { 3146, 1.0f } }, Lit({ 1 }) },
        { "steps in mute mode", { { 3131, 2.0f } }, Lit({ 0, 4 }) },
        { "steps in solo mode", { { 3131, 3.0f } }, Lit({ 0, 4 }) },
        { "accents", { { 3145, 1.0f } }, Lit({ 4 }) },
        { "the length on page 2", { { 3146, 1.0f }, { 3150, 1.0f } }, Lit({ 0, 1, 2, 3 }) },
        { "the song position", { { 3898, 3.0f }, { 3153, 6.0f } }, Lit({ 6 }) },
        { "the keyboard mode", { { 3898, 4.0f } }, Lit({}) },
        { "options: accent and full velocity", { { 3131, 1.0f }, { 3145, 1.0f }, { 3890, 1.0f } }, Lit({ 11, 15 }) },
        { "options: the keyboard mode on the full controller", { { 3131, 1.0f }, { 3849, 1.0f }, { 3898, 4.0f } },
          Lit({ 12 }) },
        { "options: the metronome on the LE", { { 3131, 1.0f }, { 3849, 3.0f }, { 3161, 1.0f }, { 3898, 4.0f } },
          Lit({ 13 }) },
        { "options: the metronome with the editor's controller", { { 3131, 1.0f }, { 4533, 1.0f }, { 3161, 1.0f } },
          Lit({ 13 }) },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(StepLamps(row.parameters), row.lamps);
    }
}

TEST_F(StepLampTest, ThePlayheadInvertsTheStepItIsOnAndLeavesTheOneBefore)
{
    // Called for its effect alone: page 1 with steps 0 and 4 lit, and the play position at 0.
    StepLamps({});
    // Each move depends on the one before. It first gives the step left behind its stored value,
    // then asks for the new step inverted. The last move comes from step 17, which has no lamp on
    // this page, so there is nothing to put back and only 15 is asked for.
    const std::pair<int, Lamps> moves[] = {
        { 3, { { 0, 1 }, { 3, 1 } } },  // from step 0 (lit) onto an empty step
        { 4, { { 3, 0 }, { 4, 0 } } },  // onto a set step: dark
        { 4, { { 4, 0 } } },            // the same step again
        { 17, { { 4, 1 } } },           // off the page: the step it left is back
        { 15, { { 15, 1 } } },
    };
    for (const auto& [step, lamps] : moves)
    {
        Change({ { 3144, static_cast<float>(step) } });
        EXPECT_EQ(Straight(), lamps) << "step " << step;
    }
    // In song mode only the step is kept.
    Change({ { 3151, 1.0f } });
    // Drops the lamp that turning on song mode asks for itself (45), so that the next check sees
    // only the playhead.
    Straight();
    Change({ { 3144, 2.0f } });
    EXPECT_EQ(Straight(), Lamps {});
}

TEST_F(LampTest, ANewPatternRelightsPatternAndBankAtTheNextTick)
{
    Start({ { 3140, 2.0f } });
    Change({ { 3141, 2.0f } });
    // The change itself asks for nothing through the processor; the relighting waits for the tick.
    EXPECT_TRUE(processor.TakeLamps().empty());
    Tick();
    ProcessorLamps expected;
    for (int i = 0; i < 16; ++i)
        expected.push_back(Mirror(16 + i, i == 2));
    for (int i = 0; i < 4; ++i)
        expected.push_back(Mirror(32 + i, i == 2));
    ProcessorLamps seen = processor.TakeLamps();
    // The same tick goes on to refresh the step lamps, which are cut off here. The min keeps a
    // list that is too short from being padded with default entries.
    seen.resize(std::min<std::size_t>(seen.size(), expected.size()));
    EXPECT_EQ(seen, expected);
}

// A pattern chosen while stopped becomes current in the kernel's player, which tells the
// lamps nothing; the kernel then ends the queue, and the lamps catch up at the next tick.
TEST_F(LampTest, APatternChosenWhileStoppedRelightsTheLampsWhenItsQueueEnds)
{
    Start({});
    Change({ { 3143, 2.0f } });
    Drain();
    // Set without a report, so the manager does not hear that the current pattern is now 2. Only
    // the end of the queue, reported next, can bring the lamps in step.
    processor.Set(3141, 2.0f);
    Change({ { 3143, -1.0f } });
    EXPECT_EQ(Straight(), (Lamps { { 18, 0 } })) << "the queued lamp goes dark at once";
    Tick();
    ProcessorLamps expected;
    for (int i = 0; i < 16; ++i)
        expected.push_back(Mirror(16 + i, i == 2));
    for (int i = 0; i < 4; ++i)
        expected.push_back(Mirror(32 + i, i == 0));
    ProcessorLamps seen = processor.TakeLamps();
    // Checked before the resize, which cuts off the step lamps this looks for.
    EXPECT_TRUE(IsStepRefresh(seen)) << "the new pattern's steps";
    seen.resize(std::min<std::size_t>(seen.size(), expected.size()));
    EXPECT_EQ(seen, expected);

    // A queue ended with the pattern unchanged relights nothing.
    Drain();
    // 3141 stays at 2 while 5 is queued and dropped again, so the pattern on show is still the
    // right one. The ticks run past the longest delay so that a late refresh would be seen too.
    Change({ { 3143, 5.0f } });
    Change({ { 3143, -1.0f } });
    Tick(ZRKHWMsgManager::kHeldStepsRefreshTicks + 1);
    EXPECT_TRUE(processor.TakeLamps().empty());
}

TEST_F(LampTest, BlinkingLampsFollowThePhaseEvery500Milliseconds)
{
    Start({ { 3155, 2.0f }, { 3151, 1.0f }, { 3899, 0.5f }, { 3904, 1.0f } });
    // These are reported as changes so that the manager works out the solo, mute and queue state.
    // The lamps they set at once are dropped, leaving only what the blinking asks for.
    Change({ { 23, 1.0f }, { 7, 1.0f }, { 3143, 3.0f }, { 3142, 2.0f }, { 3153, 5.0f } });
    Drain();
    int phase = messages.GetBlinkPhase();
    // Three rounds cover both phases and a return to the first one. No tick since the fixture's
    // first has moved the clock, so the 499 + 1 ms below are measured exactly from the start of a
    // phase.
    for (int round = 0; round < 3; ++round)
    {
        Testing::gSurfaceNow += 499;
        Tick();
        EXPECT_TRUE(processor.TakeLamps().empty()) << "before the period ends";
        Testing::gSurfaceNow += 1;
        Tick();
        phase = 1 - phase;
        EXPECT_EQ(messages.GetBlinkPhase(), phase);
        // Queued pattern 4 and bank C, play paused, the song's next step and its lamp, solo
        // and mute modes, the first and last performance modes.
        EXPECT_EQ(processor.TakeLamps(), (ProcessorLamps { Mirror(19, phase), Mirror(34, phase), Mirror(50, phase),
                                                           Mirror(5, phase), Mirror(45, phase), Mirror(39, phase),
                                                           Mirror(40, phase), Mirror(41, phase), Mirror(94, phase) }));
    }

    // A copy or erase mode blinks its own lamps: 3838's with 48, then 3839-3845's.
    Start({ { 3837, 1.0f }, { 3838, 20.0f }, { 3839, 33.0f }, { 3841, 97.0f }, { 3843, 60.0f }, { 3151, 1.0f } });
    Testing::gSurfaceNow += 500;
    Tick();
    phase = messages.GetBlinkPhase();
    // 3841 holds 97, one past the last element, and gives no lamp, and neither do the ids left at
    // 0. Lamp 45 is missing although song mode is on, because sub-mode 0's blinking stops here.
    EXPECT_EQ(processor.TakeLamps(), (ProcessorLamps { Mirror(48, phase), Mirror(20, phase), Mirror(33, phase),
                                                       Mirror(60, phase) }));
}

TEST_F(LampTest, TheFlashStaysLitFor50Milliseconds)
{
    messages.RequestFlash();
    Tick();
    EXPECT_EQ(Straight(), (Lamps { { 49, 1 } }));
    messages.RequestFlash();
    // Seven steps of 7 ms make 49 ms. The second request is made while the lamp is lit and does
    // not extend the time: the lamp still goes out 50 ms after it was lit.
    for (int ms = 0; ms < 49; ms += 7)
    {
        Testing::gSurfaceNow += 7;
        Tick();
    }
    EXPECT_EQ(Straight(), Lamps {}) << "49 ms: still lit, a second request changes nothing";
    Testing::gSurfaceNow += 1;
    Tick();
    EXPECT_EQ(Straight(), (Lamps { { 49, 0 } }));
    // One more tick shows that the lamp is put out once and not at every tick.
    Tick();
    EXPECT_EQ(Straight(), Lamps {});
}

TEST_F(LampTest, TheJogModeTextBlinksOnceTheJogRestedASecond)
{
    // Runs one pass of the controller thread by hand, then empties the queue of display lines.
    const auto shown = [&] {
        messages.RunOnce();
        std::vector<std::string> lines;
        ZRKHWMsgManager::LinesRecord record {};
        while (messages.PopDisplayLines(record))
        {
            // One byte longer than the record and filled with zeros, so the text is terminated
            // even if the record uses all of its bytes.
            char bytes[sizeof record + 1] = {};
            std::memcpy(bytes, record.data(), sizeof record);
            lines.emplace_back(bytes);
        }
        return lines;
    };
    // 3857 holds the time of the last jog, on the same clock as the ticks. At 2000 the jog is 800
    // ms old, and at the first round's 2500 it is 1300 ms old, past the second it has to rest.
    processor.Set(3857, 1200.0f);
    Testing::gSurfaceNow = 2000;
    Tick();
    // The first call throws away lines that were already waiting, so the next one shows that a jog
    // this recent adds none.
    shown();
    EXPECT_TRUE(shown().empty()) << "a jog 800 ms ago";
    for (int round = 0; round < 4; ++round)
    {
        Testing::gSurfaceNow += 500;
        Tick();
        const auto lines = shown();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], messages.GetBlinkPhase() == 1 ? "Jog Mode\n" : std::string(9, ' ') + "\n");
    }
}

TEST_F(LampTest, TheEditionAndTheKnobsSpeedBecomeCommandsToTheController)
{
    // RunOnce sends what is waiting and Settle lets the simulator receive it. GetFrames counts
    // everything received so far, so the checks compare totals and not single answers.
    const auto frames = [&](int command) {
        messages.RunOnce();
        link.Settle({ &simulator });
        return simulator.GetFrames(command);
    };
    // Finding the controller may already have asked for the speed, so the count starts from here
    // and not from 0.
    const std::size_t asked = frames(kReadKnobsSpeed).size();
    Change({ { 3849, 1.0f } });
    EXPECT_EQ(frames(kReadKnobsSpeed).size(), asked + 1);
    Change({ { 3849, 2.0f } });
    EXPECT_EQ(frames(kReadKnobsSpeed).size(), asked + 1) << "the second full controller is not asked";
    Change({ { 3861, 5.0f } });
    const auto set = frames(27);
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(ControllerSimulator::FramePayload(set.back()), (std::vector<std::uint8_t> { 5 }));
    // 300 is more than the 255 a byte can hold, so no further frame may go out.
    Change({ { 3861, 300.0f } });
    EXPECT_EQ(frames(27).size(), set.size()) << "a speed no byte holds";
}

// Bad lamp requests are refused one by one, leaving the requests around them.
TEST_F(LampTest, LampRequestsOutsideTheElementsOrValuesAreRefused)
{
    // 96 is the last element and 97 the first one refused; values run from 0 to 127. Each accepted
    // request below proves that a refused one in between neither blocked the queue nor left
    // anything in it.
    EXPECT_TRUE(messages.PostParameterValue(96, 1));
    EXPECT_FALSE(messages.PostParameterValue(97, 1));
    EXPECT_FALSE(messages.PostParameterValue(-1, 1));
    EXPECT_FALSE(messages.PostParameterValue(3, -1));
    EXPECT_FALSE(messages.PostParameterValue(3, 128));
    EXPECT_TRUE(messages.PostParameterValue(0, 0));
    EXPECT_EQ(Straight(), (Lamps { { 96, 1 }, { 0, 0 } }));
}

// Every path the audio thread takes: the ticks with their refreshes and blinks, the posts and
// the lamps of every parameter the table knows.
TEST_F(LampTest, TheAudioThreadsCallsTakeNothing)
{
    // Recording would grow the test processor's own list of lamps, and that allocation would be
    // counted against the calls being watched.
    processor.RecordLamps(false);
    Start({ { 3155, 2.0f }, { 3131, 1.0f } });
    // Filled before the watch starts, because growing the vector allocates.
    std::vector<int> ids;
    for (int id = 0; id < 5384; ++id)
        ids.push_back(id);
    audio.Run([&] {
        // Created inside the job, so it watches the audio thread and not the thread of the test.
        Morvane::Testing::AllocationWatch watch;
        for (int round = 0; round < 3; ++round)
        {
            for (int id : ids)
                messages.OnParameterChanged(ParamId{id}, static_cast<float>(round));
            messages.SetFullRefreshPending();
            messages.RequestFlash();
            // Half a second per round makes the blink phase turn over each time, so the blinking
            // is watched in both phases.
            Testing::gSurfaceNow += 500;
            messages.Tick();
            messages.PostParameterValue(49, round & 1);
            messages.PostDisplayText("Kit Loaded", 10, 0, 0);
            messages.PostParameterDisplay(ParamId::MixerInstTrack1Pan1);
            // Enough further ticks for the refresh delayed by the held steps to come due while the
            // watch is still on.
            for (int i = 0; i < 100; ++i)
                messages.Tick();
        }
        EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    });
    EXPECT_FALSE(Woke()) << "the audio thread never wakes the thread";
}

// A second processor's thread reaches nothing of the controller until it asks for it; then
// the controller is its, with every lamp brought in step, and the first one's reach nothing.
TEST(LampHandOverTest, ASecondProcessorReachesTheControllerOnlyOnceItAskedForIt)
{
    Testing::PortsAndClock link;
    ControllerSimulator simulator { link.ports, kController, kController, ControllerSimulator::kFullController };
    ZRKHWMapper mapper { link.scheduler, link.inputs, link.ports };
    SurfaceProcessor first;
    SurfaceProcessor second;
    ZRKHWMsgManager firstThread { &first, &mapper, nullptr, false };
    ZRKHWMsgManager secondThread { &second, &mapper, nullptr, false };
    // Lamps asked for through a processor have to reach that processor's own controller thread, so
    // each one is tied to its own manager.
    first.ForwardLampsTo(&firstThread);
    second.ForwardLampsTo(&secondThread);
    AudioThread audio;
    // The order matters: the tick on the audio thread queues requests, RunOnce sends them, and
    // Settle hands them to the simulator. What RunOnce marks as pending is therefore carried out
    // only in the next step.
    const auto step = [&](ZRKHWMsgManager& messages) {
        audio.Run([&] { messages.Tick(); });
        messages.RunOnce();
        link.Settle({ &simulator });
    };
    // Picks the lamp messages out of the simulator's log from position `from` on: three bytes with
    // 16 as the second. The third byte is the element.
    const auto lampsFrom = [&](std::size_t from) {
        std::vector<Testing::Bytes> lamps;
        const auto received = simulator.GetReceived();
        for (std::size_t i = from; i < received.size(); ++i)
            if (received[i].size() == 3 && received[i][1] == 16)
                lamps.push_back(received[i]);
        return lamps;
    };

    // The first processor asks for the controller before there is one; the refresh reaches it in
    // the first step after it is found.
    firstThread.SetRefreshPending();
    firstThread.RunOnce();
    ASSERT_TRUE(link.FindController(mapper.GetManager(), { &simulator }, false));
    step(firstThread);
    EXPECT_FALSE(lampsFrom(0).empty()) << "the first processor's full refresh";

    // The second manager gets both a change and a text, so the check below does not pass merely
    // because there was nothing to send.
    second.Set(3141, 3.0f);
    secondThread.OnParameterChanged(ParamId::Pattern, 3.0f);
    secondThread.PostDisplayText("Second", 6, 0, 0);
    std::size_t before = simulator.GetReceived().size();
    step(secondThread);
    step(secondThread);
    EXPECT_EQ(simulator.GetReceived().size(), before) << "the second processor reaches nothing";

    secondThread.SetRefreshPending();
    // This step only takes over the controller. Its tick ran before RunOnce did so, which is why
    // the full refresh is still pending afterwards and needs the steps that follow.
    step(secondThread);
    EXPECT_EQ(mapper.GetCurrentTarget(), &second);
    EXPECT_TRUE(secondThread.IsFullRefreshPending());
    before = simulator.GetReceived().size();
    step(secondThread);
    step(secondThread);
    const auto lamps = lampsFrom(before);
    // Pattern index 3 is lamp 16 + 3 = 19. It was changed while the second processor had no
    // access, so only the full refresh can have brought it to the controller.
    EXPECT_NE(std::find(lamps.begin(), lamps.end(), Testing::Bytes { 0x90, 16, 19 }), lamps.end())
        << "pattern 4's lamp in the full refresh";
    EXPECT_FALSE(secondThread.IsFullRefreshPending());

    before = simulator.GetReceived().size();
    firstThread.PostParameterValue(3, 1);
    step(firstThread);
    EXPECT_EQ(simulator.GetReceived().size(), before) << "now the first reaches nothing";
}

} // namespace ControllerLampStateTests
} // namespace Morvane::Kelto
