// Runs the built program on temporary trees and checks its output, exit code
// and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/Process.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// Lines to delete stand at two depths, so both the form's own and a nested object's properties are
// covered.
const std::string Form1 =
    "object Form1: TForm1\r\n"
    "  Left = 0\r\n"
    "  ExplicitLeft = 8\r\n"
    "  object Panel1: TPanel\r\n"
    "    Align = alTop\r\n"
    "    ExplicitTop = 4\r\n"
    "    ExplicitWidth = 100\r\n"
    "  end\r\n"
    "end\r\n";
const std::string Form1New =
    "object Form1: TForm1\r\n"
    "  Left = 0\r\n"
    "  object Panel1: TPanel\r\n"
    "    Align = alTop\r\n"
    "  end\r\n"
    "end\r\n";
// Lower case name, bare LF and no end after the last line: the name must match regardless of case,
// and the converted text has CR LF after every line, the last included.
const std::string Form2 = "object Form2: TForm2\n  explicitheight = 3\nend";
const std::string Form2New = "object Form2: TForm2\r\nend\r\n";

// Runs the program inside a fresh temporary directory for each test, so relative masks find only
// what that test wrote.
class EndToEnd : public testing::Test {
protected:
    // The limit of 0 stands for none; only the failed write test passes another.
    test::TRunResult Run(const V& Args, std::uint64_t FileSizeLimit = 0)
    {
        return test::RunExe(QUOVANE_EXE, Args, test::TRunOptions{Tmp.Path().string(), FileSizeLimit});
    }
    // Normalizes the text of the path without looking at the disk, so it also works for a link
    // whose target is gone.
    std::string Full(const std::string& Rel) const { return (Tmp.Path() / Rel).lexically_normal().string(); }

    test::TTempDir Tmp;
};

TEST_F(EndToEnd, WithoutAMaskPrintsTheUsageText)
{
    // Compared as a whole, so a change to the program's usage text must be made here too.
    const std::string Usage =
        "Quovane\n"
        "\n"
        "Usage:\n"
        "  quovane [/verbose <level>] [/r] [/nobackup] /filemask <filemask>\n"
        "\n"
        "Where:\n"
        "  /verbose <level>        - Verbose level; one of\n"
        "                                 Level 0: Do not display any messages\n"
        "                                 Level 1: List modified files\n"
        "                                 Level 2: List all files\n"
        "                                 Default level: 1\n"
        "  /r        - Recurse subdirectories\n"
        "  /nobackup - Suppress making backups of files converted\n"
        "  /filemask - Filemask; identify files to operate on (e.g. *.dfm)\n";
    // Levels 0 and -1 silence the messages of a conversion but not this text; only -2 does that.
    struct {
        V Args;
        std::string Expected;
    } Cases[] = {
        {{}, Usage},
        {{"/verbose", "0"}, Usage},
        {{"/verbose", "-1"}, Usage},
        {{"/verbose", "-2"}, ""},
        {{"/r", "/filemask"}, Usage}, // a last argument carries no value
        {{"--filemask", "*.dfm"}, Usage},
        {{"/help"}, Usage},
    };
    // A form that a real run would convert, so that its unchanged bytes at the end show that no
    // run without a mask touched it.
    test::WriteFile(Tmp / "Form1.dfm", Form1);
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        const test::TRunResult R = Run(C.Args);
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(R.Output, C.Expected);
    }
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1);
}

TEST_F(EndToEnd, VerboseLevelsAndSwitchSpellings)
{
    const std::string Level1 = "./Form1.dfm\n";
    const std::string Level2 = "Processing: ./Form1.dfm\n./Form1.dfm\n...Modified\n";
    // "$10" is a Pascal hex number, 16, and like 5 acts as level 2. "2x" is no number and a last
    // /verbose has no value, so both leave the default of 1. Of two /verbose switches the first
    // counts.
    struct {
        V Args;
        std::string Expected;
    } Cases[] = {
        {{"/filemask", "*.dfm"}, Level1},
        {{"-FILEMASK", "*.dfm"}, Level1},
        {{"/filemask", "*.dfm", "/verbose", "0"}, ""},
        {{"/filemask", "*.dfm", "/verbose", "-1"}, ""},
        {{"/filemask", "*.dfm", "/verbose", "2"}, Level2},
        {{"/Verbose", "5", "/filemask", "*.dfm"}, Level2},
        {{"/filemask", "*.dfm", "/verbose", "$10"}, Level2},
        {{"/filemask", "*.dfm", "/verbose", "2x"}, Level1},
        {{"/filemask", "*.dfm", "/verbose"}, Level1},
        {{"/verbose", "2", "/verbose", "0", "/filemask", "*.dfm"}, Level2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        // Every run converts the form, even those that print nothing, so each case needs the
        // original back and the last backup gone. Removing a backup that does not exist yet, as in
        // the first case, is no error.
        test::WriteFile(Tmp / "Form1.dfm", Form1);
        fs::remove(Tmp / "Form1.dfm.preconvert");
        const test::TRunResult R = Run(C.Args);
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(R.Output, C.Expected);
        EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1New);
    }
}

