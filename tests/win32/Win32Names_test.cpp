// Names as the Windows build must take them: every name the system lists is
// converted as itself and never another file in its place, whatever the ANSI
// code page holds and whatever the Win32 path rules would make of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <windows.h>

#include "rtl/win32/Win32Names.h"
#include "support/TestFiles.h"
#include "support/win32/WideFiles.h"

namespace {

using test::win32::TSnapshot;
using V = std::vector<std::string>;
using W = std::vector<std::wstring>;

// Each form says which file it is, so that one read in another's place shows.
std::string Form(const std::wstring& Name, bool Matches = true)
{
    // The hash gives a plain ASCII tag for any name, and the same one wherever this process builds
    // the text for that name.
    const std::string Tag = std::to_string(std::hash<std::wstring>()(Name));
    // Without a match the form has a Left line, which the program must keep, in place of the
    // ExplicitLeft line it deletes.
    return "object F" + Tag + ": TF\r\n" + (Matches ? "  ExplicitLeft = 1\r\n" : "  Left = 1\r\n") + "end\r\n";
}
// This must build the tag exactly as Form does: the result is the same form without its
// ExplicitLeft line.
std::string Converted(const std::wstring& Name) { return "object F" + std::to_string(std::hash<std::wstring>()(Name)) + ": TF\r\nend\r\n"; }

// Sorting frees the expected lines from the order in which a directory lists its files:
// "b\r\na\r\n" gives "a", "b".
V SortedLines(const std::string& Output)
{
    V Lines;
    for (std::size_t P = 0; P < Output.size();) {
        const std::size_t End = Output.find("\r\n", P);
        // For a last line without CR LF, End is npos; substr then takes the rest, and P is set to
        // the size to end the loop.
        Lines.push_back(Output.substr(P, End - P));
        P = End == std::string::npos ? Output.size() : End + 2;
    }
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

// The expected output holds raw bytes such as 0x9A for U+0161, which are right in this code page
// alone.
bool AnsiCodePageIs1252()
{
    return GetACP() == 1252;
}

using test::win32::TTree;

// One run of the program: the tree it starts from, its arguments and what must come of it. Paths
// are wide and relative to the tree, while the output is given in the bytes the program prints.
struct TNamesCase {
    const char* Name;
    std::vector<std::pair<std::wstring, bool>> Files; // name, has a line to delete
    W Args;
    // In these cases 0 stands for a finished run and 1 for a check that found a form to convert.
    int ExitCode;
    // Left empty for the check cases, where the tree must stay exactly as it was.
    W Changed;     // the files converted, each with its backup
    // The order is by bytes, so "<" (0x3C) comes before "A" (0x41) and a line with an escape can
    // stand first.
    V Lines;       // the output, sorted
};

// 0x416 Zhe, 0x3A9 Omega and 0x100 A with macron are not in code page 1252;
// s with caron (0x161) is, as 0x9A.
const TNamesCase NamesCases[] = {
    {"MaskOutsideTheCodePageNamesThatFileAlone",
     {{L"abc.dfm", true}, {L"xyz.dfm", true}, {L"\u0416\u0443\u043A.dfm", true}},
     {L"/filemask", L"\u0416\u0443\u043A.dfm"}, 0,
     {L"\u0416\u0443\u043A.dfm"},
     {".\\<U+0416><U+0443><U+043A>.dfm"}},
    {"NoLookAlikeLetterStandsIn",
     {{L"Omega.dfm", true}, {L"\u03A9mega.dfm", true}},
     {L"/filemask", L"\u03A9mega.dfm"}, 0,
     {L"\u03A9mega.dfm"},
     {".\\<U+03A9>mega.dfm"}},
    {"NameOutsideTheCodePageIsConvertedLikeAnyOther",
     {{L"\u0416\u0443\u043A.dfm", true}, {L"Plain.dfm", true}},
     {L"/filemask", L"*.dfm"}, 0,
     {L"\u0416\u0443\u043A.dfm", L"Plain.dfm"},
     {".\\<U+0416><U+0443><U+043A>.dfm", ".\\Plain.dfm"}},
    {"NameIsNeverTakenForItsLookAlike",
     {{L"A.dfm", true}, {L"\u0100.dfm", true}},
     {L"/filemask", L"*.dfm"}, 0,
     {L"A.dfm", L"\u0100.dfm"},
     {".\\<U+0100>.dfm", ".\\A.dfm"}},
    {"DirectoryOutsideTheCodePageIsWalked",
     {{L"src\\\u010Ce\u0161tina\\Form.dfm", true}, {L"src\\Form.dfm", true}},
     {L"/r", L"/filemask", L"src\\*.dfm"}, 0,
     {L"src\\\u010Ce\u0161tina\\Form.dfm", L"src\\Form.dfm"},
     {"src\\<U+010C>e\x9Atina\\Form.dfm", "src\\Form.dfm"}},
    {"CheckModeWalksItToo",
     {{L"src\\\u010Ce\u0161tina\\Form.dfm", true}, {L"src\\Form.dfm", false}},
     {L"/check", L"/r", L"/filemask", L"src\\*.dfm"}, 1,
     {},
     {"src\\<U+010C>e\x9Atina\\Form.dfm"}},
    {"TrailingDotIsPartOfTheName",
     {{L"Form1.dfm", true}, {L"Form1.dfm.", true}},
     {L"/filemask", L"Form1*"}, 0,
     {L"Form1.dfm", L"Form1.dfm."},
     {".\\Form1.dfm", ".\\Form1.dfm."}},
    {"CheckModeReadsTheNameWithTheTrailingDot",
     {{L"Form1.dfm", false}, {L"Form1.dfm.", true}},
     {L"/check", L"/filemask", L"Form1*"}, 1,
     {},
     {".\\Form1.dfm."}},
    {"TrailingBlankIsPartOfTheName",
     {{L"Form2.dfm", false}, {L"Form2.dfm ", true}},
     {L"/filemask", L"Form2*"}, 0,
     {L"Form2.dfm "},
     {".\\Form2.dfm "}},
    {"DeviceNameInADirectoryIsAFile",
     {{L"CON.dfm", true}, {L"sub\\nul.dfm", true}, {L"sub\\Com1.dfm", true}},
     {L"/r", L"/filemask", L"*.dfm"}, 0,
     {L"CON.dfm", L"sub\\Com1.dfm", L"sub\\nul.dfm"},
     {".\\CON.dfm", ".\\sub\\Com1.dfm", ".\\sub\\nul.dfm"}},
    {"SlashSeparatesAndStaysInTheOutput",
     {{L"Form1.dfm", true}, {L"src\\Form1.dfm", true}, {L"src\\sub\\Deep.dfm", true}},
     {L"/r", L"/filemask", L"src/*.dfm"}, 0,
     {L"src\\Form1.dfm", L"src\\sub\\Deep.dfm"},
     {"src/Form1.dfm", "src/sub\\Deep.dfm"}},
    {"SlashAndBackslashMixed",
     {{L"a\\b\\Form1.dfm", true}, {L"Form1.dfm", true}},
     {L"/filemask", L"a/b\\*.dfm"}, 0,
     {L"a\\b\\Form1.dfm"},
     {"a/b\\Form1.dfm"}},
};

// GoogleTest finds this by its name and signature and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const TNamesCase& C, std::ostream* Out) { *Out << C.Name; }

class Win32Names : public testing::TestWithParam<TNamesCase> {};

// Writes the case's files, runs the program inside the tree, and compares exit code, output and
// the complete tree with what the case expects.
TEST_P(Win32Names, EveryListedNameIsConvertedAsItselfAndNoOther)
{
    const TNamesCase& C = GetParam();
    if (!AnsiCodePageIs1252())
        GTEST_SKIP() << "the expected output is spelt in code page 1252";
    // Removed by its destructor, also when an assertion ends the test early.
    TTree Tree;
    for (const auto& [Name, Matches] : C.Files)
        test::win32::WriteFileW(Tree / Name, Form(Name, Matches));
    // Taken from the disk, so it also shows that the files were made under their exact names.
    const TSnapshot Before = test::win32::Snapshot(Tree.Dir());

    const test::TRunResult R = test::win32::RunExeW(Tree.Dir(), C.Args);

    EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Output;
    EXPECT_EQ(SortedLines(R.Output), C.Lines);
    // Starting from the whole tree means that a file changed by mistake, a missing one or a
    // leftover temporary file breaks the comparison as well.
    TSnapshot Expected = Before;
    for (const std::wstring& Name : C.Changed) {
        Expected[Name] = Converted(Name);
        // The backup must hold the original bytes of the same form.
        Expected[Name + L".preconvert"] = Before.at(Name);
    }
    EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), Expected);
}

