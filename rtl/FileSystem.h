// The file system as the program sees it: one interface, so that tests can put
// a logging or failing file system in place of the platform's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rtl {

struct TOsError {
    // OwnerNotKept: a new file could not be given the owner and group of the one it replaces.
    enum TKind { None, AlreadyExists, NotFound, OwnerNotKept, Other };
    TKind Kind = None;
    int Code = 0; // the platform's own error number, for its message text
};

struct TFileInfo {
    std::uint64_t Size = 0;
    std::uint32_t Permissions = 0; // platform bits handed back to CreateNew and CreateTemp
    bool Regular = true;           // false for pipes, devices, directories and links
    bool Directory = false;
    bool Link = false;             // only where links are not followed
    bool ReadOnly = false;         // Windows' read-only attribute; POSIX has none
    // Which file this is and which version of it: device (volume) and file
    // number, and the modification time in nanoseconds.
    std::uint64_t Device = 0;
    std::uint64_t FileId = 0;
    std::int64_t ModifiedNs = 0;
    bool HasOwner = false; // POSIX: Owner and Group are set
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
};

/// Whether B is the same file as A, unchanged since A was taken: same
/// identity, size and modification time.
bool SameVersion(const TFileInfo& A, const TFileInfo& B);

/// An open file; the destructor closes it and ignores errors, Close reports them.
class TFile {
public:
    virtual ~TFile() = default;
    /// Done is 0 at the end of the file.
    virtual bool Read(char* Buffer, std::size_t Count, std::size_t& Done, TOsError& Error) = 0;
    /// Done may be less than Count without an error.
    virtual bool Write(const char* Buffer, std::size_t Count, std::size_t& Done, TOsError& Error) = 0;
    /// Puts the written data on stable storage.
    virtual bool Flush(TOsError& Error) = 0;
    virtual bool GetInfo(TFileInfo& Info, TOsError& Error) = 0;
    virtual bool Close(TOsError& Error) = 0;
    /// Gives a file made by CreateTemp without a name the name Path; fails
    /// with AlreadyExists rather than replace.
    virtual bool LinkAs(const std::string& Path, TOsError& Error) = 0;
};

// Attribute bits of a directory entry, with the class library's values.
constexpr std::uint32_t faReadOnly = 0x01;
constexpr std::uint32_t faHidden = 0x02;
constexpr std::uint32_t faSysFile = 0x04;
constexpr std::uint32_t faVolumeID = 0x08;
constexpr std::uint32_t faDirectory = 0x10;
constexpr std::uint32_t faArchive = 0x20;
constexpr std::uint32_t faAnyFile = 0x3F;
constexpr std::uint32_t faSymLink = 0x400; // a link or reparse point; with faDirectory when it leads to one
// Ours: the listing says this entry is a regular file itself, no link, where
// the platform's listing tells (POSIX); a bit that no Windows attribute uses.
constexpr std::uint32_t faRegularFile = 0x80000000u;

struct TSearchRec {
    std::string Name;
    std::uint32_t Attr = 0;
    bool Matches = true; // the name matches the search's mask
};

/// A directory read in progress; never yields "." or "..".
class TDirSearch {
public:
    virtual ~TDirSearch() = default;
    /// False at the end, with Error.Kind None, or when the directory cannot be
    /// read further, with Error set.
    virtual bool Next(TSearchRec& Rec, TOsError& Error) = 0;
};

/// Keeps other runs of this program off one file while it is held; let go
/// when destroyed, or when the process ends however it ends.
class TFileLock {
public:
    virtual ~TFileLock() = default;
};

class TFileSystem {
public:
    virtual ~TFileSystem() = default;
    /// Read access; other writers are refused where the platform can.
    virtual std::unique_ptr<TFile> OpenRead(const std::string& Path, TOsError& Error) = 0;
    /// Read access to Path where it is no link: nullptr with NotRegular set
    /// when it is one (or, where this looks first, no regular file), with
    /// Error when it cannot be opened. For a name that a listing gave as a
    /// regular file (faRegularFile): the platform may open it without looking
    /// first, so that what was put in its place since is opened, as between
    /// any look and open; the caller looks at the open file. This one looks
    /// first (GetPathInfo, then OpenRead).
    virtual std::unique_ptr<TFile> OpenRegular(const std::string& Path, bool& NotRegular, TOsError& Error);
    /// Fails with AlreadyExists when Path exists; the file gets exactly Permissions.
    virtual std::unique_ptr<TFile> CreateNew(const std::string& Path, std::uint32_t Permissions,
                                             TOsError& Error) = 0;
    /// Replaces any file of that name.
    virtual std::unique_ptr<TFile> CreateAlways(const std::string& Path, TOsError& Error) = 0;
    /// Entries of the pattern's directory whose names match its last part, or
    /// with AllEntries every entry, Matches telling which match; one listing of
    /// the directory where the platform matches names itself, at most two where
    /// the system does. A directory without a match gives an empty search;
    /// nullptr, with Error set, when the directory cannot be opened.
    virtual std::unique_ptr<TDirSearch> FindFirst(const std::string& Pattern, bool AllEntries,
                                                  TOsError& Error) = 0;
    /// A second name for Existing; fails with AlreadyExists rather than replace.
    virtual bool LinkNoReplace(const std::string& Existing, const std::string& NewName,
                               TOsError& Error) = 0;
    /// Atomically replaces To.
    virtual bool Rename(const std::string& From, const std::string& To, TOsError& Error) = 0;
    virtual bool Remove(const std::string& Path, TOsError& Error) = 0;
    /// Makes renames and links in Dir durable.
    virtual bool SyncDirectory(const std::string& Dir, TOsError& Error) = 0;
    /// Whether SyncFileSystem is there: one call that serves for many files.
    virtual bool CanSyncFileSystem() const = 0;
    /// Puts everything written to the file system that holds Dir on stable
    /// storage: data, names and links of every file.
    virtual bool SyncFileSystem(const std::string& Dir, TOsError& Error) = 0;

