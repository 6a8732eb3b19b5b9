// The EQ view against the effect it edits: its curve where the ParamEQ, in an effect slot of a
// kernel, is measured with settled sine probes; and a skin's EQ over the product's parameter
// store, dragged as a user drags it.

#include "ui/graphics/ParamEQ.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingControllers.h"

#include "dsp/EffectSupport.h"
#include "interface/ParameterIds.h"
#include "model/ZRKParameterHandler.h"
#include "testing/SignalAnalysis.h"

#include "InsertEffectKernel.h"
#include "ParameterStoreControllers.h"
#include "StoreViewFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Kelto::ParamId;

constexpr double kRate = 44100.0;
constexpr float kWordScale = 16256.0f;

// Band values as the view's roles hold them: per band frequency, gain, width, on.
struct Setting
{
    const char* name;
    ParamEQBand bands[kParamEQBands];
};

// The stored value of x, as a loader reads it back.
float Stored(float x)
{
    return std::round(x * kWordScale) / kWordScale;
}

// The ParamEQ's stored record of a setting: parameter n in word n.
std::vector<std::int16_t> StoredRecord(const Setting& s)
{
    std::vector<std::int16_t> words(23, 0);
    const auto word = [](float x) { return static_cast<std::int16_t>(std::lround(x * kWordScale)); };
    const ParamEQBand* b = s.bands;
    words[9] = word(b[0].frequency);
    words[10] = word(b[0].gain);
    words[11] = word(b[1].frequency);
    words[12] = word(b[1].gain);
    words[13] = word(b[1].width);
    words[14] = word(b[2].frequency);
    words[15] = word(b[2].gain);
    words[16] = word(b[2].width);
    words[17] = word(b[3].frequency);
    words[18] = word(b[3].gain);
    for (int band = 0; band < kParamEQBands; ++band)
        words[static_cast<std::size_t>(19 + band)] = b[band].on ? 1 : 0;
    return words;
}

// The gain in dB of the ParamEQ in part 1's insert slot at hz: a sine through one second of
// blocks, measured over the second half.
double MeasuredGain(const Setting& s, double hz)
{
    using namespace Morvane::Kelto;
    auto kernel = std::make_unique<Testing::InsertEffectKernel>();
    kernel->Init();
    EXPECT_NEAR(kernel->Globals()->samplePeriod, 1.0 / kRate, 1e-9);
    if (!kernel->PlaceEffect(0, ModuleKind::ParamEQ, StoredRecord(s)))
    {
        ADD_FAILURE() << "no ParamEQ placed";
        return 0.0;
    }
    const std::size_t n = static_cast<std::size_t>(kRate) / kEffectBlock * kEffectBlock;
    const std::vector<float> tone = Morvane::Testing::Sine(hz, kRate, n, 0.1);
    std::vector<float> out;
    out.reserve(n);
    static constexpr float kUnity[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    EffectModuleInstance* effect = kernel->Effect(0);
    for (std::size_t at = 0; at < n; at += kEffectBlock)
    {
        ProcessEffectSlot(effect, EffectInputPair { tone.data() + at, tone.data() + at }, kUnity, 0);
        out.insert(out.end(), effect->outputs[0]->data, effect->outputs[0]->data + kEffectBlock);
    }
    return Morvane::Testing::Decibels(Morvane::Testing::ToneAmplitude(out, hz, kRate, n / 2) /
                                      Morvane::Testing::ToneAmplitude(tone, hz, kRate, n / 2));
}

// The curve's row at a column.
float RowAt(const juce::Path& path, int column)
{
    for (juce::Path::Iterator it(path); it.next();)
        if (float(column) == it.x1)
            return it.y1;
    return -1.0f;
}

TEST(ParamEQAgainstTheEffect, TheCurveIsTheMeasuredResponseWithinAPixel)
{
    const Setting settings[] = {
        { "peak 1 alone", { {}, { 0.5f, 1.0f, 0.5f, true }, {}, {} } },
        { "low shelf alone", { { 0.5f, 0.0f, 0.5f, true }, {}, {}, {} } },
        { "all four, mixed",
          { { 0.2f, 0.8f, 0.5f, true }, { 0.45f, 0.2f, 0.3f, true }, { 0.7f, 0.9f, 0.6f, true },
            { 0.85f, 0.3f, 0.5f, true } } },
    };
    for (const Setting& s : settings)
    {
        SCOPED_TRACE(s.name);
        Morvane::Testing::RecordingControllerGenerator parameters;
        for (int b = 0, id = 1; b < kParamEQBands; ++b)
        {
            const ParamEQBand& band = s.bands[b];
            parameters.Define(id++, "f", Stored(band.frequency));
            parameters.Define(id++, "g", Stored(band.gain));
            if (b == 1 || b == 2)
                parameters.Define(id++, "w", Stored(band.width));
            parameters.Define(id++, "on", band.on ? 1.0f : 0.0f);
        }
        std::vector<ParamId> ids;
        for (int id = 1; id <= ParamEQ::kRoles; ++id)
            ids.push_back(ParamId{id});
        ParamEQ view("EQ", ParamEQAttributes { juce::Colours::white }, &parameters, ids);
        view.setSize(600, 300);
        const ParamEQAxis axis = view.Axis();
        for (const double hz : { 100.0, 632.0, 1000.0, 5000.0, 15000.0 })
        {
            const int column = static_cast<int>(axis.FrequencyToX(hz));
            const double measured = MeasuredGain(s, axis.XToFrequency(column));
            EXPECT_NEAR(RowAt(view.GetResponsePath(), column), float(axis.RowOfGain(measured)), 1.0f)
                << hz << " Hz, measured " << measured << " dB";
        }
    }
}

// A ParamEQ in instrument 1's first insert: its slot parameters in the order of the product's
// slot (low shelf frequency, gain, on; peak frequency, width, gain, on; high shelf frequency,
// gain, on). The slot has one peak: band 3's roles are bound to the slot's unused eleventh
// parameter, held at 0 (off).
constexpr const char* kEqSkin = R"(<?xml version="1.0"?>
<rootnode>
  <components x="0" y="0" w="600" h="300">
    <param-eq title="EQ" x="0" y="0" w="600" h="300" color="ffe0e0e0">
      <multiple_params param="335"/><multiple_params param="336"/><multiple_params param="337"/>
      <multiple_params param="338"/><multiple_params param="340"/><multiple_params param="339"/>
      <multiple_params param="341"/>
      <multiple_params param="345"/><multiple_params param="345"/><multiple_params param="345"/>
      <multiple_params param="345"/>
      <multiple_params param="342"/><multiple_params param="343"/><multiple_params param="344"/>
    </param-eq>
  </components>
</rootnode>)";