TEST_F(EndToEnd, ConvertsATreeKeepsBackupsAndASecondRunChangesNothing)
{
    test::WriteFile(Tmp / "Form1.dfm", Form1);
    test::WriteFile(Tmp / "sub/Form2.dfm", Form2);
    test::WriteFile(Tmp / "sub/Plain.dfm", "object P: TP\n  Top = 1\nend\n");
    // Holds a line that would be deleted from a form, but its name does not match the mask.
    test::WriteFile(Tmp / "sub/Unit2.pas", "ExplicitLeft = 1\n");

    test::TRunResult R = Run({"/filemask", "*.dfm", "/r"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output, "./Form1.dfm\n./sub/Form2.dfm\n");
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1New);
    EXPECT_EQ(test::ReadFile(Tmp / "sub/Form2.dfm"), Form2New);
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm.preconvert"), Form1);
    EXPECT_EQ(test::ReadFile(Tmp / "sub/Form2.dfm.preconvert"), Form2);
    // The full listing also shows that Plain.dfm, which matches but has nothing to delete, got no
    // backup, and that no temporary file stayed behind.
    EXPECT_EQ(test::ListTree(Tmp.Path().string()),
              (V{"Form1.dfm", "Form1.dfm.preconvert", "sub/", "sub/Form2.dfm", "sub/Form2.dfm.preconvert",
                 "sub/Plain.dfm", "sub/Unit2.pas"}));

    // A rewrite with the same bytes would not show in the content, so the time stamp is compared.
    const auto Before = fs::last_write_time(Tmp / "Form1.dfm");
    R = Run({"/filemask", "*.dfm", "/r", "/verbose", "2"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output.find("...Modified"), std::string::npos) << R.Output;
    EXPECT_EQ(fs::last_write_time(Tmp / "Form1.dfm"), Before);
    // A backup made again by the second run would hold the converted text instead.
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm.preconvert"), Form1);
}

TEST_F(EndToEnd, NoBackupAndAMaskWithAPath)
{
    test::WriteFile(Tmp / "src/Form1.dfm", Form1);
    // The mask is in capitals and the file is not: matching ignores case, and the output shows the
    // name as it is on disk, behind the directory as the mask gave it.
    const std::string Mask = Full("src") + "/*.DFM";
    const test::TRunResult R = Run({"/nobackup", "/filemask", Mask});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output, Full("src") + "/Form1.dfm\n");
    EXPECT_EQ(test::ListTree(Tmp.Path().string()), (V{"src/", "src/Form1.dfm"}));
    EXPECT_EQ(test::ReadFile(Tmp / "src/Form1.dfm"), Form1New);
}

TEST_F(EndToEnd, NothingMatchingGivesNoOutput)
{
    // A directory that does not exist counts as nothing found, not as a failure.
    for (const V& Args : {V{"/filemask", "*.dfm"}, V{"/filemask", "missing/*.dfm", "/r"}}) {
        const test::TRunResult R = Run(Args);
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(R.Output, "");
    }
}

TEST_F(EndToEnd, BinaryFormsAreNeverRewritten)
{
    const std::string Binary = std::string("\xFF\x0A\x00", 3) + "TFORM1\x00\x30TPF0\nExplicitLeft = 1\n";
    // A lone CR ends a line, so a plain line scan would see "ExplicitTop = 1" as a line of its own
    // and delete it.
    const std::string Tpf0 = "TPF0\x06TForm1\rExplicitTop = 1\r";
    test::WriteFile(Tmp / "Res.dfm", Binary);
    test::WriteFile(Tmp / "Bin.dfm", Tpf0);
    const test::TRunResult R = Run({"/filemask", "*.dfm", "/verbose", "2"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output.find("Modified"), std::string::npos) << R.Output;
    EXPECT_EQ(test::ReadFile(Tmp / "Res.dfm"), Binary);
    EXPECT_EQ(test::ReadFile(Tmp / "Bin.dfm"), Tpf0);
}

TEST_F(EndToEnd, AFileThatCannotBeOpenedStopsTheWalkWithExitCode2)
{
    // The directory lists the link, so the walk finds the name, but opening it fails because the
    // target does not exist.
    fs::create_symlink("gone.dfm", Tmp.Path() / "bad.dfm");
    const test::TRunResult R = Run({"/filemask", "*.dfm", "/verbose", "0"});
    EXPECT_EQ(R.ExitCode, 2);
    // Errors are printed even at level 0, and with the full path although the mask was relative.
    EXPECT_EQ(R.Output, "EFOpenError: Cannot open file \"" + Full("bad.dfm") + "\". No such file or directory\n");
}

TEST_F(EndToEnd, AFailedWriteLosesNothing)
{
    // Larger than the file size limit once converted, so that the write fails.
    std::string Big = "object Big: TBig\n";
    // The text ExplicitLeft inside a caption is no property, so these lines are kept and the
    // converted form stays well above the limit of 65536 bytes.
    while (Big.size() < 200000)
        Big += "  Caption = 'ExplicitLeft = 1, padding padding padding'\n";
    // The one line to delete; without it the program would have nothing to write and the limit
    // would never be reached.
    Big += "  ExplicitLeft = 8\nend\n";
    test::WriteFile(Tmp / "Big.dfm", Big);
    const test::TRunResult R = Run({"/filemask", "*.dfm"}, 64 * 1024);
    EXPECT_EQ(R.ExitCode, 2);
    // The name is printed before the write is known to succeed, so it precedes the error.
    EXPECT_EQ(R.Output, "./Big.dfm\nEWriteError: Stream write error\n");
    EXPECT_EQ(test::ReadFile(Tmp / "Big.dfm"), Big);
    EXPECT_EQ(test::ListTree(Tmp.Path().string()), V{"Big.dfm"}) << "no backup, no temporary file";
}

} // namespace
