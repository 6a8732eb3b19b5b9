// The effect parameters of an instance as our host drives them: creation, the master bypass
// and its packet, the mirrored guest parameters, host changes passed on to the guest, the
// private-data block, destruction, and a guest that throws.

#include "QuillaxTestSupport.h"

#include "LogCapture.h"

#include "quillax/CWrapperGUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Morvane::Quillax::Testing {
namespace {

using QuillaxHost::Instance;
using QuillaxHost::ParameterInfo;
using QuillaxHost::PostedPacket;

// Drives an instance from the host's side and checks both ends: what the host sees, such as
// values, posted packets and requests, and what the fake guest was asked, kept in call order in a
// journal. Creating an instance already posts a packet and starts the guest, so tests that count
// later traffic clear those records first. Switches on the fake guest make it withhold its values,
// report defaults or throw, and they are set after creation so that only the calls under test are
// affected. A guest count of -1 gives an instance without a guest host.
TEST(Parameters, CreateLogsAndGivesAnInstanceWithTheBypassAlone)
{
    Morvane::Testing::LogCapture lines({"parameters"}, kLogError);
    auto* created = Quillax_Parameters::Create();
    ASSERT_NE(created, nullptr);
    EXPECT_NE(lines.LineWith(LogTail("parameters", kLogError, "Quillax_Parameters::Create")), "");
    EXPECT_EQ(dynamic_cast<Quillax_Parameters*>(created)->FakeHost(), nullptr) << "no guest in the test's folders";

    Instance instance(OwnComponent(), created->Binary());
    const std::vector<ParameterInfo> parameters = instance.Parameters();
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters[0].id, kBypassParameterID);
    // "0" would be the first guest parameter. With no guest nothing was mirrored, so the id is
    // unknown to the host.
    EXPECT_EQ(instance.SetParameter("0", 0.5), AAX_ERROR_INVALID_PARAMETER_ID);
}

// The bypass belongs to the plug-in and not to the guest: it travels to the algorithm as a packet,
// and the guest hears nothing of it, as the empty journal queries at the end show.
TEST(Parameters, MasterBypassAndItsPacket)
{
    FakeInstance rig;
    Instance& instance = *rig.instance;
    const ParameterInfo bypass = instance.Parameter(kBypassParameterID);
    EXPECT_EQ(bypass.name, "Master Bypass");
    EXPECT_EQ(bypass.value, 0.0);
    EXPECT_EQ(bypass.defaultValue, 0.0);
    EXPECT_EQ(bypass.steps, 2);
    EXPECT_EQ(bypass.type, AAX_eParameterType_Discrete);
    EXPECT_TRUE(bypass.automatable);
    EXPECT_EQ(instance.ValueString(kBypassParameterID, 0.0), "bypass");
    EXPECT_EQ(instance.ValueString(kBypassParameterID, 1.0), "on");

    // Initialising posts the bypass word into field 0; every change posts it again.
    EXPECT_EQ(instance.PostedPackets(), (std::vector<PostedPacket>{{0, {0, 0, 0, 0}}}));
    EXPECT_EQ(instance.PortWord(kFieldBypass), 0);
    instance.ClearRecords();
    ASSERT_EQ(instance.SetParameter(kBypassParameterID, 1.0), AAX_SUCCESS);
    ASSERT_EQ(instance.SetParameter(kBypassParameterID, 0.0), AAX_SUCCESS);
    // The parameter has two steps, so 0.75 snaps to the upper one and is posted as the word 1, low
    // byte first: {1, 0, 0, 0}.
    ASSERT_EQ(instance.SetParameter(kBypassParameterID, 0.75), AAX_SUCCESS);
    EXPECT_EQ(instance.PostedPackets(),
              (std::vector<PostedPacket>{{0, {1, 0, 0, 0}}, {0, {0, 0, 0, 0}}, {0, {1, 0, 0, 0}}}));
    // The port is read after a prepare and holds the last of the three packets, not the first or a
    // sum of them.
    instance.Prepare(0);
    EXPECT_EQ(instance.PortWord(kFieldBypass), 1);
    EXPECT_TRUE(rig.journal->Calls("SetEditorParameter").empty());
    EXPECT_TRUE(rig.journal->Calls("AddInputChange").empty());
}

