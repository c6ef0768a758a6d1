// The POSIX file system. Sharing modes do not exist here: a file being
// written by another program is read as it is.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "../FileSystem.h"
#include "../Masks.h"
#include "../Platform.h"

namespace rtl {
namespace {

// Carries out file, lock and directory operations with POSIX calls. PlatformFileSystem hands out
// one shared object, whose open functions wrap descriptors in objects that close them when
// destroyed. Reported failures come back as false or null with a TOsError made from errno, which
// has to be read before another call changes it. Opening, reading, writing, locking and opening a
// directory are retried when a signal interrupts them. A file that CreateTemp made without a name
// gets one through LinkAs.
TOsError MakeError(int Code)
{
    return TOsError{Code == EEXIST   ? TOsError::AlreadyExists
                    : Code == ENOENT ? TOsError::NotFound
                                     : TOsError::Other,
                    Code};
}

// Serves stat, fstat and lstat alike; only a result of lstat can make Link true, as the others
// describe the file behind a link.
void FillInfo(const struct stat& St, TFileInfo& Info)
{
    Info.Size = static_cast<std::uint64_t>(St.st_size);
    // The mask keeps the set-id and sticky bits along with the nine permission bits and drops the
    // file type.
    Info.Permissions = static_cast<std::uint32_t>(St.st_mode & 07777);
    Info.Regular = S_ISREG(St.st_mode);
    Info.Directory = S_ISDIR(St.st_mode);
    Info.Link = S_ISLNK(St.st_mode);
    Info.ReadOnly = false;
    Info.Device = static_cast<std::uint64_t>(St.st_dev);
    Info.FileId = static_cast<std::uint64_t>(St.st_ino);
    // Widened before the multiplication, so that a narrow time type cannot overflow: 2 s and 5 ns
    // give 2000000005.
    Info.ModifiedNs = static_cast<std::int64_t>(St.st_mtim.tv_sec) * 1'000'000'000 + St.st_mtim.tv_nsec;
    Info.HasOwner = true;
    Info.Owner = static_cast<std::uint32_t>(St.st_uid);
    Info.Group = static_cast<std::uint32_t>(St.st_gid);
}

// Owns the descriptor. After Close it is -1, so the destructor leaves it alone and further
// operations fail with EBADF.
class TPosixFile final : public TFile {
public:
    explicit TPosixFile(int Fd) : FFd(Fd) {}
    ~TPosixFile() override
    {
        if (FFd >= 0)
            ::close(FFd);
    }

    // May deliver fewer bytes than asked for. For a Count above 0, true with Done at 0 means the
    // end of the file.
    bool Read(char* Buffer, std::size_t Count, std::size_t& Done, TOsError& Error) override
    {
        ssize_t N;
        do
            N = ::read(FFd, Buffer, Count);
        while (N < 0 && errno == EINTR);
        return Finish(N, Done, Error);
    }

    // A short write counts as success, so the caller has to go on from Done. Retrying after EINTR
    // repeats no data, as that error means nothing was written yet.
    bool Write(const char* Buffer, std::size_t Count, std::size_t& Done, TOsError& Error) override
    {
        ssize_t N;
        do
            N = ::write(FFd, Buffer, Count);
        while (N < 0 && errno == EINTR);
        return Finish(N, Done, Error);
    }

    bool Flush(TOsError& Error) override { return Check(::fsync(FFd), Error); }

    bool GetInfo(TFileInfo& Info, TOsError& Error) override
    {
        struct stat St;
        if (!Check(::fstat(FFd, &St), Error))
            return false;
        FillInfo(St, Info);
        return true;
    }

