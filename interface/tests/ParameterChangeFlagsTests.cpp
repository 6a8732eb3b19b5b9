/*
 * Checks which parties a parameter change reaches, by turning its flags into a string of ten
 * digits and comparing that with a literal. Fixed combinations, changes from the host, commands
 * from the editor and the controller's record words all pass through the same helper, so moving a
 * flag there changes the meaning of every digit string below. The tests share no state and can run
 * in any order.
 */
#include "interface/AudioProcessorInterface.h"
#include "interface/ParameterChange.h"
#include "interface/ParameterChangeFlags.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace Morvane;

namespace {

// The flags in their order, as 0s and 1s.
std::string Bits(const ParameterChangeFlags& f)
{
    // The first five digits follow the bits of a controller record word, lowest bit first; the
    // other five say how the change is handled. The size is written out, so a new flag has to be
    // added here by hand before a test can see it.
    const std::array<bool, 10> bits = {f.notifyEditor,  f.applyToKernel,    f.updateController, f.notifyHost,
                                       f.recordMotion,  f.forceNotify,      f.selectInCopyMode, f.mayRecordMotion,
                                       f.trackUndo,     f.showOnDisplay};
    std::string text;
    for (bool b : bits)
        text += b ? '1' : '0';
    return text;
}

} // namespace

TEST(ParameterChangeFlags, NamedCombinationsSetTheirFlags)
{
    struct Case
    {
        const char* name;
        ParameterChangeFlags flags;
        const char* bits;
    };
    // A momentary change differs from the standard one only in forceNotify, the sixth digit; a
    // mapped MIDI controller adds notifyHost and recordMotion instead.
    const Case cases[] = {
        {"none", ParameterChangeFlags{}, "0000000000"},
        {"model only", ParameterChanges::kModelOnly, "0000001111"},
        {"editor only", ParameterChanges::kEditorOnly, "1000001111"},
        {"kernel only", ParameterChanges::kKernelOnly, "0100001111"},
        {"standard", ParameterChanges::kStandardChange, "1110001111"},
        {"kernel", ParameterChanges::kKernelChange, "1110001111"},
        {"standard with host", ParameterChanges::kStandardChangeWithHost, "1111001111"},
        {"momentary", ParameterChanges::kMomentaryChange, "1110011111"},
        {"mapped MIDI controller", ParameterChanges::kMappedMidiController, "1111101111"},
        {"host automation, editor closed", ParameterChangeFlags::HostAutomation(false, false), "0100001111"},
        {"host automation, editor open", ParameterChangeFlags::HostAutomation(true, false), "1100001111"},
        {"host automation, controller follows", ParameterChangeFlags::HostAutomation(false, true), "0110001111"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bits(c.flags), c.bits) << c.name;
}

// A host's value shown by the open editor reaches what a view's plain write reached once the
// kernel executed its command: the kernel, with its motion recorded; never the controller, the
// host or undo tracking, whatever else the editor's state says.
TEST(ParameterAudience, AHostsChangeReachesThePartiesWhereItArrives)
{
    struct Case
    {
        const char* name;
        HostChangePlace place;
        const char* flags;
    };
    // Without shownByEditor, editorOpen and controllerFollows each switch on their own digit. With
    // it, the result stays 0100101001 whether or not the controller follows.
    const Case cases[] = {
        {"editor closed", {}, "0100001111"},
        {"editor open, another thread", {.editorOpen = true}, "1100001111"},
        {"controller follows, another thread", {.controllerFollows = true}, "0110001111"},
        {"shown by the editor", {.editorOpen = true, .shownByEditor = true}, "0100101001"},
        {"shown by the editor, controller follows",
         {.editorOpen = true, .shownByEditor = true, .controllerFollows = true},
         "0100101001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bits(HostAudience(c.place)), c.flags) << c.name;
    EXPECT_EQ(HostAudience({.editorOpen = true, .shownByEditor = true}), EditorCommandAudience({}));
}

TEST(ParameterAudience, AnEditorCommandKeepsWhatItCarriedAndIsNeverForced)
{
    const ParameterAudience carried{.notifyEditor = true, .notifyHost = true, .forceNotify = true,
                                    .mayRecordMotion = true, .trackUndo = true};
    // The editor and host flags carry over, forceNotify is dropped, and kernel, motion recording,
    // copy-mode selection and display are switched on.
    EXPECT_EQ(Bits(EditorCommandAudience(carried)), "1101101111");
    EXPECT_EQ(Bits(EditorCommandAudience({})), "0100101001");
}

// The controller's records keep the words they always had; a word read back names the same
// parties, on top of what every change inside the plug-in passes on.
TEST(ParameterAudience, ControllerRecordsCarryTheirPartiesInTheSameBits)
{
    using namespace ControllerEvent;
    const std::array<std::pair<std::int32_t, std::int32_t>, 8> named = {{
        {kToNobody, 0},
        {kToEditor, 1},
        {kToEditorAndKernel, 3},
        {kToEditorAndController, 5},
        {kToEditorKernelAndController, 7},
        {kToHost, 8},
        {kToKernelAndHost, 10},
        {kToEveryone, 31},
    }};
    for (const auto& [word, expected] : named)
        EXPECT_EQ(word, expected);

    // Running to 63 also covers bit 5, which names no party: word 37 (32 + 5) must encode back to
    // 5.
    for (std::int32_t word = 0; word < 64; ++word)
    {
        const ParameterAudience audience = DecodeParties(word);
        EXPECT_EQ(EncodeParties(audience), word & 0x1F) << word;
        // These five digits do not depend on the word: even word 0 decodes with forceNotify off
        // and the other four on.
        EXPECT_EQ(Bits(audience).substr(5), "01111") << word;
    }
    EXPECT_EQ(Bits(DecodeParties(kToEditorAndController)), "1010001111");
    EXPECT_EQ(Bits(DecodeParties(kToKernelAndHost)), "0101001111");
    EXPECT_EQ(Bits(DecodeParties(kToEveryone)), "1111101111");
}