// The case's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, Win32Names, testing::ValuesIn(NamesCases),
                         [](const testing::TestParamInfo<TNamesCase>& I) { return std::string(I.param.Name); });

TEST(Win32LongPaths, AFormPastMaxPathIsConverted)
{
    TTree Tree;
    std::wstring Rel;
    // Each round adds 40 characters, so the loop stops after eight with 320. With "Form.dfm" the
    // relative path has 328 characters, past the 260 of MAX_PATH even before the tree's own
    // directory is added.
    while (Rel.size() < 300)
        Rel += L"a-directory-name-of-forty-characters-xx\\";
    const std::wstring Name = Rel + L"Form.dfm";
    test::win32::WriteFileW(Tree / Name, Form(Name));
    // The mask has no directory, so /r is what brings the walk down to the form.
    const test::TRunResult R = test::win32::RunExeW(Tree.Dir(), {L"/r", L"/filemask", L"*.dfm"});
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    // The backup's path is longer still, and it must stand beside the form with the original
    // bytes.
    EXPECT_EQ(test::win32::Snapshot(Tree.Dir()),
              (TSnapshot{{Name, Converted(Name)}, {Name + L".preconvert", Form(Name)}}));
}

TEST(Win32LongPaths, TheManifestDeclaresLongPathAwareness)
{
    // Loaded as data, the program's resources can be read without running any of its code.
    const HMODULE Exe = LoadLibraryExA(QUOVANE_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(Exe, nullptr);
    // An executable keeps its application manifest under the resource number 1.
    const HRSRC Resource = FindResourceW(Exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(Resource, nullptr) << "no application manifest";
    const char* Text = static_cast<const char*>(LockResource(LoadResource(Exe, Resource)));
    // The text is copied while the module is loaded, as Text points into its mapping and ends with
    // FreeLibrary.
    const std::string Manifest(Text, SizeofResource(Exe, Resource));
    FreeLibrary(Exe);
    // The search is for exact text: another order of attributes or a line break inside the element
    // would fail the test though the meaning were the same.
    EXPECT_NE(Manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                            "true</longPathAware>"),
              std::string::npos)
        << Manifest;
}

// A form that another program holds open without sharing deletion cannot be
// replaced, nor could a backup link to it be removed again: the run stops
// before it makes one.
TEST(Win32Sharing, AFormOpenElsewhereForReadingIsLeftExactlyAsItWas)
{
    // Both ways of replacing a form are tried, as the program names a different file in its
    // message for each.
    for (const bool Backup : {true, false}) {
        SCOPED_TRACE(Backup ? "with a backup" : "without");
        TTree Tree;
        test::win32::WriteFileW(Tree / L"A.dfm", Form(L"A.dfm"));
        const TSnapshot Before = test::win32::Snapshot(Tree.Dir());
        // Sharing reading alone lets the program read the form and see that it has a line to
        // delete, but not write, rename or delete it.
        const HANDLE Reader = CreateFileW((Tree / L"A.dfm").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(Reader, INVALID_HANDLE_VALUE);
        W Args = {L"/filemask", L"*.dfm"};
        if (!Backup)
            Args.push_back(L"/nobackup");
        const test::TRunResult R = test::win32::RunExeW(Tree.Dir(), Args);
        // The handle must be closed before the tree goes out of scope, or the form could not be
        // deleted with it.
        CloseHandle(Reader);
        EXPECT_EQ(R.ExitCode, 2);
        // The message names the file that could not be created: the backup when one is wanted,
        // otherwise the form itself.
        const std::string Named = rtl::win32::FromWide(Tree / (Backup ? L"A.dfm.preconvert" : L"A.dfm"));
        EXPECT_EQ(R.Output, "EFCreateError: Cannot create file \"" + Named +
                                "\". Another program holds the form open and does not let it be replaced\r\n");
        // An unchanged tree also shows that neither a backup nor a temporary file was left behind.
        EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), Before);
    }
}

