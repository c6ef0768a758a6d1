#include "../Process.h"

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

TRunResult RunExe(const std::string& Exe, const std::vector<std::string>& Args, const TRunOptions& Options)
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
        throw std::runtime_error("pipe");
    // QUOVANE_TEST_WRAPPER runs the program under a tool, such as valgrind.
    std::vector<std::string> Wrapper;
    if (const char* W = std::getenv("QUOVANE_TEST_WRAPPER")) {
        std::istringstream Words(W);
        for (std::string Word; Words >> Word;)
            Wrapper.push_back(Word);
    }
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
        if (!Options.WorkingDir.empty() && chdir(Options.WorkingDir.c_str()) != 0)
            _exit(126);
        if (Options.FileSizeLimit) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit Limit{Options.FileSizeLimit, Options.FileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &Limit);
        }
        if (Options.OpenFileLimit) {
            rlimit Limit{Options.OpenFileLimit, Options.OpenFileLimit};
            setrlimit(RLIMIT_NOFILE, &Limit);
        }
        execvp(Argv[0], Argv.data());
        _exit(127);
    }
    close(Pipe[1]);
    TRunResult Result;
    char Buffer[4096];
    for (;;) {
        const ssize_t N = read(Pipe[0], Buffer, sizeof Buffer);
        if (N <= 0)
            break;
        Result.Output.append(Buffer, static_cast<std::size_t>(N));
    }
    close(Pipe[0]);
    int Status = 0;
    waitpid(Pid, &Status, 0);
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Result;
}

} // namespace test