// Guest parameter i sits at position i + 1 behind the bypass and has the plain decimal of i as its
// id, so guest parameter 3 is at position 4 under "3".
TEST(Parameters, GuestParametersAreMirroredThenTheGuestStarts)
{
    Morvane::Testing::LogCapture lines({"parameters"});
    FakeInstance rig(12);
    const std::vector<ParameterInfo> parameters = rig.instance->Parameters();
    ASSERT_EQ(parameters.size(), 13u);
    EXPECT_EQ(parameters[0].id, kBypassParameterID);
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(i);
        const ParameterInfo& parameter = parameters[static_cast<std::size_t>(i) + 1];
        EXPECT_EQ(parameter.id, std::to_string(i));
        EXPECT_EQ(parameter.name, "Guest " + std::to_string(i));
        EXPECT_EQ(parameter.value, 0.25);
        EXPECT_EQ(parameter.defaultValue, 0.25);
        EXPECT_EQ(parameter.steps, 50);
        EXPECT_EQ(parameter.type, AAX_eParameterType_Continuous);
        EXPECT_TRUE(parameter.automatable);
    }
    EXPECT_EQ(rig.instance->ValueString("3", 0.25), "0.25");
    // Mirroring copies values from the guest to the host only. Had adding a parameter sent its
    // 0.25 back, a SetEditorParameter would stand beside "Start".
    EXPECT_EQ(rig.journal->Calls(), std::vector<std::string>{"Start"});
    EXPECT_NE(lines.LineWith(LogTail("parameters", kLogDebug,
                                     "Quillax_Parameters::EffectInit Add Parameter id:3 name:Guest 3 value:0.25 uid=3")),
              "");
}

// A change is forwarded as a pair of calls, one for the editor and one for processing, and only
// when it differs from the guest's current value. Setting 0.7 twice gives one pair, since the
// guest already holds 0.7 the second time; 0.25 gives none, as the guest starts there. Ids are
// matched as text, so "03" is not "3". NaN is refused, while 1.5 is clamped to 1 before it is
// forwarded.
TEST(Parameters, HostChangesReachTheGuestOnceAndOnlyWhenTheyChangeIt)
{
    const std::vector<std::string> forwarded{"SetEditorParameter 3 0.7", "AddInputChangeForProcessing 3 0.7"};
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, double>> changes;
        bool unknownValues;
        AAX_Result result;  // of the last change
        std::vector<std::string> guestCalls;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"a new value", {{"3", 0.7}}, false, AAX_SUCCESS, forwarded},
        {"the same value twice", {{"3", 0.7}, {"3", 0.7}}, false, AAX_SUCCESS, forwarded},
        {"the guest's current value", {{"4", 0.25}}, false, AAX_SUCCESS, {}},
        {"a guest that cannot tell its value", {{"3", 0.7}}, true, AAX_SUCCESS, {}},
        {"the master bypass", {{kBypassParameterID, 1.0}}, false, AAX_SUCCESS, {}},
        {"past the last guest parameter", {{"12", 0.7}}, false, AAX_ERROR_INVALID_PARAMETER_ID, {}},
        {"an id that is not the plain decimal", {{"03", 0.7}}, false, AAX_ERROR_INVALID_PARAMETER_ID, {}},
        {"not a number", {{"3", nan}}, false, AAX_ERROR_INVALID_ARGUMENT, {}},
        {"past the top", {{"2", 1.5}}, false, AAX_SUCCESS, {"SetEditorParameter 2 1", "AddInputChangeForProcessing 2 1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh instance for each case puts the guest back at 0.25; a value left by an earlier
        // case would change what counts as new.
        FakeInstance rig;
        rig.fake->unknownValues = c.unknownValues;
        rig.journal->Clear();
        AAX_Result result = AAX_SUCCESS;
        for (const auto& [id, value] : c.changes)
            result = rig.instance->SetParameter(id, value);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(rig.journal->Calls(), c.guestCalls);
    }
}

