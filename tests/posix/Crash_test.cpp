// The built program killed or interrupted at random moments on a generated
// tree: every form must hold its old or its new bytes after each stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "durable/ConversionGroup.h"
#include "rtl/Masks.h"
#include "support/RandomForms.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using TForm = test::TFormBytes;

/// A tree of Count forms in a few directories, most with lines to delete and
/// some of megabytes; returns each form's old and new bytes by path.
std::map<std::string, TForm> MakeTree(const fs::path& Root, int Count, unsigned Seed)
{
    std::mt19937 Random(Seed);
    const test::TFormMix Mix{5, 4, "    ExplicitLeft = 8\r\n    ExplicitWidth = 75\r\n"};
    std::map<std::string, TForm> Forms;
    for (int I = 0; I < Count; ++I) {
        const fs::path Dir = Root / ("d" + std::to_string(I % 7)) / ("e" + std::to_string(I % 3));
        const std::size_t Size = I % 50 == 0 ? 2'000'000 + Random() % 2'000'000 : 1'000 + Random() % 60'000;
        test::AddRandomForm(Forms, (Dir / ("Form" + std::to_string(I) + ".dfm")).string(), "Form" + std::to_string(I),
                            Size, Mix, Random);
    }
    return Forms;
}

pid_t Start(const fs::path& Dir, bool NoBackup)
{
    const pid_t Pid = fork();
    if (Pid == 0) {
        if (chdir(Dir.c_str()) != 0)
            _exit(126);
        const char* Args[] = {QUOVANE_EXE, "/filemask", "*.dfm", "/r", "/verbose", "0", NoBackup ? "/nobackup" : nullptr,
                              nullptr};
        if (!freopen("/dev/null", "w", stdout))
            _exit(126);
        execv(QUOVANE_EXE, const_cast<char**>(Args));
        _exit(127);
    }
    return Pid;
}

/// Checks the promise on every form; returns how many hold their new bytes.
int CheckTree(const fs::path& Root, const std::map<std::string, TForm>& Forms, bool NoBackup)
{
    int Converted = 0;
    for (const auto& [Path, F] : Forms) {
        const std::string Now = test::ReadFile(Path);
        const bool IsNew = Now == F.New && F.New != F.Old;
        EXPECT_TRUE(Now == F.Old || Now == F.New) << Path << " holds " << Now.size() << " other bytes";
        const std::string Backup = Path + ".preconvert";
        if (NoBackup) {
            EXPECT_FALSE(test::Exists(Backup)) << Backup;
        } else if (IsNew) {
            EXPECT_TRUE(test::Exists(Backup)) << Backup;
        }
        if (test::Exists(Backup)) {
            EXPECT_EQ(test::ReadFile(Backup), F.Old) << Backup;
        }
        Converted += IsNew;
    }
    for (const auto& Entry : fs::recursive_directory_iterator(Root)) {
        const std::string Name = Entry.path().filename().string();
        if (Name.find(TConversionGroup::NamePrefix) != std::string::npos) {
            EXPECT_FALSE(rtl::MatchesMask(Name, "*.dfm")) << Name;
        }
    }
    return Converted;
}

int Temporaries(const fs::path& Root)
{
    int N = 0;
    for (const auto& Entry : fs::recursive_directory_iterator(Root))
        N += Entry.path().filename().string().find(TConversionGroup::NamePrefix) != std::string::npos;
    return N;
}

class Stopped : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(Stopped, EveryFormHoldsItsOldOrItsNewBytes)
{
    const auto [Signal, NoBackup] = GetParam();
    test::TTempDir Tmp;
    const auto Forms = MakeTree(Tmp.Path(), 300, 1234u + unsigned(Signal) * 2 + NoBackup);
    int Changing = 0;
    for (const auto& [Path, F] : Forms)
        Changing += F.New != F.Old;

