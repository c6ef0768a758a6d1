// The check mode and the further properties, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/ProgramTest.h"
#include "support/Process.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// One line goes by default here, so a check of this form gives exit code 1 without further
// switches.
const std::string Changing = "object A: TA\r\n  ExplicitLeft = 1\r\nend\r\n";
// Nothing here is deleted by default. With /d7 four of the five property lines go and "Margins =
// 5" stays, because only the dotted names below Margins are meant, not Margins itself.
const std::string Newer = "object B: TB\r\n  AlignWithMargins = True\r\n  Margins.Left = 4\r\n"
                          "  Margins = 5\r\n  PopupMode = pmAuto\r\n  GlassFrame.Enabled = True\r\nend\r\n";
const std::string Plain = "object C: TC\r\n  Left = 1\r\nend\r\n";

std::string Out(const std::string& Text) { return test::Native(Text); }

class CheckMode : public test::TProgramTest {
protected:
    // Runs before each test on a fresh directory, so a test may convert or overwrite these forms
    // without affecting the next one.
    void SetUp() override
    {
        test::WriteFile(Tmp / "A.dfm", Changing);
        test::WriteFile(Tmp / "B.dfm", Newer);
        test::WriteFile(Tmp / "C.dfm", Plain);
    }
    /// Every entry with its bytes and time stamp.
    std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot() const
    {
        // Keyed by the name relative to the directory. Comparing two of these maps shows a file
        // that was added or removed as well as one whose bytes or time stamp differ.
        std::map<std::string, std::pair<std::string, fs::file_time_type>> Result;
        for (const std::string& Name : test::ListTree(Tmp.Path().string()))
            Result[Name] = {test::ReadFile(Tmp / Name), fs::last_write_time(Tmp.Path() / Name)};
        return Result;
    }
};

TEST_F(CheckMode, ReportsWithoutTouchingAnything)
{
    // Exit code 1 means that a form would be modified and 0 that none would. The verbose level
    // changes only the output: at level 0 the check of A.dfm prints nothing and still returns 1.
    struct {
        V Args;
        int ExitCode;
        std::string Output;
    } Cases[] = {
        {{"/check", "/filemask", "A.dfm"}, 1, "./A.dfm\n"},
        {{"/check", "/filemask", "A.dfm", "/verbose", "0"}, 1, ""},
        {{"/check", "/filemask", "A.dfm", "/verbose", "2"}, 1, "Processing: ./A.dfm\n./A.dfm\n...Would be modified\n"},
        {{"/check", "/filemask", "C.dfm", "/verbose", "2"}, 0, "Processing: ./C.dfm\n"},
        {{"/check", "/filemask", "B.dfm"}, 0, ""}, // only the four without /d7
        {{"/check", "/d7", "/filemask", "B.dfm"}, 1, "./B.dfm\n"},
        {{"/check", "/filemask", "none*.dfm"}, 0, ""},
        {{"--check", "--filemask", "A.dfm"}, 1, "./A.dfm\n"}, // once ignored: a dry run became a real one
        {{"-filemask", "A.dfm", "--check", "--r"}, 1, "./A.dfm\n"},
    };
    // Taken once ahead of all the runs, so a change made by any of them shows in the comparison at
    // the end.
    const auto Before = Snapshot();
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        const test::TRunResult R = Run(C.Args);
        EXPECT_EQ(R.ExitCode, C.ExitCode);
        EXPECT_EQ(R.Output, Out(C.Output));
    }
    EXPECT_EQ(Snapshot(), Before) << "no byte, time stamp or directory entry changed";
}

TEST_F(CheckMode, AFailureStillGivesExitCode2)
{
    const auto Bad = test::MakeUnopenable(Tmp.Path() / "Bad.dfm");
    const test::TRunResult R = Run({"/check", "/filemask", "Bad.dfm"});
    // A failure has its own code, so that a caller can tell it from the 1 of a form that would be
    // modified.
    EXPECT_EQ(R.ExitCode, 2);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(R.Output.rfind("EFOpenError: ", 0), 0u) << R.Output;
}

