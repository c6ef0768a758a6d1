// What only the POSIX build does: permission bits, the C library's error texts,
// and a write stopped by a file size limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "forms/TextForm.h"
#include "app/QuovaneMain.h"
#include "rtl/FileSystem.h"
#include "rtl/Platform.h"
#include "support/FaultyFileSystem.h"
#include "support/Process.h"
#include "support/TestConsole.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;

namespace {

TEST(PosixPlatform, ErrorTextsComeFromTheCLibrary)
{
    EXPECT_EQ(rtl::SysErrorMessage(rtl::TOsError{rtl::TOsError::Other, ENOENT}), "No such file or directory");
    EXPECT_EQ(rtl::ExpandFileName("/a/./b/../c.dfm"), "/a/c.dfm");
}

// Exactly, whatever the umask would have made of them.
TEST(PosixConverter, KeepsThePermissionBits)
{
    test::TTempDir Tmp;
    for (const mode_t Mask : {mode_t(022), mode_t(077)})
        for (const mode_t Mode : {mode_t(0640), mode_t(0666), mode_t(0600), mode_t(0751)}) {
            SCOPED_TRACE(testing::Message() << std::oct << "mode " << Mode << " under umask " << Mask);
            test::WriteFile(Tmp / "A.dfm", "object A: TA\n  ExplicitLeft = 1\nend\n");
            ASSERT_EQ(chmod((Tmp / "A.dfm").c_str(), Mode), 0);
            test::TTestConsole Console;
            const mode_t Saved = umask(Mask);
            const int Code = RunProgram({"quovane", "/filemask", Tmp / "*.dfm", "/nobackup"}, rtl::PlatformFileSystem(),
                                        Console);
            umask(Saved);
            ASSERT_EQ(Code, 0);
            EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), test::ConvertedLf("object A: TA\nend\n"));
            struct stat St{};
            ASSERT_EQ(stat((Tmp / "A.dfm").c_str(), &St), 0);
            EXPECT_EQ(St.st_mode & 07777, Mode);
        }
}

// The listing tells regular files from the rest, and a name it gives as a
// regular file is opened without a look at the name first: the open never
// follows a link (handed back as no regular file, for the walk to look at as
// before) and never waits on a pipe; what the open file is, the caller sees.
TEST(PosixFileSystem, AListedRegularFileIsOpenedWithoutALookFirst)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "form.dfm", "object F: TF\nend\n");
    ASSERT_EQ(symlink("form.dfm", (Tmp / "link.dfm").c_str()), 0);
    ASSERT_EQ(mkfifo((Tmp / "pipe.dfm").c_str(), 0600), 0);
    fs::create_directory(Tmp.Path() / "dir.dfm");
    rtl::TFileSystem& FS = rtl::PlatformFileSystem();
    std::map<std::string, std::uint32_t> Listed;
    rtl::TOsError Error;
    auto Search = FS.FindFirst(Tmp / "*.dfm", false, Error);
    ASSERT_TRUE(Search);
    for (rtl::TSearchRec Rec; Search->Next(Rec, Error);)
        Listed[Rec.Name] = Rec.Attr;
    const struct {
        const char* Name;
        bool ListedRegular, Opens, NotRegular;
        rtl::TOsError::TKind Kind;
    } Cases[] = {
        {"form.dfm", true, true, false, rtl::TOsError::None},
        {"link.dfm", false, false, true, rtl::TOsError::None},
        // Opened without a look, never waited on: the open file says what it is.
        {"pipe.dfm", false, true, false, rtl::TOsError::None},
        {"dir.dfm", false, true, false, rtl::TOsError::None},
        {"gone.dfm", false, false, false, rtl::TOsError::NotFound},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ((Listed[C.Name] & rtl::faRegularFile) != 0, C.ListedRegular);
        rtl::TOsError OpenError;
        bool NotRegular = !C.NotRegular;
        const auto File = FS.OpenRegular(Tmp / C.Name, NotRegular, OpenError);
        EXPECT_EQ(File != nullptr, C.Opens);
        EXPECT_EQ(NotRegular, C.NotRegular);
        EXPECT_EQ(OpenError.Kind, C.Kind);
        rtl::TFileInfo Info;
        if (File && File->GetInfo(Info, OpenError) && Info.Regular) {
            EXPECT_EQ(Info.Size, 17u);
            std::string Bytes;
            rtl::ReadOpenFile(*File, Tmp / C.Name, Info, Bytes);
            EXPECT_EQ(Bytes, "object F: TF\nend\n");
        } else if (File) {
            EXPECT_TRUE(C.Name == std::string("pipe.dfm") || C.Name == std::string("dir.dfm"));
        }
    }
}