    bool LinkAs(const std::string& Path, TOsError& Error) override
    {
        // AT_EMPTY_PATH needs a privilege that /proc's name of the descriptor does not.
        if (::linkat(FFd, "", AT_FDCWD, Path.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        // The name is taken, and the second way would meet the same obstacle. The -1 makes Check
        // turn the current errno into Error.
        if (errno == EEXIST)
            return Check(-1, Error);
        // The entry, such as /proc/self/fd/7, is a link to the open file; following it gives the
        // file itself the new name, not the entry.
        const std::string Self = "/proc/self/fd/" + std::to_string(FFd);
        return Check(::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Path.c_str(), AT_SYMLINK_FOLLOW), Error);
    }

    bool Close(TOsError& Error) override
    {
        const int Fd = FFd;
        // Cleared before the call, so that the destructor cannot close the number again, by when
        // it may belong to another open file.
        FFd = -1;
        // Linux closes the descriptor even when close fails; never retry.
        return Check(::close(Fd), Error);
    }

private:
    // For calls that return 0 on success. Read and write return counts and go through Finish
    // instead.
    static bool Check(int Result, TOsError& Error)
    {
        if (Result == 0)
            return true;
        Error = MakeError(errno);
        return false;
    }
    static bool Finish(ssize_t N, std::size_t& Done, TOsError& Error)
    {
        if (N < 0) {
            Done = 0;
            Error = MakeError(errno);
            return false;
        }
        Done = static_cast<std::size_t>(N);
        return true;
    }

    int FFd;
};

// flock, not fcntl: it belongs to the open file, so that a reader closing the
// same file elsewhere in the process cannot drop it.
class TPosixLock final : public TFileLock {
public:
    explicit TPosixLock(int Fd) : FFd(Fd) {}
    // Closing the descriptor is what gives up the lock, so it lasts as long as this object.
    ~TPosixLock() override { ::close(FFd); }

private:
    int FFd;
};

// Owns the directory stream and walks it once, in the order in which the system lists the entries.
class TPosixDirSearch final : public TDirSearch {
public:
    TPosixDirSearch(DIR* Dir, std::string Mask, bool AllEntries)
        : FDir(Dir), FMask(std::move(Mask)), FAllEntries(AllEntries)
    {
    }
    ~TPosixDirSearch() override { ::closedir(FDir); }

    bool Next(TSearchRec& Rec, TOsError& Error) override
    {
        // Cleared first, so that a false result with a blank Error means the end of the directory,
        // and one with a code a failed read.
        Error = TOsError{};
        for (;;) {
            // Only errno tells the end of the directory from a failed read.
            errno = 0;
            const dirent* Entry = ::readdir(FDir);
            if (!Entry) {
                if (errno != 0)
                    Error = MakeError(errno);
                return false;
            }
            const std::string_view Name = Entry->d_name;
            if (Name == "." || Name == "..")
                continue;
            // With AllEntries, entries that miss the mask are returned too, files as well as
            // directories, and Matches is how the caller tells them apart.
            Rec.Matches = MatchesMask(Name, FMask);
            if (!Rec.Matches && !FAllEntries)
                continue;
            Rec.Name = Name;
            Rec.Attr = Attributes(*Entry);
            return true;
        }
    }

private:
    std::uint32_t Attributes(const dirent& Entry) const
    {
        std::uint32_t Attr = Entry.d_name[0] == '.' ? faHidden : 0;
        unsigned char Type = Entry.d_type;
        struct stat St;
        // Some file systems do not fill in the type, so it is asked for without following links.
        // If that fails, the entry is still reported, with no more than its hidden flag.
        if (Type == DT_UNKNOWN) {
            if (::fstatat(::dirfd(FDir), Entry.d_name, &St, AT_SYMLINK_NOFOLLOW) != 0)
                return Attr;
            Type = S_ISLNK(St.st_mode) ? DT_LNK : S_ISDIR(St.st_mode) ? DT_DIR : S_ISREG(St.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (Type == DT_REG)
            Attr |= faRegularFile;
        else if (Type == DT_DIR)
            Attr |= faDirectory;
        else if (Type == DT_LNK) {
            // A link to a directory still counts as a directory entry.
            Attr |= faSymLink;
            // This time the link is followed. A dangling one fails here and stays a plain
            // faSymLink.
            if (::fstatat(::dirfd(FDir), Entry.d_name, &St, 0) == 0 && S_ISDIR(St.st_mode))
                Attr |= faDirectory;
        }
        return Attr;
    }

    DIR* FDir;
    std::string FMask;
    bool FAllEntries;
};

class TPosixFileSystem final : public TFileSystem {
public:
    std::unique_ptr<TFile> OpenRead(const std::string& Path, TOsError& Error) override
    {
        // O_NONBLOCK: a pipe with the form's name must not hang the walk.
        return Open(Path, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, Error);
    }

    std::unique_ptr<TFile> OpenRegular(const std::string& Path, bool& NotRegular, TOsError& Error) override
    {
        // No look first: a link is refused by the open itself.
        NotRegular = false;
        // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link. That
        // case returns null with NotRegular set and a blank Error. A directory or pipe can still
        // be opened, and GetInfo tells its kind.
        const int Fd = OpenFd(Path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0, Error);
        if (Fd < 0 && Error.Code == ELOOP) {
            NotRegular = true;
            Error = TOsError{};
        }
        return Fd < 0 ? nullptr : std::make_unique<TPosixFile>(Fd);
    }

    std::unique_ptr<TFile> CreateNew(const std::string& Path, std::uint32_t Permissions,
                                     TOsError& Error) override
    {
        const mode_t Mode = static_cast<mode_t>(Permissions & 07777);
        // O_EXCL joins the check and the creation in one step: an existing name fails with EEXIST,
        // and a link counts as existing even if it dangles.
        const int Fd = OpenFd(Path, O_WRONLY | O_CREAT | O_EXCL, Mode, Error);
        if (Fd < 0)
            return nullptr;
        // The umask narrowed the bits; restore them. A file system without
        // permission bits refuses this, which costs nothing.
        (void)::fchmod(Fd, Mode);
        return std::make_unique<TPosixFile>(Fd);
    }

    // Empties a file that exists and leaves its permissions as they are; 0666, narrowed by the
    // umask, applies to a new file only.
    std::unique_ptr<TFile> CreateAlways(const std::string& Path, TOsError& Error) override
    {
        return Open(Path, O_WRONLY | O_CREAT | O_TRUNC, 0666, Error);
    }

    // Reads no entry yet, so an empty directory also gives a search, whose first Next returns
    // false.
    std::unique_ptr<TDirSearch> FindFirst(const std::string& Pattern, bool AllEntries, TOsError& Error) override
    {
        // One listing serves both the names that match and, with AllEntries,
        // the subdirectories: the mask is matched here, not by the system.
        const std::size_t Slash = Pattern.rfind('/');
        const std::string Dir = Slash == std::string::npos ? "." : Pattern.substr(0, Slash + 1);
        DIR* D;
        do
            D = ::opendir(Dir.c_str());
        while (!D && errno == EINTR);
        if (!D) {
            Error = MakeError(errno);
            return nullptr;
        }
        return std::make_unique<TPosixDirSearch>(D, Slash == std::string::npos ? Pattern : Pattern.substr(Slash + 1),
                                                 AllEntries);
    }

    // link fails with EEXIST rather than replace NewName. On success both names refer to the same
    // file, and Existing remains.
    bool LinkNoReplace(const std::string& Existing, const std::string& NewName, TOsError& Error) override
    {
        return Check(::link(Existing.c_str(), NewName.c_str()), Error);
    }

    // Unlike LinkNoReplace, this replaces an existing file at To, in one step. Both paths must lie
    // on the same file system.
    bool Rename(const std::string& From, const std::string& To, TOsError& Error) override
    {
        return Check(::rename(From.c_str(), To.c_str()), Error);
    }

    bool Remove(const std::string& Path, TOsError& Error) override
    {
        return Check(::unlink(Path.c_str()), Error);
    }

    // Writes out the directory's entries, which syncing a file does not ensure, so that a new or
    // changed name lasts through a crash.
    bool SyncDirectory(const std::string& Dir, TOsError& Error) override
    {
        const int Fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0)
            return Check(-1, Error);
        // The result is taken before the close, which could overwrite errno.
        const bool Ok = Check(::fsync(Fd), Error);
        ::close(Fd);
        return Ok;
    }

#if defined(__linux__)
    bool CanSyncFileSystem() const override { return true; }
    bool SyncFileSystem(const std::string& Dir, TOsError& Error) override
    {
        const int Fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0)
            return Check(-1, Error);
        // Covers the whole file system that holds Dir, not just that directory.
        const bool Ok = Check(::syncfs(Fd), Error);
        ::close(Fd);
        return Ok;
    }
#else
    bool CanSyncFileSystem() const override { return false; }
    bool SyncFileSystem(const std::string&, TOsError& Error) override
    {
        Error = MakeError(ENOSYS);
        return false;
    }
#endif

