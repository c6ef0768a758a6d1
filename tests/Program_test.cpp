// Runs the built program on temporary trees and checks its output, exit code
// and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "rtl/Platform.h"
#include "support/ProgramTest.h"
#include "support/Process.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// Three lines to delete at two levels of nesting, with CRLF line ends. Left, Align and the object
// lines must survive, so a comparison with Form1New shows both what was deleted and what was kept.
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
// The awkward counterpart to Form1: the property in lower case, LF line ends and no line end after
// the last line.
const std::string Form2 = "object Form2: TForm2\n  explicitheight = 3\nend";
// The conversion adds the missing line end after "end". ConvertedLf gives the line ends that LF
// input comes out with on this platform.
const std::string Form2New = test::ConvertedLf("object Form2: TForm2\nend\n");

// Lets the tests write expected output with '/' and '\n'; the result has the separators and line
// ends the program prints here.
std::string Out(const std::string& Text) { return test::Native(Text); }

class EndToEnd : public test::TProgramTest {};

/// LF line ends made the platform's own, nothing else.
std::string Lines(const std::string& Text)
{
    // The usage text is full of switches written with '/', which must stay, so Out does not fit
    // there. Where Nl is "\r\n", "a\nb" becomes "a\r\nb" here.
    std::string Result;
    for (char C : Text)
        Result += C == '\n' ? std::string(test::Nl) : std::string(1, C);
    return Result;
}

TEST_F(EndToEnd, WithoutAMaskPrintsTheUsageText)
{
    // The program's name is taken from the path of the built executable, so the text also fits
    // where that file carries an extension.
    const std::string Usage = Lines(
        "Quovane\n"
        "\n"
        "Usage:\n"
        "  " + fs::path(QUOVANE_EXE).filename().string() + " [/verbose <level>] [/r] [/nobackup] /filemask <filemask>\n"
        "\n"
        "Where:\n"
        "  /verbose <level>        - Verbose level; one of\n"
        "                                 Level 0: Do not display any messages\n"
        "                                 Level 1: List modified files\n"
        "                                 Level 2: List all files\n"
        "                                 Default level: 1\n"
        "  /r        - Recurse subdirectories\n"
        "  /nobackup - Suppress making backups of files converted\n"
        "  /filemask - Filemask; identify files to operate on (e.g. *.dfm)\n"
        // The fourteen lines above stay as they are; the switches added later follow.
        "  /check    - Only list the files that would be modified; change nothing\n"
        "              Exit code 0: none would be modified, 1: some would, 2: failure; also --dry-run or -n\n"
        "  /property <name>        - Also delete the lines setting this property; may be repeated\n"
        "                                 A name ending in .* stands for its sub-properties (e.g. Margins.*)\n"
        "  /d7       - Also delete the properties version 7 cannot load (AlignWithMargins, Margins.*, ...)\n"
        "  /skiplist <file>        - Also delete the properties listed in <file>, one CLASS.PROPERTY a line\n"
        "                                 * for any class (e.g. *.PopupMode, TPageControl.TabIndex); may be repeated\n"
        "  /totext   - Also write every binary form as a text form\n"
        "  /tobinary - Also write every text form as a binary form\n"
        "  /resource - With /tobinary: behind the resource header, as in a .res file\n"
        "  /restore  - Put each backup back where converting it gives the file as it is now\n"
        "              Exit code 0: all restored, 1: some were edited since and are not, 2: failure\n"
        "  /filelist <file>        - Operate on the files named in <file> instead of a filemask\n"
        "                                 One name a line, or NUL-separated; - reads standard input\n"
        "  <form>... - Or the forms themselves, named after the switches; -- ends the switches\n"
        "  /diff     - Also show each change as a unified diff (patch -p1 and git apply take it)\n"
        "  /json     - Write one JSON object a line for each form instead of the lines above\n"
        "  /summary  - End with a line counting what was done (at level 2 and up)\n"
        "  /jobs <n> - Read and test the files on n threads ahead, 1 to 256 (default: one per core, at most 8)\n"
        "  /help     - Show this text; each switch may also begin with - or --\n"
        "  /version  - Show the version and exit\n");
    // Without a mask the usage text appears even at levels 0 and -1; only -2 silences it. The exit
    // code is 0 in every case, so a caller cannot tell a missing mask by it.
    struct {
        V Args;
        std::string Expected;
    } Cases[] = {
        {{}, Usage},
        {{"/verbose", "0"}, Usage},
        {{"/verbose", "-1"}, Usage},
        {{"/verbose", "-2"}, ""},
        {{"/help"}, Usage},
        {{"/restore", "/nobackup"}, Usage},
        // Asking for help converts nothing, whatever else is given.
        {{"--help", "/filemask", "*.dfm"}, Usage},
        {{"/filemask", "*.dfm", "-?"}, Usage},
    };
    // Gives the cases that name *.dfm something they could convert, so that the unchanged form at
    // the end proves that help came first.
    test::WriteFile(Tmp / "Form1.dfm", Form1);
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        const test::TRunResult R = Run(C.Args);
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(R.Output, C.Expected);
    }
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1);
}

