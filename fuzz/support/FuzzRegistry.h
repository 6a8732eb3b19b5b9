#pragma once

// Every fuzz target is linked into one program and every seed writer into another, so that a
// build links two programs instead of one or two per target. Each target's file registers its
// entry points under the target's name (its folder's); the program's own entry points run the
// one named on its command line or in KELTO_FUZZ_TARGET.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Morvane::Fuzz {

using TestOneInputFunction = int (*)(const std::uint8_t* data, std::size_t size);
using InitializeFunction = int (*)(int* argc, char*** argv);
using SeedWriterFunction = int (*)(int argc, char** argv);

struct FuzzTarget
{
    std::string_view name;
    TestOneInputFunction testOneInput = nullptr;
    InitializeFunction initialize = nullptr;
};

struct SeedWriter
{
    std::string_view name;
    SeedWriterFunction write = nullptr;
};

// Filled by the registrations below while the program's statics are initialised, read from
// its entry points only.
inline std::vector<FuzzTarget>& FuzzTargets()
{
    static std::vector<FuzzTarget> targets;
    return targets;
}

inline std::vector<SeedWriter>& SeedWriters()
{
    static std::vector<SeedWriter> writers;
    return writers;
}

template <typename Entry>
const Entry* FindByName(const std::vector<Entry>& entries, std::string_view name)
{
    for (const Entry& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

struct FuzzTargetRegistration
{
    FuzzTargetRegistration(std::string_view name, TestOneInputFunction testOneInput,
                           InitializeFunction initialize = nullptr)
    {
        FuzzTargets().push_back({ name, testOneInput, initialize });
    }
};

struct SeedWriterRegistration
{
    SeedWriterRegistration(std::string_view name, SeedWriterFunction write)
    {
        SeedWriters().push_back({ name, write });
    }
};

} // namespace Morvane::Fuzz

// KELTO_FUZZ_TARGET(name, TestOneInput[, Initialize]) -- at the end of a target's file, whose
// entry points are file-local functions with libFuzzer's signatures.
#define KELTO_FUZZ_TARGET(name, ...) \
    static const ::Morvane::Fuzz::FuzzTargetRegistration keltoFuzzTargetRegistration { #name, __VA_ARGS__ }

// KELTO_FUZZ_SEED_WRITER(name, WriteSeeds) -- at the end of a seed writer's file; the writer
// takes the arguments a program's main would (the output folder first).
#define KELTO_FUZZ_SEED_WRITER(name, write) \
    static const ::Morvane::Fuzz::SeedWriterRegistration keltoFuzzSeedWriterRegistration { #name, write }