// Wine's directories are Linux ones: names that differ only in case can stand
// side by side, while the system finds a name in any case.
TEST(Win32LetterCase, ABackupNameTakenInAnotherCaseIsNoBackupOfThisForm)
{
    const std::string TakenMessage = "A file whose name differs only in letter case has that name";
    {
        SCOPED_TRACE("another form's backup");
        TTree Tree;
        // The form would need the backup "MAIN.DFM.preconvert". The system finds
        // "Main.dfm.preconvert" under that name, yet it holds another form, so the program must
        // neither overwrite it nor take it for its own backup.
        test::win32::WriteFileW(Tree / L"MAIN.DFM", Form(L"MAIN.DFM"));
        test::win32::WriteFileW(Tree / L"Main.dfm.preconvert", Form(L"Main.dfm"));
        const TSnapshot Before = test::win32::Snapshot(Tree.Dir());
        const test::TRunResult R = test::win32::RunExeW(Tree.Dir(), {L"/filemask", L"*.dfm"});
        EXPECT_EQ(R.ExitCode, 2);
        EXPECT_EQ(R.Output, "EFCreateError: Cannot create file \"" + rtl::win32::FromWide(Tree / L"MAIN.DFM.preconvert") +
                                "\". " + TakenMessage + "\r\n");
        EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), Before);
    }
    {
        SCOPED_TRACE("two forms side by side");
        TTree Tree;
        test::win32::WriteFileW(Tree / L"Main.dfm", Form(L"Main.dfm"));
        const std::string Dir = test::win32::UnixPath(Tree.Dir());
        // The second form is made by a Linux shell, because a Windows call for "MAIN.DFM" would
        // open the existing "Main.dfm". The form's text can serve as a printf format since it has
        // no percent sign, backslash or single quote.
        if (Dir.empty() || !test::win32::RunUnixScript("cd '" + Dir + "' && printf '" + Form(L"MAIN.DFM") + "' > MAIN.DFM"))
            GTEST_SKIP() << "no Linux side to make a second name in another case";
        const TSnapshot Before = test::win32::Snapshot(Tree.Dir());
        // Two entries prove that the shell made a second file and did not overwrite the first.
        ASSERT_EQ(Before.size(), 2u);
        const test::TRunResult R = test::win32::RunExeW(Tree.Dir(), {L"/filemask", L"*.dfm"});
        EXPECT_EQ(R.ExitCode, 2);
        // The first the walk meets gets its backup; the second must not go without one.
        const std::wstring First = R.Output.rfind(".\\Main.dfm\r\n", 0) == 0 ? L"Main.dfm" : L"MAIN.DFM";
        const std::wstring Second = First == L"Main.dfm" ? L"MAIN.DFM" : L"Main.dfm";
        // Either form can come first in the directory, so the order is read from the output: one
        // name printed as converted, then the error for the other form's backup.
        EXPECT_EQ(R.Output, ".\\" + rtl::win32::FromWide(First) + "\r\nEFCreateError: Cannot create file \"" +
                                rtl::win32::FromWide(Tree / (Second + L".preconvert")) + "\". " + TakenMessage + "\r\n");
        // The first conversion stands although the run fails, and the second form keeps its bytes.
        TSnapshot Expected = Before;
        Expected[First] = Converted(First);
        Expected[First + L".preconvert"] = Before.at(First);
        EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), Expected);
    }
}