// The walk passes the listing's word on: a form listed as a regular file is
// opened once and its name never looked at, a link is looked at and followed
// as before, and both are converted.
TEST(PosixFileSystem, TheWalkOpensAListedFormWithoutALookAtItsName)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "a.dfm", "object A: TA\n  ExplicitTop = 1\nend\n");
    test::WriteFile(Tmp / "sub/b.dfm", "object B: TB\n  ExplicitTop = 2\nend\n");
    test::WriteFile(Tmp / "t.txt", "object T: TT\n  ExplicitTop = 3\nend\n");
    ASSERT_EQ(symlink("t.txt", (Tmp / "l.dfm").c_str()), 0);
    /// Logs what is opened as a listed regular file, and passes it on to the platform.
    class TOpensLogged final : public test::TFaultyFileSystem {
    public:
        explicit TOpensLogged(rtl::TFileSystem& Inner) : TFaultyFileSystem(Inner), FInner(Inner) {}
        std::unique_ptr<rtl::TFile> OpenRegular(const std::string& Path, bool& NotRegular,
                                                rtl::TOsError& Error) override
        {
            Log.push_back("open regular " + Path);
            return FInner.OpenRegular(Path, NotRegular, Error);
        }

    private:
        rtl::TFileSystem& FInner;
    };
    TOpensLogged FS(rtl::PlatformFileSystem());
    test::TTestConsole Console;
    ASSERT_EQ(RunProgram({"quovane", "/r", "/check", "/filemask", Tmp / "*.dfm", "/jobs", "1"}, FS, Console), 1);
    EXPECT_EQ(Console.Lines.size(), 3u);
    auto Logged = [&](const std::string& Line) { return std::count(FS.Log.begin(), FS.Log.end(), Line); };
    for (const std::string& Form : {Tmp / "a.dfm", Tmp / "sub/b.dfm"}) {
        SCOPED_TRACE(Form);
        EXPECT_EQ(Logged("open regular " + Form), 1);
        EXPECT_EQ(Logged("lstat " + Form), 0);
        EXPECT_EQ(Logged("open " + Form), 0);
    }
    EXPECT_EQ(Logged("open regular " + Tmp / "l.dfm"), 0);
    EXPECT_EQ(Logged("lstat " + Tmp / "l.dfm"), 1);
    EXPECT_EQ(Logged("open " + Tmp / "t.txt"), 1);
}

TEST(PosixEndToEnd, AFailedWriteLosesNothing)
{
    test::TTempDir Tmp;
    // Larger than the file size limit once converted, so that the write fails.
    std::string Big = "object Big: TBig\n";
    while (Big.size() < 200000)
        Big += "  Caption = 'ExplicitLeft = 1, padding padding padding'\n";
    Big += "  ExplicitLeft = 8\nend\n";
    test::WriteFile(Tmp / "Big.dfm", Big);
    const test::TRunResult R =
        test::RunExe(QUOVANE_EXE, {"/filemask", "*.dfm"}, test::TRunOptions{Tmp.Path().string(), 64 * 1024});
    EXPECT_EQ(R.ExitCode, 2);
    // Nothing says the form was converted; the line names it and the cause.
    EXPECT_EQ(R.Output, "EWriteError: Stream write error: \"" + (fs::canonical(Tmp.Path()) / "Big.dfm").string() +
                            "\". File too large\n");
    EXPECT_EQ(test::ReadFile(Tmp / "Big.dfm"), Big);
    EXPECT_EQ(test::ListTree(Tmp.Path().string()), std::vector<std::string>{"Big.dfm"})
        << "no backup, no temporary file";
}

// An absolute path begins with "/" as a switch does: a word that is no switch
// is a path when it holds a second "/" or names something that exists.
TEST(PosixEndToEnd, AnAbsolutePathIsAFileNameAnUnknownSwitchIsNot)
{
    test::TTempDir Tmp;
    const std::string Form = "object A: TA\n  ExplicitLeft = 1\nend\n";
    test::WriteFile(Tmp / "A.dfm", Form);
    const std::string Abs = (fs::canonical(Tmp.Path()) / "A.dfm").string();
    ASSERT_TRUE(fs::is_directory("/tmp"));
    struct {
        std::vector<std::string> Args;
        int Code;
        std::string Output;
    } Cases[] = {
        {{"/check", Abs}, 1, Abs + "\n"},
        {{"/check", "/tmp"}, 2, "EFOpenError: Cannot open file \"/tmp\". Not a regular file\n"},
        {{"/check", "/quovane-names-nothing", Abs}, 2,
         "EArgumentException: Unknown switch \"/quovane-names-nothing\": /help lists the switches\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        const test::TRunResult R = test::RunExe(QUOVANE_EXE, C.Args, test::TRunOptions{Tmp.Path().string()});
        EXPECT_EQ(R.ExitCode, C.Code);
        EXPECT_EQ(R.Output, C.Output);
        EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), Form);
    }
}