    bool GetPathInfo(const std::string& Path, bool FollowLinks, TFileInfo& Info, TOsError& Error) override
    {
        struct stat St;
        if (!Check(FollowLinks ? ::stat(Path.c_str(), &St) : ::lstat(Path.c_str(), &St), Error))
            return false;
        FillInfo(St, Info);
        return true;
    }

    bool ResolveLinks(const std::string& Path, std::string& Target, TOsError& Error) override
    {
        // Given null, realpath allocates the result, which is freed below. It fails if a part of
        // the path does not exist, and Target is then left alone.
        char* Resolved = ::realpath(Path.c_str(), nullptr);
        if (!Resolved)
            return Check(-1, Error);
        Target = Resolved;
        ::free(Resolved);
        return true;
    }

    // Creates a write-only file with the permissions of Like and, if known, its owner. Anonymous
    // tells the caller how to finish: a nameless file needs LinkAs and vanishes if closed without
    // it, while a named one stays at Dir + Name until it is renamed or removed.
    std::unique_ptr<TFile> CreateTemp(const std::string& Dir, const std::string& Name, const TFileInfo& Like,
                                      bool& Anonymous, TOsError& Error) override
    {
        const mode_t Mode = static_cast<mode_t>(Like.Permissions & 07777);
        int Fd = -1;
#ifdef O_TMPFILE
        // Without a name until it is complete; the descriptor's /proc name gives it one.
        if (::access("/proc/self/fd", X_OK) == 0) {
            Fd = OpenFd(Dir.empty() ? "." : Dir, O_TMPFILE | O_WRONLY, Mode, Error);
            // These codes can mean that nameless files are not supported here, so a named one is
            // tried. Error keeps the code even if that succeeds; the returned pointer decides.
            if (Fd < 0 && Error.Code != EOPNOTSUPP && Error.Code != EISDIR && Error.Code != EINVAL)
                return nullptr;
        }
#endif
        Anonymous = Fd >= 0;
        // Joined as they are, so a Dir that is not empty must end in a slash.
        const std::string Path = Dir + Name;
        if (Fd < 0)
            Fd = OpenFd(Path, O_WRONLY | O_CREAT | O_EXCL, Mode, Error);
        if (Fd < 0)
            return nullptr;
        auto File = std::make_unique<TPosixFile>(Fd);
        // Code is passed by value, so errno is saved before closing and unlinking can change it.
        auto Abandon = [&](int Code, TOsError::TKind Kind) {
            File.reset();
            if (!Anonymous)
                ::unlink(Path.c_str());
            Error = TOsError{Kind, Code};
            return nullptr;
        };
        struct stat St;
        if (::fstat(Fd, &St) != 0)
            return Abandon(errno, TOsError::Other);
        if (Like.HasOwner && (St.st_uid != Like.Owner || St.st_gid != Like.Group)) {
            // An id of -1 leaves that one unchanged. If only the group differs, the owner is not
            // touched, which matters because an unprivileged process may switch to a group of its
            // own but not give a file away.
            const uid_t Owner = St.st_uid != Like.Owner ? static_cast<uid_t>(Like.Owner) : static_cast<uid_t>(-1);
            const gid_t Group = St.st_gid != Like.Group ? static_cast<gid_t>(Like.Group) : static_cast<gid_t>(-1);
            if (::fchown(Fd, Owner, Group) != 0)
                return Abandon(errno, TOsError::OwnerNotKept);
        }
        // After the owner, which may clear the set-id bits; the umask narrowed
        // them too. A file system without permission bits refuses this, which
        // costs nothing.
        (void)::fchmod(Fd, Mode);
        return File;
    }