// A form named in other letters than its directory lists (typed in another
// case, or by a list) keeps them, and its backup takes them too, so that a
// restore by mask finds it and a later conversion is not stopped by it.
TEST(Win32LetterCase, AFormNamedInAnotherCaseGetsTheBackupOfItsListedName)
{
    // The name is given once as a plain argument and once as a mask, as both must lead to the
    // listed name.
    for (const W& Args : {W{L"A.DFM"}, W{L"/filemask", L"A.DFM"}}) {
        SCOPED_TRACE(rtl::win32::FromWide(Args[0]));
        TTree Tree;
        test::win32::WriteFileW(Tree / L"a.dfm", Form(L"a.dfm"));
        const test::TRunResult R = test::win32::RunExeW(Tree.Dir(), Args);
        EXPECT_EQ(R.ExitCode, 0) << R.Output;
        // The snapshot's keys are the names as the directory lists them and differ by case, so a
        // backup called "A.DFM.preconvert" would fail here.
        EXPECT_EQ(test::win32::Snapshot(Tree.Dir()),
                  (TSnapshot{{L"a.dfm", Converted(L"a.dfm")}, {L"a.dfm.preconvert", Form(L"a.dfm")}}));
        // The mask is in lower case and has to find the backup of a form that was converted as
        // "A.DFM".
        const test::TRunResult Restore = test::win32::RunExeW(Tree.Dir(), {L"/restore", L"/filemask", L"*.dfm"});
        EXPECT_EQ(Restore.ExitCode, 0) << Restore.Output;
        // Restoring brings the original bytes back and uses the backup up, so the form alone is
        // left.
        EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), (TSnapshot{{L"a.dfm", Form(L"a.dfm")}}));
    }
}

