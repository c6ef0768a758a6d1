// Several runs started together over one tree: every form keeps its old bytes,
// or gets its new bytes with a backup of its old ones, and no run fails for
// meeting another's work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "rtl/Masks.h"
#include "support/RandomForms.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

using TForm = test::TFormBytes;

/// Forms a*.dfm and b*.dfm in Dirs directories, most with lines to delete.
std::map<std::string, TForm> MakeTree(const fs::path& Root, int Dirs, int PerDir, unsigned Seed)
{
    std::mt19937 Random(Seed);
    const test::TFormMix Mix{6, 3, "    ExplicitTop = 4\r\n"};
    std::map<std::string, TForm> Forms;
    for (int D = 0; D < Dirs; ++D)
        for (int I = 0; I < PerDir; ++I) {
            const std::string Name = std::string(I % 2 ? "a" : "b") + std::to_string(I) + ".dfm";
            const std::size_t Size = 500 + Random() % 12'000;
            test::AddRandomForm(Forms, (Root / ("d" + std::to_string(D)) / Name).string(), "F" + std::to_string(I),
                                Size, Mix, Random);
        }
    return Forms;
}

using TClock = std::chrono::steady_clock;

struct TRun {
    V Args;
    bool Converts = false; // neither /check nor /restore
    bool Backup = true;
    std::string Mask;
    // Filled in by RunTogether:
    int Exit = -1;
    TClock::time_point Start = TClock::time_point::max(), End = TClock::time_point::min();
    std::string Output;
};

/// Starts every run at once, released together once all are forked, and
/// waits for them all. Each run's start is taken in its own process, just
/// before the program is started.
void RunTogether(const fs::path& Root, const fs::path& Scratch, std::vector<TRun>& Runs)
{
    int Go[2], Times[2];
    ASSERT_EQ(pipe(Go), 0);
    ASSERT_EQ(pipe(Times), 0);
    std::map<pid_t, std::size_t> Pids;
    for (std::size_t I = 0; I < Runs.size(); ++I) {
        const std::string Out = (Scratch / ("out" + std::to_string(I))).string();
        std::vector<char*> Argv{const_cast<char*>(QUOVANE_EXE)};
        for (std::string& A : Runs[I].Args)
            Argv.push_back(A.data());
        Argv.push_back(nullptr);
        const pid_t Pid = fork();
        ASSERT_GE(Pid, 0);
        if (Pid == 0) {
            close(Go[1]);
            close(Times[0]);
            char Byte;
            const ssize_t Released = read(Go[0], &Byte, 1); // 0 once the parent closes its end
            const int Fd = open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (Released != 0 || Fd < 0 || dup2(Fd, STDOUT_FILENO) < 0 || chdir(Root.c_str()) != 0)
                _exit(126);
            const std::pair<std::size_t, TClock::rep> Start{I, TClock::now().time_since_epoch().count()};
            if (write(Times[1], &Start, sizeof Start) != sizeof Start)
                _exit(126);
            close(Times[1]);
            execv(QUOVANE_EXE, Argv.data());
            _exit(127);
        }
        Pids[Pid] = I;
    }
    close(Go[0]);
    close(Times[1]);
    close(Go[1]);
    // Only these children are waited for, each as it ends.
    while (!Pids.empty()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (auto It = Pids.begin(); It != Pids.end();) {
            int Status = 0;
            const pid_t Ended = waitpid(It->first, &Status, WNOHANG);
            ASSERT_GE(Ended, 0);
            if (Ended == 0) {
                ++It;
                continue;
            }
            TRun& R = Runs[It->second];
            R.End = TClock::now();
            R.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
            It = Pids.erase(It);
        }
    }
    std::pair<std::size_t, TClock::rep> Start;
    while (read(Times[0], &Start, sizeof Start) == sizeof Start)
        Runs.at(Start.first).Start = TClock::time_point(TClock::duration(Start.second));
    close(Times[0]);
    for (std::size_t I = 0; I < Runs.size(); ++I)
        Runs[I].Output = test::ReadFile((Scratch / ("out" + std::to_string(I))).string());
}

/// Whether two of the runs were running at one moment.
bool Overlapped(const std::vector<TRun>& Runs)
{
    for (std::size_t I = 0; I < Runs.size(); ++I)
        for (std::size_t J = I + 1; J < Runs.size(); ++J)
            if (Runs[I].Start < Runs[J].End && Runs[J].Start < Runs[I].End)
                return true;
    return false;
}