    std::mt19937 Random(42u + unsigned(Signal));
    for (int Stop = 0; Stop < 8; ++Stop) {
        SCOPED_TRACE(testing::Message() << "stop " << Stop);
        const int TempsBefore = Temporaries(Tmp.Path());
        const pid_t Pid = Start(Tmp.Path(), NoBackup);
        std::this_thread::sleep_for(std::chrono::microseconds(Random() % 250'000));
        kill(Pid, Signal);
        int Status = 0;
        waitpid(Pid, &Status, 0);
        if (Signal != SIGKILL) {
            // Interrupted: 128 plus the signal, or done before it came, or
            // stopped by it before the program held it back.
            const bool Clean = (WIFEXITED(Status) && (WEXITSTATUS(Status) == 128 + Signal || WEXITSTATUS(Status) == 0)) ||
                               (WIFSIGNALED(Status) && WTERMSIG(Status) == Signal);
            EXPECT_TRUE(Clean) << "status " << Status;
            EXPECT_EQ(Temporaries(Tmp.Path()), 0) << "an interrupt leaves no temporary file";
        } else {
            // New bytes get a name only just before they are renamed over the
            // form: a kill leaves at most that one behind.
            EXPECT_LE(Temporaries(Tmp.Path()) - TempsBefore, 1) << "a kill leaves no temporary file but in the last step";
        }
        CheckTree(Tmp.Path(), Forms, NoBackup);
    }
    // A run to the end finishes the work that the stops left.
    int Status = 0;
    waitpid(Start(Tmp.Path(), NoBackup), &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    EXPECT_EQ(CheckTree(Tmp.Path(), Forms, NoBackup), Changing);
}

INSTANTIATE_TEST_SUITE_P(Signals, Stopped,
                         testing::Combine(testing::Values(SIGKILL, SIGINT, SIGTERM, SIGHUP), testing::Bool()),
                         [](const auto& Info) {
                             const int S = std::get<0>(Info.param);
                             return std::string(S == SIGKILL ? "Kill" : S == SIGINT ? "Int" : S == SIGTERM ? "Term" : "Hup") +
                                    (std::get<1>(Info.param) ? "NoBackup" : "Backup");
                         });

} // namespace

namespace {

TEST(Interrupt, CtrlCEndsTheRunWithExitCode130)
{
    // The program holds signals back from its first line of output on. It
    // writes more than a pipe holds, so it cannot end before the test reads
    // on: the signal comes in the middle of the walk.
    test::TTempDir Tmp;
    const std::string Long(200, 'f');
    const int Count = 1000;
    for (int I = 0; I < Count; ++I)
        test::WriteFile(Tmp / (Long + std::to_string(I) + ".dfm"), "object A: TA\r\nend\r\n");
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    const pid_t Pid = fork();
    if (Pid == 0) {
        dup2(Pipe[1], STDOUT_FILENO);
        close(Pipe[0]);
        close(Pipe[1]);
        // As at a terminal, also when the tests run in the background.
        signal(SIGINT, SIG_DFL);
        sigset_t None;
        sigemptyset(&None);
        sigprocmask(SIG_SETMASK, &None, nullptr);
        if (chdir(Tmp.Path().c_str()) != 0)
            _exit(126);
        const char* Args[] = {QUOVANE_EXE, "/filemask", "*.dfm", "/verbose", "2", nullptr};
        execv(QUOVANE_EXE, const_cast<char**>(Args));
        _exit(127);
    }
    close(Pipe[1]);
    std::string Output;
    char Buffer[4096];
    bool Signalled = false;
    for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) {
        Output.append(Buffer, static_cast<std::size_t>(N));
        if (!Signalled && Output.find('\n') != std::string::npos) {
            kill(Pid, SIGINT);
            Signalled = true;
        }
    }
    close(Pipe[0]);
    int Status = 0;
    waitpid(Pid, &Status, 0);
    ASSERT_TRUE(Signalled);
    ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << WTERMSIG(Status);
    EXPECT_EQ(WEXITSTATUS(Status), 130);
    const auto Processed = std::count(Output.begin(), Output.end(), '\n');
    EXPECT_LT(Processed, Count) << "stopped before the end of the walk";
}

} // namespace
