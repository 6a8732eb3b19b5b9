/*
 * Checks that the marker is either there or not, with no count kept: one destroy undoes two
 * creates, and destroying an absent marker changes nothing.
 */
#include "editor/shell/core/EditorMarker.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace {

TEST(EditorMarkerTest, FirstCreateMakesItAndLastDestroyRemovesItWhateverTheRepeats)
{
    DestroyEditorMarker();
    EXPECT_FALSE(HasEditorMarker());
    CreateEditorMarker();
    CreateEditorMarker();
    EXPECT_TRUE(HasEditorMarker());
    DestroyEditorMarker();
    EXPECT_FALSE(HasEditorMarker());
    DestroyEditorMarker();
    EXPECT_FALSE(HasEditorMarker());
}

} // namespace
} // namespace Morvane::Kelto