TEST_F(EndToEnd, TheVersionSwitchPrintsTheProjectVersionAndTouchesNoFile)
{
    // The version macro must expand to a string literal, because it is joined with its neighbours
    // at compile time.
    const std::string Version = Lines("quovane " QUOVANE_PROJECT_VERSION "\n");
    test::WriteFile(Tmp / "Form1.dfm", Form1);
    // Covers the prefixes, upper case, and the switch next to others: it wins over a mask, over
    // level 0 and over a /help given before it.
    for (const V& Args : {V{"/version"}, V{"-VERSION"}, V{"--version"}, V{"/filemask", "*.dfm", "/r", "/version"},
                          V{"/verbose", "0", "/version"}, V{"/help", "/version"}}) {
        SCOPED_TRACE(testing::PrintToString(Args));
        const test::TRunResult R = Run(Args);
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(R.Output, Version);
    }
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1);
    // A conversion without /nobackup leaves this file beside the form, so its absence is a second
    // sign that none took place.
    EXPECT_FALSE(fs::exists(Tmp / "Form1.dfm.preconvert"));
}

TEST_F(EndToEnd, VerboseLevelsAndSwitchSpellings)
{
    const std::string Level1 = Out("./Form1.dfm\n");
    // Level 2 puts a line before the name and a line with the outcome after it; level 1 prints the
    // name alone.
    const std::string Level2 = Out("Processing: ./Form1.dfm\n./Form1.dfm\n...Modified\n");
    // Levels above 2 act like 2, and those below 0 like 0 when a mask is given. "$10" is read as a
    // number, while "2x" is not one and falls back to the default level 1. Of two /verbose
    // switches the first counts: 2 then 0 gives the output of level 2.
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
        {{"/verbose", "2", "/verbose", "0", "/filemask", "*.dfm"}, Level2},
        {{"--filemask", "*.dfm", "--VERBOSE", "2"}, Level2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        // The round before has converted the form and left a backup. Both are reset, or this round
        // would find nothing to modify and print no name at level 1. In the first round there is
        // no backup yet, and fs::remove then just returns false.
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
    // Matches the mask but has nothing to delete, so it must get neither an output line nor a
    // backup.
    test::WriteFile(Tmp / "sub/Plain.dfm", "object P: TP\n  Top = 1\nend\n");
    // The opposite case: a line that would be deleted, in a file the mask does not match.
    test::WriteFile(Tmp / "sub/Unit2.pas", "ExplicitLeft = 1\n");

    test::TRunResult R = Run({"/filemask", "*.dfm", "/r"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output, Out("./Form1.dfm\n./sub/Form2.dfm\n"));
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1New);
    EXPECT_EQ(test::ReadFile(Tmp / "sub/Form2.dfm"), Form2New);
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm.preconvert"), Form1);
    EXPECT_EQ(test::ReadFile(Tmp / "sub/Form2.dfm.preconvert"), Form2);
    // The whole tree is compared, so a stray temporary file or a backup of an unmodified form
    // would show up too.
    EXPECT_EQ(test::ListTree(Tmp.Path().string()),
              (V{"Form1.dfm", "Form1.dfm.preconvert", "sub/", "sub/Form2.dfm", "sub/Form2.dfm.preconvert",
                 "sub/Plain.dfm", "sub/Unit2.pas"}));

    // Comparing bytes could not tell an untouched file from one rewritten with the same content;
    // the write time can.
    const auto Before = fs::last_write_time(Tmp / "Form1.dfm");
    R = Run({"/filemask", "*.dfm", "/r", "/verbose", "2"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output.find("...Modified"), std::string::npos) << R.Output;
    EXPECT_EQ(fs::last_write_time(Tmp / "Form1.dfm"), Before);
    // If the second run made a backup again, this file would hold the converted text and the
    // original would be lost.
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm.preconvert"), Form1);
}

TEST_F(EndToEnd, NoBackupAndAMaskWithAPath)
{
    test::WriteFile(Tmp / "src/Form1.dfm", Form1);
    // The mask is in upper case while the file is Form1.dfm: names match without regard to case,
    // on every platform the test runs on.
    const std::string Mask = test::MessagePath(Tmp.Path() / "src") + test::Sep + "*.DFM";
    const test::TRunResult R = Run({"/nobackup", "/filemask", Mask});
    EXPECT_EQ(R.ExitCode, 0);
    // The names printed carry the directory given in the mask, not the "." that a bare mask
    // yields.
    EXPECT_EQ(R.Output, test::MessagePath(Tmp.Path() / "src") + test::Sep + "Form1.dfm" + test::Nl);
    EXPECT_EQ(test::ListTree(Tmp.Path().string()), (V{"src/", "src/Form1.dfm"}));
    EXPECT_EQ(test::ReadFile(Tmp / "src/Form1.dfm"), Form1New);
}

TEST_F(EndToEnd, NothingMatchingGivesNoOutput)
{
    test::WriteFile(Tmp / "sub/Unit1.pas", "ExplicitLeft = 1\n");
    // With /check, exit code 0 means that no file would be modified, which holds for no files at
    // all as well.
    for (const V& Args : {V{"/filemask", "*.dfm"}, V{"/filemask", Out("sub/*.dfm"), "/r"}, V{"/check", "--filemask", "*.x"}}) {
        const test::TRunResult R = Run(Args);
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(R.Output, "");
    }
}

TEST_F(EndToEnd, AFileThatCannotBeOpenedStopsTheWalkWithExitCode2)
{
    test::WriteFile(Tmp / "a.dfm", Form1);
    // Kept in a variable because its ErrorCode is needed below to build the expected message.
    const auto Bad = test::MakeUnopenable(Tmp.Path() / "bad.dfm");
    test::WriteFile(Tmp / "c.dfm", Form1);
    const test::TRunResult R = Run({"/filemask", "*.dfm"});
    EXPECT_EQ(R.ExitCode, 2);
    // The system's text is the platform's (wine's differ from Windows'); the rest is ours.
    const std::string Failure = "EFOpenError: Cannot open file \"" + test::MessagePath(Tmp.Path() / "bad.dfm") +
                                "\". " + rtl::SysErrorMessage(rtl::TOsError{rtl::TOsError::Other, Bad->ErrorCode}) +
                                test::Nl;
    // Must come first and must stop the test: with shorter output the unsigned subtraction below
    // would wrap around and substr would throw.
    ASSERT_GE(R.Output.size(), Failure.size());
    EXPECT_EQ(R.Output.substr(R.Output.size() - Failure.size()), Failure);
    // Files yielded before the failure are converted; the rest are untouched.
    const std::string Before = R.Output.substr(0, R.Output.size() - Failure.size());
    // The order in which a directory yields its files is not fixed, so the output decides which
    // forms came before the failure. A form that was named must be converted and have its backup;
    // one that was not must have neither. In the order a, bad, c only a.dfm is converted.
    for (const char* Name : {"a.dfm", "c.dfm"}) {
        SCOPED_TRACE(Name);
        const bool Reached = Before.find(Out("./") + Name) != std::string::npos;
        EXPECT_EQ(test::ReadFile(Tmp / Name), Reached ? Form1New : Form1);
        EXPECT_EQ(test::Exists(Tmp / (std::string(Name) + ".preconvert")), Reached);
    }
}

// A killed run's temporary file, or another run's in the instant before its
// rename, matches "*" but is never a form.
TEST_F(EndToEnd, ATemporaryFileIsNeverTakenForAForm)
{
    // Holds a form with lines to delete, so taking it for one would change its bytes.
    test::WriteFile(Tmp / ".quovane-0123abcd.tmp", Form1);
    test::WriteFile(Tmp / "a.dfm", Form1);
    for (const char* Jobs : {"1", "4"}) {
        SCOPED_TRACE(Jobs);
        // No backups, since "*" would match their names too in the second round. That round finds
        // a.dfm already converted and serves only to test the temporary file with four threads.
        const test::TRunResult R = Run({"/filemask", "*", "/jobs", Jobs, "/nobackup"});
        EXPECT_EQ(R.ExitCode, 0) << R.Output;
        EXPECT_EQ(test::ReadFile(Tmp / ".quovane-0123abcd.tmp"), Form1);
    }
    // Shows that the mask did reach the directory, so the temporary file was passed over and not
    // merely never seen.
    EXPECT_EQ(test::ReadFile(Tmp / "a.dfm"), Form1New);
}

} // namespace
