/*
 * Pins down the exact display texts, spaces included, from the bare unit formatter up to the texts
 * of single parameters. The parameter tests store a display value in the table and read its text
 * back; some texts also depend on other parameters, which must be set in the handler before the
 * text is asked for. The last group starts from a raw parameter value instead and lets a module's
 * setter work out the display value, which needs the modules registered first.
 */
#include "DisplayTestSupport.h"

#include "events/display/DisplayValueText.h"

#include "dsp/DspModules.h"
#include "engine/modules/ModuleKind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

// Whole-number units cut toward zero: 5.7 db shows 5 and -2.5 semitones show -2. Unit 5 stops at
// the largest int for 1e30. Unit 3 names only exact ratios, so 0.3 and NaN give an empty text,
// while NaN in unit 0 counts as 0. Unit 16 doubles the distance from 0.5: 0.75 gives 0.50 R. An
// unknown unit such as -5 prints two decimals.
TEST(FormatValueByUnitTests, EveryUnitByteForByte)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        int unit;
        float x;
        const char* text;
    } rows[] = {
        {0, 5.7f, "  5 db"},       {0, -3.0f, " -3 db"},      {0, -12.0f, "-12 db"},     {0, 12.0f, " 12 db"},
        {0, nan, "  0 db"},        {1, 2500.0f, "2.5kHz"},    {1, 12000.0f, " 12kHz"},   {1, 440.0f, " 440Hz"},
        {1, 50.0f, "  50Hz"},      {1, 8.0f, "  8.00Hz"},     {1, 10.0f, "  10.00Hz"},   {15, 1000.0f, "1.0kHz"},
        {2, 120.0f, "120.0 bpm"},  {2, 99.5f, " 99.5 bpm"},   {3, 1.0f, "1/4"},          {3, 3.0f, "1/8T"},
        {3, 1.5f, "1/4T"},         {3, 2.0f / 3, "1/4."},     {3, -2.0f, "Tempo / 2"},   {3, 0.0f, "Stopped"},
        {3, 0.3f, ""},             {3, nan, ""},              {4, 0.5f, "0.50"},         {5, 12.7f, "12 ms"},
        {5, 1e30f, "2147483647 ms"}, {6, 3.0f, "+3 semitone"}, {6, -2.5f, "-2 semitone"}, {8, 1.234f, "1.23"},
        {9, 1.0f, "ON"},           {9, 0.999f, "OFF"},        {11, 45.6f, "45%"},        {12, 90.0f, "90 deg"},
        {13, 0.126f, "0.13"},      {14, 2.0f, "2.00"},        {16, 0.5f, "center"},      {16, 0.75f, "0.50 R"},
        {16, 0.0f, "1.00 L"},      {19, 4.0f, "1:4.0"},       {-5, 1.0f, "1.00"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FormatValueByUnit(row.unit, row.x), row.text) << row.unit << " " << row.x;
}

class ParameterTextTest : public ::testing::Test
{
protected:
    // Unit 13 prints two plain decimals, so a parameter that lost its own text and fell back on
    // the unit would show up as a bare number.
    std::string Text(int id, float x, int unit = 13)
    {
        f.state->StoreValue(ParamId{id}, x, unit);
        return f.state->GetParameterText(ParamId{id}).toStdString();
    }

    DisplayFixture f;
};