// One form named twice in other letter cases is one file: the run converts
// it at the first name and finds it done at the second, and a check says so.
TEST(Win32LetterCase, AFormNamedInTwoCasesIsCheckedAsItIsConverted)
{
    TTree Tree;
    test::win32::WriteFileW(Tree / L"a.dfm", Form(L"a.dfm"));
    // The check has to run first: it leaves the form as it is, while after the conversion there
    // would be nothing left to find.
    const test::TRunResult Check = test::win32::RunExeW(Tree.Dir(), {L"/check", L"/verbose", L"2", L"/summary", L"a.dfm", L"A.DFM"});
    const test::TRunResult Run = test::win32::RunExeW(Tree.Dir(), {L"/verbose", L"2", L"/summary", L"a.dfm", L"A.DFM"});
    EXPECT_EQ(Run.ExitCode, 0);
    // Both names count as forms, hence 2 in the summary, but the second finds the line already
    // gone and is the one unchanged.
    EXPECT_EQ(Run.Output, "Processing: a.dfm\r\na.dfm\r\n...Modified\r\nProcessing: A.DFM\r\n"
                          "2 forms: 1 unchanged, 1 converted, 0 failed\r\n");
    EXPECT_EQ(Check.ExitCode, 1);
    // The counts must match those of the run. A check that judged the two names separately would
    // report 2 that would convert.
    EXPECT_EQ(Check.Output, "Processing: a.dfm\r\na.dfm\r\n...Would be modified\r\nProcessing: A.DFM\r\n"
                            "2 forms: 1 unchanged, 1 would convert, 0 failed\r\n");
}

