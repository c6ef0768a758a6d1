// Paths and lists as Windows itself reads them: a drive without a separator
// is that drive's current directory, masks match long names only, a backup
// is the form's own only letter for letter, and lists come in the encodings
// Windows tools write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <windows.h>

#include "lib/ZRKDirIterator_U.h"
#include "rtl/Masks.h"
#include "rtl/Platform.h"
#include "rtl/win32/Win32Names.h"
#include "support/win32/WideFiles.h"

namespace {

using test::win32::TSnapshot;
using V = std::vector<std::string>;
using W = std::vector<std::wstring>;

// The converter is expected to drop the ExplicitLeft line and nothing else, so Form turns into
// FormNew. Both use CRLF, and the tests compare them byte for byte.
const std::string Form = "object F: TF\r\n  ExplicitLeft = 1\r\nend\r\n";
const std::string FormNew = "object F: TF\r\nend\r\n";

using test::win32::TTree;

// Splits at CRLF and keeps a last piece that has none: "a\r\nb" gives "a" and "b". A final CRLF
// adds no empty entry, an empty line between two others does, and empty output gives an empty
// list.
V Lines(const std::string& Output)
{
    V Result;
    for (std::size_t P = 0; P < Output.size();) {
        // Without a further CRLF, find returns npos and min cuts it to the size; P then becomes
        // size + 2, which ends the loop.
        const std::size_t End = std::min(Output.find("\r\n", P), Output.size());
        Result.push_back(Output.substr(P, End - P));
        P = End + 2;
    }
    return Result;
}

// The snapshot after Changed were converted with backups.
TSnapshot AfterConverting(TSnapshot Before, const W& Changed)
{
    for (const std::wstring& Name : Changed) {
        // The backup entry has to be taken before the next line overwrites the form's bytes. A
        // name that the snapshot lacks makes at() throw, so a misspelt case cannot pass quietly.
        Before[Name + L".preconvert"] = Before.at(Name);
        Before[Name] = FormNew;
    }
    return Before;
}

// A free drive letter that leads to Dir while it lives, as subst makes one:
// under wine a link in the prefix's dosdevices. Letter() is 0 where none
// could be made.
class TMappedDrive {
public:
    // Builds the new link's path from that of the C: link, changing only the letter. On an early
    // return or a failed ln both fields keep their empty values, so Letter() gives 0 and the
    // destructor has nothing to remove.
    explicit TMappedDrive(const std::wstring& Dir)
    {
        const std::string DriveC = test::win32::UnixPath(L"C:\\"); // .../dosdevices/c:/
        const std::string Target = test::win32::UnixPath(Dir);
        // Searched from the end, because the link is the last part of the path and a directory
        // above it might contain "c:" as well.
        const std::size_t At = DriveC.rfind("c:");
        if (DriveC.empty() || Target.empty() || At == std::string::npos)
            return;
        for (wchar_t L = L'Q'; L <= L'Y'; ++L) {
            // A root that has attributes is a drive already in use, so the next letter is tried.
            if (GetFileAttributesW(std::wstring{L, L':', L'\\'}.c_str()) != INVALID_FILE_ATTRIBUTES)
                continue;
            // For Q this is 16 + 'a', that is "q:", put after everything that precedes "c:" in the
            // path.
            const std::string Link = DriveC.substr(0, At) + char(L - L'A' + 'a') + ":";
            if (test::win32::RunUnixScript("ln -s '" + Target + "' '" + Link + "'")) {
                FLink = Link;
                FLetter = L;
            }
            // Only the first free letter is tried; if ln fails for it, no drive is mapped.
            return;
        }
    }
    ~TMappedDrive()
    {
        if (!FLink.empty())
            test::win32::RunUnixScript("rm -f '" + FLink + "'");
    }
    wchar_t Letter() const { return FLetter; }

private:
    // The Unix path of the link, set only once ln has succeeded. The destructor relies on this to
    // remove no link but its own.
    std::string FLink;
    wchar_t FLetter = 0;
};

// From Q:\sub, "Q:" is Q:\sub, as dir Q:*.dfm reads it; the names keep the
// drive as typed and failure lines give the full path.
TEST(Win32Drives, ADriveWithoutASeparatorIsItsCurrentDirectory)
{
    TTree Tree;
    // Declared after Tree and so destroyed before it: the link is gone before the directory it
    // leads to.
    const TMappedDrive Drive(Tree.Dir());
    if (!Drive.Letter())
        GTEST_SKIP() << "no drive letter could be mapped (wine's dosdevices are needed)";
    const std::wstring Q{Drive.Letter(), L':'};
    const std::string D = rtl::win32::FromWide(Q);
    struct {
        const char* Name;
        W Args;
        // Code 2 also tells the loop below to make here.dfm read-only, which is what brings the
        // failure about.
        int ExitCode;
        V Lines;
        // Paths from the root of the tree, as the snapshot has them, whereas Lines has them as
        // typed with the drive.
        W Changed;
    } Cases[] = {
        {"mask", {L"/filemask", Q + L"*.dfm"}, 0, {D + "here.dfm"}, {L"sub\\here.dfm"}},
        {"mask /r", {L"/r", L"/filemask", Q + L"*.dfm"}, 0, {D + "here.dfm", D + "deeper\\deep.dfm"},
         {L"sub\\here.dfm", L"sub\\deeper\\deep.dfm"}},
        {"directory in the mask", {L"/filemask", Q + L"deeper\\*.dfm"}, 0, {D + "deeper\\deep.dfm"},
         {L"sub\\deeper\\deep.dfm"}},
        {"list", {L"/filelist", L"list.txt"}, 0, {D + "here.dfm"}, {L"sub\\here.dfm"}},
        {"failure line", {L"/filemask", Q + L"*.dfm", L"/nobackup"}, 2,
         {"EFCreateError: Cannot create file \"" + D + "\\sub\\here.dfm\". " +
          rtl::SysErrorMessage(rtl::TOsError{rtl::TOsError::Other, ERROR_ACCESS_DENIED})},
         {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // All cases share one tree, so every form is written anew: the case before may have
        // converted it.
        for (const wchar_t* Name : {L"root.dfm", L"sub\\here.dfm", L"sub\\deeper\\deep.dfm"})
            test::win32::WriteFileW(Tree / Name, Form);
        test::win32::WriteFileW(Tree / L"sub\\list.txt", D + "here.dfm\r\n");
        const bool ReadOnly = C.ExitCode == 2;
        if (ReadOnly)
            SetFileAttributesW((Tree / L"sub\\here.dfm").c_str(), FILE_ATTRIBUTE_READONLY);
        // Taken once list.txt and the forms are in place, so that any difference afterwards comes
        // from the run.
        const TSnapshot Before = test::win32::Snapshot(Tree.Dir());
        // Starting in sub makes it the current directory of the mapped drive. Were "Q:" read as
        // the root, root.dfm would be converted and both the lines and the snapshot would differ.
        const test::TRunResult R = test::win32::RunExeW(Q + L"\\sub", C.Args);
        // Windows neither overwrites nor deletes a read-only file, so the attribute is cleared as
        // soon as the run is over.
        if (ReadOnly)
            SetFileAttributesW((Tree / L"sub\\here.dfm").c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Output;
        EXPECT_EQ(Lines(R.Output), C.Lines);
        EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), AfterConverting(Before, C.Changed));
        // Backups of this case would otherwise show up in the next one's snapshot. Deleting a name
        // that does not exist just fails, so the result is not looked at.
        for (const wchar_t* Name : {L"root.dfm.preconvert", L"sub\\here.dfm.preconvert", L"sub\\deeper\\deep.dfm.preconvert"})
            DeleteFileW((Tree / Name).c_str());
    }
}

// Wine, like Windows, gives these names 8.3 aliases (x.dfm~ is X~~~~PHJ.DFM)
// and its search matches *.dfm against them.
TEST(Win32LongNames, OnlyTheLongNameMatchesTheMask)
{
    struct {
        const char* Name;
        W Files;
        W Args;
        W Changed;
    } Cases[] = {
        {"editor backups and look-alikes",
         {L"x.dfm~", L"x.dfmold", L"x.DFM2", L"Main.dfm_", L"A.dfm"},
         {L"/filemask", L"*.dfm"},
         {L"A.dfm"}},
        {"also in the directories below",
         {L"sub\\x.dfm~", L"sub\\B.dfm", L"sub.dfm~\\C.dfm"},
         {L"/r", L"/filemask", L"*.dfm"},
         {L"sub\\B.dfm", L"sub.dfm~\\C.dfm"}},
        {"every letter matches in either case, as the system finds names",
         {L"\u0416\u0443\u043A.dfm", L"\u00C9t\u00E9.dfm", L"x.dfm~"},
         {L"/filemask", L"\u0436\u0443\u043A.DFM"},
         {L"\u0416\u0443\u043A.dfm"}},
        {"an accented capital",
         {L"\u00C9t\u00E9.dfm", L"Ete.dfm"},
         {L"/filemask", L"\u00E9t\u00C9.*"},
         {L"\u00C9t\u00E9.dfm"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTree Tree;
        for (const std::wstring& Name : C.Files)
            test::win32::WriteFileW(Tree / Name, Form);
        const TSnapshot Before = test::win32::Snapshot(Tree.Dir());
        const test::TRunResult R = test::win32::RunExeW(Tree.Dir(), C.Args);
        EXPECT_EQ(R.ExitCode, 0) << R.Output;
        // The whole tree is compared, so a form wrongly converted fails as surely as one missed.
        // In the first case five files become six: A.dfm is converted, its backup is added, and
        // the other four keep their bytes.
        EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), AfterConverting(Before, C.Changed)) << R.Output;
    }
}

// Characters, not bytes: an escaped character or a surrogate pair is one "?".
TEST(Win32LongNames, TheRuleTakesCharactersInEitherCase)
{
    // The bytes \xE9 and \xC9 are the small and capital accented e only in this code page.
    if (GetACP() != 1252)
        GTEST_SKIP() << "the names are spelt in code page 1252";
    // Counted in bytes, "<U+1F600>.dfm" has 13, yet "?.dfm" must match it, since the escape stands
    // for one character. "ab.dfm" shows that "?" takes no more than one, and README that "*.*"
    // needs no dot in the name.
    const struct {
        const char* Name;
        const char* Mask;
        bool Matches;
    } Cases[] = {
        {"<U+1F600>.dfm", "?.dfm", true},  {"<U+0416>.dfm", "?.DFM", true},
        {"<U+0416>.dfm", "<U+0436>.dfm", true}, {"\xE9t\xE9.dfm", "\xC9T\xC9.*", true},
        {"Ete.dfm", "\xC9te.dfm", false}, {"x.dfm~", "*.dfm", false},
        {"README", "*.*", true},           {"ab.dfm", "?.dfm", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Name) + " ~ " + C.Mask);
        EXPECT_EQ(rtl::MatchesFileName(C.Name, C.Mask), C.Matches);
    }
}

// Walks a tree of three directories whose names differ only after "d.dfm". An empty string from
// Next() marks the end of the walk.
TEST(Win32LongNames, DirectoriesMatchByTheirLongNamesToo)
{
    TTree Tree;
    for (const wchar_t* Name : {L"d.dfm", L"d.dfm~", L"d.dfmold"})
        ASSERT_TRUE(CreateDirectoryW((Tree / Name).c_str(), nullptr));
    TZRKDirIterator Dirs(nullptr);
    Dirs.SetDirMask("*.dfm");
    Dirs.SetDirectory(rtl::win32::FromWide(Tree.Dir()));
    V Got;
    for (std::string S = Dirs.Next(); !S.empty(); S = Dirs.Next())
        Got.push_back(S);
    // The start directory is handed out first, then d.dfm alone; d.dfm~ and d.dfmold must not
    // appear, whatever their short aliases are.
    EXPECT_EQ(Got, (V{rtl::win32::FromWide(Tree.Dir()), rtl::win32::FromWide(Tree / L"d.dfm")}));
}

// Wine's folders are case-sensitive, as a WSL folder is: Main.dfm (converted)
// and MAIN.DFM (the same bytes) side by side, and the backup of Main.dfm only.
TEST(Win32LetterCase, RestoreTakesOnlyTheBackupWithTheFormsExactLetters)
{
    struct {
        const char* Name;
        W Args;
        V Lines;
        bool MainRestored;
    } Cases[] = {
        {"the other form named in a list", {L"/restore", L"/filelist", L"list.txt"}, {}, false},
        {"both by the mask", {L"/restore", L"/filemask", L"*.dfm"}, {".\\Main.dfm"}, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTree Tree;
        test::win32::WriteFileW(Tree / L"Main.dfm", FormNew);
        test::win32::WriteFileW(Tree / L"Main.dfm.preconvert", Form);
        // Names the form that has no backup of its own. The first case therefore expects no line,
        // exit code 0 and an unchanged tree, although Main.dfm.preconvert differs from the wanted
        // name only in case.
        test::win32::WriteFileW(Tree / L"list.txt", "MAIN.DFM\r\n");
        const std::string Dir = test::win32::UnixPath(Tree.Dir());
        std::string Bytes;
        // CR and LF become printf escapes, so the script stays on one line and the shell writes
        // the exact bytes of FormNew. The text holds no quote, percent sign or backslash, which
        // would need escaping too.
        for (const char Ch : FormNew)
            Bytes += Ch == '\r' ? "\\r" : Ch == '\n' ? "\\n" : std::string(1, Ch);
        if (Dir.empty() || !test::win32::RunUnixScript("cd '" + Dir + "' && printf '" + Bytes + "' > MAIN.DFM"))
            GTEST_SKIP() << "no Linux side to make a second name in another case";
        const TSnapshot Before = test::win32::Snapshot(Tree.Dir());
        // Main.dfm, its backup, list.txt and MAIN.DFM. Three entries would mean that the second
        // spelling had landed on the first file.
        ASSERT_EQ(Before.size(), 4u);
        const test::TRunResult R = test::win32::RunExeW(Tree.Dir(), C.Args);
        EXPECT_EQ(R.ExitCode, 0) << R.Output;
        EXPECT_EQ(Lines(R.Output), C.Lines);
        TSnapshot Expected = Before;
        if (C.MainRestored) {
            Expected[L"Main.dfm"] = Form;
            // A restore uses the backup up: the form gets the old bytes and the .preconvert name
            // is gone.
            Expected.erase(L"Main.dfm.preconvert");
        }
        EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), Expected);
    }
}