    /// What Path names; without FollowLinks a link describes itself (Link set,
    /// Regular not). NotFound when nothing has that name.
    virtual bool GetPathInfo(const std::string& Path, bool FollowLinks, TFileInfo& Info, TOsError& Error) = 0;
    /// The file a chain of links at Path leads to (Path itself when it is none);
    /// fails for a link that leads nowhere.
    virtual bool ResolveLinks(const std::string& Path, std::string& Target, TOsError& Error) = 0;
    /// Whether Path's directory lists its last part with exactly its letters.
    /// Where the system finds a name in any letter case (Windows), an existing
    /// Path may be a file whose name differs from it in case; elsewhere a
    /// name is found only as spelt.
    virtual bool ListsExactly(const std::string& Path)
    {
        (void)Path;
        return true;
    }
    /// Path with its last part in the letters its directory lists it with,
    /// where the system finds a name in any letter case (Windows): what a
    /// name typed in another case, or a short alias, names. Path itself
    /// elsewhere, and when nothing is listed under it.
    virtual std::string ListedName(const std::string& Path) { return Path; }
    /// A new file in Dir for new bytes that are to replace a file like Like:
    /// it gets Like's permission bits and, where the platform has them, its
    /// owner and group (OwnerNotKept when they cannot be given). Where the
    /// platform can, the file has no name (Anonymous set) until LinkAs gives
    /// it one, so that a killed run leaves nothing behind; otherwise it is
    /// created as Dir + Name and fails with AlreadyExists when that is taken.
    virtual std::unique_ptr<TFile> CreateTemp(const std::string& Dir, const std::string& Name,
                                              const TFileInfo& Like, bool& Anonymous, TOsError& Error) = 0;
    /// The lock of the file Path names (a link is not followed), taken without
    /// waiting: Info gets what the locked file is. Nullptr with Busy set while
    /// another holder has it, with Error when the file cannot be opened. A
    /// lock is on the file, not its name: whoever takes it must look again
    /// that the name still leads there.
    virtual std::unique_ptr<TFileLock> TryLockFile(const std::string& Path, TFileInfo& Info, bool& Busy,
                                                   TOsError& Error) = 0;
};

// Services of the platform (rtl/posix, rtl/win32) that the file routines
// need; declared here so that they do not need all of Platform.h.

/// The full path; "." and ".." are removed.
std::string ExpandFileName(const std::string& Path);

/// The system's text for an error, without trailing blanks, controls and periods.
std::string SysErrorMessage(const TOsError& Error);

/// The platform's "access denied", "out of memory" and "disk full".
TOsError AccessDenied();
TOsError OutOfMemoryError();
TOsError DiskFullError();

/// Trailing blanks, control characters and periods removed from a system text.
std::string TrimSystemMessage(std::string Text);

/// Reads a whole file to its end; raises EFOpenError or EReadError. Info gets
/// what the open file is, taken before its first byte is read.
void ReadWholeFile(TFileSystem& FS, const std::string& Path, std::string& Bytes,
                   TFileInfo* Info = nullptr);
/// The same for a file opened already, whose Info was taken once it was open.
void ReadOpenFile(TFile& File, const std::string& Path, const TFileInfo& Info, std::string& Bytes);
/// Writes every byte; raises EWriteError naming Path when fewer could be written.
void WriteAll(TFile& File, const std::string& Path, const char* Data, std::size_t Size);

// The failures of file operations; each names the file by its full path and
// gives the system's reason.
[[noreturn]] void RaiseOpenError(const std::string& Path, const TOsError& Error);
[[noreturn]] void RaiseOpenError(const std::string& Path, const std::string& Reason);
[[noreturn]] void RaiseCreateError(const std::string& Path, const TOsError& Error);
[[noreturn]] void RaiseCreateError(const std::string& Path, const std::string& Reason);
[[noreturn]] void RaiseReadError(const std::string& Path, const TOsError& Error);
[[noreturn]] void RaiseWriteError(const std::string& Path, const TOsError& Error);

} // namespace rtl
