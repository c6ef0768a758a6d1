/*
 * Runs the string, path and mask routines of rtl over literal inputs and compares the results with
 * expected literals. The path tests mostly hand over one of two shared styles, so the Windows and
 * the Posix rules are both checked on whatever platform runs them. Many tests are tables walked by
 * one loop: a new case is a new row, and the loop names the row's input when it fails. The checks
 * are EXPECTs, so one wrong row does not hide those after it.
 */
#include <gtest/gtest.h>

#include "lib/ZRKDirIterator_U.h"
#include "rtl/Masks.h"
#include "rtl/Platform.h"
#include "rtl/SysUtils.h"

namespace {

// Shift-JIS style: 0x81 to 0x9F and 0xE0 to 0xFC lead a two-byte character,
// whose second byte may be 0x5C, the backslash. '/' separates too.
bool SjisLead(unsigned char C) { return (C >= 0x81 && C <= 0x9F) || (C >= 0xE0 && C <= 0xFC); }
// The two styles differ in more than the separator. Windows knows a drive colon, two-byte
// characters and a second separator. Posix passes 0 and a null function for the first two and
// leaves out the last, so there a colon and a backslash are ordinary bytes of a name.
const rtl::TPathStyle Windows{'\\', ':', SjisLead, '/'};
const rtl::TPathStyle Posix{'/', 0, nullptr};

TEST(UpperCaseAndTrim, TouchOnlyWhatTheyShould)
{
    // The length 17 is 15 ASCII characters and two bytes above 127, which must come back
    // unchanged.
    EXPECT_EQ(rtl::UpperCase(std::string("explicitLeft = \xE9\xFF", 17)), std::string("EXPLICITLEFT = \xE9\xFF", 17));
    // The length must be given, since a constructor from a plain literal would stop at the leading
    // NUL. 11 also takes in the literal's own terminator, so two NULs end the input. Blanks and
    // controls go from both ends, but the blank between x and y stays.
    EXPECT_EQ(rtl::Trim(std::string("\0\t \x01x y\x20\x1f\0", 11)), "x y");
    // The bounds of what is trimmed: 0x21 is the first byte above the blank and stays, and so does
    // 0x7F, although it is a control character.
    EXPECT_EQ(rtl::Trim(std::string("\x21x\x7f", 3)), "\x21x\x7f");
    EXPECT_EQ(rtl::Trim("   "), "");
}

// Folding by setting bit 0x20 in both bytes would pass the first row but also make "@" (0x40)
// equal "`" (0x60), and 0xC9 equal 0xE9. The last two rows catch that.
TEST(SameText, FoldsOnlyTheCaseOfAToZ)
{
    const struct {
        const char* A;
        const char* B;
        bool Same;
    } Cases[] = {
        {"ExplicitLeft", "EXPLICITleft", true},
        {"", "", true},
        {"End", "Ends", false},
        {"@[", "`{", false},         // one bit apart, as letters are, but no letters
        {"\xE9t\xE9", "\xC9T\xC9", false}, // bytes above 127 keep their case
    };
    for (const auto& C : Cases)
        EXPECT_EQ(rtl::SameText(C.A, C.B), C.Same) << C.A << " / " << C.B;
}

// A separator of either kind at the end of the directory is kept as it is, but one that has to be
// added is the style's main one: "src/sub" and "a" give "src/sub\a". An empty name still gets it,
// so "." becomes ".\".
TEST(PathRoutines, JoinPathAddsOneSeparator)
{
    struct {
        const rtl::TPathStyle* Style;
        const char* Dir;
        const char* Name;
        const char* Expected;
    } Cases[] = {
        {&Windows, "C:\\src", "a.dfm", "C:\\src\\a.dfm"},
        {&Windows, "C:\\src\\", "a.dfm", "C:\\src\\a.dfm"},
        {&Windows, ".", "", ".\\"},
        // A bare drive is its current directory: a name joins it directly.
        {&Windows, "C:", "", "C:"},
        {&Windows, "Q:", "sub", "Q:sub"},
        {&Posix, "a:", "b", "a:/b"},
        // 0x95 0x5C is one character: the 0x5C is no separator.
        {&Windows, "C:\\\x95\x5C", "a", "C:\\\x95\x5C\\a"},
        {&Windows, "C:\\\x95\x5C\\", "a", "C:\\\x95\x5C\\a"},
        {&Windows, "src/", "a.dfm", "src/a.dfm"},
        {&Windows, "C:/", "a", "C:/a"},
        {&Windows, "src/sub", "a", "src/sub\\a"},
        {&Posix, ".", "Form1.dfm", "./Form1.dfm"},
        {&Posix, "/", "x", "/x"},
        {&Posix, "src/", "", "src/"},
        {&Posix, "a\\", "b", "a\\/b"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Dir);
        EXPECT_EQ(JoinPath(C.Dir, C.Name, *C.Style), C.Expected);
    }
}

// One separator goes per call: "a" with three backslashes keeps two. "C:\" and "/" stay whole,
// because without the separator they would name something else, a drive's current directory or
// nothing. Posix has no drives, so "a:/" does become "a:".
TEST(PathRoutines, StripTrailingSeparatorRemovesAtMostOneAndKeepsRoots)
{
    struct {
        const rtl::TPathStyle* Style;
        const char* Path;
        const char* Expected;
    } Cases[] = {
        {&Windows, "C:\\src\\", "C:\\src"}, {&Windows, "C:\\src", "C:\\src"},
        {&Windows, "C:\\", "C:\\"},         {&Windows, ".\\", ".\\"},
        {&Windows, "\\\\", "\\\\"},         {&Windows, "a\\\\\\", "a\\\\"},
        {&Windows, "ab\\", "ab"},           {&Posix, "/tmp/", "/tmp"},
        {&Windows, "src/", "src"},          {&Windows, "C:/", "C:/"},
        {&Windows, "a\\/", "a\\"},
        // The last byte is the trail byte of 0x95 0x5C, no separator.
        {&Windows, "a\\\x95\x5C", "a\\\x95\x5C"}, {&Windows, "\x95\x5C\x95\x5C", "\x95\x5C\x95\x5C"},
        {&Windows, "a\\\x95\x5C\\", "a\\\x95\x5C"},
        {&Posix, "./", "./"},               {&Posix, "/", "/"},
        {&Posix, "a:/", "a:"},              {&Posix, "src//", "src/"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Path);
        EXPECT_EQ(StripTrailingSeparator(C.Path, *C.Style), C.Expected);
    }
}

// "src" gets the style's main separator and "src/" keeps its own, while a doubled one shrinks to
// one. "C:" stays bare, since "C:\" would mean the drive's root and not its current directory. The
// two bytes 0x95 0x5C end in no separator and so grow to three.
TEST(PathRoutines, StartDirPrefixKeepsTheSeparatorTyped)
{
    struct {
        const rtl::TPathStyle* Style;
        const char* Dir;
        const char* Expected;
    } Cases[] = {
        {&Windows, "src/", "src/"},       {&Windows, "src\\", "src\\"},
        {&Windows, "src", "src\\"},       {&Windows, "src//", "src/"},
        {&Windows, "C:", "C:"},           {&Windows, "C:/", "C:/"},
        {&Windows, ".", ".\\"},          {&Windows, "\x95\x5C", "\x95\x5C\\"},
        {&Posix, "src/", "src/"},         {&Posix, ".", "./"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Dir);
        EXPECT_EQ(StartDirPrefix(C.Dir, *C.Style), C.Expected);
    }
}

TEST(PathRoutines, LastDelimiterNeverTakesATrailByte)
{
    // Results are zero-based byte positions: here the colon is at 1 and the backslashes at 2 and
    // 6.
    EXPECT_EQ(rtl::LastPathDelimiter("C:\\src\\*.dfm", Windows), 6u);
    EXPECT_EQ(rtl::LastPathDelimiter("C:*.dfm", Windows), 1u);
    EXPECT_EQ(rtl::LastPathDelimiter("\x95\x5C*.dfm", Windows), std::string::npos);
    // The colon at 5 comes later but is no delimiter in this style, so the slash at 3 wins.
    EXPECT_EQ(rtl::LastPathDelimiter("a:b/c:d", Posix), 3u);
    EXPECT_EQ(rtl::LastPathDelimiter("src/*.dfm", Windows), 3u);
    EXPECT_EQ(rtl::LastPathDelimiter("a/b\\c/d", Windows), 5u);
    // The 0x5C at 1 belongs to the character before it; the slash at 2 is the real delimiter.
    EXPECT_EQ(rtl::LastPathDelimiter("\x95\x5C/x", Windows), 2u);
    EXPECT_EQ(rtl::LastPathDelimiter("a\\b", Posix), std::string::npos);
    EXPECT_EQ(rtl::ExtractFileName("C:/tools/Quovane.exe", Windows), "Quovane.exe");
    EXPECT_EQ(rtl::ExtractFileName("C:\\tools\\Quovane.exe", Windows), "Quovane.exe");
    EXPECT_EQ(rtl::ExtractFileName("C:Quovane.exe", Windows), "Quovane.exe");
    EXPECT_EQ(rtl::ExtractFileName("/usr/local/bin/quovane", Posix), "quovane");
}

// Dots are resolved on the text alone, against the base "/home/u": "../x/./y.dfm" drops "u" and
// the single dot. Four ".." against two names stop at "/", and an absolute path ignores the base.
// Where a directory is a symbolic link, the result can differ from what the system would open.
TEST(PathRoutines, ExpandPathAgainstRemovesDotsAsText)
{
    struct {
        const char* Path;
        const char* Expected;
    } Cases[] = {
        {"./Form1.dfm", "/home/u/Form1.dfm"},
        {"../x/./y.dfm", "/home/x/y.dfm"},
        {"/abs//a.dfm", "/abs/a.dfm"},
        {"../../../..", "/"},
        {"sub/../a", "/home/u/a"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Path);
        EXPECT_EQ(rtl::ExpandPathAgainst(C.Path, "/home/u"), C.Expected);
    }
}

TEST(SystemMessages, LoseTrailingBlanksControlsAndPeriods)
{
    EXPECT_EQ(rtl::TrimSystemMessage("The system cannot find the file specified.\r\n"),
              "The system cannot find the file specified");
    EXPECT_EQ(rtl::TrimSystemMessage("No such file or directory"), "No such file or directory");
    // Blanks and periods alternate here, so they have to be removed as one set; a single pass for
    // each kind would leave some behind. A message of nothing else becomes empty.
    EXPECT_EQ(rtl::TrimSystemMessage(". . ."), "");
}

// A mask has to cover the whole name, which keeps "Form1.dfm.preconvert" out of "*.dfm". "*.*"
// also takes a name without a dot, but "*." does not, and brackets stand for themselves. The long
// run of a's must fail at its last byte; a matcher that tried every way of sharing the a's among
// the stars would take very long over it.
TEST(MatchesMask, WildcardsAndCase)
{
    struct {
        const char* Name;
        const char* Mask;
        bool Expected;
    } Cases[] = {
        {"Form1.dfm", "*.dfm", true},       {"FORM1.DFM", "*.dfm", true},
        {"Form1.dfm.preconvert", "*.dfm", false},
        {".Form1.dfm.tmp-12", "*.dfm", false},
        {"Form1.dfm", "*.*", true},         {"README", "*.*", true},
        {"README", "*.", false},            {"a.dfm", "?.dfm", true},
        {"ab.dfm", "?.dfm", false},         {"a.dfm", "a.dfm", true},
        {"a.dfm", "", false},               {"", "*", true},
        {"abcabd", "*abd", true},           {"abcab", "*ab*ab", true},
        {"abab", "*ab*ab*ab", false},
        {"aXbXc", "a*b*c", true},           {"\xC3\xA9.dfm", "\xC3\xA9.DFM", true},
        {"\xC3\xA9.dfm", "\xC3\x89.dfm", false}, // only a to z fold
        {"[a].dfm", "[a].dfm", true},       {"a.dfm", "[a].dfm", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*c", false},
        {"ab", "a?", true},                 {"a", "a?", false}, // a trailing "?" needs a byte
        {"abc", "a?", false},               {"Form1.dfm", "Form1?dfm", true}, // "?" takes a dot
        {"Form1.dfm", "*?dfm", true},       {".", "?", true},
        {"aab", "aa*ab", false}, // a star never takes back what came before it
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Name) + " ~ " + C.Mask);
        EXPECT_EQ(rtl::MatchesMask(C.Name, C.Mask), C.Expected);
        // The same rule over characters, given in one letter case (as Windows matches names).
        const auto Characters = [](std::string_view Text) {
            // Folding comes first because this overload is given text in one case already. Each
            // byte becomes one character, so "?" counts the same units as in the byte form and the
            // same expected value holds.
            std::u32string Result;
            // Without the cast to unsigned char, a byte such as 0xC3 would widen to 0xFFFFFFC3
            // where char is signed.
            for (const char Ch : Text)
                Result += char32_t(static_cast<unsigned char>(rtl::UpCaseChar(Ch)));
            return Result;
        };
        EXPECT_EQ(rtl::MatchesMask(Characters(C.Name), Characters(C.Mask)), C.Expected);
    }
}

} // namespace