std::string Utf8(const std::wstring& Text)
{
    // One UTF-16 unit needs at most three bytes in UTF-8; a surrogate pair takes four for its two
    // units. The buffer is thus large enough, and the returned length trims it.
    std::string Bytes(Text.size() * 3, '\0');
    // The length is passed explicitly, so a NUL between names is converted like any other
    // character and no terminator is counted.
    Bytes.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                                              Bytes.data(), static_cast<int>(Bytes.size()), nullptr,
                                                              nullptr)));
    return Bytes;
}

// Writes the byte order mark, then each 16-bit unit in the chosen order: U+0416 becomes 16 04 in
// little endian and 04 16 in big endian. NULs in Text are kept as units of two zero bytes.
std::string Utf16(const std::wstring& Text, bool BigEndian)
{
    std::string Bytes = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const wchar_t C : Text) {
        const char Hi = static_cast<char>(C >> 8), Lo = static_cast<char>(C & 0xFF);
        Bytes += BigEndian ? Hi : Lo;
        Bytes += BigEndian ? Lo : Hi;
    }
    return Bytes;
}

// Notepad and Set-Content -Encoding UTF8 write a mark, PowerShell 5's > writes
// UTF-16 LE, git ls-files -z on Windows UTF-8 without a mark; older tools the
// ANSI code page. A name the code page lacks is reached all the same.
TEST(Win32Lists, ListsAreReadInTheEncodingTheirToolsWrite)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "the ANSI list and the output are spelt in code page 1252";
    // The code page has every letter of Gross and none of the Cyrillic ones in Zhuk, so the output
    // shows the first as plain bytes and the second as escapes.
    const std::wstring Gross = L"Gr\u00F6\u00DFe.dfm", Zhuk = L"\u0416\u0443\u043A.dfm";
    // The literal is split because a hex escape takes every hex digit that follows, and the "e"
    // would be read as part of \xDF. The byte F6 cannot begin a UTF-8 character, so this spelling
    // is not valid UTF-8.
    const std::string GrossAnsi = "Gr\xF6\xDF" "e.dfm", ZhukSpelt = "<U+0416><U+0443><U+043A>.dfm";
    struct {
        const char* Name;
        // The raw bytes of the list, held in a std::string because some of them contain NULs.
        std::string List;
        V Lines;
        W Changed;
    } Cases[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + Utf8(L"a.dfm\r\n" + Zhuk + L"\r\n"), {"a.dfm", ZhukSpelt}, {L"a.dfm", Zhuk}},
        {"UTF-16 LE", Utf16(L"a.dfm\r\n" + Gross + L"\r\n" + Zhuk + L"\r\n", false), {"a.dfm", GrossAnsi, ZhukSpelt},
         {L"a.dfm", Gross, Zhuk}},
        {"UTF-16 BE, NUL between names", Utf16(Zhuk + L'\0' + L"b.dfm" + L'\0', true), {ZhukSpelt, "b.dfm"}, {Zhuk, L"b.dfm"}},
        {"UTF-8 without a mark", Utf8(Gross + L'\0' + L"a.dfm" + L'\0'), {GrossAnsi, "a.dfm"}, {Gross, L"a.dfm"}},
        {"ANSI", GrossAnsi + "\r\nb.dfm\r\n", {GrossAnsi, "b.dfm"}, {Gross, L"b.dfm"}},
    };
    for (const auto& C : Cases)
        for (const bool FromStdin : {false, true}) {
            SCOPED_TRACE(std::string(C.Name) + (FromStdin ? " on standard input" : " in a file"));
            TTree Tree;
            // All four forms exist in every case, so those the list does not name must come
            // through unchanged.
            for (const std::wstring& Name : W{L"a.dfm", L"b.dfm", Gross, Zhuk})
                test::win32::WriteFileW(Tree / Name, Form);
            if (!FromStdin)
                test::win32::WriteFileW(Tree / L"list.txt", C.List);
            const TSnapshot Before = test::win32::Snapshot(Tree.Dir());
            // Widens the path char by char, which is right for ASCII only.
            const std::wstring Exe(QUOVANE_EXE, QUOVANE_EXE + std::strlen(QUOVANE_EXE));
            // The same bytes arrive either through list.txt or, with "-", through standard input;
            // no list.txt exists in the second case.
            const test::TRunResult R =
                test::win32::RunCommandLineW(Exe, L"Quovane.exe /filelist " + std::wstring(FromStdin ? L"-" : L"list.txt"),
                                             Tree.Dir(), FromStdin ? std::optional<std::string>(C.List) : std::nullopt);
            EXPECT_EQ(R.ExitCode, 0) << R.Output;
            EXPECT_EQ(Lines(R.Output), C.Lines);
            EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), AfterConverting(Before, C.Changed));
        }
}

