// libFuzzer's entry points for the program that holds every target: the target is named by
// KELTO_FUZZ_TARGET or, when that is unset, by the first argument, which is taken off before
// libFuzzer reads its flags and put in the environment for the processes libFuzzer starts
// (-fork, -jobs, merges).

#include "FuzzRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kTargetVariable = "KELTO_FUZZ_TARGET";

const Morvane::Fuzz::FuzzTarget* g_target = nullptr;

[[noreturn]] void ExitWithUsage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s <target> [libFuzzer flags] [corpus folder or input...]\n"
                 "   or: KELTO_FUZZ_TARGET=<target> %s [libFuzzer flags] [corpus folder or input...]\n"
                 "targets:\n",
                 program, program);
    std::vector<std::string> names;
    for (const auto& target : Morvane::Fuzz::FuzzTargets())
        names.emplace_back(target.name);
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
        std::fprintf(stderr, "  %s\n", name.c_str());
    std::exit(2);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const char* name = std::getenv(kTargetVariable);
    if (name == nullptr || *name == '\0')
    {
        if (*argc < 2)
            ExitWithUsage((*argv)[0]);
        name = (*argv)[1];
        // argv ends in a null pointer, which moves down with the rest.
        for (int i = 1; i < *argc; ++i)
            (*argv)[i] = (*argv)[i + 1];
        --*argc;
        setenv(kTargetVariable, name, 1);
    }
    g_target = Morvane::Fuzz::FindByName(Morvane::Fuzz::FuzzTargets(), name);
    if (g_target == nullptr)
    {
        std::fprintf(stderr, "no fuzz target named '%s'\n", name);
        ExitWithUsage((*argv)[0]);
    }
    return g_target->initialize != nullptr ? g_target->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return g_target->testOneInput(data, size);
}
