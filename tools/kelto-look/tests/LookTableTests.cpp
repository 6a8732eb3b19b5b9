// The image table's reader and the drawing tool: rows it refuses, and a refused or unsafe table
// failing the tool with the row named and nothing written.

#include "look/LookPainter.h"
#include "look/LookTable.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace Morvane::Kelto::Look;

TEST(LookTable, ReadsRowsWithTheirSizeKindLookAndCaption)
{
    std::vector<ImageRow> rows;
    std::string error;
    ASSERT_TRUE(ReadImageTable("# comment\n\n"
                               "Resources/GUI/Images/a.png 20x10 button-on 2 SAVE AS\n"
                               "Icons/Generated%20Kit/BD_125x125.png 125x125 icon le BD\n"
                               "s.png 24x1560 strip:65 - \n",
                               rows, error))
        << error;
    // Must stop the test on a wrong count, as the rows are indexed next.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].line, 3);
    EXPECT_EQ(rows[0].width, 20);
    EXPECT_EQ(rows[0].height, 10);
    EXPECT_EQ(rows[0].kind, ImageKind::ButtonOn);
    EXPECT_EQ(rows[0].look, LookName::Dubstep);
    EXPECT_EQ(rows[0].caption, "SAVE AS");
    // %20 stands for a space, because a bare space ends the path field. Captions come last and may
    // hold spaces as they are.
    EXPECT_EQ(rows[1].path, "Icons/Generated Kit/BD_125x125.png");
    EXPECT_EQ(rows[1].look, LookName::KeltoLE);
    EXPECT_EQ(rows[2].kind, ImageKind::Strip);
    // The count comes from the number after the colon, and 1560 / 65 leaves 24 rows a frame.
    EXPECT_EQ(rows[2].frames, 65);
    // The blank after the dash must not become a caption of one space.
    EXPECT_EQ(rows[2].caption, "");
}

TEST(LookTable, ReadsAButtonsFormAndRefusesItElsewhere)
{
    // The form follows an @ in the kind field; without one the button is Plain. The dash after it
    // is the look and 9 the caption.
    const struct
    {
        const char* kind;
        ImageKind expected;
        ImageForm form;
    } forms[] = {
        { "button-off@left", ImageKind::ButtonOff, ImageForm::CaptionLeft },
        { "button-on@right", ImageKind::ButtonOn, ImageForm::CaptionRight },
        { "button-hover@ring", ImageKind::ButtonHover, ImageForm::Ring },
        { "button-on@ring-low", ImageKind::ButtonOn, ImageForm::RingLow },
        { "button-disabled", ImageKind::ButtonDisabled, ImageForm::Plain },
    };
    for (const auto& f : forms)
    {
        std::vector<ImageRow> rows;
        std::string error;
        ASSERT_TRUE(ReadImageTable(std::string("a.png 60x48 ") + f.kind + " - 9", rows, error)) << error;
        EXPECT_EQ(rows[0].kind, f.expected) << f.kind;
        EXPECT_EQ(rows[0].form, f.form) << f.kind;
        EXPECT_EQ(rows[0].caption, "9") << f.kind;
    }
    // In turn: a form on an icon, a form on a strip, a form that does not exist, two forms, and a
    // form with no kind before it. All are reported as an unknown kind.
    for (const char* kind : { "icon@left", "strip:4@ring", "button-off@top", "button-off@left@left", "@ring" })
    {
        std::vector<ImageRow> rows;
        std::string error;
        EXPECT_FALSE(ReadImageTable(std::string("a.png 60x48 ") + kind + " - 9", rows, error)) << kind;
        EXPECT_NE(error.find("unknown kind"), std::string::npos) << error;
    }
}

TEST(LookTable, RefusesUnsafePathsAndRowsItCannotDraw)
{
    // Each row breaks one rule, and the expected text shows that this rule refused it. Even
    // a/./b.png is refused, though it would stay below the folder. A strip needs more than one
    // frame, and 100 rows do not divide into 3.
    const struct
    {
        const char* row;
        const char* why;
    } cases[] = {
        { "/etc/a.png 10x10 icon -", "not a path below" },
        { "../a.png 10x10 icon -", "not a path below" },
        { "a/../../b.png 10x10 icon -", "not a path below" },
        { "a/./b.png 10x10 icon -", "not a path below" },
        { "a//b.png 10x10 icon -", "not a path below" },
        { "a\\b.png 10x10 icon -", "not a path below" },
        { "a.png 10x10 icon -\na.png 10x10 icon -", "listed twice" },
        { "a.png 10 icon -", "bad size" },
        { "a.png 0x10 icon -", "bad size" },
        { "a.png 10x99999 icon -", "bad size" },
        { "a.png 10x-1 icon -", "bad size" },
        { "a.png 10x10 knob -", "unknown kind" },
        { "a.png 10x10 strip:1 -", "unknown kind" },
        { "a.png 10x100 strip:3 -", "whole number of frames" },
        { "a.png 10x10 icon 4", "unknown look" },
        { "a.png 10x10 icon", "not \"<path>" },
    };
    for (const auto& c : cases)
    {
        std::vector<ImageRow> rows;
        std::string error;
        EXPECT_FALSE(ReadImageTable(c.row, rows, error)) << c.row;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.row << ": " << error;
        // Searching backwards from position 0 can only match at the start, so this checks that the
        // message begins with the line.
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
}

TEST(LookTool, FailsNamingTheRowAndWritesNothingOutsideItsFolder)
{
    Morvane::Testing::ScopedTempFolder folder("kelto-look");
    // The output goes one level down, so that ../escape.png would land in the temporary folder
    // itself, where the test can look for it.
    const auto out = folder.MakeFolder("out");
    const struct
    {
        const char* table;
        // Every table has a good first row and a bad second one. The good row is the probe: if
        // ok.png appeared, drawing had begun before the whole table was accepted. In the last
        // table 9 rows do not divide into 2 frames.
        const char* named;
    } cases[] = {
        { "ok.png 8x8 icon -\n../escape.png 8x8 icon -\n", "line 2" },
        { "ok.png 8x8 icon -\n/tmp/escape.png 8x8 icon -\n", "line 2" },
        { "ok.png 8x8 icon -\nb.png 8x9 strip:2 -\n", "line 2" },
    };
    for (const auto& c : cases)
    {
        const auto table = folder.Path() / "table.txt";
        // The unnamed stream closes at the end of this statement, so the table is completely
        // written before the tool reads it.
        std::ofstream(table) << c.table;
        const auto log = folder.Path() / "log.txt";
        // Both output streams go to the log, so the message is found whichever one the tool uses.
        const std::string command = std::string(KELTO_LOOK_EXECUTABLE) + " '" + table.string() + "' '" + out.string() +
                                    "' " + KELTO_FONT_SANS + " " + KELTO_FONT_MONO + " > '" + log.string() + "' 2>&1";
        EXPECT_NE(std::system(command.c_str()), 0) << c.table;
        std::ifstream in(log);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find(c.named), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "escape.png"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/escape.png"));
        EXPECT_FALSE(std::filesystem::exists(out / "ok.png")) << "a table is refused whole, before drawing";
    }

    // A row the painter gets unchecked is refused there too.
    const std::vector<ImageRow> rows { { 1, "../escape.png", 8, 8, ImageKind::Icon, 1, LookName::Product, "" } };
    std::string error;
    EXPECT_FALSE(DrawTable(rows, out, {}, error));
    EXPECT_NE(error.find("line 1: ../escape.png"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "escape.png"));
}

} // namespace
