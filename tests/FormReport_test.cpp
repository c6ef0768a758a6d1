// The reporter alone: what it holds while forms wait in the group, and what
// it tells once the group says what became of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/FormReport.h"
#include "durable/ConversionGroup.h"
#include "rtl/SysUtils.h"
#include "support/ProgramTest.h"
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
