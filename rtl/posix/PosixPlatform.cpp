// POSIX services of the platform layer. Only generic POSIX (plus Linux's
// /proc/self/exe) goes here.
#include <cerrno>
#include <cstdint>
#include <clocale>
#include <csignal>
#include <cstring>
#include <locale.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include "../Platform.h"

namespace rtl {

const TPathStyle& PlatformPathStyle()
{
    static constexpr TPathStyle Style{'/', 0, nullptr};
    return Style;
}

std::vector<std::string> ProcessArguments(int Argc, char** Argv)
{
    std::vector<std::string> Args;
    std::string Self;
    char Buffer[4096];
    const ssize_t N = readlink("/proc/self/exe", Buffer, sizeof Buffer);
    if (N > 0 && static_cast<std::size_t>(N) < sizeof Buffer)
        Self.assign(Buffer, static_cast<std::size_t>(N));
    else if (Argc > 0)
        Self = Argv[0];
    Args.push_back(Self);
    for (int I = 1; I < Argc; ++I)
        Args.emplace_back(Argv[I]);
    return Args;
}

std::string ExpandFileName(const std::string& Path)
{
    std::string Cwd(4096, '\0');
    while (!getcwd(Cwd.data(), Cwd.size())) {
        if (errno != ERANGE)
            return Path; // the current directory is gone; say what we were given
        Cwd.resize(Cwd.size() * 2);
    }
    Cwd.resize(std::strlen(Cwd.c_str()));
    return ExpandPathAgainst(Path, Cwd);
}

std::string SysErrorMessage(const TOsError& Error)
{
    return TrimSystemMessage(std::strerror(Error.Code));
}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

TOsError AccessDenied() { return TOsError{TOsError::Other, EACCES}; }
TOsError OutOfMemoryError() { return TOsError{TOsError::Other, ENOMEM}; }
TOsError DiskFullError() { return TOsError{TOsError::Other, ENOSPC}; }

std::size_t OpenFileBudget()
{
    // Room for the standard streams, the form being read, a directory being
    // listed or flushed, and a few more for the libraries.
    constexpr rlim_t Reserved = 12;
    rlimit Limit{};
    if (getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return Limit.rlim_cur > Reserved + 1 ? static_cast<std::size_t>(Limit.rlim_cur - Reserved) : 1;
}

// Tools here read either ending; a form that has only LF keeps it.
TLineBreakRule PlatformLineBreakRule() { return TLineBreakRule::KeepUniform; }

int CompareTextLocale(const std::string& A, const std::string& B)
{
    // The user's collation, read once from the environment.
    static const locale_t Collation = [] {
        locale_t L = newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(0));
        return L ? L : newlocale(LC_COLLATE_MASK, "C", static_cast<locale_t>(0));
    }();
    const std::string UA = UpperCase(A), UB = UpperCase(B);
    // strcoll stops at NUL bytes, which names cannot hold.
    return strcoll_l(UA.c_str(), UB.c_str(), Collation);
}

struct TInterruptGuard::TImpl {
    sigset_t Signals;
    sigset_t Saved;
};

TInterruptGuard::TInterruptGuard() : FImpl(new TImpl)
{
    sigemptyset(&FImpl->Signals);
    for (int Signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&FImpl->Signals, Signal);
    sigprocmask(SIG_BLOCK, &FImpl->Signals, &FImpl->Saved);
}

TInterruptGuard::~TInterruptGuard()
{
    sigprocmask(SIG_SETMASK, &FImpl->Saved, nullptr);
    delete FImpl;
}

int TInterruptGuard::Pending()
{
    sigset_t Now;
    if (sigpending(&Now) != 0)
        return 0;
    for (int Signal : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&Now, Signal)) {
            sigset_t One;
            sigemptyset(&One);
            sigaddset(&One, Signal);
            const timespec Zero{0, 0};
            sigtimedwait(&One, nullptr, &Zero);
            return Signal;
        }
    return 0;
}

namespace {

class TStdOutConsole final : public TConsole {
public:
    void WriteLine(std::string_view Text) override
    {
        iovec Parts[2] = {{const_cast<char*>(Text.data()), Text.size()},
                          {const_cast<char*>("\n"), 1}};
        int First = 0;
        while (First < 2) {
            const ssize_t N = writev(STDOUT_FILENO, Parts + First, 2 - First);
            if (N < 0) {
                if (errno == EINTR)
                    continue;
                return; // a closed or full stdout must not stop the conversion
            }
            std::size_t Left = static_cast<std::size_t>(N);
            while (First < 2 && Left >= Parts[First].iov_len)
                Left -= Parts[First++].iov_len;
            if (First < 2) {
                Parts[First].iov_base = static_cast<char*>(Parts[First].iov_base) + Left;
                Parts[First].iov_len -= Left;
            }
        }
    }
};

} // namespace

TConsole& StdOutConsole()
{
    static TStdOutConsole Console;
    return Console;
}

} // namespace rtl
