// Preloaded into the built program by a test: notes each write to a regular
// file, each flush and each rename, with the identity of the file concerned,
// in the file that QUOVANE_FLUSH_LOG names. Its own writes bypass write().
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Appends one line to the log, or does nothing when the variable is unset. Opening and closing the
// file for each line leaves no extra descriptor in the program under test, and O_APPEND puts each
// line at the end even when several processes write.
void Note(const char* Format, ...)
{
    const char* Path = std::getenv("QUOVANE_FLUSH_LOG");
    if (!Path)
        return;
    char Line[256];
    va_list Args;
    va_start(Args, Format);
    // The callers here pass short words and two numbers of at most 20 digits, so a line fits in
    // 256 bytes and Size is its full length.
    const int Size = std::vsnprintf(Line, sizeof Line, Format, Args);
    va_end(Args);
    const long Fd = syscall(SYS_openat, AT_FDCWD, Path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (Fd < 0)
        return;
    // The write() defined below would come back here through NoteFd and, with a regular file as
    // the log, never end.
    syscall(SYS_write, Fd, Line, static_cast<size_t>(Size));
    syscall(SYS_close, Fd);
}

void NoteFd(const char* What, int Fd)
{
    struct stat St;
    if (fstat(Fd, &St) == 0 && (S_ISREG(St.st_mode) || S_ISDIR(St.st_mode)))
        Note("%s %llu %llu %s\n", What, static_cast<unsigned long long>(St.st_dev),
             static_cast<unsigned long long>(St.st_ino), S_ISDIR(St.st_mode) ? "dir" : "file");
}

// Must run before the rename, while From still names the entry. lstat takes a link itself, as
// rename does.
void NoteRename(const char* From)
{
    struct stat St;
    if (lstat(From, &St) == 0)
        Note("rename %llu %llu file\n", static_cast<unsigned long long>(St.st_dev),
             static_cast<unsigned long long>(St.st_ino));
}

template <typename T>
T Next(const char* Name)
{
    // RTLD_NEXT searches past this library, so the wrappers below do not find and call themselves.
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, Name));
}

} // namespace

extern "C" {

ssize_t write(int Fd, const void* Buffer, size_t Count)
{
    NoteFd("write", Fd);
    return Next<ssize_t (*)(int, const void*, size_t)>("write")(Fd, Buffer, Count);
}

ssize_t pwrite(int Fd, const void* Buffer, size_t Count, off_t Offset)
{
    NoteFd("write", Fd);
    return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(Fd, Buffer, Count, Offset);
}

ssize_t writev(int Fd, const struct iovec* Vector, int Count)
{
    NoteFd("write", Fd);
    return Next<ssize_t (*)(int, const struct iovec*, int)>("writev")(Fd, Vector, Count);
}

int fsync(int Fd)
{
    // A flush is noted only once it has succeeded; after a failure nothing runs that could change
    // errno.
    const int Result = Next<int (*)(int)>("fsync")(Fd);
    if (Result == 0)
        NoteFd("fsync", Fd);
    return Result;
}

int fdatasync(int Fd)
{
    const int Result = Next<int (*)(int)>("fdatasync")(Fd);
    if (Result == 0)
        NoteFd("fsync", Fd);
    return Result;
}

int syncfs(int Fd)
{
    const int Result = Next<int (*)(int)>("syncfs")(Fd);
    struct stat St;
    if (Result == 0 && fstat(Fd, &St) == 0)
        Note("syncfs %llu 0 all\n", static_cast<unsigned long long>(St.st_dev));
    return Result;
}

void sync()
{
    Next<void (*)()>("sync")();
    Note("sync 0 0 all\n");
}

int rename(const char* From, const char* To)
{
    NoteRename(From);
    return Next<int (*)(const char*, const char*)>("rename")(From, To);
}

int renameat(int FromDir, const char* From, int ToDir, const char* To)
{
    // A relative From starts from FromDir, but lstat starts from the current directory; with
    // AT_FDCWD the two agree.
    if (FromDir == AT_FDCWD)
        NoteRename(From);
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(FromDir, From, ToDir, To);
}

} // extern "C"
