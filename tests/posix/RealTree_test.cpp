// What real trees hold beside plain forms: links, pipes and devices, other
// owners, long names, and a small descriptor limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "durable/ConversionGroup.h"
#include "app/QuovaneMain.h"
#include "support/Process.h"
#include "support/TestConsole.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// The two forms differ in one line only. Left stays in both, so a conversion that dropped more
// than the Explicit property, or changed the CRLF line ends, would fail the byte comparison.
const std::string Old = "object A: TA\r\n  ExplicitLeft = 1\r\n  Left = 2\r\nend\r\n";
const std::string New = "object A: TA\r\n  Left = 2\r\nend\r\n";

// The expected error messages name files by canonical path, so a temporary directory that is
// itself reached through a link must be resolved before comparing. Listed forms appear relative to
// the working directory instead, as in "./src/Link.dfm".
std::string Canonical(const test::TTempDir& Tmp) { return fs::canonical(Tmp.Path()).string(); }

test::TRunResult RunIn(const test::TTempDir& Tmp, std::vector<std::string> Args, std::uint64_t OpenFiles = 0)
{
    test::TRunOptions Options{Tmp.Path().string()};
    Options.OpenFileLimit = OpenFiles;
    return test::RunExe(QUOVANE_EXE, Args, Options);
}

// Link and target lie in separate trees, so a backup or new file put on the wrong side shows up
// there.
TEST(RealTree, ALinkedFormIsConvertedWhereItsTargetLies)
{
    test::TTempDir Tmp, Elsewhere;
    test::WriteFile(Elsewhere / "Shared.dfm", Old);
    fs::create_directory(Tmp / "src");
    fs::create_symlink(Elsewhere / "Shared.dfm", Tmp / "src/Link.dfm");
    const test::TRunResult R = RunIn(Tmp, {"/filemask", "*.dfm", "/r"});
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    EXPECT_EQ(R.Output, "./src/Link.dfm\n");
    // A new file renamed over the link's own name would leave a regular file here and the target
    // unconverted, so both the link and where it points are checked.
    EXPECT_TRUE(fs::is_symlink(Tmp / "src/Link.dfm"));
    EXPECT_EQ(fs::read_symlink(Tmp / "src/Link.dfm"), Elsewhere / "Shared.dfm");
    EXPECT_EQ(test::ReadFile(Elsewhere / "Shared.dfm"), New);
    EXPECT_EQ(test::ReadFile(Elsewhere / "Shared.dfm.preconvert"), Old);
    V Beside;
    for (const auto& Entry : fs::directory_iterator(Tmp / "src"))
        Beside.push_back(Entry.path().filename().string());
    EXPECT_EQ(Beside, V{"Link.dfm"}) << "no backup or temporary file beside the link";
}

// The walk reaches one form twice: by its name and through a link.
TEST(RealTree, AFormReachedTwiceIsConvertedOnce)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "B.dfm", Old);
    // The relative target resolves from the link's own directory, so both names lead to the same
    // file.
    fs::create_symlink("B.dfm", Tmp / "A.dfm");
    const test::TRunResult R = RunIn(Tmp, {"/filemask", "*.dfm"});
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    EXPECT_EQ(test::ReadFile(Tmp / "B.dfm"), New);
    // A second conversion with a backup of its own would have replaced these bytes with the
    // converted ones.
    EXPECT_EQ(test::ReadFile(Tmp / "B.dfm.preconvert"), Old);
    EXPECT_TRUE(fs::is_symlink(Tmp / "A.dfm"));
    // Which of the two names gets listed is left open. The first newline being the last character
    // rules out a second line.
    EXPECT_EQ(R.Output.find("\n"), R.Output.size() - 1) << "listed once: " << R.Output;
}

