// What only the Windows build has: command lines split by the program itself,
// drives, the hidden and system attributes, and read-only files.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <windows.h>

#include "lib/ZRKFileIterator_U.h"
#include "rtl/FileSystem.h"
#include "rtl/Platform.h"
#include "support/Process.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

const std::string Form = "object F: TF\r\n  ExplicitLeft = 1\r\nend\r\n";
const std::string FormNew = "object F: TF\r\nend\r\n";

TEST(Win32CommandLine, QuotesEmptyQuotesAndBackslashes)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "my forms\\A.dfm", Form);
    // "" alone is dropped, ""2 is 2, quotes group the blank, a backslash is a
    // backslash even before a quote.
    const std::string Line = "\"" + std::string(QUOVANE_EXE) + "\" \"\" /verbose \"\"2 /filemask \"my forms\\\"*.dfm";
    const test::TRunResult R = test::RunCommandLine(QUOVANE_EXE, Line, test::TRunOptions{Tmp.Path().string()});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output, "Processing: my forms\\A.dfm\r\nmy forms\\A.dfm\r\n...Modified\r\n");
    EXPECT_EQ(test::ReadFile(Tmp / "my forms\\A.dfm"), FormNew);
}

TEST(Win32CommandLine, ArgumentZeroIsTheModuleFileName)
{
    test::TTempDir Tmp;
    const test::TRunResult R =
        test::RunCommandLine(QUOVANE_EXE, "typed-name.exe", test::TRunOptions{Tmp.Path().string()});
    EXPECT_NE(R.Output.find("\r\n  Quovane.exe [/verbose <level>]"), std::string::npos) << R.Output;
}

