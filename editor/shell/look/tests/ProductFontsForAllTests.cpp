// The product fonts, made by the first look, bubble or strip a test builds, are given back when
// the test program ends, so JUCE's leak count at exit sees no font of ours.

#include "editor/shell/look/ZRKFonts.h"

#include <gtest/gtest.h>

namespace {

class ProductFontsForAllTests : public ::testing::Environment
{
public:
    void TearDown() override { Morvane::Kelto::ZRKFonts::DestroyInstance(); }
};

[[maybe_unused]] ::testing::Environment* const kProductFontsForAllTests =
    ::testing::AddGlobalTestEnvironment(new ProductFontsForAllTests);

} // namespace