// In code page 932 the letter 0x95 0x5C ends in the byte of '\'.
TEST(Win32DoubleByte, ADirectoryEndingInTrailByte5CIsWalked)
{
    // A run that was set up for a certain code page must fail when it is not in force; without
    // this it would be skipped below and seem to be in order.
    if (const char* Asked = std::getenv("QUOVANE_EXPECT_ACP")) {
        ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(Asked))) << "the code page was not set up";
    }
    if (GetACP() != 932)
        GTEST_SKIP() << "needs code page 932 (run by the test Win32DoubleByte.Cp932)";
    // The letter is U+8868. Its line "\x95\x5C\\Form.dfm" holds the byte 0x5C twice, first as the
    // end of the letter and then as the separator, so a search by single bytes would cut the name
    // in the wrong place.
    struct {
        W Args;
        // Without /r only the form directly in the directory is converted; with it, the one in the
        // nested directory of the same name too.
        W Changed;
        std::string Line;
    } Cases[] = {
        {{L"/r", L"/filemask", L"*.dfm"}, {L"\u8868\\Form.dfm", L"\u8868\\\u8868\\Form.dfm"}, ".\\\x95\x5C\\Form.dfm"},
        {{L"/filemask", L"\u8868\\*.dfm"}, {L"\u8868\\Form.dfm"}, "\x95\x5C\\Form.dfm"},
        {{L"/r", L"/filemask", L"\u8868\\*.dfm"}, {L"\u8868\\Form.dfm", L"\u8868\\\u8868\\Form.dfm"}, "\x95\x5C\\Form.dfm"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(rtl::win32::FromWide(C.Args.back()));
        TTree Tree;
        test::win32::WriteFileW(Tree / L"\u8868\\Form.dfm", Form(L"\u8868\\Form.dfm"));
        // The same letter twice in a row makes the walk join and split such a name at more than
        // one level.
        test::win32::WriteFileW(Tree / L"\u8868\\\u8868\\Form.dfm", Form(L"\u8868\\\u8868\\Form.dfm"));
        const TSnapshot Before = test::win32::Snapshot(Tree.Dir());
        const test::TRunResult R = test::win32::RunExeW(Tree.Dir(), C.Args);
        EXPECT_EQ(R.ExitCode, 0) << R.Output;
        // Only the first line is compared; the deeper form is covered by the snapshot below.
        EXPECT_EQ(R.Output.substr(0, R.Output.find("\r\n")), C.Line);
        // A form that the case does not list must keep its bytes and get no backup.
        TSnapshot Expected = Before;
        for (const std::wstring& Name : C.Changed) {
            Expected[Name] = Converted(Name);
            Expected[Name + L".preconvert"] = Before.at(Name);
        }
        EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), Expected);
    }
}

// The spelling of names in the program's byte strings, in code page 1252.
TEST(Win32Spelling, EachNameHasOneSpellingThatLeadsBackToIt)
{
    if (!AnsiCodePageIs1252())
        GTEST_SKIP() << "the spellings are those of code page 1252";
    // Each pair is checked in both directions, so two names can never share a spelling among these
    // and none loses a character on the way.
    const struct {
        std::wstring Wide;
        std::string Spelt;
    } RoundTrips[] = {
        {L"Form1.dfm", "Form1.dfm"},
        {L"caf\u00E9 \u0161", "caf\xE9 \x9A"},
        {L"\u0416.dfm", "<U+0416>.dfm"},
        {L"\u03A9", "<U+03A9>"},        // best fit would give 'O'
        {L"\U0001F600", "<U+1F600>"},   // a surrogate pair is one character
        {L"\xD800x", "<U+D800>x"},      // a lone surrogate, as names may hold
        {L"\uF03C", "<U+F03C>"},        // how wine shows a Linux name's '<'
    };
    for (const auto& C : RoundTrips) {
        SCOPED_TRACE(C.Spelt);
        EXPECT_EQ(rtl::win32::FromWide(C.Wide), C.Spelt);
        std::wstring Back;
        // The result comes through the second argument; a false return ends the test, as Back
        // would then say nothing.
        ASSERT_TRUE(rtl::win32::ToWide(C.Spelt, Back));
        EXPECT_EQ(Back, C.Wide);
    }
    // Text that is no escape stays text.
    for (const std::string Text : {"<U+41>", "<U+110000>", "<u+0416>", "<U+0416", "<U+04G6>", "a<b>"}) {
        // In turn: too few digits, a value above U+10FFFF, a small "u", no closing ">", a "G" that
        // is no hex digit, and brackets without "U+".
        SCOPED_TRACE(Text);
        std::wstring Back;
        ASSERT_TRUE(rtl::win32::ToWide(Text, Back));
        // The texts are plain ASCII, so widening them byte by byte gives the expected string.
        EXPECT_EQ(Back, std::wstring(Text.begin(), Text.end()));
    }
}

