// Input that is not what a form file or a command line should be: a clear
// line and exit code 2, or nothing done, never a crash.
#include <gtest/gtest.h>

#include <random>

#include "support/ProgramTest.h"
#include "support/Process.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace {

// Each test fills the fixture's temporary directory, runs the program there and compares the exit
// code, the output and the bytes left on disk.
class BadInput : public test::TProgramTest {};

TEST_F(BadInput, FilesThatAreNoTextFormsAreHandledByTheirBytes)
{
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 Random(7);
    std::string Noise(100000, '\0');
    for (char& C : Noise)
        C = static_cast<char>(Random());
    const std::string Ends = "\r\n\n\r\r\r\n\n\n";
    // Odd bytes where a form may hold them: in strings, and after its end.
    const std::string Odd = "object X: TX\r\n  Caption = '\x80\xFF\xC3\xA9\x01\x02\x7F'\r\n  ExplicitTop = 4\r\n"
                            "end\r\n" + std::string("\0\x01\r\n\x02", 5);
    // The ExplicitTop line is gone, and the last line, which had no line end, gains a CRLF: 5
    // bytes after the form become 7. The explicit lengths keep the leading NUL, which would
    // otherwise end the literal at once.
    const std::string OddNew = "object X: TX\r\n  Caption = '\x80\xFF\xC3\xA9\x01\x02\x7F'\r\nend\r\n" +
                               std::string("\0\x01\r\n\x02\r\n", 7);
    test::WriteFile(Tmp / "Noise.dfm", Noise);
    test::WriteFile(Tmp / "Ends.dfm", Ends);
    test::WriteFile(Tmp / "Odd.dfm", Odd);
    const test::TRunResult R = Run({"/filemask", "*.dfm"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output, std::string(".") + test::Sep + "Odd.dfm" + test::Nl);
    EXPECT_EQ(test::ReadFile(Tmp / "Noise.dfm"), Noise);
    EXPECT_EQ(test::ReadFile(Tmp / "Ends.dfm"), Ends);
    EXPECT_EQ(test::ReadFile(Tmp / "Odd.dfm"), OddNew) << "NUL and high bytes kept";
}

TEST_F(BadInput, OneLineOfFiftyMegabytes)
{
    // 50u << 20 is 52,428,800 bytes without a single line end.
    const std::string Line(50u << 20, 'x');
    test::WriteFile(Tmp / "Long.dfm", Line);
    test::WriteFile(Tmp / "LongThen.dfm", "object F: TF\n  Caption = '" + Line + "'\nExplicitHeight = 1\nend");
    const test::TRunResult R = Run({"/filemask", "*.dfm", "/nobackup"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(test::ReadFile(Tmp / "Long.dfm"), Line);
    // Only the parts around Line hold line ends, so only they pass through ConvertedLf. The input
    // stopped at "end"; the result has a line end after it.
    EXPECT_EQ(test::ReadFile(Tmp / "LongThen.dfm"),
              test::ConvertedLf("object F: TF\n  Caption = '") + Line + test::ConvertedLf("'\nend\n"));
}

TEST_F(BadInput, MasksThatNameNoFilesDoNothing)
{
    test::WriteFile(Tmp / "sub/A.dfm", "ExplicitLeft = 1\r\n");
    // The first mask names an existing directory where only A.dfm lies; the second is a plain name
    // of 304 characters.
    const std::string TooLong(300, 'n');
    // A directory, a missing one or one too long to name are failures (Walk_test.cpp).
    for (const std::string& Mask : {"sub" + std::string(1, test::Sep) + "B*.dfm", TooLong + ".dfm"}) {
        SCOPED_TRACE(Mask.substr(0, 20));
        const test::TRunResult R = Run({"/filemask", Mask, "/r"});
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(R.Output, "");
    }
    EXPECT_EQ(test::ReadFile(Tmp / "sub/A.dfm"), "ExplicitLeft = 1\r\n");
}

TEST_F(BadInput, ThousandsOfArguments)
{
    test::WriteFile(Tmp / "A.dfm", "object A: TA\r\n  ExplicitLeft = 1\r\nend\r\n");
    // Repeating a switch is harmless, and the arguments behind the 4000 must still be read:
    // without the mask nothing would be converted.
    std::vector<std::string> Args(4000, "/r");
    Args.insert(Args.end(), {"/filemask", "*.dfm", "--R", "/verbose", "1"});
    const test::TRunResult R = Run(Args);
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), "object A: TA\r\nend\r\n");
}

} // namespace
