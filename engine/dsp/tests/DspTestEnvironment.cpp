// The module kinds are registered in the engine's tables once, before any test runs (the
// kernel does the same at start-up), so every test sees them whatever runs first.

#include "dsp/DspModules.h"

#include <gtest/gtest.h>

namespace {

class DspModulesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_TRUE(Morvane::Kelto::RegisterDspModules()); }
};

[[maybe_unused]] const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DspModulesEnvironment);

} // namespace