TEST(SideBySide, RunsStartedTogetherLoseNoBackupAndTakeNoneOfAnother)
{
    test::TTempDir Tmp, Scratch;
    std::mt19937 Random(2026);
    const char* const Masks[] = {"*.dfm", "a*.dfm", "*", "*1.dfm"};
    int Rounds = 0, Overlapping = 0;
    for (const int Count : {2, 3, 8})
        for (int Round = 0; Round < (Count == 8 ? 4 : 6); ++Round) {
            SCOPED_TRACE(testing::Message() << Count << " runs, round " << Round);
            fs::remove_all(Tmp.Path() / "t");
            const fs::path Root = Tmp.Path() / "t";
            const auto Forms = MakeTree(Root, 12, 26, static_cast<unsigned>(Random()));
            // Kinds of round: all keep backups; some runs without; and the way
            // back from a converted tree beside conversions and checks.
            const int Kind = Round % 3;
            if (Kind == 2) {
                const pid_t Pid = fork();
                if (Pid == 0) {
                    if (chdir(Root.c_str()) != 0 || !freopen("/dev/null", "w", stdout))
                        _exit(126);
                    execl(QUOVANE_EXE, QUOVANE_EXE, "/r", "/filemask", "*.dfm", nullptr);
                    _exit(127);
                }
                int Status = 0;
                ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
                ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
            }
            std::vector<TRun> Runs(static_cast<std::size_t>(Count));
            for (std::size_t I = 0; I < Runs.size(); ++I) {
                TRun& R = Runs[I];
                R.Mask = Masks[Random() % 4];
                R.Args = {"/r", "/filemask", R.Mask, "/jobs", std::to_string(1u << (Random() % 4))};
                R.Converts = true;
                if (I == 1) {
                    R.Args.push_back("/check");
                    R.Converts = false;
                } else if (Kind == 2 && I % 2 == 0) {
                    R.Args.push_back("/restore");
                    R.Converts = false;
                } else if (Kind == 1 && I % 2 == 0) {
                    R.Args.push_back("/nobackup");
                    R.Backup = false;
                }
            }
            RunTogether(Root, Scratch.Path(), Runs);
            ++Rounds;
            Overlapping += Overlapped(Runs);

            bool AllBackups = true;
            for (const TRun& R : Runs) {
                SCOPED_TRACE(testing::PrintToString(R.Args));
                AllBackups &= R.Backup;
                // Never a failure: a run that meets another's work waits for it.
                if (R.Converts)
                    EXPECT_EQ(R.Exit, 0) << R.Output;
                else
                    EXPECT_TRUE(R.Exit == 0 || R.Exit == 1) << R.Exit << "\n" << R.Output;
            }
            for (const auto& [Path, F] : Forms) {
                const std::string Now = test::ReadFile(Path);
                const std::string Backup = Path + ".preconvert";
                const bool HasBackup = test::Exists(Backup);
                const std::string Name = fs::path(Path).filename().string();
                bool Covered = false; // a converting run's mask takes it in
                for (const TRun& R : Runs)
                    Covered |= R.Converts && rtl::MatchesMask(Name, R.Mask);
                ASSERT_TRUE(Now == F.Old || Now == F.New) << Path << " holds other bytes";
                if (HasBackup) {
                    EXPECT_EQ(test::ReadFile(Backup), F.Old) << Backup;
                }
                if (F.New == F.Old) {
                    EXPECT_FALSE(HasBackup) << Backup;
                    continue;
                }
                if (Now == F.New && AllBackups) {
                    EXPECT_TRUE(HasBackup) << Path << " converted without its backup";
                }
                if (Now == F.Old) {
                    EXPECT_FALSE(HasBackup) << Path << " unconverted beside a backup";
                }
                // A run that converts every form it reaches leaves none
                // unconverted; the way back alone may leave old bytes.
                if (Kind != 2) {
                    EXPECT_EQ(Now == F.New, Covered) << Path;
                }
            }
            EXPECT_TRUE(test::TemporaryFiles(Root.string()).empty());
            if (testing::Test::HasFailure())
                return;
        }
    std::printf("%d of %d rounds had runs overlapping in time\n", Overlapping, Rounds);
    EXPECT_GT(Overlapping, 0) << "no two runs met: the test showed nothing";
}

// Runs that meet forms locked elsewhere wait for them and then convert them
// with their backups: the locks are held by a process of the test's own.
TEST(SideBySide, RunsWaitForFormsLockedElsewhere)
{
    test::TTempDir Tmp, Scratch;
    const fs::path Root = Tmp.Path() / "t";
    const auto Forms = MakeTree(Root, 4, 10, 23);
    V Held;
    for (const auto& [Path, F] : Forms)
        if (F.New != F.Old && Held.size() < 3)
            Held.push_back(Path);
    ASSERT_EQ(Held.size(), 3u);
    int Ready[2];
    ASSERT_EQ(pipe(Ready), 0);
    const pid_t Holder = fork();
    ASSERT_GE(Holder, 0);
    if (Holder == 0) {
        close(Ready[0]);
        for (const std::string& Path : Held) {
            const int Fd = open(Path.c_str(), O_RDONLY);
            if (Fd < 0 || flock(Fd, LOCK_EX) != 0)
                _exit(126);
        }
        const TClock::rep Released = (TClock::now() + std::chrono::milliseconds(300)).time_since_epoch().count();
        if (write(Ready[1], &Released, sizeof Released) != sizeof Released)
            _exit(126);
        std::this_thread::sleep_until(TClock::time_point(TClock::duration(Released)));
        _exit(0); // lets go of every lock
    }
    close(Ready[1]);
    TClock::rep Released = 0;
    ASSERT_EQ(read(Ready[0], &Released, sizeof Released), static_cast<ssize_t>(sizeof Released));
    close(Ready[0]);
    std::vector<TRun> Runs(3);
    for (std::size_t I = 0; I < Runs.size(); ++I)
        Runs[I].Args = {"/r", "/filemask", "*.dfm", "/jobs", std::to_string(1u << (2 * I))};
    RunTogether(Root, Scratch.Path(), Runs);
    int Status = 0;
    ASSERT_EQ(waitpid(Holder, &Status, 0), Holder);
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the locks were not taken";
    for (const TRun& R : Runs) {
        SCOPED_TRACE(testing::PrintToString(R.Args));
        EXPECT_EQ(R.Exit, 0) << R.Output;
        EXPECT_GE(R.End, TClock::time_point(TClock::duration(Released))) << "ended before the locks were let go";
    }
    for (const auto& [Path, F] : Forms) {
        EXPECT_EQ(test::ReadFile(Path), F.New) << Path;
        if (F.New != F.Old) {
            EXPECT_EQ(test::ReadFile(Path + ".preconvert"), F.Old) << Path;
        }
    }
    EXPECT_TRUE(test::TemporaryFiles(Root.string()).empty());
}

} // namespace