class ParamEQEndToEnd : public Morvane::Testing::StoreViewFixture
{
protected:
    ParamEQEndToEnd()
    {
        m_root.setSize(600, 300);
        m_controllers.SetDefinitions(Morvane::Testing::ProductParameterDefinitions());
    }

    std::unique_ptr<Morvane::Testing::TestSkinBuilder> m_builder;
};

TEST_F(ParamEQEndToEnd, ASkinsEQDraggedWritesTheSlotsParametersAndDrawsTheirResponse)
{
    m_handler.SetParameter(ParamId::FirstEffectType1, 12.0f); // the ParamEQ
    m_handler.SetParameter(ParamId{345}, 0.0f);
    for (const int on : { 337, 341, 344 })
        m_handler.SetParameter(ParamId{on}, 1.0f);
    for (const int gain : { 336, 340, 343 })
        m_handler.SetParameter(ParamId{gain}, 0.5f);
    m_handler.SetParameter(ParamId{335}, 0.1f);
    m_handler.SetParameter(ParamId{338}, 0.3f);
    m_handler.SetParameter(ParamId{342}, 0.9f);
    m_builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(&m_root, m_controllers, &m_midi);
    m_builder->SetWriteUIState(false);
    ASSERT_TRUE(m_builder->BuildUI(m_resources.Write("main.xml", kEqSkin).string()));
    auto* eq = dynamic_cast<ParamEQ*>(m_builder->GetComponent("EQ"));
    ASSERT_NE(eq, nullptr);

    // Grid, a flat curve on the 0 dB row and three handles.
    const int flat = eq->Axis().RowOfGain(0.0);
    for (const int column : { 40, 331, 600 - 20 })
        EXPECT_EQ(RowAt(eq->GetResponsePath(), column), float(flat)) << column;
    int handles = 0;
    for (int b = 0; b < kParamEQBands; ++b)
        handles += eq->HandleCentre(b).x >= 0 ? 1 : 0;
    EXPECT_EQ(handles, 3);
    EXPECT_EQ(eq->HandleCentre(2).x, -1) << "band 3 is off";
    const juce::Image image = Morvane::Testing::PaintComponent(m_root);
    const juce::Point<int> peak = eq->HandleCentre(1);
    EXPECT_GT(image.getPixelAt(peak.x, peak.y).getAlpha(), 200) << "band 2's handle";
    EXPECT_GT(image.getPixelAt(ParamEQAxis::kLeft, 150).getAlpha(), 0) << "the plot's frame";

    Morvane::Testing::MouseDriver mouse(m_root);
    mouse.Down(peak);
    mouse.DragTo({ 331, 75 });
    mouse.Up({ 331, 75 });
    EXPECT_NEAR(m_handler.GetParameter(ParamId{338}), 0.5f, 0.005f);
    EXPECT_NEAR(m_handler.GetParameter(ParamId{340}), 0.751f, 0.002f);
    EXPECT_EQ(eq->HandleCentre(1), juce::Point<int>(331, 75));

    // The curve peaks on the row of what the effect does with those values.
    Setting dragged { "dragged", { { m_handler.GetParameter(ParamId{335}), 0.5f, 0.5f, true },
                                   { m_handler.GetParameter(ParamId{338}), m_handler.GetParameter(ParamId{340}),
                                     m_handler.GetParameter(ParamId{339}), true },
                                   {},
                                   { m_handler.GetParameter(ParamId{342}), 0.5f, 0.5f, true } } };
    const ParamEQAxis axis = eq->Axis();
    const double measured = MeasuredGain(dragged, axis.XToFrequency(331));
    EXPECT_NEAR(RowAt(eq->GetResponsePath(), 331), float(axis.RowOfGain(measured)), 1.0f) << measured << " dB";
}

} // namespace