TEST_F(ParameterTextTest, TheIdsWithTextsOfTheirOwn)
{
    // An empty text marks a value outside a parameter's own list where the unit does not step in.
    // Some values are reduced first: 258 is 256 + 2 and reads like 2 for 3898. For 111, 33 is 32 +
    // 1 and 48 is 32 + 16, and each shows the name of its smaller part. 767 shows 1 + 15x; at 1e30
    // the product stops at 2147483647 before the 1 is added.
    const struct
    {
        int id;
        float x;
        const char* text;
    } rows[] = {
        {5, 4.0f, "OB-BPF"},     {5, 7.0f, "MMF 2"},       {5, 8.0f, ""},           {3146, 2.0f, "33 - 48"},
        {3146, 0.0f, " 1 - 16"}, {3146, 4.0f, ""},         {3130, 1.0f, " 9 - 16"}, {3130, 0.0f, "1 - 8"},
        {3879, 1.0f, "-"},       {3879, 0.92f, "--"},      {3879, 0.5f, "---"},     {3879, 1.12f, "+++"},
        {3879, 1.07f, "++"},     {3879, 1.01f, "+"},       {3849, 1.0f, "Connected"}, {3849, 0.0f, "Disconnected"},
        {3149, 1.0f, "1 step"},  {3149, 3.0f, "3 steps"},  {3898, 2.0f, "Pattern"}, {3898, 258.0f, "Pattern"},
        {3898, 9.0f, ""},        {767, 1.0f, "16"},        {767, 0.0f, "1"},        {768, 1.0f, "4"},       {767, 1e30f, "2147483648"},
        {107, 0.0f, "Shift by loop size"}, {107, 1.0f, "Shift by one step"},      {3893, 0.34f, "Cut/Res"},
        {3893, 2.0f, ""},        {3899, 1.0f, "LATCH"},    {3904, 0.0f, "TOUCH"},   {3154, 1.0f, "ON"},
        {3148, 0.5f, "1/16"},    {111, 0.0f, "Repeat"},    {111, 4.0f, "Strobe"},   {111, 48.0f, "Repeat Mixed"},
        {111, 64.0f, "Repeat"},  {111, 33.0f, "Tape"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Text(row.id, row.x), row.text) << row.id << " " << row.x;
    // The others and the values their own texts do not name fall back on the unit.
    EXPECT_EQ(Text(3148, 1.5f, 16), "2.00 R");
    EXPECT_EQ(Text(105, 1.0f, 9), "ON");
    EXPECT_EQ(Text(39, 0.5f, 0), "  0 db");
    // Not a parameter: no text.
    EXPECT_EQ(f.state->GetParameterText(ParamId{5384}), "");
    EXPECT_EQ(f.state->GetParameterText(ParamId{-1}), "");
    EXPECT_EQ(f.state->GetParameterText(ParamId{70000}), "");
}

TEST_F(ParameterTextTest, RollerDivisionAndFeel)
{
    // The stored value is 0 throughout, so the changes in the text come from the handler's roller
    // parameters alone.
    f.handler->SetParameter(ParamId::Roller, 4.0f);
    f.handler->SetParameter(ParamId::RollerRate, 1.0f);
    EXPECT_EQ(Text(3158, 0.0f), "1/16");
    f.handler->SetParameter(ParamId::RollerRate, 0.0f);
    f.handler->SetParameter(ParamId::RollerSwingMode, 1.0f);
    EXPECT_EQ(Text(3159, 0.0f), "1/16 Triplet");
    f.handler->SetParameter(ParamId::RollerSwingMode, 0.5f);
    EXPECT_EQ(Text(3159, 0.0f), "1/16 Swing");
    f.handler->SetParameter(ParamId::Roller, 3.0f);
    // A roller value without a division gives an empty text, not the unit's.
    EXPECT_EQ(Text(3158, 0.0f), "");
}

TEST_F(ParameterTextTest, SlicerSizeNamedByTheEffectRow)
{
    // The effect times 32 picks the row and the size is the column: 1/32 is Tape and 32/32 is Bit
    // Crush. Column 6 still belongs to the row but adds nothing to the effect's name. The trailing
    // spaces are part of the names.
    const struct
    {
        float effect; // parameter 111
        float size;
        const char* text;
    } rows[] = {
        {0.0f, 0.0f, "Repeat 1/4"},     {1.0f / 32, 3.0f, "Tape  1  "}, {2.0f / 32, 2.0f, "Reverse 1/4 "},
        {4.0f / 32, 0.0f, "Strobe 1/2'"}, {8.0f / 32, 5.0f, "Pan 1/64"}, {16.0f / 32, 2.0f, "Repeat Mix 3/8 "},
        {1.0f, 5.0f, "Bit Crush 7bits"}, {0.0f, 6.0f, "Repeat "},
        // Columns outside the row have no name at all.
        {0.0f, 7.0f, ""}, {0.0f, -1.0f, ""},
    };
    for (const auto& row : rows)
    {
        f.handler->SetParameter(ParamId::SlicerEffect, row.effect);
        EXPECT_EQ(Text(109, row.size), row.text) << row.effect << " " << row.size;
    }
}

TEST_F(ParameterTextTest, LoopDivideAndPositionFromThePatternLength)
{
    f.handler->SetParameter(ParamId::Bank, 1.0f);
    f.handler->SetParameter(ParamId::Pattern, 2.0f);
    f.model->GetPatternInfoReader().SetPatternLength(1, 2, 32);
    f.handler->SetParameter(ParamId::LoopLevels, 1.0f);
    // The value times the levels gives m, and the text is 1/2^(m+1): with 4 levels, 0.5 gives m =
    // 2 and 1/8.
    EXPECT_EQ(Text(106, 0.0f), "1/2");
    EXPECT_EQ(Text(106, 1.0f), "1/4");
    f.handler->SetParameter(ParamId::LoopLevels, 4.0f);
    EXPECT_EQ(Text(106, 0.5f), "1/8");
    // A huge value does not spin: the fraction stops growing.
    EXPECT_EQ(Text(106, 1e30f), "1/2199023255552");

    // L = 32, n = 1, m = 1: a loop of 8 steps, G = 24 either way.
    f.handler->SetParameter(ParamId::LoopLevels, 1.0f);
    f.handler->SetParameter(ParamId::LoopDivide, 1.0f);
    f.handler->SetParameter(ParamId::LoopMoveMode, 0.0f);
    // The step is 1 + value x G: 0.5 x 24 = 12 gives step 13.
    EXPECT_EQ(Text(108, 0.5f), "Step 13");
    EXPECT_EQ(Text(108, 1.0f), "Step 25");
    f.handler->SetParameter(ParamId::LoopMoveMode, 1.0f);
    EXPECT_EQ(Text(108, 0.0f), "Step 1");
    // m = 0: half the pattern; G = (2 - 1) x 16 without the move, 32 - 16 with it.
    f.handler->SetParameter(ParamId::LoopDivide, 0.0f);
    f.handler->SetParameter(ParamId::LoopMoveMode, 0.0f);
    EXPECT_EQ(Text(108, 1.0f), "Step 17");
    // An empty pattern and a loop halved to nothing divide by one.
    f.model->GetPatternInfoReader().SetPatternLength(1, 2, 0);
    EXPECT_EQ(Text(108, 1.0f), "Step 1");
    f.model->GetPatternInfoReader().SetPatternLength(1, 2, 3);
    f.handler->SetParameter(ParamId::LoopDivide, 1.0f);
    f.handler->SetParameter(ParamId::LoopLevels, 40.0f);
    // The move mode is still 0 here. Three steps halved 41 times leave a loop of 0, taken as 1: G
    // = (3 / 1 - 1) x 1 = 2, so step 3.
    EXPECT_EQ(Text(108, 1.0f), "Step 3");
}

class TextForValueTest : public ParameterTextTest
{
protected:
    // Without the registered modules there is no setter to compute a display. Once for the whole
    // suite is enough.
    static void SetUpTestSuite() { RegisterDspModules(); }
};

TEST_F(TextForValueTest, DisplayOnlyIdsHaveNoTextForAValueButTheirStoredText)
{
    // The refresh stores a display even for an id that no module serves, so the stored text exists
    // while the query for a value stays empty.
    f.state->RefreshDisplay(ParamId::LoopMode, 1.0f);
    EXPECT_EQ(f.state->GetTextForValue(ParamId::LoopMode, 1.0f), "");
    EXPECT_EQ(f.state->GetParameterText(ParamId::LoopMode), "ON");
    // Pan shows its own display value: no module gives it.
    EXPECT_EQ(f.state->GetTextForValue(ParamId::MixerInstTrack1Pan1, 0.75f), "");
    f.state->RefreshDisplay(ParamId::MixerInstTrack1Pan1, 0.75f);
    // The raw 0.75 would read 0.50 R in unit 16, so what the refresh stores is a converted value,
    // not the parameter itself.
    EXPECT_EQ(f.state->GetParameterText(ParamId::MixerInstTrack1Pan1), "0.79 R");
}

TEST_F(TextForValueTest, ModulesSetterOnACopyOfTheModel)
{
    // Main volume: the levels module's setter gives the display; the model keeps its record.
    std::uint8_t* module = f.model->GetModulePointer(0, 1299);
    ASSERT_NE(module, nullptr);
    const int bytes = GetModuleRecordSize(ToInt(ModuleKind::GlobalKernelLevels));
    // A byte copy of the whole record, compared after the query and again after the refresh:
    // neither may write the setter's result into the model.
    const std::vector<std::uint8_t> before(module, module + bytes);

    float display = 0.0f;
    std::int32_t unit = 0;
    ASSERT_TRUE(f.state->ComputeDisplayValue(ParamId::MasterVolume, 0.5f, display, unit));
    const std::string text = f.state->GetTextForValue(ParamId::MasterVolume, 0.5f).toStdString();
    // The text query and the direct computation must agree on both value and unit.
    EXPECT_EQ(text, FormatValueByUnit(unit, display));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(std::vector<std::uint8_t>(module, module + bytes), before);
    // Another value shows another text.
    EXPECT_NE(f.state->GetTextForValue(ParamId::MasterVolume, 1.0f), f.state->GetTextForValue(ParamId::MasterVolume, 0.1f));

    // The refresh stores what the query computed.
    f.state->RefreshDisplay(ParamId::MasterVolume, 0.5f);
    EXPECT_EQ(f.state->GetParameterText(ParamId::MasterVolume).toStdString(), text);
    EXPECT_EQ(std::vector<std::uint8_t>(module, module + bytes), before);
}

TEST_F(TextForValueTest, NoModuleNoText)
{
    // No entry at all, an unknown id, a program that does not exist.
    EXPECT_EQ(f.state->GetTextForValue(ParamId::UnusedPadA2, 0.5f), "");
    EXPECT_EQ(f.state->GetTextForValue(ParamId{5384}, 0.5f), "");
    EXPECT_EQ(f.state->GetTextForValue(ParamId{-4}, 0.5f), "");
    // Stored beforehand to show that a refresh without a module leaves the entry alone: had it
    // stored the 0.5, the text would read 0.50.
    f.state->StoreValue(ParamId{240}, 0.25f, 4);
    f.state->RefreshDisplay(ParamId::UnusedPadA2, 0.5f);
    EXPECT_EQ(f.state->GetParameterText(ParamId::UnusedPadA2), "0.25");
}

} // namespace
} // namespace Morvane::Kelto