TEST(PosixEndToEnd, NamesWithNonAsciiBytesAreKeptAsBytes)
{
    test::TTempDir Tmp;
    const std::string Form = "object A: TA\n  ExplicitLeft = 1\nend\n";
    for (const char* Name : {"\xC3\xA9t\xC3\xA9.dfm", "\xFF\xFE.dfm", "a b\tc.dfm"})
        test::WriteFile(Tmp / Name, Form);
    const test::TRunResult R =
        test::RunExe(QUOVANE_EXE, {"/filemask", "*.dfm", "/verbose", "1"}, test::TRunOptions{Tmp.Path().string()});
    EXPECT_EQ(R.ExitCode, 0);
    for (const char* Name : {"\xC3\xA9t\xC3\xA9.dfm", "\xFF\xFE.dfm", "a b\tc.dfm"}) {
        EXPECT_NE(R.Output.find(std::string("./") + Name + "\n"), std::string::npos) << Name;
        EXPECT_EQ(test::ReadFile(Tmp / Name), test::ConvertedLf("object A: TA\nend\n"));
    }
}

TEST(PosixEndToEnd, ADirectoryDeeperThanThePathLimitStopsTheRun)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "Top.dfm", "object F: TF\n  ExplicitLeft = 1\nend\n");
    // Build a chain whose paths pass PATH_MAX, one relative step at a time.
    const std::string Step(200, 'd');
    const fs::path Saved = fs::current_path();
    fs::current_path(Tmp.Path());
    for (int I = 0; I < 25; ++I) {
        fs::create_directory(Step);
        fs::current_path(Step);
    }
    test::WriteFile("Deep.dfm", "object F: TF\n  ExplicitLeft = 1\nend\n");
    fs::current_path(Saved);
    const test::TRunResult R =
        test::RunExe(QUOVANE_EXE, {"/filemask", "*.dfm", "/r"}, test::TRunOptions{Tmp.Path().string()});
    EXPECT_EQ(R.ExitCode, 2) << "a directory that cannot be searched is no directory without forms";
    // The form before it is converted; the line names the first directory out of reach.
    const std::string Head = "./Top.dfm\nEInOutError: Cannot open directory \"" + test::MessagePath(Tmp.Path()) + "/" + Step;
    const std::string Tail = "/" + Step + "\". File name too long\n";
    EXPECT_EQ(R.Output.substr(0, Head.size()), Head);
    ASSERT_GT(R.Output.size(), 4096u);
    EXPECT_EQ(R.Output.substr(R.Output.size() - Tail.size()), Tail);
    fs::current_path(Tmp.Path());
    for (int I = 0; I < 25; ++I)
        fs::current_path(Step);
    EXPECT_EQ(test::ReadFile("Deep.dfm"), "object F: TF\n  ExplicitLeft = 1\nend\n");
    fs::current_path(Saved);
}

} // namespace

namespace {

TEST(PosixLineScan, NeverReadsPastTheEndOfTheText)
{
    // The text ends where a page that cannot be read begins: one byte read
    // past its end stops the test.
    struct TPages {
        std::size_t Size = 2 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* Base = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ~TPages() { munmap(Base, Size); }
    } Pages;
    ASSERT_NE(Pages.Base, MAP_FAILED);
    char* const Guard = static_cast<char*>(Pages.Base) + Pages.Size / 2;
    ASSERT_EQ(mprotect(Guard, Pages.Size / 2, PROT_NONE), 0);
    const TLineFilter Filter;
    const std::string Form = "object A: TA\r\n  Left = 1\r\n  ExplicitTop = 2\r\nend\n";
    for (std::size_t Size = 1; Size <= 200; ++Size) {
        SCOPED_TRACE(Size);
        std::string Text;
        while (Text.size() < Size)
            Text += Form;
        Text.resize(Size);
        std::memcpy(Guard - Size, Text.data(), Size);
        const std::string_view AtTheEdge(Guard - Size, Size);
        // Cut short, most do not read: the failure is the result then.
        auto Result = [&](std::string_view T) {
            std::string Out;
            try {
                return std::to_string(HasMatchingLine(T, Filter)) + (FilterFormText(T, Filter, Out) ? Out : "unchanged");
            } catch (const rtl::EParserError& E) {
                return E.Message();
            }
        };
        EXPECT_EQ(Result(AtTheEdge), Result(Text));
    }
    // Values that end the text, each at the edge; some cannot be followed.
    for (const std::string Value : {"'a'", "'it''s'", "'a'#13", "#$0D", "#13'a'", "'a' +", "(1 2)", "(\r\n  'a')",
                                    "[a, b]", "{00ff}", "{\r\n  00}", "<\r\n  item\r\n  end>", "1.5E+3", "-1", "(",
                                    "'a", "{0", "1E", "-1E", "-", "#", "#$", "'a'\r\n", "'a' ", "'a'\r\n  ", "(\r", "'a' +\r", "(1E", "(-", "(-1E", "(a"}) {
        SCOPED_TRACE(Value);
        const std::string Text = "object A: TA\r\n  ExplicitLeft = " + Value;
        std::memcpy(Guard - Text.size(), Text.data(), Text.size());
        const std::string_view AtTheEdge(Guard - Text.size(), Text.size());
        auto Result = [&](std::string_view T) {
            std::string Out;
            try {
                return FilterFormText(T, Filter, Out) ? Out : "unchanged";
            } catch (const rtl::EParserError& E) {
                return E.Message();
            }
        };
        EXPECT_EQ(Result(AtTheEdge), Result(Text));
    }
}

} // namespace
