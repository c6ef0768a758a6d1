// The built program among shells, pipes, signals and limits: a reader that
// goes away, a full or non-blocking stdout, signals the parent ignored, an
// interrupt while a console write waits, a file size limit, too few
// descriptors, and a mask the shell expanded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/TestFiles.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

struct TChildOptions {
    V Args;
    std::string WorkingDir;
    std::vector<int> Ignored;  // signals the parent ignores, as nohup or a background job do
    bool ReaderGone = false;   // stdout is a pipe whose reader has closed it
    bool FullPipe = false;     // stdout is a pipe already full when the program starts
    bool NonBlocking = false;  // stdout has O_NONBLOCK, set by the parent
    std::string StdOut;        // stdout is this file ("-": closed), and the test's pipe is stderr
    rlim_t FileSizeLimit = 0;  // RLIMIT_FSIZE, 0 for none
    uid_t User = 0;            // run as this user and group when started by root; 0 to stay
};

struct TEnd {
    bool TimedOut = false;
    bool Exited = false;
    int Code = -1;   // when Exited
    int Signal = 0;  // when killed by one
};

/// The built program with stdout on a pipe that the test holds. Every wait is
/// bounded: a run that never ends is killed and reported, not waited for.
class TChild {
public:
    explicit TChild(const TChildOptions& O)
    {
        int Pipe[2];
        if (pipe(Pipe) != 0)
            throw std::runtime_error("pipe");
        if (O.FullPipe) {
            fcntl(Pipe[1], F_SETFL, O_NONBLOCK);
            const std::string Block(4096, 'f');
            for (ssize_t N; (N = write(Pipe[1], Block.data(), Block.size())) > 0;)
                FFiller += static_cast<std::size_t>(N);
            fcntl(Pipe[1], F_SETFL, 0);
        }
        if (O.NonBlocking)
            fcntl(Pipe[1], F_SETFL, O_NONBLOCK);
        std::vector<char*> Argv{const_cast<char*>(QUOVANE_EXE)};
        for (const std::string& A : O.Args)
            Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        Pid = fork();
        if (Pid < 0)
            throw std::runtime_error("fork");
        if (Pid == 0) {
            dup2(Pipe[1], O.StdOut.empty() ? STDOUT_FILENO : STDERR_FILENO);
            if (O.StdOut == "-")
                close(STDOUT_FILENO);
            else if (!O.StdOut.empty()) {
                const int Fd = open(O.StdOut.c_str(), O_WRONLY);
                if (Fd < 0 || dup2(Fd, STDOUT_FILENO) < 0)
                    _exit(124);
            }
            close(Pipe[0]);
            close(Pipe[1]);
            sigset_t None;
            sigemptyset(&None);
            sigprocmask(SIG_SETMASK, &None, nullptr);
            for (int S : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
                signal(S, SIG_DFL);
            for (int S : O.Ignored)
                signal(S, SIG_IGN);
            if (O.FileSizeLimit) {
                const rlimit L{O.FileSizeLimit, O.FileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &L);
            }
            if (O.User != 0 && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(O.User) != 0 || setuid(O.User) != 0))
                _exit(125);
            if (!O.WorkingDir.empty() && chdir(O.WorkingDir.c_str()) != 0)
                _exit(126);
            execv(QUOVANE_EXE, Argv.data());
            _exit(127);
        }
        close(Pipe[1]);
        FOut = Pipe[0];
        if (O.ReaderGone) {
            close(FOut);
            FOut = -1;
        }
    }
    ~TChild()
    {
        if (!FReaped) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        if (FOut >= 0)
            close(FOut);
    }

