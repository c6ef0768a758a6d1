// A list read from standard input that never ends, as from a terminal: an
// interrupt must still end the program, before any file is touched.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/TestFiles.h"

namespace {

TEST(PosixStdin, AnInterruptEndsTheWaitForTheList)
{
    test::TTempDir Tmp;
    const std::string Form = "object A: TA\r\n  ExplicitLeft = 1\r\nend\r\n";
    test::WriteFile(Tmp / "A.dfm", Form);
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(Signal));
        int In[2];
        ASSERT_EQ(pipe(In), 0);
        const pid_t Pid = fork();
        ASSERT_GE(Pid, 0);
        if (Pid == 0) {
            // As a shell would start it, whatever the test runner ignores
            // (under nohup, SIGHUP): a signal ignored from the start stays so.
            for (const int S : {SIGINT, SIGTERM, SIGHUP})
                signal(S, SIG_DFL);
            dup2(In[0], STDIN_FILENO);
            close(In[0]);
            close(In[1]);
            const int Null = open("/dev/null", O_WRONLY);
            dup2(Null, STDOUT_FILENO);
            if (chdir(Tmp.Path().c_str()) != 0)
                _exit(126);
            execl(QUOVANE_EXE, QUOVANE_EXE, "/filelist", "-", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(In[0]);
        // A name given, the end of the list not yet.
        ASSERT_EQ(write(In[1], "A.dfm\n", 6), 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(Pid, Signal);
        // A program that missed the signal would wait for ever: give it five seconds.
        int Status = 0;
        pid_t Done = 0;
        for (int Tries = 0; Tries < 500 && Done == 0; ++Tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Done = waitpid(Pid, &Status, WNOHANG);
        }
        if (Done == 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, &Status, 0);
            ADD_FAILURE() << "the program went on waiting";
        }
        close(In[1]);
        const int Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        EXPECT_EQ(Code, 128 + Signal);
        EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), Form);
        EXPECT_FALSE(test::Exists(Tmp / "A.dfm.preconvert"));
    }
}

} // namespace