// Whatever sharing another program's handle allows, the line says that it
// holds the file, and the form is left as it was.
TEST(Win32Sharing, AFormHeldOpenElsewhereIsNamedAsHeld)
{
    const std::string Held = "Another program holds the file open";
    const std::string HeldForReplace = "Another program holds the form open and does not let it be replaced";
    const DWORD All = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // With everything shared the form can still be read, and it is the replacing that fails. In
    // the last case the handle itself shares reading and writing, yet even /check must refuse,
    // because the form is open for writing.
    const struct {
        const char* Name;
        DWORD Access, Share;
        W Args;
        // The bar marks where the quoted path goes.
        std::string Line; // the failure line without the form's path
    } Cases[] = {
        {"read, sharing everything", GENERIC_READ, All, {L"/filemask", L"*.dfm"}, "EFCreateError: Cannot create file|" + HeldForReplace},
        {"read, sharing everything, no backup", GENERIC_READ, All, {L"/nobackup", L"/filemask", L"*.dfm"},
         "EFCreateError: Cannot create file|" + HeldForReplace},
        {"restore", GENERIC_READ, All, {L"/restore", L"/filemask", L"*.dfm"}, "EFCreateError: Cannot create file|" + HeldForReplace},
        {"sharing nothing", GENERIC_READ, 0, {L"/filemask", L"*.dfm"}, "EFOpenError: Cannot open file|" + Held},
        {"writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, {L"/check", L"/filemask", L"*.dfm"},
         "EFOpenError: Cannot open file|" + Held},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTree Tree;
        // Looks at the first argument only, so a restore case must put /restore there.
        const bool Restore = C.Args[0] == L"/restore";
        test::win32::WriteFileW(Tree / L"A.dfm", Restore ? FormNew : Form);
        if (Restore)
            test::win32::WriteFileW(Tree / L"A.dfm.preconvert", Form);
        const TSnapshot Before = test::win32::Snapshot(Tree.Dir());
        const HANDLE Other = CreateFileW((Tree / L"A.dfm").c_str(), C.Access, C.Share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(Other, INVALID_HANDLE_VALUE);
        const test::TRunResult R = test::win32::RunExeW(Tree.Dir(), C.Args);
        // Closed only after the run, so the form is held throughout, and before the snapshot,
        // which could not read a file opened with no sharing.
        CloseHandle(Other);
        EXPECT_EQ(R.ExitCode, 2);
        const std::size_t Bar = C.Line.find('|');
        // "EFOpenError: Cannot open file|Another..." becomes the part before the bar, the full
        // path in quotes, a full stop and the part after it. Comparing the whole output also shows
        // that nothing else was printed.
        EXPECT_EQ(R.Output, C.Line.substr(0, Bar) + " \"" + rtl::win32::FromWide(Tree / L"A.dfm") + "\". " +
                                C.Line.substr(Bar + 1) + "\r\n");
        // Equal snapshots mean that no backup or temporary file was left beside the form either.
        EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), Before);
    }
}