// Git Bash and MSYS expand an unquoted mask as a POSIX shell does, and pass
// names with "/": the names after the mask's value are that expansion.
TEST(Win32CommandLine, AMaskExpandedByGitBashIsRefusedNamesAloneAreForms)
{
    test::TTempDir Tmp;
    for (const char* Name : {"a.dfm", "b.dfm", "forms\\c.dfm", "forms\\d.dfm"})
        test::WriteFile(Tmp / Name, Form);
    const std::string Exe = "\"" + std::string(QUOVANE_EXE) + "\"";
    const std::string Expanded = "\": the shell expanded an unquoted mask; quote the mask, as in /filemask '*.dfm'\r\n";
    struct {
        std::string Line;
        int Code;
        std::string Output;
    } Cases[] = {
        {" -filemask a.dfm b.dfm", 2, "EArgumentException: Unexpected file name \"b.dfm" + Expanded},
        {" --check -r -filemask forms/c.dfm forms/d.dfm", 2, "EArgumentException: Unexpected file name \"forms/d.dfm" + Expanded},
        {" /check /filemask a.dfm forms", 2, "EArgumentException: Unexpected file name \"forms" + Expanded},
        {" --check forms/d.dfm a.dfm", 1, "forms\\d.dfm\r\na.dfm\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Line);
        const test::TRunResult R = test::RunCommandLine(QUOVANE_EXE, Exe + C.Line, test::TRunOptions{Tmp.Path().string()});
        EXPECT_EQ(R.ExitCode, C.Code);
        EXPECT_EQ(R.Output, C.Output);
        for (const char* Name : {"a.dfm", "b.dfm", "forms\\c.dfm", "forms\\d.dfm"})
            EXPECT_EQ(test::ReadFile(Tmp / Name), Form) << Name;
    }
}

/// Runs the program in Dir with Out as its standard output; its exit code,
/// and in Err what it wrote to standard error.
DWORD RunWithStdOut(HANDLE Out, const std::string& Dir, const std::string& Args, std::string& Err)
{
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    HANDLE ErrRead = nullptr;
    HANDLE ErrWrite = nullptr;
    if (!CreatePipe(&ErrRead, &ErrWrite, &Inherit, 1 << 16))
        throw std::runtime_error("CreatePipe");
    SetHandleInformation(ErrRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA Si{};
    Si.cb = sizeof Si;
    Si.dwFlags = STARTF_USESTDHANDLES;
    Si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    Si.hStdOutput = Out;
    Si.hStdError = ErrWrite;
    std::string Line = "\"" + std::string(QUOVANE_EXE) + "\" " + Args;
    PROCESS_INFORMATION Pi{};
    const BOOL Started = CreateProcessA(nullptr, Line.data(), nullptr, nullptr, TRUE, 0, nullptr, Dir.c_str(), &Si, &Pi);
    CloseHandle(ErrWrite);
    DWORD Code = 999;
    if (Started) {
        WaitForSingleObject(Pi.hProcess, 60000);
        GetExitCodeProcess(Pi.hProcess, &Code);
        CloseHandle(Pi.hThread);
        CloseHandle(Pi.hProcess);
    }
    char Buffer[4096];
    DWORD Got = 0;
    Err.clear();
    while (ReadFile(ErrRead, Buffer, sizeof Buffer, &Got, nullptr) && Got > 0)
        Err.append(Buffer, Got);
    CloseHandle(ErrRead);
    return Code;
}

// A reader that went away ends the output, not the run; a report lost on a
// full disk is a failure, said on standard error.
TEST(Win32Console, AReaderThatIsGoneIsNoFailureALostReportIs)
{
    test::TTempDir Tmp;
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    HANDLE Read = nullptr;
    HANDLE Write = nullptr;
    ASSERT_TRUE(CreatePipe(&Read, &Write, &Inherit, 0));
    CloseHandle(Read);
    test::WriteFile(Tmp / "A.dfm", Form);
    std::string Err;
    EXPECT_EQ(RunWithStdOut(Write, Tmp.Path().string(), "/filemask *.dfm", Err), 0u);
    CloseHandle(Write);
    EXPECT_EQ(Err, "");
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), FormNew);

    // Only wine has a device that is always full: its Z: drive is the Linux root.
    const HANDLE Full = CreateFileA("Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                                    OPEN_EXISTING, 0, nullptr);
    if (Full == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no full device to write to";
    test::WriteFile(Tmp / "B.dfm", Form);
    EXPECT_EQ(RunWithStdOut(Full, Tmp.Path().string(), "/filemask B.dfm", Err), 2u);
    CloseHandle(Full);
    const std::string Lost = "quovane: the report could not be written to standard output: ";
    EXPECT_EQ(Err.substr(0, Lost.size()), Lost) << Err;
    EXPECT_EQ(test::ReadFile(Tmp / "B.dfm"), FormNew) << "the walk still finishes";
}

TEST(Win32Drives, DriveMasksBehaveAsTheirPathsSay)
{
    TZRKDirIterator Dirs(nullptr);
    Dirs.SetDirectory("C:");
    EXPECT_EQ(Dirs.Next(), "C:") << "the start C: is the current directory of C:, not its root";
    Dirs.SetDirectory("C:\\");
    EXPECT_EQ(Dirs.Next(), "C:\\");

    for (const char* Mask : {"C:", "C:\\"}) {
        SCOPED_TRACE(Mask);
        TZRKFileIterator Files(nullptr);
        Files.SetFileMask(Mask);
        EXPECT_EQ(Files.GetFileMask(), "");
        EXPECT_EQ(Files.Next(), "") << "an empty mask finds nothing";
    }
}

TEST(Win32Attributes, HiddenAndSystemDirectoriesAreNotEnteredTheirFilesAreHandedOut)
{
    test::TTempDir Tmp;
    for (const char* Name : {"Plain.dfm", "Hidden.dfm", "System.dfm", "hid\\In.dfm", "sys\\In.dfm", "open\\In.dfm"})
        test::WriteFile(Tmp / Name, Form);
    SetFileAttributesA((Tmp / "Hidden.dfm").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA((Tmp / "System.dfm").c_str(), FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesA((Tmp / "hid").c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA((Tmp / "sys").c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);

    TZRKFileIterator Files(nullptr);
    Files.SetRecurseSubDirs(true);
    Files.SetSorted(true);
    Files.SetFileMask(Tmp / "*.dfm");
    V Got;
    for (std::string S = Files.Next(); !S.empty(); S = Files.Next())
        Got.push_back(S);
    EXPECT_EQ(Got, (V{Tmp / "Hidden.dfm", Tmp / "Plain.dfm", Tmp / "System.dfm", Tmp / "open\\In.dfm"}));
}

TEST(Win32Converter, AHiddenFormStaysHidden)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "A.dfm", Form);
    SetFileAttributesA((Tmp / "A.dfm").c_str(), FILE_ATTRIBUTE_HIDDEN);
    const test::TRunResult R = test::RunExe(QUOVANE_EXE, {"/filemask", "*.dfm"}, {Tmp.Path().string()});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), FormNew);
    EXPECT_TRUE(GetFileAttributesA((Tmp / "A.dfm").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

// A read-only form is one the user has not checked out: it is not changed, the
// run stops with a failure, and nothing is left behind.
TEST(Win32Converter, AReadOnlyFormIsRefused)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "A.dfm", Form);
    SetFileAttributesA((Tmp / "A.dfm").c_str(), FILE_ATTRIBUTE_READONLY);
    const test::TRunResult R = test::RunExe(QUOVANE_EXE, {"/filemask", "*.dfm"}, {Tmp.Path().string()});
    SetFileAttributesA((Tmp / "A.dfm").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(R.ExitCode, 2);
    // Never listed as modified: it was not.
    EXPECT_EQ(R.Output, "EFCreateError: Cannot create file \"" + rtl::ExpandFileName(Tmp / "A.dfm") +
                            "\". " + rtl::SysErrorMessage(rtl::TOsError{rtl::TOsError::Other, ERROR_ACCESS_DENIED}) +
                            "\r\n");
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), Form);
    EXPECT_EQ(test::ListTree(Tmp.Path().string()), V{"A.dfm"}) << "no backup, no temporary file";
}

TEST(Win32Converter, AFormOpenForWritingElsewhereIsNotRead)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "A.dfm", Form);
    // Deny-write sharing: the program must not read a file that is being written.
    const HANDLE Writer = CreateFileA((Tmp / "A.dfm").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(Writer, INVALID_HANDLE_VALUE);
    const test::TRunResult R = test::RunExe(QUOVANE_EXE, {"/filemask", "*.dfm"}, {Tmp.Path().string()});
    CloseHandle(Writer);
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_EQ(R.Output.rfind("EFOpenError: Cannot open file \"", 0), 0u) << R.Output;
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), Form);
}

} // namespace
