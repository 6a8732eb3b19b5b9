#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <set>
#include <type_traits>

namespace Morvane::Kelto {
namespace {

// Ids the product's parameter files and its sequencer rely on, runs included.
TEST(ParameterIds, NamedIdsAndRuns)
{
    struct Case
    {
        ParamId id;
        int expected;
    };
    const Case cases[] = {
        {ParamId::MasterVolume, 0},           {ParamId::MixerInstTrack1Mute, 7},      {ParamId::MixerInstTrack16Solo, 38},
        {ParamId::MixerInstTrack3Volume2, 3229}, {ParamId::MixerInstTrack16Pan2, 3258}, {ParamId::VuMeterLeft1, 4541},
        {ParamId::VuMeterRight16, 4572},      {ParamId::MasterTempo, 3120},          {ParamId::SelectedInstrument, 3122},
        {ParamId::PlayState, 3155},           {ParamId::HostKind, 3836},             {ParamId::AlertsEnabled, 5383},
        {ParamId::MotionEdit16, 3940},        {ParamId::PadTrigger1, 3046},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(c.id), c.expected);
    // An id works where an int id is taken: labels and arithmetic over a run.
    switch (3122)
    {
        case ParamId::SelectedInstrument.value: break;
        default: ADD_FAILURE();
    }
    EXPECT_EQ(ParamId::MixerInstTrack1Mute + 15, ParamId::MixerInstTrack16Mute);
}

// The per-pad layer runs go pad by pad, six layers to a pad: layer 3 of pad 6 is the sixth
// pad's block plus two, as the sample editor and the chunk's pad copy count them.
TEST(ParameterIds, LayerRunsNamePadAndLayer)
{
    struct Case
    {
        ParamId id;
        int expected;
    };
    const Case cases[] = {
        {ParamId::Pad1Layer1Direction, 1010},    {ParamId::Pad16Layer6Direction, 1105},
        {ParamId::Pad1Layer1Start, 1106},        {ParamId::Pad1Layer2Start, 1107},
        {ParamId::Pad2Layer1FadeInEnd, 1208},    {ParamId::Pad1Layer1FadeOutStart, 1298},
        {ParamId::Pad16Layer6End, 1489},         {ParamId::Pad6Layer3Gain, 1538},
        {ParamId::Pad16Layer6Gain, 1601},        {ParamId::ZoneMode1, 2391},
        {ParamId::ZoneMode16, 2406},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(c.id), c.expected);
}

// The per-instrument runs the knobs, the pad copy and the translation count from: knobs 4-6
// sit after the unused ids, not after knob 3, and a knob's destination goes six to a pad.
TEST(ParameterIds, InstrumentKnobRunsAndTheUnusedIdsBetween)
{
    struct Case
    {
        ParamId id;
        int expected;
    };
    const Case cases[] = {
        {ParamId::Unused1, 112},                     {ParamId::Unused31, 142},
        {ParamId::Instrument1Param1, 143},           {ParamId::Instrument16Param3, 190},
        {ParamId::UnusedPadA1, 239},                 {ParamId::UnusedPadC16, 286},
        {ParamId::Instrument1Param4, 287},           {ParamId::Instrument16Param6, 334},
        {ParamId::ProjectFxType1, 834},              {ParamId::ProjectFxType4, 837},
        {ParamId::FirstParamValueCount1, 1602},      {ParamId::SecondParamValueCount16, 1633},
        {ParamId::Instrument1Knob1Destination, 1638}, {ParamId::Instrument2Knob3Destination, 1646},
        {ParamId::Instrument16Knob6Destination, 1733}, {ParamId::ChokeGroup1, 2375},
        {ParamId::ChokeGroup16, 2390},               {ParamId::Instrument1Param1Motion, 3291},
        {ParamId::Instrument16Param6Motion, 3386},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(c.id), c.expected);
}

// The effects' blocks: an instrument's main block is twelve ids (ten parameters, bypass,
// dry/wet), its motion partners likewise, the second block sixteen; the returns' and the
// master's main blocks follow the instruments' second effects. The assignment windows and the
// voice modules sit at the top of the id space.
TEST(ParameterIds, EffectBlocksAndAssignmentRuns)
{
    struct Case
    {
        ParamId id;
        int expected;
    };
    const Case cases[] = {
        {ParamId::Instrument1Effect1Param1, 335},          {ParamId::Instrument1Effect1Param10, 344},
        {ParamId::Instrument1Effect1Bypass, 345},          {ParamId::Instrument1Effect1DryWet, 346},
        {ParamId::Instrument2Effect1Param1, 347},          {ParamId::Instrument16Effect1DryWet, 526},
        {ParamId::Instrument1Effect2Param1, 527},          {ParamId::Instrument2Effect2Param1, 539},
        {ParamId::Instrument5Effect2Param1, 575},          {ParamId::Instrument16Effect2DryWet, 718},
        {ParamId::Return1EffectParam1, 719},               {ParamId::Return2EffectParam1, 731},
        {ParamId::MasterEffect1Param1, 743},               {ParamId::MasterEffect2DryWet, 766},
        {ParamId::Instrument1Effect1Block2Param1, 2407},   {ParamId::Instrument2Effect1Block2Param1, 2423},
        {ParamId::Instrument16Effect2Block2Param16, 2918}, {ParamId::Return1EffectBlock2Param1, 2919},
        {ParamId::MasterEffect2Block2Param16, 2982},       {ParamId::Instrument1Effect1Param1Motion, 3387},
        {ParamId::Instrument4Effect1Param2Motion, 3424},   {ParamId::Instrument16Effect1DryWetMotion, 3578},
        {ParamId::Instrument1Effect2Param1Motion, 3615},   {ParamId::Instrument6Effect2Param1Motion, 3675},
        {ParamId::Instrument16Effect2DryWetMotion, 3806},  {ParamId::SwingReserved, 1634},
        {ParamId::UnusedButtonA, 3045},                    {ParamId::UnusedButtonB4, 3085},
        {ParamId::PadPress1, 3132},                        {ParamId::PadPress8, 3139},
        {ParamId::TrackVelocity1, 4517},                   {ParamId::ModuleOscillator, 4583},
        {ParamId::ModuleSpringMass, 5194},                 {ParamId::CableAmount1, 5227},
        {ParamId::CableAmount80, 5306},                    {ParamId::AssignKnob1Destination1Target, 5308},
        {ParamId::AssignKnob2Destination3Target, 5314},    {ParamId::AssignKnob6Destination4Target, 5331},
        {ParamId::AssignKnob1Destination1Minimum, 5333},   {ParamId::AssignKnob1Destination1Maximum, 5358},
        {ParamId::AssignKnob6Destination4Maximum, 5381}, {ParamId::AutomationLoopFree, 2997},
        {ParamId::LastSelectedParameter, 4579},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(c.id), c.expected);
}

TEST(ParameterIds, EveryNameOfTheParameterFileHasOneId)
{
    std::set<std::string_view> names;
    std::set<ParamId> ids;
    for (const NamedParameterId& entry : kXmlNamedParameterIds)
    {
        EXPECT_TRUE(names.insert(entry.xmlName).second) << entry.xmlName;
        EXPECT_TRUE(ids.insert(entry.id).second) << entry.xmlName;
    }
    EXPECT_EQ(names.size(), 225u);
}

// An id is made from an integer only on purpose, and a step along a run stays an id, so an API
// that takes a ParamId cannot be handed a bare number by accident.
static_assert(!std::is_convertible_v<int, ParamId>);
static_assert(std::is_same_v<decltype(ParamId::PadTrigger1 + 3), ParamId>);
static_assert(std::is_same_v<decltype(ParamId::PadTrigger16 - 15), ParamId>);
static_assert(std::is_same_v<decltype(ParamId::PadTrigger1 + std::size_t{3}), ParamId>);
static_assert(ParamId().value == -1);
// Ids order and compare as their numbers, and the distance between two is a plain count.
static_assert(std::is_same_v<decltype(ParamId::PadTrigger16 - ParamId::PadTrigger1), int>);
static_assert(ParamId::PadTrigger16 - ParamId::PadTrigger1 == 15);
static_assert(ParamId::PadTrigger1 - ParamId::PadTrigger16 == -15);
static_assert(ParamId::PadTrigger1 < ParamId::PadTrigger2 && ParamId::PadTrigger16 > ParamId::PadTrigger1);
static_assert(ParamId::PadTrigger1 + 15 == ParamId::PadTrigger16 && ParamId::PadTrigger1 != ParamId::PadTrigger2);
static_assert(ParamId() < ParamId::MasterVolume);

// The name lookup the parameter files and the skins go through: exact names only.
TEST(ParameterIds, LookupByTheParameterFileNames)
{
    struct Case
    {
        const char* name;
        int id;
    };
    const Case cases[] = {
        {"kMixerInstTrack1Mute", 7},  {"kMixerInstTrack16Pan2", 3258}, {"VuMeterRightMaster", 4578},
        {"MasterVolume", 0},          {"SelectedPanel", 3123},         {"MixerInstTrack1Mute", -1},
        {"kMixerInstTrack17Mute", -1}, {"mastervolume", -1},           {"Cutoff", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(FindParameterIdByName(c.name)), c.id) << c.name;
    static_assert(FindParameterIdByName("SelectedInstrument") == ParamId::SelectedInstrument);
}

} // namespace
} // namespace Morvane::Kelto