// Another run reads a form for a moment, as this build's reader opens it: the
// backup is linked meanwhile, and the rename over the form waits for it to go.
TEST(Win32Sharing, AnotherRunsReaderIsWaitedOut)
{
    for (const W& Args : {W{L"/filemask", L"*.dfm"}, W{L"/nobackup", L"/filemask", L"*.dfm"}}) {
        SCOPED_TRACE(rtl::win32::FromWide(Args[0]));
        TTree Tree;
        test::win32::WriteFileW(Tree / L"A.dfm", Form);
        rtl::TOsError Error;
        // Opened through the program's own file system layer, so the handle shares what a second
        // run's reader would share.
        std::unique_ptr<rtl::TFile> Reader =
            rtl::PlatformFileSystem().OpenRead(rtl::win32::FromWide(Tree / L"A.dfm"), Error);
        ASSERT_TRUE(Reader);
        // RunExeW keeps this thread busy until the program ends, so another thread has to let the
        // form go, 300 ms after it starts.
        std::thread LetGo([&] {
            Sleep(300);
            Reader.reset();
        });
        const test::TRunResult R = test::win32::RunExeW(Tree.Dir(), Args);
        // Joined before anything is checked, as destroying a thread that is still joinable would
        // end the test program.
        LetGo.join();
        EXPECT_EQ(R.ExitCode, 0) << R.Output;
        // Lists the whole tree: with /nobackup the converted form alone, otherwise the form and
        // its backup with the old bytes.
        TSnapshot Want{{L"A.dfm", FormNew}};
        if (Args[0] != L"/nobackup")
            Want[L"A.dfm.preconvert"] = Form;
        EXPECT_EQ(test::win32::Snapshot(Tree.Dir()), Want);
    }
}

} // namespace
