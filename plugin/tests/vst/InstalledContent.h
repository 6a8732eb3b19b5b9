#pragma once

// The built content installed into this test process's own folders, as a fresh install puts
// it; and the run of a program to its end.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace Morvane::Kelto::Testing {

// A program's output (standard output and error) and exit code.
struct ProgramRun
{
    juce::String output;
    unsigned exitCode = 1;
};

inline ProgramRun RunProgram(const juce::StringArray& arguments)
{
    ProgramRun run;
    juce::ChildProcess child;
    if (!child.start(arguments))
        return run;
    run.output = child.readAllProcessOutput();
    if (child.waitForProcessToFinish(300000))
        run.exitCode = child.getExitCode();
    return run;
}

inline void InstallContent()
{
    const ProgramRun run =
        RunProgram({ KELTO_CONTENT_EXECUTABLE, "install", KELTO_BUILD_RESOURCES_DIR, KELTO_BUILD_LIBRARY_DIR });
    ASSERT_EQ(run.exitCode, 0u) << run.output;
}

} // namespace Morvane::Kelto::Testing
