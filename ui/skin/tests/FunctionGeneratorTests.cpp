// The function generator: its ticks called directly, the values written into the recorded
// parameters, and the node's attributes.

#include "ui/skin/FunctionGenerator.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

// The ticks are called by hand, so the tests need no timer and no waiting. What a generator
// produced is read back from m_parameters, the recorded parameters of the base fixture.
class FunctionGenerators : public Morvane::Testing::ActionsFixture
{
protected:
    // The default times give 1000 / 100 = 10 steps per period. Fields not set here keep the
    // struct's own defaults, and tests that need a range or a longest time set them on the
    // returned copy.
    static FunctionGeneratorParams Params(int type, int functionTime = 1000, int increment = 100)
    {
        FunctionGeneratorParams params;
        params.type = type;
        params.functionTimeMs = functionTime;
        params.incrementTimeMs = increment;
        return params;
    }

    // Element 0 is the value after the first tick, not the value before it. The id has to be one
    // the generator writes to, and the default fits the ParamId{1} used throughout.
    std::vector<float> Ticks(FunctionGenerator& generator, int count, int id = 1)
    {
        std::vector<float> values;
        for (int i = 0; i < count; ++i)
        {
            generator.Tick();
            values.push_back(m_parameters.Value(id));
        }
        return values;
    }
};

void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
{
    // The fatal check leaves only this function, which keeps the loop from indexing past the
    // shorter vector. The calling test carries on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " tick " << i;
}

TEST_F(FunctionGenerators, FunctionsOverTheirPeriods)
{
    {
        FunctionGenerator linear("G", Params(kFunctionLinear), &m_parameters, { ParamId{1} });
        EXPECT_EQ(linear.GetSteps(), 10);
        EXPECT_EQ(linear.GetPeriodMs(), 100);
        // Ten steps take eleven ticks, because both ends of the period are written: 0 / 10 up to
        // 10 / 10. The twelfth tick starts again at 0.
        ExpectNear(Ticks(linear, 13), { 0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0, 0.1f },
                   "linear");
    }
    {
        FunctionGenerator square("G", Params(kFunctionSquare, 100000), &m_parameters, { ParamId{1} });
        // The function time plays no part for a square: 100000 / 100 would be 1000 steps, yet the
        // value flips on every tick, starting at the maximum.
        ExpectNear(Ticks(square, 4), { 1, 0, 1, 0 }, "square");
    }
    {
        FunctionGenerator sine("G", Params(kFunctionSine, 400), &m_parameters, { ParamId{1} });
        // With 400 / 100 = 4 steps the values are 0.5 + 0.5 * sin(2 * pi * k / 4) for k = 0 to 4.
        // The end (k = 4) and the new start (k = 0) are both written, hence 0.5 twice in a row.
        ExpectNear(Ticks(sine, 6), { 0.5f, 1.0f, 0.5f, 0.0f, 0.5f, 0.5f }, "sine");
    }
    {
        FunctionGenerator cosine("G", Params(kFunctionCosine, 400), &m_parameters, { ParamId{1} });
        // A quarter period ahead of the sine, so the doubled value at the wrap is the maximum.
        ExpectNear(Ticks(cosine, 6), { 1.0f, 0.5f, 0.0f, 0.5f, 1.0f, 1.0f }, "cosine");
    }
    {
        FunctionGenerator pureSine("G", Params(kFunctionPureSine, 400), &m_parameters, { ParamId{1} });
        // This sine is not fitted into 0 to 1: the parameter is given the plain sine, negative
        // half included.
        ExpectNear(Ticks(pureSine, 4), { 0, 1, 0, -1 }, "pure-sine");
    }
    {
        FunctionGeneratorParams params = Params(kFunctionExponential);
        FunctionGenerator exponential("G", params, &m_parameters, { ParamId{1} });
        const auto values = Ticks(exponential, 11);
        // The eleventh tick is the end of the ten-step period. The curve stops at 1 - exp(-5),
        // about 0.9933, so it comes close to the maximum without reaching it.
        EXPECT_NEAR(values.back(), 1.0f - std::exp(-5.0f), 1e-5f);
        EXPECT_LT(values.back(), 1.0f);
    }
    {
        FunctionGeneratorParams params = Params(kFunctionRandom);
        params.minimum = 0.25f;
        params.maximum = 0.5f;
        FunctionGenerator random("G", params, &m_parameters, { ParamId{1} });
        // The lower bound may occur and the upper one may not, so the range is half open. The
        // checks hold for whatever values the generator draws.
        for (const float value : Ticks(random, 20))
        {
            EXPECT_GE(value, 0.25f);
            EXPECT_LT(value, 0.5f);
        }
    }
}

