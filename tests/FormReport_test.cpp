// The reporter alone: what it holds while forms wait in the group, and what
// it tells once the group says what became of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/FormReport.h"
#include "durable/ConversionGroup.h"
#include "rtl/SysUtils.h"
#include "support/ProgramTest.h"
#include "support/StreamBytes.h"
#include "support/TestConsole.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

using V = std::vector<std::string>;

namespace {

std::exception_ptr Failure(const std::string& Message)
{
    return std::make_exception_ptr(rtl::EFCreateError(Message));
}

TEST(FormReporter, WhatFollowsAFormThatWasNotPutInPlaceIsNeverTold)
{
    const std::exception_ptr Failed = Failure("C");
    const std::string Standalone =
        R"({"path":null,"action":"failed","removed":[],"lines":0,"bytes":0,"error":{"class":"EFCreateError","message":"C"}})";
    // Forms A and C converted and waiting in the group, B unchanged between
    // them, D's turn begun after; then the group says what became of A and C,
    // and the run ends with Failed (or the interrupt).
    struct {
        std::size_t Placed;
        std::exception_ptr Failure;
        V Text, Json;
        V TextEnd, JsonEnd; // what the end of the run adds
    } Cases[] = {
        {2, nullptr, {"Processing: A", "A", "...Modified", "Processing: B", "Processing: C", "C", "...Modified",
                      "Processing: D"},
         {R"({"path":"A","action":"converted","removed":[],"lines":0,"bytes":0})",
          R"({"path":"B","action":"unchanged","removed":[],"lines":0,"bytes":0})",
          R"({"path":"C","action":"converted","removed":[],"lines":0,"bytes":0})"},
         {"EFCreateError: C"}, {Standalone}},
        // C's turn is told as far as it went: its line of level 2, no more.
        {1, Failed, {"Processing: A", "A", "...Modified", "Processing: B", "Processing: C"},
         {R"({"path":"A","action":"converted","removed":[],"lines":0,"bytes":0})",
          R"({"path":"B","action":"unchanged","removed":[],"lines":0,"bytes":0})",
          R"({"path":"C","action":"failed","removed":[],"lines":0,"bytes":0,"error":{"class":"EFCreateError","message":"C"}})"},
         {"EFCreateError: C"}, {}},
        {0, Failed, {"Processing: A"},
         {R"({"path":"A","action":"failed","removed":[],"lines":0,"bytes":0,"error":{"class":"EFCreateError","message":"C"}})"},
         {"EFCreateError: C"}, {}},
        // An interrupt: nothing after the last form put in place, and no failure.
        {0, std::make_exception_ptr(42), {"Processing: A"}, {}, {}, {}},
    };
    for (const auto& C : Cases) {
        for (const bool Json : {false, true}) {
            SCOPED_TRACE(testing::Message() << C.Placed << " placed, json " << Json);
            test::TTestConsole Console;
            TFormReporter R(Console);
            R.Options.Level = 2;
            R.Options.Json = Json;
            R.Begin("A");
            EXPECT_EQ(Console.Lines, Json ? V{} : V{"Processing: A"}) << "nothing pending: told at once";
            R.Done(TFormRecord{"A", TFormAction::Converted, {}, {}, {}}, true);
            R.Begin("B");
            R.Unchanged("B");
            R.Begin("C");
            R.Done(TFormRecord{"C", TFormAction::Converted, {}, {}, {}}, true);
            R.Begin("D");
            EXPECT_EQ(Console.Lines, Json ? V{} : V{"Processing: A"}) << "held while A and C wait";
            R.Committed(TCommitted{C.Placed, 2 - C.Placed, C.Failure});
            EXPECT_EQ(Console.Lines, Json ? C.Json : C.Text);
            Console.Lines.clear();
            R.RunFailed(C.Failure ? C.Failure : Failed);
            EXPECT_EQ(Console.Lines, Json ? C.JsonEnd : C.TextEnd);
        }
    }
}

// A removed value's line is safe to write and reads as the text form would
// write the value: no control byte, no byte that is no UTF-8, goes out raw.
TEST(FormDiff, BinaryValuesAreWrittenInTheTextFormsNotation)
{
    using namespace test::bytes;
    const std::pair<std::string, std::string> Cases[] = {
        {Str("H'i\r\n\x1B[2J"), "'H''i'#13#10#27'[2J'"},
        {Str(""), "''"},
        {Type(12) + LE(4, 4) + "caf\xE9", "'caf'#233"},
        {Type(18) + LE(3, 4) + LE('A', 2) + LE(0x416, 2) + LE(0, 2), "'A'#1046#0"},
        {Type(20) + LE(3, 4) + "\xD0\x96x", "#1046'x'"},
        {Type(20) + LE(2, 4) + "\xC3x", "#195'x'"}, // no UTF-8: byte by byte
        {Type(7) + Short("clRed"), "clRed"},
        {Type(7) + Short("cl\nRed\xFF"), "cl#10Red#255"},
        {Type(7) + Short("Gr\xC3\xB6\xC3\x9F" "e"), "Gr\xC3\xB6\xC3\x9F" "e"}, // a name in UTF-8 stays
        {Type(11) + Short("akLeft") + Short("a\x01") + '\0', "[akLeft, a#1]"},
        {Int8(-5), "-5"},
        {Int64(-4294967296), "-4294967296"},
        {Type(5) + LE(0xC000000000000000u, 8) + LE(0x3FFF, 2), "1.500000000000000000"},
        {Type(15) + LE(0x3FC00000, 4), "1.500000000000000000s"},
        {Type(17) + LE(0x40E2B72000000000u, 8), "38329.000000000000000000d"},
        {Type(16) + LE(15000, 8), "15000.000000000000000000c"}, // its ten-thousandths, as /totext writes it
        {Type(1), "(...)"},
        {Type(14), "<...>"},
        {Type(10) + LE(1, 4) + "\x01", "{...}"},
    };
    for (const auto& [Value, Text] : Cases)
        EXPECT_EQ(BinaryValueText(Value), Text) << testing::PrintToString(Value);
}

class Told : public test::TProgramTest {};

// The same bytes on both builds: a CR LF form keeps its ends on both.
TEST_F(Told, ADiffNamesAFormRelativeToHereWithSlashesAndKeepsItsLineEnds)
{
    const std::string Form = "object A: TA\r\n  Left = 1\r\n  ExplicitLeft = 1\r\n  Top = 2\r\nend\r\n";
    test::WriteFile(Tmp / "sub/A.dfm", Form);
    const std::string Expected = "--- a/sub/A.dfm\n+++ b/sub/A.dfm\n@@ -1,5 +1,4 @@\n object A: TA\r\n   Left = 1\r\n"
                                 "-  ExplicitLeft = 1\r\n   Top = 2\r\n end\r\n";
    for (const std::string& Mask : {std::string("*.dfm"), Tmp / "*.dfm"}) {
        SCOPED_TRACE(Mask);
        const test::TRunResult R = Run({"/check", "/diff", "/r", "/filemask", Mask, "/verbose", "0"});
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(R.Output, Expected);
    }
    EXPECT_EQ(test::ReadFile(Tmp / "sub/A.dfm"), Form);
}

// "bytes" is how many fewer the form has: fewer than none when it grows.
TEST_F(Told, JsonBytesIsTheChangeInSizeWhetherTheFormShrinksOrGrows)
{
    using namespace test::bytes;
    const std::string Text = "object Form1: TForm1\r\n  Left = 1\r\n  ExplicitLeft = 2\r\nend\r\n";
    const std::string Binary = "TPF0" + Short("TForm1") + Short("Form1") + Prop("Left", Int8(1)) + '\0' + '\0';
    const struct {
        std::string Before;
        V Switches;
    } Cases[] = {{Text, {}}, {Text, {"/tobinary"}}, {Binary, {"/totext"}}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Switches));
        test::WriteFile(Tmp / "a.dfm", C.Before);
        V Args{"/json", "/nobackup", "/filemask", "a.dfm"};
        Args.insert(Args.end(), C.Switches.begin(), C.Switches.end());
        auto Bytes = [](const std::string& Line) {
            const std::size_t At = Line.find("\"bytes\":");
            return At == std::string::npos ? std::string("none") : Line.substr(At + 8, Line.find_first_of(",}", At) - At - 8);
        };
        V Check = Args;
        Check.push_back("/check");
        const test::TRunResult Preview = Run(Check);
        const test::TRunResult R = Run(Args);
        ASSERT_EQ(R.ExitCode, 0) << R.Output;
        const std::string After = test::ReadFile(Tmp / "a.dfm");
        ASSERT_NE(After, C.Before);
        const std::string Fewer = std::to_string(static_cast<long long>(C.Before.size()) - static_cast<long long>(After.size()));
        EXPECT_EQ(Bytes(R.Output), Fewer) << R.Output;
        EXPECT_EQ(Bytes(Preview.Output), Fewer) << Preview.Output;
    }
}

