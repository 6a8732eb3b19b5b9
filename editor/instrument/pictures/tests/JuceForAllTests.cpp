// JUCE's GUI set up once for every test of the library and shut down at the end, so that the
// fonts and glyph caches the pictures make are given back before JUCE counts its leaks.

#include "editor/shell/builder/ZRKFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

class JuceForAllTests : public ::testing::Environment
{
public:
    void SetUp() override { m_juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override
    {
        Morvane::Kelto::ZRKFonts::DestroyInstance();
        m_juce.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> m_juce;
};

[[maybe_unused]] ::testing::Environment* const kJuceForAllTests =
    ::testing::AddGlobalTestEnvironment(new JuceForAllTests);

} // namespace