    /// Waits until the program sleeps, which it does only when a console
    /// write has to wait; false when it does not within ten seconds.
    bool WaitBlocked() const
    {
        for (int I = 0; I < 10000; ++I) {
            std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
            std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
            const std::size_t Close = Text.rfind(')');
            if (Close == std::string::npos || Close + 2 >= Text.size())
                return false;
            const bool Program = Text.find("(quovane)") != std::string::npos;
            // Asleep in a console write (poll or the pipe itself), not in
            // waiting for its own readers ahead or for a thread to start.
            std::ifstream Wchan("/proc/" + std::to_string(Pid) + "/wchan");
            const std::string Waits((std::istreambuf_iterator<char>(Wchan)), std::istreambuf_iterator<char>());
            const bool Writing = Waits.find("poll") != std::string::npos || Waits.find("pipe") != std::string::npos;
            if (Program && Text[Close + 2] == 'S' && Writing)
                return true;
            if (Text[Close + 2] == 'Z')
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    /// Everything the program writes after the filler, to the end.
    std::string ReadAll()
    {
        std::string Text;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char Buffer[65536];
        while (FOut >= 0 && std::chrono::steady_clock::now() < Deadline) {
            pollfd P{FOut, POLLIN, 0};
            if (poll(&P, 1, 100) <= 0)
                continue;
            const ssize_t N = read(FOut, Buffer, sizeof Buffer);
            if (N <= 0)
                break;
            Text.append(Buffer, static_cast<std::size_t>(N));
        }
        return Text.substr(std::min(FFiller, Text.size()));
    }

    TEnd Wait()
    {
        TEnd End;
        int Status = 0;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (waitpid(Pid, &Status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > Deadline) {
                kill(Pid, SIGKILL);
                waitpid(Pid, &Status, 0);
                End.TimedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FReaped = true;
        End.Exited = WIFEXITED(Status);
        End.Code = End.Exited ? WEXITSTATUS(Status) : -1;
        End.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
        return End;
    }

    pid_t Pid = -1;

private:
    int FOut = -1;
    std::size_t FFiller = 0;
    bool FReaped = false;
};

std::ostream& operator<<(std::ostream& Out, const TEnd& E)
{
    return Out << (E.TimedOut ? "still running after 20 s, " : "") << "exit code " << E.Code << ", signal "
               << E.Signal;
}

bool ExitedWith(const TEnd& E, int Code) { return !E.TimedOut && E.Exited && E.Code == Code; }

const std::string Old = "object F: TF\r\n  ExplicitLeft = 1\r\nend\r\n";
const std::string New = "object F: TF\r\nend\r\n";

class Process : public testing::Test {
protected:
    /// Count changing forms in four directories: d0/F0.dfm, d1/F1.dfm, ...
    void MakeForms(int Count)
    {
        for (int I = 0; I < Count; ++I)
            test::WriteFile(Tmp / ("d" + std::to_string(I % 4) + "/F" + std::to_string(I) + ".dfm"), Old);
        FormCount = Count;
    }
    /// How many forms hold their new bytes; fails unless each is whole, has a
    /// backup exactly when converted, and no temporary file is left.
    int Converted() const
    {
        int N = 0;
        for (int I = 0; I < FormCount; ++I) {
            const std::string Path = Tmp / ("d" + std::to_string(I % 4) + "/F" + std::to_string(I) + ".dfm");
            const std::string Now = test::ReadFile(Path);
            EXPECT_TRUE(Now == Old || Now == New) << Path;
            EXPECT_EQ(test::Exists(Path + ".preconvert"), Now == New) << Path;
            N += Now == New;
        }
        for (const std::string& Name : test::ListTree(Tmp.Path().string()))
            EXPECT_EQ(Name.find(".tmp"), std::string::npos) << Name;
        return N;
    }
    TChildOptions Options(V Args) const
    {
        TChildOptions O;
        O.Args = std::move(Args);
        O.WorkingDir = Tmp.Path().string();
        return O;
    }

    test::TTempDir Tmp;
    int FormCount = 0;
};

// `quovane ... | head -1`: the reader goes, the run does not.
TEST_F(Process, AReaderThatIsGoneStopsTheOutputNotTheRun)
{
    struct {
        V Args;
        int Code;
        int Converted;
    } Cases[] = {
        {{"/r", "/filemask", "*.dfm", "/verbose", "2"}, 0, 20},
        {{"/r", "/check", "/filemask", "*.dfm", "/verbose", "2"}, 1, 0},
        {{"/r", "/filemask", "missing/*.dfm"}, 2, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
            fs::remove_all(Entry.path());
        MakeForms(20);
        TChildOptions O = Options(C.Args);
        O.ReaderGone = true;
        TChild Child(O);
        const TEnd End = Child.Wait();
        EXPECT_TRUE(ExitedWith(End, C.Code)) << End;
        EXPECT_EQ(Converted(), C.Converted);
    }
}

// `quovane ... >/dev/full`: the walk goes on to its end, safely, but a report
// that was lost is a failure; a closed stdout (`>&-`) reports nothing on purpose.
TEST_F(Process, AReportThatCannotBeWrittenIsAFailure)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "needs /dev/full";
    const std::string Lost = "quovane: the report could not be written to standard output: No space left on device\n";
    struct {
        V Args;
        std::string StdOut;
        int Code;
        int Converted;
        std::string Error; // on stderr
    } Cases[] = {
        {{"/r", "/filemask", "*.dfm"}, "/dev/full", 2, 8, Lost},
        {{"/r", "/check", "/filemask", "*.dfm"}, "/dev/full", 2, 0, Lost},
        {{"/r", "/filemask", "*.dfm", "/verbose", "0"}, "/dev/full", 0, 8, ""}, // no line to lose
        // The failure's own line is lost with the rest: standard error has it.
        {{"/chek", "/r", "/filemask", "*.dfm"}, "/dev/full", 2, 0,
         Lost.substr(0, Lost.size() - 1) + "; the run failed: EArgumentException: Unknown switch \"/chek\": did you mean /check?\n"},
        {{"/json", "/jobs", "0", "/r", "/filemask", "*.dfm"}, "/dev/full", 2, 0,
         Lost.substr(0, Lost.size() - 1) + "; the run failed: EArgumentException: Invalid /jobs value \"0\": give a number of threads from 1 to 256\n"},
        {{"/r", "/filemask", "*.dfm"}, "-", 0, 8, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args) + " >" + C.StdOut);
        for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
            fs::remove_all(Entry.path());
        MakeForms(8);
        TChildOptions O = Options(C.Args);
        O.StdOut = C.StdOut;
        TChild Child(O);
        EXPECT_EQ(Child.ReadAll(), C.Error);
        const TEnd End = Child.Wait();
        EXPECT_TRUE(ExitedWith(End, C.Code)) << End;
        EXPECT_EQ(Converted(), C.Converted);
    }
    // The way back, the same.
    TChildOptions O = Options({"/r", "/restore", "/filemask", "*.dfm"});
    O.StdOut = "/dev/full";
    TChild Child(O);
    EXPECT_EQ(Child.ReadAll(), Lost);
    EXPECT_TRUE(ExitedWith(Child.Wait(), 2));
    EXPECT_EQ(Converted(), 0) << "all restored";
}

// `ulimit -f`: the write fails, the form stays, and nothing says it changed.
TEST_F(Process, AWritePastTheFileSizeLimitIsAnOrdinaryFailure)
{
    test::WriteFile(Tmp / "Small.dfm", Old);
    std::string Big = "object Big: TBig\r\n";
    while (Big.size() < 200000)
        Big += "  Caption = 'padding padding padding padding'\r\n";
    Big += "  ExplicitLeft = 8\r\nend\r\n";
    test::WriteFile(Tmp / "sub/Big.dfm", Big);
    TChildOptions O = Options({"/r", "/filemask", "*.dfm", "/verbose", "2"});
    O.FileSizeLimit = 64 * 1024;
    TChild Child(O);
    const std::string Output = Child.ReadAll();
    const TEnd End = Child.Wait();
    EXPECT_TRUE(ExitedWith(End, 2)) << End;
    EXPECT_EQ(Output, "Processing: ./Small.dfm\n./Small.dfm\n...Modified\nProcessing: ./sub/Big.dfm\n"
                      "EWriteError: Stream write error: \"" +
                          (fs::canonical(Tmp.Path()) / "sub/Big.dfm").string() + "\". File too large\n");
    EXPECT_EQ(test::ReadFile(Tmp / "Small.dfm"), New);
    EXPECT_EQ(test::ReadFile(Tmp / "sub/Big.dfm"), Big);
    EXPECT_EQ(test::ListTree(Tmp.Path().string()), (V{"Small.dfm", "Small.dfm.preconvert", "sub/", "sub/Big.dfm"}));
}

// Each run is held on its first console line (a full pipe), gets the signal,
// then the pipe is read: a signal ignored at the start must not stop it.
TEST_F(Process, SignalsTheParentIgnoredStayIgnored)
{
    struct {
        int Ignored, Sent, Code;
    } Cases[] = {
        {SIGHUP, SIGHUP, 0},   // nohup
        {SIGINT, SIGINT, 0},   // a background job of a shell without job control
        {SIGHUP, SIGTERM, 143}, // what was not ignored still interrupts
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << "ignored " << C.Ignored << ", sent " << C.Sent);
        for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
            fs::remove_all(Entry.path());
        MakeForms(20);
        TChildOptions O = Options({"/r", "/filemask", "*.dfm", "/verbose", "2"});
        O.Ignored = {C.Ignored};
        O.FullPipe = true;
        TChild Child(O);
        ASSERT_TRUE(Child.WaitBlocked());
        kill(Child.Pid, C.Sent);
        const std::string Output = Child.ReadAll();
        const TEnd End = Child.Wait();
        EXPECT_TRUE(ExitedWith(End, C.Code)) << End;
        EXPECT_EQ(Converted(), C.Code == 0 ? 20 : 0);
    }
}

// A console write that waits (a pipe nobody reads) gives way to an interrupt;
// after the last form is done an interrupt changes nothing.
TEST_F(Process, AnInterruptEndsARunWhoseConsoleWriteWaits)
{
    struct {
        int Signal;
        bool AfterTheLastForm;
    } Cases[] = {
        {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}, {SIGINT, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << "signal " << C.Signal << (C.AfterTheLastForm ? " after the last form" : ""));
        for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
            fs::remove_all(Entry.path());
        // Held on "Processing: ..." before the first form, or on the list of
        // changed forms, which is written once they are in place.
        MakeForms(C.AfterTheLastForm ? 1 : 20);
        TChildOptions O = Options({"/r", "/filemask", "*.dfm", "/verbose", C.AfterTheLastForm ? "1" : "2"});
        O.FullPipe = true;
        TChild Child(O);
        ASSERT_TRUE(Child.WaitBlocked());
        if (C.AfterTheLastForm) {
            EXPECT_EQ(Converted(), 1);
        }
        kill(Child.Pid, C.Signal);
        const TEnd End = Child.Wait(); // the pipe is never read
        EXPECT_TRUE(ExitedWith(End, C.AfterTheLastForm ? 0 : 128 + C.Signal)) << End;
        EXPECT_EQ(Converted(), C.AfterTheLastForm ? 1 : 0);
    }
}

// A parent that made the shared stdout non-blocking: a full pipe means wait, not drop.
TEST_F(Process, ANonBlockingStdoutLosesNoLine)
{
    V Expected;
    for (int I = 0; I < 300; ++I) {
        test::WriteFile(Tmp / ("P" + std::to_string(I) + ".dfm"), "object P: TP\r\nend\r\n");
        Expected.push_back("Processing: ./P" + std::to_string(I) + ".dfm");
    }
    TChildOptions O = Options({"/filemask", "*.dfm", "/verbose", "2"});
    O.FullPipe = true;
    O.NonBlocking = true;
    TChild Child(O);
    Child.WaitBlocked(); // waiting for room, or (losing lines) already done
    std::istringstream Lines(Child.ReadAll());
    const TEnd End = Child.Wait();
    EXPECT_TRUE(ExitedWith(End, 0)) << End;
    V Got;
    for (std::string Line; std::getline(Lines, Line);)
        Got.push_back(Line);
    std::sort(Got.begin(), Got.end());
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Got, Expected);
}

// Converted forms wait in open files until they are put in place; with the
// descriptors used up, the next directory cannot be opened.
TEST_F(Process, RunningOutOfDescriptorsForADirectoryIsAFailure)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers open a pipe of their own to check an object, which fails here too";
#endif
    test::WriteFile(Tmp / "A.dfm", Old);
    test::WriteFile(Tmp / "sub/B.dfm", Old);
    // One form after the other, so that sub/ is listed only after A.dfm.
    TChildOptions O = Options({"/r", "/filemask", "*.dfm", "/nobackup", "/verbose", "2", "/jobs", "1"});
    O.FullPipe = true;
    TChild Child(O);
    ASSERT_TRUE(Child.WaitBlocked()); // on "Processing: ./A.dfm"
    // Two descriptors more: for reading A.dfm, then for its lock and its new
    // bytes, which wait.
    int Free = 0;
    while (fs::exists("/proc/" + std::to_string(Child.Pid) + "/fd/" + std::to_string(Free)))
        ++Free;
    const rlimit Limit{rlim_t(Free) + 2, rlim_t(Free) + 2};
    if (prlimit(Child.Pid, RLIMIT_NOFILE, &Limit, nullptr) != 0)
        GTEST_SKIP() << "cannot lower the program's descriptor limit: " << std::strerror(errno);
    const std::string Output = Child.ReadAll();
    const TEnd End = Child.Wait();
    EXPECT_TRUE(ExitedWith(End, 2)) << End;
    // A.dfm is put in place if that needs no descriptor more (flushing the
    // whole file system needs one); it is listed exactly when it was.
    const std::string Line = "EInOutError: Cannot open directory \"" + (fs::canonical(Tmp.Path()) / "sub").string() +
                             "\". Too many open files\n";
    const bool Replaced = test::ReadFile(Tmp / "A.dfm") == New;
    EXPECT_EQ(Output, "Processing: ./A.dfm\n" + std::string(Replaced ? "./A.dfm\n...Modified\n" : "") + Line);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), Replaced ? New : Old);
    EXPECT_EQ(test::Exists(Tmp / "A.dfm.preconvert"), false);
    EXPECT_EQ(test::ReadFile(Tmp / "sub/B.dfm"), Old);
}