    // Does not wait: null with Busy set means the lock is held elsewhere, null without it another
    // failure. Info is read from the locked descriptor, so it describes that file even if Path has
    // since come to name another.
    std::unique_ptr<TFileLock> TryLockFile(const std::string& Path, TFileInfo& Info, bool& Busy,
                                           TOsError& Error) override
    {
        Busy = false;
        const int Fd = OpenFd(Path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0, Error);
        if (Fd < 0)
            return nullptr;
        // Takes over the descriptor before locking, so that each return below closes it.
        auto Lock = std::make_unique<TPosixLock>(Fd);
        int Result;
        do
            Result = ::flock(Fd, LOCK_EX | LOCK_NB);
        while (Result != 0 && errno == EINTR);
        // A file system without locks (some network and user-space ones)
        // gives none: runs there are not kept apart, but forms still convert.
        if (Result != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
            Busy = errno == EWOULDBLOCK;
            Error = MakeError(errno);
            return nullptr;
        }
        struct stat St;
        if (!Check(::fstat(Fd, &St), Error))
            return nullptr;
        FillInfo(St, Info);
        return Lock;
    }

private:
    // Adds O_CLOEXEC so that programs started later do not inherit the descriptor, or a lock with
    // it. Mode counts only when the flags create a file, and Error is left alone on success.
    static int OpenFd(const std::string& Path, int Flags, mode_t Mode, TOsError& Error)
    {
        int Fd;
        do
            Fd = ::open(Path.c_str(), Flags | O_CLOEXEC, Mode);
        while (Fd < 0 && errno == EINTR);
        if (Fd < 0)
            Error = MakeError(errno);
        return Fd;
    }
    static std::unique_ptr<TFile> Open(const std::string& Path, int Flags, mode_t Mode, TOsError& Error)
    {
        const int Fd = OpenFd(Path, Flags, Mode, Error);
        return Fd < 0 ? nullptr : std::make_unique<TPosixFile>(Fd);
    }
    static bool Check(int Result, TOsError& Error)
    {
        if (Result == 0)
            return true;
        Error = MakeError(errno);
        return false;
    }
};

} // namespace

TFileSystem& PlatformFileSystem()
{
    // Built on the first call and kept until the program ends, so the reference stays valid.
    static TPosixFileSystem FS;
    return FS;
}

// Uses the same matcher as the directory search, so a name tested here and one listed there are
// judged alike.
bool MatchesFileName(std::string_view Name, std::string_view Mask) { return MatchesMask(Name, Mask); }

} // namespace rtl