TEST(Win32Spelling, TheLiteralFormIsUsedWhereThePathRulesWouldChangeAName)
{
    const struct {
        std::wstring Path;
        // True when the last part is a mask. The final dot of "*." is then no reason for the
        // literal form, whereas the directory "a." before a mask still is.
        bool Pattern;
        bool Literal;
    } Cases[] = {
        {L"C:\\a\\Form1.dfm", false, false},   {L"C:\\a\\Form1.dfm.", false, true},
        {L"a.\\Form1.dfm", false, true},       {L"a\\Form1.dfm ", false, true},
        {L".\\CON.dfm", false, true},          {L"sub/nul", false, true},
        {L"x\\com9.txt", false, true},         {L"x\\LPT\u00B9", false, true},
        {L"x\\COM10.txt", false, false},       {L"x\\NULL.dfm", false, false},
        {L"x\\CONIN$", false, true},           {L"..\\..\\a.dfm", false, false},
        {L".\\*.", true, false},               {L"a.\\*.dfm", true, true},
        {L"\\\\srv.\\share\\a.dfm", false, false},
        {L"C:\\" + std::wstring(300, L'x'), false, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(rtl::win32::FromWide(C.Path));
        EXPECT_EQ(rtl::win32::NeedsLiteralForm(C.Path, C.Pattern), C.Literal);
    }
    // The full path is worked out as text: "." and ".." are resolved, "/" becomes "\" and a
    // separator at the end goes, but a dot or blank at the end stays. A ".." cannot climb above
    // the drive's root or the share: from "\\srv\share\x" two of them lead to "\\srv\share".
    const struct {
        std::wstring Path, Full;
    } Full[] = {
        {L"C:\\a\\.\\b\\..\\c.", L"C:\\a\\c."},
        {L"C:/a//b/", L"C:\\a\\b"},
        {L"C:\\..\\..", L"C:\\"},
        {L"\\\\srv\\share\\x\\..\\..\\y ", L"\\\\srv\\share\\y "},
        {L"D:\\CON", L"D:\\CON"},
    };
    for (const auto& C : Full) {
        SCOPED_TRACE(rtl::win32::FromWide(C.Path));
        EXPECT_EQ(rtl::win32::FullPathText(C.Path), C.Full);
    }
    // Declared before the objects that change the current directory, so it is destroyed after
    // them, when the directory is no longer in use.
    test::TTempDir Tmp;
    {
        const test::TCurrentDir Here(Tmp.Path());
        EXPECT_EQ(rtl::win32::FullPathText(L"sub\\x.dfm."), Tmp.Path().wstring() + L"\\sub\\x.dfm.");
        // A path that starts with a separator takes only the drive from the current directory,
        // which is its first two characters, such as "C:".
        EXPECT_EQ(rtl::win32::FullPathText(L"\\top"), Tmp.Path().wstring().substr(0, 2) + L"\\top");
    }
    // A short relative path is long once the current directory is before it.
    const std::wstring Deep = Tmp.Path().wstring() + L"\\" + std::wstring(235 - Tmp.Path().wstring().size(), L'd');
    // The directory's full path has 236 characters whatever the length of the temporary path,
    // which must be below 235 for the subtraction to hold.
    ASSERT_TRUE(CreateDirectoryW(Deep.c_str(), nullptr));
    const test::TCurrentDir Here(Deep);
    // With the current directory and a separator in front, the two names make paths of 259 and 242
    // characters, so the limit must lie between them.
    EXPECT_TRUE(rtl::win32::NeedsLiteralForm(L"sub\\name-of-twenty.dfm", false));
    EXPECT_FALSE(rtl::win32::NeedsLiteralForm(L"x.dfm", false));
}

} // namespace