TEST_F(Process, AnUnreadableDirectoryIsAFailure)
{
    test::WriteFile(Tmp / "A.dfm", Old);
    test::WriteFile(Tmp / "locked/B.dfm", Old);
    // Root reads every directory: then the program runs as nobody, owning the tree.
    constexpr uid_t Nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(Tmp.Path().c_str(), Nobody, Nobody), 0);
        for (const auto& Entry : fs::recursive_directory_iterator(Tmp.Path())) {
            ASSERT_EQ(lchown(Entry.path().c_str(), Nobody, Nobody), 0) << Entry.path();
        }
    }
    fs::permissions(Tmp.Path() / "locked", fs::perms::none);
    for (const char* Mode : {"/nobackup", "/check"}) {
        SCOPED_TRACE(Mode);
        TChildOptions O = Options({"/r", "/filemask", "*.dfm", Mode, "/verbose", "0"});
        O.User = Nobody;
        TChild Child(O);
        const std::string Output = Child.ReadAll();
        const TEnd End = Child.Wait();
        EXPECT_TRUE(ExitedWith(End, 2)) << End;
        EXPECT_EQ(Output, "EInOutError: Cannot open directory \"" + (fs::canonical(Tmp.Path()) / "locked").string() +
                              "\". Permission denied\n");
    }
    fs::permissions(Tmp.Path() / "locked", fs::perms::owner_all);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), New) << "what came before the directory is done";
    EXPECT_EQ(test::ReadFile(Tmp / "locked/B.dfm"), Old);
}