// A form outside this directory is named from the deepest directory that
// holds both, its own path or another drive's: no "..", which patch and git
// apply refuse.
TEST_F(Told, ADiffNamesAFormOutsideHereWithoutDotDot)
{
    const std::string Form = "object A: TA\r\n  ExplicitLeft = 1\r\nend\r\n";
    test::WriteFile(Tmp / "x/y/F.dfm", Form);
    test::WriteFile(Tmp / "proj/sub/G.dfm", Form);
    const std::string Hunk = "@@ -1,3 +1,2 @@\n object A: TA\r\n-  ExplicitLeft = 1\r\n end\r\n";
    const std::string Up = std::string("..") + test::Sep;
    const struct {
        std::string Arg, Name;
    } Cases[] = {
        {Up + "x" + test::Sep + "y" + test::Sep + "F.dfm", "x/y/F.dfm"},
        {(Tmp / "x/y/F.dfm"), "x/y/F.dfm"},
        {std::string("sub") + test::Sep + ".." + test::Sep + Up + "x" + test::Sep + "y" + test::Sep + "F.dfm", "x/y/F.dfm"},
        {(Tmp / "proj/sub/G.dfm"), "sub/G.dfm"},
        {Up + "proj" + test::Sep + "sub" + test::Sep + "G.dfm", "sub/G.dfm"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Arg);
        test::TRunOptions Options;
        Options.WorkingDir = (Tmp.Path() / "proj").string();
        const test::TRunResult R = test::RunExe(QUOVANE_EXE, {"/check", "/diff", "/verbose", "0", C.Arg}, Options);
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(R.Output, "--- a/" + C.Name + "\n+++ b/" + C.Name + "\n" + Hunk);
    }
}

// Windows holds the name in its ANSI code page, which lacks these letters:
// JSON has them in UTF-8 all the same.
TEST_F(Told, JsonNamesAFormInUtf8OnBothBuilds)
{
    {
        std::ofstream Out(Tmp.Path() / std::u8string(u8"\u0416\u0443\u043A.dfm"), std::ios::binary);
        Out << "object A: TA\r\n  ExplicitLeft = 1\r\nend\r\n";
    }
    const test::TRunResult R = Run({"/check", "/json", "/filemask", "*.dfm"});
    EXPECT_EQ(R.ExitCode, 1);
    const std::string Here = test::Sep == '/' ? "./" : ".\\\\";
    EXPECT_EQ(R.Output, "{\"path\":\"" + Here + "\xD0\x96\xD1\x83\xD0\xBA.dfm\",\"action\":\"would_convert\","
                        "\"removed\":[\"ExplicitLeft\"],\"lines\":1,\"bytes\":20}" + test::Nl);
}

} // namespace