// Not forwarding a change is no reason to refuse it: the host's own parameter takes 0.7 even
// though the guest cannot say what it holds, and 1.5 still ends at 1.
TEST(Parameters, TheHostsValueIsKeptWhateverTheGuestAnswers)
{
    FakeInstance rig;
    rig.fake->unknownValues = true;
    ASSERT_EQ(rig.instance->SetParameter("3", 0.7), AAX_SUCCESS);
    EXPECT_DOUBLE_EQ(rig.instance->Parameter("3").value, 0.7);
    ASSERT_EQ(rig.instance->SetParameter("2", 1.5), AAX_SUCCESS);
    EXPECT_EQ(rig.instance->Parameter("2").value, 1.0);
}

// A guest whose info gives its default value (a VST3 guest's does) still hears of a change
// back to that default: the comparison is with its current value.
TEST(Parameters, AChangeBackToTheGuestsDefaultIsForwarded)
{
    FakeInstance rig;
    rig.fake->infoGivesDefault = true;
    rig.journal->Clear();
    ASSERT_EQ(rig.instance->SetParameter("3", 0.7), AAX_SUCCESS);
    // The info reports 0.25 throughout. Compared with that, this change would look like no change
    // and the guest would stay at 0.7; compared with the current 0.7 it goes through.
    ASSERT_EQ(rig.instance->SetParameter("3", 0.25), AAX_SUCCESS);
    EXPECT_EQ(rig.journal->Calls("AddInputChangeForProcessing"),
              (std::vector<std::string>{"AddInputChangeForProcessing 3 0.7", "AddInputChangeForProcessing 3 0.25"}));
    EXPECT_EQ(rig.fake->Value(3), 0.25);
}

// The guest's change reaches the host as a set request, and the host's parameter follows it to
// 0.4. An echo would show in the journal as a pair of calls for parameter 5, and could overwrite a
// newer value in the guest.
TEST(Parameters, TheGuestsOwnChangeIsNotSentBack)
{
    FakeInstance rig;
    rig.journal->Clear();
    rig.fake->Automate(5, 0.4);
    EXPECT_EQ(rig.instance->Requests(),
              (std::vector<QuillaxHost::ParameterRequest>{{QuillaxHost::ParameterRequest::kSet, "5", 0.4}}));
    EXPECT_DOUBLE_EQ(rig.instance->Parameter("5").value, 0.4);
    EXPECT_TRUE(rig.journal->Calls().empty()) << rig.journal->Calls().front();
}