// `quovane -filemask *.dfm` unquoted reaches the program as the names it matched.
TEST_F(Process, AMaskTheShellExpandedIsRefused)
{
    struct {
        V Args;
        std::string Output; // the line refusing it, empty when the run goes on
    } Cases[] = {
        {{"-filemask", "a.dfm", "b.dfm", "c.dfm"}, "b.dfm"},
        {{"-r", "--filemask", "a.dfm", "c.dfm", "/verbose", "0"}, "c.dfm"},
        {{"/filemask", "a.dfm", "/check", "sub"}, "sub"}, // "*" matched a directory too
        {{"/filemask", "*.dfm", "/verbose", "0"}, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        for (const char* Name : {"a.dfm", "b.dfm", "c.dfm"})
            test::WriteFile(Tmp / Name, Old);
        fs::create_directories(Tmp.Path() / "sub");
        TChild Child(Options(C.Args));
        const std::string Output = Child.ReadAll();
        const TEnd End = Child.Wait();
        EXPECT_TRUE(ExitedWith(End, C.Output.empty() ? 0 : 2)) << End;
        if (C.Output.empty()) {
            EXPECT_EQ(Output, "");
            EXPECT_EQ(test::ReadFile(Tmp / "a.dfm"), New);
            continue;
        }
        EXPECT_EQ(Output, "EArgumentException: Unexpected file name \"" + C.Output +
                              "\": the shell expanded an unquoted mask; quote the mask, as in /filemask '*.dfm'\n");
        for (const char* Name : {"a.dfm", "b.dfm", "c.dfm"})
            EXPECT_EQ(test::ReadFile(Tmp / Name), Old) << Name;
        EXPECT_FALSE(test::Exists(Tmp / "a.dfm.preconvert"));
    }
}

} // namespace
