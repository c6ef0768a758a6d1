// POSIX services of the platform layer. Only generic POSIX (plus Linux's
// /proc/self/exe, and glibc's heap setting where it is there) goes here.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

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

std::size_t ThreadAddressSpace()
{
    // A thread's stack is as large as the stack limit (8 MB unless set), and
    // its first allocation reserves a heap of 64 MB (1 MB on 32 bits).
    constexpr std::size_t Heap = sizeof(void*) >= 8 ? std::size_t(64) << 20 : std::size_t(1) << 20;
    rlimit Limit{};
    std::size_t Stack = std::size_t(8) << 20;
    if (getrlimit(RLIMIT_STACK, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY && Limit.rlim_cur < SIZE_MAX / 4)
        Stack = static_cast<std::size_t>(Limit.rlim_cur);
    return Stack + Heap;
}

void KeepHeapSmall()
{
#ifdef M_MMAP_THRESHOLD
    // glibc raises its threshold for mapping a block to the largest block
    // freed so far (up to 32 MB): the buffers of large forms then come from
    // the heaps of the reader threads and stay there, idle. Set, it stays;
    // what the heaps hold idle by now goes back. Its free() moves the same
    // threshold from any thread, unlocked: a setting made while other
    // threads allocate is no less safe than that.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    malloc_trim(0);
#endif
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

namespace {

constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int QuietSignals[] = {SIGPIPE, SIGXFSZ}; // their writes fail with EPIPE and EFBIG instead

// What the signal handler touches: the first signal, and the write end of a
// pipe whose readable end tells a waiting console write that one came. A
// handler can reach nothing else.
volatile std::sig_atomic_t ArrivedSignal = 0;
volatile std::sig_atomic_t WakeWriteFd = -1;
int WakeReadFd = -1;

extern "C" void OnInterrupt(int Signal)
{
    const int Saved = errno;
    if (ArrivedSignal == 0)
        ArrivedSignal = Signal;
    if (WakeWriteFd >= 0) {
        const char Byte = 0;
        (void)!::write(WakeWriteFd, &Byte, 1); // full already: it is readable, which is all it has to be
    }
    errno = Saved;
}

} // namespace

struct TInterruptGuard::TImpl {
    struct sigaction Saved[std::size(InterruptSignals)];
    bool Taken[std::size(InterruptSignals)] = {};
    struct sigaction SavedQuiet[std::size(QuietSignals)];
};

TInterruptGuard::TInterruptGuard() : FImpl(std::make_unique<TImpl>())
{
    // A standard descriptor left closed would go to the first file opened,
    // and console lines into that file.
    for (int Fd = 0; Fd <= 2; ++Fd)
        if (::fcntl(Fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", Fd == 0 ? O_RDONLY : O_WRONLY); // the lowest free number: Fd

    int Wake[2];
    if (::pipe2(Wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        WakeReadFd = Wake[0];
        WakeWriteFd = Wake[1];
    } // else waiting console writes look at ArrivedSignal every few milliseconds
    ArrivedSignal = 0;

    struct sigaction Action {};
    Action.sa_handler = OnInterrupt;
    sigemptyset(&Action.sa_mask);
    for (int Signal : InterruptSignals)
        sigaddset(&Action.sa_mask, Signal);
    // No SA_RESTART: a console write blocked on a full pipe must return.
    Action.sa_flags = 0;
    for (std::size_t I = 0; I < std::size(InterruptSignals); ++I) {
        if (::sigaction(InterruptSignals[I], nullptr, &FImpl->Saved[I]) != 0)
            continue;
        // What the parent ignored (nohup, a background job) stays ignored.
        if (FImpl->Saved[I].sa_handler == SIG_IGN)
            continue;
        FImpl->Taken[I] = ::sigaction(InterruptSignals[I], &Action, nullptr) == 0;
        if (!FImpl->Taken[I])
            throw EOSError("Cannot take over signal " + IntToStr(InterruptSignals[I]) + ". " +
                           SysErrorMessage(TOsError{TOsError::Other, errno}));
    }
    struct sigaction Ignore {};
    Ignore.sa_handler = SIG_IGN;
    sigemptyset(&Ignore.sa_mask);
    for (std::size_t I = 0; I < std::size(QuietSignals); ++I)
        ::sigaction(QuietSignals[I], &Ignore, &FImpl->SavedQuiet[I]);
}

TInterruptGuard::~TInterruptGuard()
{
    for (std::size_t I = 0; I < std::size(QuietSignals); ++I)
        ::sigaction(QuietSignals[I], &FImpl->SavedQuiet[I], nullptr);
    for (std::size_t I = 0; I < std::size(InterruptSignals); ++I)
        if (FImpl->Taken[I])
            ::sigaction(InterruptSignals[I], &FImpl->Saved[I], nullptr);
    if (WakeReadFd >= 0) {
        ::close(WakeWriteFd);
        ::close(WakeReadFd);
    }
    WakeWriteFd = -1;
    WakeReadFd = -1;
    ArrivedSignal = 0;
}

int TInterruptGuard::Pending() const { return ArrivedSignal; }

// Names are bytes here; what is UTF-8 already stays so.
std::string SystemTextToUtf8(const std::string& Text) { return Text; }

namespace {

class TStdOutConsole final : public TConsole {
public:
    TStdOutConsole()
    {
        // A regular file never makes a write wait; a pipe, a terminal or a
        // socket can, and is written only when poll says it takes bytes.
        struct stat St;
        FGone = ::fstat(STDOUT_FILENO, &St) != 0;
        FMayWait = FGone || !S_ISREG(St.st_mode);
    }

    void WriteLine(std::string_view Text) override { WriteParts(Text, "\n"); }
    void Write(std::string_view Bytes) override { WriteParts(Bytes, {}); }

private:
    /// Writes A then B, one call where it can.
    void WriteParts(std::string_view A, std::string_view B)
    {
        iovec Parts[2] = {{const_cast<char*>(A.data()), A.size()}, {const_cast<char*>(B.data()), B.size()}};
        int First = 0;
        // Nothing of an empty part is written.
        while (First < 2 && Parts[First].iov_len == 0)
            ++First;
        while (!FGone && First < 2) {
            if (FMayWait && !WaitWritable())
                return; // interrupted: the rest of the line is given up
            // After poll, at most PIPE_BUF bytes: a pipe that takes any takes that many without blocking.
            iovec Chunk[2];
            int Count = 0;
            std::size_t Room = FMayWait ? PIPE_BUF : SIZE_MAX;
            for (int I = First; I < 2 && Room > 0; ++I, ++Count) {
                Chunk[Count] = Parts[I];
                Chunk[Count].iov_len = std::min(Parts[I].iov_len, Room);
                Room -= Chunk[Count].iov_len;
            }
            const ssize_t N = ::writev(STDOUT_FILENO, Chunk, Count);
            if (N < 0) {
                // EAGAIN: stdout was made non-blocking by whoever shares it; wait and try again.
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                    FMayWait = true;
                    continue;
                }
                // A closed pipe or a failed file: the conversion goes on without
                // it, but a report that was lost on the way is a failure.
                FGone = true;
                if (errno != EPIPE)
                    NoteWriteFailure(errno);
                return;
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

    /// Whether stdout takes bytes now or has failed (the write then says
    /// how); false when an interrupt came first.
    static bool WaitWritable()
    {
        pollfd Fds[2] = {{STDOUT_FILENO, POLLOUT, 0}, {WakeReadFd, POLLIN, 0}};
        const nfds_t Count = WakeReadFd >= 0 ? 2 : 1;
        for (;;) {
            // Without the wake pipe, look at the signal every few milliseconds.
            const int Timeout = ArrivedSignal ? 0 : Count == 2 ? -1 : 20;
            const int N = ::poll(Fds, Count, Timeout);
            if (N < 0 && errno != EINTR)
                return true; // poll itself failed: let the write find out
            if (Fds[0].revents != 0)
                return true;
            if (ArrivedSignal)
                return false;
        }
    }

    bool FGone = false;
    bool FMayWait = true;
};

} // namespace

TConsole& StdOutConsole()
{
    static TStdOutConsole Console;
    return Console;
}

void WriteErrorLine(std::string_view Text)
{
    std::string Line(Text);
    Line += '\n';
    for (std::size_t Done = 0; Done < Line.size();) {
        const ssize_t N = ::write(STDERR_FILENO, Line.data() + Done, Line.size() - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return; // nowhere left to say it
        Done += static_cast<std::size_t>(N);
    }
}

bool ReadStandardInput(std::string& Bytes, TOsError& Error)
{
    // Waits with poll, also where another program left the descriptor
    // non-blocking, and stops waiting when an interrupt comes: the caller
    // then finds it pending.
    Bytes.clear();
    char Buffer[65536];
    pollfd Fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeReadFd, POLLIN, 0}};
    const nfds_t Count = WakeReadFd >= 0 ? 2 : 1;
    while (ArrivedSignal == 0) {
        if (::poll(Fds, Count, Count == 2 ? -1 : 20) < 0 && errno != EINTR) {
            Error = TOsError{TOsError::Other, errno};
            return false;
        }
        if (Fds[0].revents == 0)
            continue;
        const ssize_t N = ::read(STDIN_FILENO, Buffer, sizeof Buffer);
        if (N == 0)
            return true;
        if (N > 0)
            Bytes.append(Buffer, static_cast<std::size_t>(N));
        else if (errno != EINTR && errno != EAGAIN) {
            Error = TOsError{TOsError::Other, errno};
            return false;
        }
    }
    return true;
}

} // namespace rtl