TEST(Parameters, PrivateDataHoldsTheInstancesAddress)
{
    FakeInstance rig;
    const unsigned char* block = rig.instance->PrivateData(kFieldPrivateData);
    ASSERT_NE(block, nullptr);
    Quillax_Parameters* stored = nullptr;
    // The block is raw bytes, so the pointer is copied out instead of read through a cast. It must
    // be stored as a Quillax_Parameters pointer, because a base class pointer may hold another
    // address.
    std::memcpy(&stored, block, sizeof stored);
    EXPECT_EQ(stored, rig.parameters);

    // The whole block is zeroed first; a block too small for the address is refused untouched.
    unsigned char bytes[24];
    std::memset(bytes, 0xEE, sizeof bytes);
    // Only 16 of the 24 bytes are handed over: 0 to 7 take the address, 8 to 15 become zero, and
    // byte 16 must keep its 0xEE, which shows that nothing is written past the given size.
    ASSERT_EQ(rig.parameters->ResetFieldData(kFieldPrivateData, bytes, 16), AAX_SUCCESS);
    std::memcpy(&stored, bytes, sizeof stored);
    EXPECT_EQ(stored, rig.parameters);
    EXPECT_EQ(std::vector<unsigned char>(bytes + 8, bytes + 16), std::vector<unsigned char>(8, 0));
    EXPECT_EQ(bytes[16], 0xEE);
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(rig.parameters->ResetFieldData(kFieldPrivateData, bytes, 4), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(bytes[0], 0xEE);
    EXPECT_EQ(rig.parameters->ResetFieldData(kFieldPrivateData, nullptr, 8), AAX_ERROR_NULL_OBJECT);
}

// Quit has to come before the deletion, since the guest host is still needed to carry it out.
// After the reset only the journal may be used; the fake host is gone.
TEST(Parameters, DestructionQuitsThenDeletesTheGuestHost)
{
    Morvane::Testing::LogCapture lines({"parameters"}, kLogInfo);
    FakeInstance rig;
    rig.journal->Clear();
    lines.Clear();
    rig.instance.reset();
    EXPECT_EQ(rig.journal->Calls(), (std::vector<std::string>{"Quit", "deleted"}));

    std::vector<std::string> traces;
    // Lines from other sources are left out, and the rest are cut at " [ " so that the varying
    // prefix does not enter the comparison.
    for (const std::string& line : lines.Lines())
        if (line.find("Quillax_Parameters.cpp:") != std::string::npos)
            traces.push_back(line.substr(line.find(" [ ")));
    const std::string trace = " [ Quillax_Parameters::~Quillax_Parameters ] ";
    EXPECT_EQ(traces, (std::vector<std::string>{trace + "\n", trace + " QUIT OK\n", trace + " DELETE  OK\n",
                                                trace + " NULL  OK\n"}));

    // Without a guest host only the first line.
    FakeInstance alone(-1);
    lines.Clear();
    alone.instance.reset();
    EXPECT_EQ(lines.Count(), 1u);
}

// Whatever the guest host throws stays in the plug-in: the entry answers with an error.
TEST(Parameters, AThrowingGuestNeverReachesTheHost)
{
    struct Case
    {
        const char* call;
        std::function<AAX_Result(FakeInstance&)> entry;
    };
    const Case cases[] = {
        {"SetEditorParameter", [](FakeInstance& rig) { return rig.instance->SetParameter("3", 0.7); }},
        {"GetChunk",
         [](FakeInstance& rig) {
             // The call goes through the binary function table, as a host's would, and expects the
             // exception as an error code. Asking for the size is enough to reach the guest's
             // GetChunk, because the size is taken together with the bytes.
             const AAX_BinaryEffectParameters& face = *rig.parameters->Binary();
             std::uint32_t size = 0;
             return face.mCalls->GetChunkSize(face.mObject, kProductCode, &size);
         }},
        {"SetChunk", [](FakeInstance& rig) { return rig.instance->RestoreChunk({kProductCode, std::vector<std::uint8_t>(80)}); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        FakeInstance rig;
        rig.fake->throwIn = c.call;
        EXPECT_EQ(c.entry(rig), AAX_ERROR_PLUGIN_EXCEPTION);
        // The flag must come down on the way out of an exception too. Left raised, it would keep
        // the outputs silent and the guest uncalled from then on.
        EXPECT_FALSE(rig.parameters->IsRestoringChunk());
    }

    // A throwing Quit still deletes the guest host.
    FakeInstance rig;
    // An exception from Quit must not skip the deletion, or the guest host would leak; nor may it
    // leave the destructor, which would end the process.
    rig.fake->throwIn = "Quit";
    rig.journal->Clear();
    rig.instance.reset();
    EXPECT_EQ(rig.journal->Calls(), (std::vector<std::string>{"Quit", "deleted"}));
}

} // namespace
} // namespace Morvane::Quillax::Testing
