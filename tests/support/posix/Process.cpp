/*
 * Runs a program in a forked child and returns its standard output and exit code, with optional
 * input, directory and limits. The argument array is built before the fork; the child redirects
 * its streams and applies the options before exec, while the parent serves both pipes from one
 * poll loop. The child is waited for once its output has ended.
 */
#include "../Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

TRunResult RunExe(const std::string& Exe, const std::vector<std::string>& Args, const TRunOptions& Options)
{
    int Pipe[2], In[2] = {-1, -1};
    if (pipe(Pipe) != 0 || (Options.Input && pipe(In) != 0))
        throw std::runtime_error("pipe");
    // QUOVANE_TEST_WRAPPER runs the program under a tool, such as valgrind.
    std::vector<std::string> Wrapper;
    if (const char* W = std::getenv("QUOVANE_TEST_WRAPPER")) {
        std::istringstream Words(W);
        for (std::string Word; Words >> Word;)
            Wrapper.push_back(Word);
    }
    // The array holds bare pointers into Wrapper, Exe and Args, so Wrapper must be complete before
    // the first one is taken. A wrapper of "tool -q" gives tool, -q, Exe, the arguments and the
    // closing null that execvp needs.
    std::vector<char*> Argv;
    for (std::string& Word : Wrapper)
        Argv.push_back(Word.data());
    Argv.push_back(const_cast<char*>(Exe.c_str()));
    for (const std::string& A : Args)
        Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);

    const pid_t Pid = fork();
    if (Pid < 0)
        throw std::runtime_error("fork");
    if (Pid == 0) {
        dup2(Pipe[1], STDOUT_FILENO);
        close(Pipe[0]);
        close(Pipe[1]);
        if (Options.Input) {
            dup2(In[0], STDIN_FILENO);
            close(In[0]);
            // If the child kept this write end, its own standard input would never reach its end.
            close(In[1]);
        }
        // An ignored signal stays ignored across exec, so the default is put back first.
        signal(SIGPIPE, SIG_DFL);
        if (!Options.WorkingDir.empty() && chdir(Options.WorkingDir.c_str()) != 0)
            _exit(126);
        if (Options.FileSizeLimit) {
            signal(SIGXFSZ, SIG_DFL); // the program itself must not die of it
            rlimit Limit{Options.FileSizeLimit, Options.FileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &Limit);
        }
        if (Options.OpenFileLimit) {
            rlimit Limit{Options.OpenFileLimit, Options.OpenFileLimit};
            setrlimit(RLIMIT_NOFILE, &Limit);
        }
        if (Options.AddressSpaceLimit) {
            rlimit Limit{Options.AddressSpaceLimit, Options.AddressSpaceLimit};
            setrlimit(RLIMIT_AS, &Limit);
        }
        if (Options.ProcessLimit) {
            rlimit Limit{Options.ProcessLimit, Options.ProcessLimit};
            setrlimit(RLIMIT_NPROC, &Limit);
        }
        execvp(Argv[0], Argv.data());
        _exit(127);
    }
    // While the parent held this write end, read could not report the end of the output.
    close(Pipe[1]);
    // The input is written while the output is read, so that neither pipe
    // can fill up and stop both sides.
    std::size_t Written = 0;
    if (Options.Input) {
        close(In[0]);
        // Empty input has nothing to write; closing at once gives the child end of file.
        if (Options.Input->empty()) {
            close(In[1]);
            In[1] = -1;
        }
    }
    TRunResult Result;
    char Buffer[4096];
    for (;;) {
        pollfd Fds[2] = {{Pipe[0], POLLIN, 0}, {In[1], POLLOUT, 0}};
        if (poll(Fds, In[1] >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // An error or hang-up also sets revents; the write then fails and the input is closed.
        if (In[1] >= 0 && Fds[1].revents) {
            // MSG_NOSIGNAL is for sockets: a program that exits unread must not raise SIGPIPE here.
            const auto Saved = signal(SIGPIPE, SIG_IGN);
            const ssize_t N = write(In[1], Options.Input->data() + Written, Options.Input->size() - Written);
            signal(SIGPIPE, Saved);
            Written += N > 0 ? static_cast<std::size_t>(N) : 0;
            if (N < 0 || Written == Options.Input->size()) {
                close(In[1]);
                In[1] = -1;
            }
        }
        if (Fds[0].revents) {
            const ssize_t N = read(Pipe[0], Buffer, sizeof Buffer);
            if (N <= 0)
                break;
            Result.Output.append(Buffer, static_cast<std::size_t>(N));
        }
    }
    if (In[1] >= 0)
        close(In[1]);
    close(Pipe[0]);
    int Status = 0;
    waitpid(Pid, &Status, 0);
    // A child killed by signal 9 gives 137, as in a shell.
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Result;
}

} // namespace test
