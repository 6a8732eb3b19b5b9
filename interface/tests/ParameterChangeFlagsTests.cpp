#include "interface/ParameterChangeFlags.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace Morvane;

namespace {

// The flags in their order, as 0s and 1s.
std::string Bits(const ParameterChangeFlags& f)
{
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