// Each of these stops the run with a line naming it; none blocks it.
TEST(RealTree, WhatIsNoRegularFileIsNeverRead)
{
    // Opening a pipe for reading waits for a writer, and /dev/zero never reaches an end, so a
    // program that simply read these would hang. Make returns void because ASSERT_EQ needs that;
    // when it fails it leaves only the lambda, not the test.
    struct {
        const char* What;
        std::function<void(const std::string&)> Make;
        std::string Reason;
    } Cases[] = {
        {"a pipe", [](const std::string& P) { ASSERT_EQ(mkfifo(P.c_str(), 0644), 0); }, "Not a regular file"},
        {"a link to a device", [](const std::string& P) { fs::create_symlink("/dev/zero", P); }, "Not a regular file"},
        {"a dangling link", [](const std::string& P) { fs::create_symlink("/nonexistent/x.dfm", P); },
         "No such file or directory"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        test::TTempDir Tmp;
        C.Make(Tmp / "X.dfm");
        const test::TRunResult R = RunIn(Tmp, {"/filemask", "X.dfm"});
        EXPECT_EQ(R.ExitCode, 2);
        // The message names the link as the walk found it, not what it points to.
        EXPECT_EQ(R.Output, "EFOpenError: Cannot open file \"" + Canonical(Tmp) + "/X.dfm\". " + C.Reason + "\n");
    }
}

// A dangling link is the subtle case: a check that follows links finds nothing there, and writing
// through it would create the target.
TEST(RealTree, ABackupNameThatIsALinkOrAPipeStopsTheRun)
{
    for (const bool Pipe : {false, true}) {
        SCOPED_TRACE(Pipe ? "pipe" : "dangling link");
        test::TTempDir Tmp;
        test::WriteFile(Tmp / "A.dfm", Old);
        if (Pipe)
            ASSERT_EQ(mkfifo((Tmp / "A.dfm.preconvert").c_str(), 0644), 0);
        else
            fs::create_symlink("nowhere", Tmp / "A.dfm.preconvert");
        const test::TRunResult R = RunIn(Tmp, {"/filemask", "*.dfm"});
        EXPECT_EQ(R.ExitCode, 2);
        EXPECT_EQ(R.Output, "EFCreateError: Cannot create file \"" + Canonical(Tmp) +
                                "/A.dfm.preconvert\". It exists and is not a regular file, so it cannot be the backup\n");
        EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), Old);
        // A file "nowhere" made through the link, or a leftover temporary file, would be a third
        // entry.
        EXPECT_EQ(test::ListTree(Tmp.Path().string()), (V{"A.dfm", "A.dfm.preconvert"}));
    }
}

TEST(RealTree, ANameAsLongAsTheSystemAllowsIsConverted)
{
    test::TTempDir Tmp;
    // Linux file systems commonly allow 255 bytes for a name. These 250 leave room for five more,
    // so a temporary name cannot be the form's name plus a long suffix, and ".preconvert" with its
    // 11 bytes makes 261.
    const std::string Name = std::string(246, 'n') + ".dfm"; // 250 bytes
    test::WriteFile(Tmp / Name, Old);
    test::TRunResult R = RunIn(Tmp, {"/filemask", "*.dfm", "/nobackup"});
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    EXPECT_EQ(test::ReadFile(Tmp / Name), New);

    // Its backup's name is too long: said, and nothing changes.
    test::WriteFile(Tmp / Name, Old);
    R = RunIn(Tmp, {"/filemask", "*.dfm"});
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_EQ(R.Output, "EFCreateError: Cannot create file \"" + Canonical(Tmp) + "/" + Name +
                            ".preconvert\". File name too long\n");
    EXPECT_EQ(test::ReadFile(Tmp / Name), Old);
    EXPECT_EQ(test::ListTree(Tmp.Path().string()), V{Name});
}

TEST(RealTree, ManyFormsUnderASmallDescriptorLimit)
{
    test::TTempDir Tmp;
    for (int I = 0; I < 300; ++I)
        test::WriteFile(Tmp / ("d" + std::to_string(I % 3) + "/F" + std::to_string(I) + ".dfm"), Old);
    // With 300 forms and a limit of 16, a run that kept a descriptor open for each converted form
    // until the end would run out.
    const test::TRunResult R = RunIn(Tmp, {"/filemask", "*.dfm", "/r", "/verbose", "0"}, 16);
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    for (int I = 0; I < 300; ++I) {
        const std::string Path = Tmp / ("d" + std::to_string(I % 3) + "/F" + std::to_string(I) + ".dfm");
        EXPECT_EQ(test::ReadFile(Path), New) << Path;
        EXPECT_EQ(test::ReadFile(Path + ".preconvert"), Old) << Path;
    }
}

