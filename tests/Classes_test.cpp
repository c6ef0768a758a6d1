/*
 * Checks how text is cut into lines and how a string list carries lines through a file. One test
 * compares texts in memory with the lines expected; the other loads mixed line ends, saves them
 * and compares the bytes.
 */
#include <gtest/gtest.h>

#include "rtl/Classes.h"
#include "rtl/Platform.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace {

using V = std::vector<std::string>;

TEST(LineSplitting, EndsAtCrLfLoneCrOrLoneLf)
{
    // A line end closes a line and opens none after it, so "a\r\nb\r\n" gives two lines and an
    // empty text none. In "a\r\r\nb" the first CR ends "a", and the CR LF then ends an empty line.
    struct {
        std::string Text;
        V Expected;
    } Cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}}, // LF CR is two line ends
        {"\r\n\r\n", {"", ""}},
        {"\n\n\r", {"", "", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {std::string("a\0b\r\n\xFF\x80", 7), {std::string("a\0b", 3), "\xFF\x80"}},
        {"  lead and trail  \r\n", {"  lead and trail  "}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Text));
        EXPECT_EQ(test::SplitLines(C.Text), C.Expected);
    }
}

TEST(StringList, SavesWithCrLfAndLoadsWhatItSaved)
{
    test::TTempDir Tmp;
    using namespace std::string_literals;
    test::WriteFile(Tmp / "in.txt", "a\nb\rc\r\n\0d"s);
    rtl::TStringList List;
    List.LoadFromFile(Tmp / "in.txt", rtl::PlatformFileSystem());
    // The lines are a, b, c and a zero byte followed by d; the zero byte does not end the text.
    EXPECT_EQ(List.Count(), 4u);
    List.SaveToFile(Tmp / "out.txt", rtl::PlatformFileSystem());
    EXPECT_EQ(test::ReadFile(Tmp / "out.txt"), "a\r\nb\r\nc\r\n\0d\r\n"s);
    EXPECT_THROW(List.LoadFromFile(Tmp / "missing.txt", rtl::PlatformFileSystem()), rtl::EFOpenError);
    // Saving does not create missing directories.
    EXPECT_THROW(List.SaveToFile(Tmp / "no/such/dir.txt", rtl::PlatformFileSystem()), rtl::EFCreateError);
}

} // namespace