TEST_F(FunctionGenerators, SpeedParameterChoosesThePeriod)
{
    // The second id given to the generator is its speed. The parameter has to be defined before
    // the generator is built, because the period is already expected to follow it before the first
    // tick.
    m_parameters.Define(2, "Speed", 1.0f);
    FunctionGeneratorParams params = Params(kFunctionLinear);
    params.maximumTimeMs = 10000;
    FunctionGenerator generator("G", params, &m_parameters, { ParamId{1}, ParamId{2} });
    // Full speed gives a period of one increment, 100 ms, in place of the 1000 ms that Params set.
    EXPECT_EQ(generator.GetFunctionTimeMs(), 100);
    generator.Tick();
    // 100 / 100 leaves a single step, too few for a ramp, so the generator reports a square. The
    // change is not permanent: at speed 0 the period is maximumTimeMs, 10000 / 100 = 100 steps,
    // and the type is linear again.
    EXPECT_EQ(generator.GetSteps(), 1);
    EXPECT_EQ(generator.GetType(), kFunctionSquare);
    m_parameters.Write(2, 0.0f);
    generator.Tick();
    EXPECT_EQ(generator.GetFunctionTimeMs(), 10000);
    EXPECT_EQ(generator.GetSteps(), 100);
    EXPECT_EQ(generator.GetType(), kFunctionLinear);

    // Speeds no parameter should have still give a defined period.
    m_parameters.Write(2, std::nanf(""));
    generator.Tick();
    // NaN ends up with the same period as full speed.
    EXPECT_EQ(generator.GetFunctionTimeMs(), 100);
    m_parameters.Write(2, -1e30f);
    generator.Tick();
    // A speed far below zero makes the period longer than maximumTimeMs. Only the lower limit is
    // checked, which also rules out a huge value turning negative when it becomes an integer.
    EXPECT_GT(generator.GetFunctionTimeMs(), 10000);
}

TEST_F(FunctionGenerators, NodeAttributesAndErrors)
{
    const std::string components = R"(<components x="0" y="0" w="200" h="100"/>)";
    // The title is fixed to "G", the name by which the action is looked up further down. The
    // attributes are pasted in as they are, so a row can leave out or repeat nothing but what it
    // spells itself.
    const auto node = [](const std::string& attributes, const std::string& params = R"(<multiple_params param="1"/>)") {
        return "<actions><function-generator title=\"G\" " + attributes + ">" + params + "</function-generator></actions>";
    };
    // Some rules show only by comparing rows: type names are case-sensitive ("Sine" fails, "sine"
    // does not), min-val requires max-val, and a param attribute on the node itself does not count
    // as a parameter.
    const struct
    {
        std::string actions;
        std::string error;
    } cases[] = {
        { node(R"(function-time="1000" function-type="linear")"), "Attribute (increment-time) required not defined" },
        { node(R"(increment-time="100" function-type="linear")"), "Attribute (function-time) required not defined" },
        { node(R"(increment-time="100" function-time="1000")"), "Attribute (function-type) required not defined" },
        { node(R"(increment-time="50" function-time="100" function-type="linear")"),
          "Invalid increment time for this action" },
        { node(R"(increment-time="0" function-time="1000" function-type="linear")"),
          "Invalid increment time for this action" },
        { node(R"(increment-time="-5" function-time="1000" function-type="linear")"),
          "Invalid increment time for this action" },
        { node(R"(increment-time="100" function-time="1000" function-type="Sine")"), "Invalid function type : Sine" },
        { node(R"(increment-time="100" function-time="1000" function-type="sine" min-val="0.5")"),
          "Attribute (max-val) required not defined" },
        { node(R"(increment-time="100" function-time="1000" function-type="sine" min-val="0.8" max-val="0.2")"),
          "Invalid range : min is higher than max" },
        { node(R"(increment-time="100" function-time="1000" function-type="sine")",
               R"(<multiple_params param="1"/><multiple_params param="2"/><multiple_params param="3"/>)"),
          "Too many parameters attached to this function, only 2 parameters can be used" },
        { node(R"(increment-time="100" function-time="1000" function-type="sine" param="1")", ""),
          "Init failed, no param id defined for component" },
    };
    for (const auto& row : cases)
    {
        Reset();
        EXPECT_EQ(BuildError(components + row.actions), row.error) << row.actions;
    }

    // Bounds outside 0 to 1 are cut to it, so -0.2 and 1.5 become 0 and 1. A max-val without a
    // min-val is accepted but has no effect: 0.8 alone still gives 0 to 1.
    const struct
    {
        const char* bounds;
        float minimum;
        float maximum;
    } bounds[] = { { R"(min-val="-0.2" max-val="1.5")", 0, 1 }, { R"(max-val="0.8")", 0, 1 },
                   { R"(min-val="0.25" max-val="0.75")", 0.25f, 0.75f } };
    for (const auto& row : bounds)
    {
        Reset();
        ASSERT_TRUE(Build(components + node(std::string(R"(increment-time="100" function-time="1000" )") +
                                            R"(function-type="square" reverse="1" )" + row.bounds)));
        auto* generator = Action<FunctionGenerator>("G");
        ASSERT_NE(generator, nullptr);
        // One reversed square shows both bounds: it holds the maximum before any tick and its
        // first tick writes the minimum, the opposite of the unreversed square, whose first tick
        // writes 1.
        EXPECT_FLOAT_EQ(generator->GetCurrentValue(), row.maximum) << "reverse starts at the maximum";
        generator->Tick();
        EXPECT_FLOAT_EQ(m_parameters.Value(1), row.minimum) << row.bounds;
    }
}

TEST_F(FunctionGenerators, AnExceptionStaysInTheTick)
{
    // This generator throws nothing itself. It hands out a null controller, which the function
    // generator accepts when it is built, so the failure comes only when a tick wants to write.
    struct Throwing : Morvane::JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator
    {
        std::unique_ptr<Morvane::JuceMorvaneLib::IParameterController>
        CreateParameterController(Morvane::JuceMorvaneLib::ParamId, SmartComponent*, IViewControlled*) override
        {
            return nullptr;
        }
    } generatorOfNothing;
    FunctionGenerator generator("G", Params(kFunctionSquare), &generatorOfNothing, { ParamId{1} });
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    // An exception leaving Tick would fail the test here. The capture starts after construction,
    // so the single error line expected belongs to this tick.
    generator.Tick();
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("Exception in the timer of function generator G"), std::string::npos);
}

} // namespace