// A second process saves the first form while the run reads the others.
TEST(RealTree, AnEditBySecondProcessIsNeverOverwritten)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "A.dfm", Old);
    std::string Big = "object B: TB\r\n";
    // 200 forms of at least 400,000 bytes each, some 80 MB, keep the run reading long enough for
    // the edit of A.dfm to land before that form is replaced.
    while (Big.size() < 400'000)
        Big += "  Caption = 'padding padding padding padding'\r\n  ExplicitTop = 1\r\n";
    Big += "end\r\n";
    for (int I = 0; I < 200; ++I)
        test::WriteFile(Tmp / ("sub/B" + std::to_string(I) + ".dfm"), Big);
    const int Watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(Watch, 0);
    // This event comes when a file opened only for reading is closed, which tells that the program
    // has finished reading A.dfm. The watch is added after the form is written, so the test's own
    // setup does not trigger it.
    ASSERT_GE(inotify_add_watch(Watch, (Tmp / "A.dfm").c_str(), IN_CLOSE_NOWRITE), 0);
    const std::string Edited = Old + "  Caption = 'saved meanwhile'\r\n";
    // The read blocks until the event arrives, so it needs a thread beside RunIn. The thread uses
    // Watch, Tmp and Edited by reference: it must be joined before Watch is closed and before any
    // check that could leave the test.
    std::thread Editor([&] {
        char Event[4096];
        if (read(Watch, Event, sizeof Event) > 0)
            test::WriteFile(Tmp / "A.dfm", Edited);
    });
    const test::TRunResult R = RunIn(Tmp, {"/filemask", "*.dfm", "/r", "/verbose", "0"});
    Editor.join();
    close(Watch);
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_EQ(R.Output, "EFCreateError: Cannot create file \"" + Canonical(Tmp) +
                            "/A.dfm\". It was changed by another program during the run and is left as it is\n");
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), Edited);
    EXPECT_FALSE(test::Exists(Tmp / "A.dfm.preconvert"));
}

// Root can give a file to anyone: the new form must go back to its owner.
TEST(RealTree, OwnerGroupAndModeAreKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "A.dfm", Old);
    // Owner and group are different numbers, and neither is root's, so a swapped or forgotten one
    // is noticed.
    ASSERT_EQ(chown((Tmp / "A.dfm").c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod((Tmp / "A.dfm").c_str(), 0640), 0);
    const test::TRunResult R = RunIn(Tmp, {"/filemask", "*.dfm"});
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    struct stat St{};
    ASSERT_EQ(stat((Tmp / "A.dfm").c_str(), &St), 0);
    EXPECT_EQ(St.st_uid, 1234u);
    EXPECT_EQ(St.st_gid, 5678u);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), New);
}

// A user who may not give the form its group back leaves it as it is.
TEST(RealTree, AnOwnerThatCannotBeKeptStopsTheRun)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a form of another group";
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "A.dfm", Old);
    // The user owns the directory and the form, so creating and renaming files there is allowed.
    // Only giving a new file group 5678, which the user is not in, is refused.
    ASSERT_EQ(chown(Tmp.Path().c_str(), 1234, 1234), 0);
    ASSERT_EQ(chown((Tmp / "A.dfm").c_str(), 1234, 5678), 0);
    // Giving up root cannot be undone, so it happens in a child and the parent stays root. The
    // child reports through its exit status, since a failed check there would not reach the
    // parent: 0 as expected, 1 another outcome, 99 when the user could not be changed.
    const pid_t Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        // The user must change last: without root, setgroups and setgid would be refused.
        if (setgroups(0, nullptr) != 0 || setgid(1234) != 0 || setuid(1234) != 0)
            _exit(99);
        test::TTestConsole Console;
        const int Code = RunProgram({"quovane", "/filemask", Tmp / "*.dfm"}, rtl::PlatformFileSystem(), Console);
        // The count is tested first, so Lines[0] is read only when it exists.
        const bool Said = Console.Lines.size() == 1 &&
                          Console.Lines[0].rfind("EFCreateError: Cannot create file \"", 0) == 0 &&
                          Console.Lines[0].find("Its owner and group cannot be kept: Operation not permitted") !=
                              std::string::npos;
        // Unlike a return, _exit skips the destructors, so the child's copy of Tmp does nothing to
        // the directory the parent still checks.
        _exit(Code == 2 && Said ? 0 : 1);
    }
    int Status = 0;
    waitpid(Pid, &Status, 0);
    // The exit status means something only if the child ended by itself, not by a signal.
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "exit 2 and one line saying so";
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), Old);
    EXPECT_EQ(test::ListTree(Tmp.Path().string()), V{"A.dfm"});
}

} // namespace
