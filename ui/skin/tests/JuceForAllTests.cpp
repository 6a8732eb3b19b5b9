// JUCE's GUI set-up held for the whole test program: its desktop (the display connection) and
// the system's font list are made once, not again in every test that shows a component.
// The tests' own ScopedJuceInitialiser_GUI objects then only count up and down. The window
// manager's atoms are made on the display first: tests that show windows (dialogs run
// modally, tooltips, the colour selector) run on a bare virtual display, where JUCE's first
// window would otherwise end the program with a BadAtom error.

#include "platform/WindowSystem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

class JuceForAllTests : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_atoms = std::make_unique<Morvane::Platform::WindowManagerAtoms>();
        m_juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        m_juce.reset();
        m_atoms.reset();
    }

private:
    std::unique_ptr<Morvane::Platform::WindowManagerAtoms> m_atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> m_juce;
};

[[maybe_unused]] ::testing::Environment* const kJuceForAllTests =
    ::testing::AddGlobalTestEnvironment(new JuceForAllTests);

} // namespace