TEST_F(CheckMode, FurtherPropertiesAreDeletedLikeTheFour)
{
    // The switch is given twice, on both sides of the mask, and both values must count.
    // "Margins.*" takes Margins.Left but not "Margins = 5"; PopupMode and GlassFrame.Enabled stay
    // because /d7 is not given.
    const test::TRunResult R = Run({"/property", "AlignWithMargins", "/filemask", "B.dfm", "/property", "Margins.*"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output, Out("./B.dfm\n"));
    EXPECT_EQ(test::ReadFile(Tmp / "B.dfm"),
              "object B: TB\r\n  Margins = 5\r\n  PopupMode = pmAuto\r\n  GlassFrame.Enabled = True\r\nend\r\n");

    // The first run rewrote the form and left a backup; both are reset so that the /d7 run starts
    // from the original text.
    test::WriteFile(Tmp / "B.dfm", Newer);
    fs::remove(Tmp / "B.dfm.preconvert");
    EXPECT_EQ(Run({"/d7", "/filemask", "B.dfm"}).ExitCode, 0);
    EXPECT_EQ(test::ReadFile(Tmp / "B.dfm"), "object B: TB\r\n  Margins = 5\r\nend\r\n");
}

TEST_F(CheckMode, ABadPropertyIsRefusedBeforeAnyFileIsRead)
{
    // Each value breaks one rule named in the message: a blank, an equals sign, a quote, and an
    // empty part after the last dot.
    for (const char* Bad : {"Margins Left", "A=1", "'A'", "Margins."}) {
        SCOPED_TRACE(Bad);
        const test::TRunResult R = Run({"/property", Bad, "/filemask", "*.dfm", "/verbose", "2"});
        EXPECT_EQ(R.ExitCode, 2);
        // The whole output is compared. At level 2 a visited form would add a "Processing:" line,
        // so the message standing alone shows that the walk had not begun.
        EXPECT_EQ(R.Output, Out("EArgumentException: Invalid property name \"" + std::string(Bad) +
                                "\": it must not be empty, hold a blank, \"=\" or a quote, or an empty part between dots\n"));
        // This run has no /check and its mask matches A.dfm, so a walk that had started would have
        // deleted the ExplicitLeft line.
        EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), Changing);
    }
}

} // namespace

namespace {

TEST_F(CheckMode, ABinaryFormWithNothingToDeleteIsNotListed)
{
    // A valid binary stream whose caption holds text that a line scan would
    // take for a line to delete; it sets no such property.
    using namespace std::string_literals;
    // 28 characters, which fits the single length byte written in front of it below.
    const std::string Caption = "Two\r\nExplicitLeft = 1\r\nlines";
    // Each name follows a byte with its length, such as \x06 before TForm1. "\x05" and "\x07" end
    // their literals because the F and C after them would be read as further hex digits. The s
    // suffix keeps the two closing zero bytes, at which a plain C string would end.
    const std::string Binary = "TPF0\x06TForm1\x05" "Form1\x04Left\x02\x08\x07" "Caption\x06"s +
                               char(Caption.size()) + Caption + "\x00\x00"s;
    test::WriteFile(Tmp / "Bin.dfm", Binary);
    struct {
        V Args;
        std::string Output;
    } Cases[] = {
        {{"/check", "/filemask", "Bin.dfm"}, ""},
        {{"/check", "/d7", "/filemask", "Bin.dfm", "/verbose", "2"}, "Processing: ./Bin.dfm\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        const test::TRunResult R = Run(C.Args);
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(R.Output, Out(C.Output));
    }
    EXPECT_EQ(test::ReadFile(Tmp / "Bin.dfm"), Binary);
}

TEST_F(CheckMode, Version7SetHoldsEveryNameOfTheListAndAddsToProperty)
{
    // The first six properties go through /d7, Hint through /property and ExplicitTop by default.
    // Margins and PopupMenu resemble names in the set and must survive, which shows that names are
    // not matched by their beginning.
    test::WriteFile(Tmp / "D.dfm", "object D: TD\r\n"
                                   "  AlignWithMargins = True\r\n  Margins.Left = 3\r\n  Padding.Bottom = 2\r\n"
                                   "  PopupMode = pmExplicit\r\n  PopupParent = Form1\r\n  GlassFrame.Enabled = True\r\n"
                                   "  Margins = 3\r\n  PopupMenu = PopupMenu1\r\n  Hint = 'x'\r\n  ExplicitTop = 1\r\n"
                                   "end\r\n");
    const test::TRunResult R = Run({"/d7", "/property", "Hint", "/filemask", "D.dfm", "/nobackup"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output, Out("./D.dfm\n"));
    EXPECT_EQ(test::ReadFile(Tmp / "D.dfm"), "object D: TD\r\n  Margins = 3\r\n  PopupMenu = PopupMenu1\r\nend\r\n");
}

} // namespace
