// The Win32 file system, on kernel32's wide file calls: every name the system
// lists can be reached, also one the ANSI code page cannot hold.
#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "../FileSystem.h"
#include "../Masks.h"
#include "../Platform.h"
#include "Win32Errors.h"
#include "Win32Names.h"

namespace rtl {
namespace {

TOsError MakeError(DWORD Code)
{
    const bool Exists = Code == ERROR_ALREADY_EXISTS || Code == ERROR_FILE_EXISTS;
    const bool Missing = Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND;
    return TOsError{Exists ? TOsError::AlreadyExists : Missing ? TOsError::NotFound : TOsError::Other,
                    static_cast<int>(Code)};
}

TOsError LastError() { return MakeError(GetLastError()); }

bool Fail(TOsError& Error)
{
    Error = LastError();
    return false;
}

bool Fail(TOsError& Error, DWORD Code)
{
    Error = MakeError(Code);
    return false;
}

// Path for the wide calls; false (with the error) for bytes that are no text.
bool Wide(const std::string& Path, std::wstring& W, TOsError& Error, bool Pattern = false)
{
    return win32::SystemPath(Path, Pattern, W) || Fail(Error, ERROR_NO_UNICODE_TRANSLATION);
}

// Attributes a new file takes over from the form it replaces.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Links and junctions; other reparse points (deduplicated or cloud files) are
// the files themselves.
bool IsLinkTag(DWORD Tag) { return (Tag & 0x20000000) != 0; } // the name-surrogate bit

bool IsLink(HANDLE Handle, DWORD Attributes)
{
    if (!(Attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    FILE_ATTRIBUTE_TAG_INFO Tag{};
    if (!GetFileInformationByHandleEx(Handle, FileAttributeTagInfo, &Tag, sizeof Tag) || Tag.ReparseTag == 0)
        return true; // what it is cannot be told: taken for a link
    return IsLinkTag(Tag.ReparseTag);
}

void FillInfo(HANDLE Handle, const BY_HANDLE_FILE_INFORMATION& I, bool LinksFollowed, TFileInfo& Info)
{
    const DWORD A = I.dwFileAttributes;
    Info.Size = (std::uint64_t(I.nFileSizeHigh) << 32) | I.nFileSizeLow;
    Info.Permissions = A & KeptAttributes;
    Info.Directory = (A & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Info.Link = !LinksFollowed && IsLink(Handle, A);
    Info.Regular = GetFileType(Handle) == FILE_TYPE_DISK && !Info.Directory && !Info.Link;
    Info.ReadOnly = (A & FILE_ATTRIBUTE_READONLY) != 0;
    Info.Device = I.dwVolumeSerialNumber;
    Info.FileId = (std::uint64_t(I.nFileIndexHigh) << 32) | I.nFileIndexLow;
    const std::uint64_t Ticks = (std::uint64_t(I.ftLastWriteTime.dwHighDateTime) << 32) | I.ftLastWriteTime.dwLowDateTime;
    Info.ModifiedNs = static_cast<std::int64_t>(Ticks * 100);
    Info.HasOwner = false;
}

class THandle {
public:
    explicit THandle(HANDLE Handle) : FHandle(Handle) {}
    ~THandle()
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
    HANDLE FHandle;
};

// No access asked: this works on files that others hold open.
HANDLE OpenForInfo(const std::wstring& Path, bool FollowLinks)
{
    const DWORD Flags = FILE_FLAG_BACKUP_SEMANTICS | (FollowLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, Flags, nullptr);
}

// A named mutex of the session per file, after its volume and file number:
// a byte-range lock would need a handle open on the form, and Windows renames
// nothing over a file that is open. A mutex belongs to the thread that took
// it: locks are taken and let go on the walk's thread only.
class TWin32Lock final : public TFileLock {
public:
    TWin32Lock() = default;
    ~TWin32Lock() override
    {
        if (!FMutex)
            return;
        if (FOwned)
            ReleaseMutex(FMutex);
        CloseHandle(FMutex);
    }
    TWin32Lock(const TWin32Lock&) = delete;
    TWin32Lock& operator=(const TWin32Lock&) = delete;

    HANDLE FMutex = nullptr;
    bool FOwned = false;
};

// The thread that holds a mutex gets it again at once; a form this run holds
// already is busy, as a second flock on one file is.
bool TakenAgain(HANDLE Mutex)
{
    struct TMutantInfo {
        LONG CurrentCount;
        BOOLEAN OwnedByCaller;
        BOOLEAN AbandonedState;
    };
    using TQuery = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto Query = reinterpret_cast<TQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryMutant")));
    TMutantInfo Info{};
    // Held once, the count is 0; each further hold takes one more off.
    return Query && Query(Mutex, 0, &Info, sizeof Info, nullptr) >= 0 && Info.CurrentCount < 0;
}

std::wstring LastPart(std::wstring_view Path)
{
    const std::size_t Split = Path.find_last_of(L"\\/");
    return std::wstring(Split == std::wstring_view::npos ? Path : Path.substr(Split + 1));
}

// Path's last part as its directory lists it: in these letters where it lists
// them (the system finds a name in any letter case, also in a directory that
// holds names which differ only in case), else the first name found; empty
// when none is.
std::wstring ListedAs(const std::wstring& Path)
{
    const std::wstring Name = LastPart(Path);
    WIN32_FIND_DATAW Data;
    const HANDLE Search = FindFirstFileW(Path.c_str(), &Data);
    if (Search == INVALID_HANDLE_VALUE)
        return {};
    std::wstring Listed = Data.cFileName;
    while (Listed != Name && FindNextFileW(Search, &Data))
        if (Name == Data.cFileName)
            Listed = Name;
    FindClose(Search);
    return Listed;
}

// Whether the directory lists Path's last part with exactly these letters.
bool ListedExactly(const std::wstring& Path)
{
    const std::wstring Listed = ListedAs(Path);
    return !Listed.empty() && Listed == LastPart(Path);
}

// Whether Path can be deleted or replaced now: no other program holds it open
// without sharing deletion, and it is not read-only.
bool CanBeReplaced(const std::wstring& Path, TOsError& Error)
{
    const THandle Probe(CreateFileW(Path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!Probe.Valid()) {
        const DWORD Code = GetLastError();
        return Fail(Error, Code == ERROR_SHARING_VIOLATION ? win32::ErrorHeldOpenElsewhere : Code);
    }
    BY_HANDLE_FILE_INFORMATION I;
    if (!GetFileInformationByHandle(Probe.Get(), &I))
        return Fail(Error);
    if (I.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        return Fail(Error, ERROR_ACCESS_DENIED);
    return true;
}

// Whether another handle is open on Path: then no open may share nothing. A
// rename over a file open elsewhere fails with "access denied", whatever that
// handle shares.
bool HeldOpenElsewhere(const std::wstring& Path)
{
    const THandle Probe(CreateFileW(Path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return !Probe.Valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

bool RefusedByHolder(DWORD Code) { return Code == ERROR_ACCESS_DENIED || Code == ERROR_SHARING_VIOLATION; }

// How long a rename waits for another's handle on the file it replaces.
constexpr DWORD RenameWaitMs = 3000;

class TWin32File final : public TFile {
public:
    explicit TWin32File(HANDLE Handle) : FHandle(Handle) {}
    ~TWin32File() override
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
    }

    bool Read(char* Buffer, std::size_t Count, std::size_t& Done, TOsError& Error) override
    {
        DWORD N = 0;
        const BOOL Ok = ReadFile(FHandle, Buffer, Clamp(Count), &N, nullptr);
        Done = N;
        return Ok || Fail(Error);
    }

    bool Write(const char* Buffer, std::size_t Count, std::size_t& Done, TOsError& Error) override
    {
        DWORD N = 0;
        const BOOL Ok = WriteFile(FHandle, Buffer, Clamp(Count), &N, nullptr);
        Done = N;
        return Ok || Fail(Error);
    }

    bool Flush(TOsError& Error) override { return FlushFileBuffers(FHandle) || Fail(Error); }

    bool GetInfo(TFileInfo& Info, TOsError& Error) override
    {
        BY_HANDLE_FILE_INFORMATION I;
        if (!GetFileInformationByHandle(FHandle, &I))
            return Fail(Error);
        FillInfo(FHandle, I, true, Info);
        return true;
    }

    bool LinkAs(const std::string&, TOsError& Error) override
    {
        // Every temporary file has its name from the start here.
        return Fail(Error, ERROR_NOT_SUPPORTED);
    }

    bool Close(TOsError& Error) override
    {
        const HANDLE Handle = FHandle;
        FHandle = INVALID_HANDLE_VALUE;
        return CloseHandle(Handle) || Fail(Error);
    }

private:
    static DWORD Clamp(std::size_t Count) { return Count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(Count); }
    HANDLE FHandle;
};

/// One system search of every entry; the long names are matched against the
/// mask here, and with AllEntries the others are handed out too.
class TWin32DirSearch final : public TDirSearch {
public:
    /// Handle is INVALID_HANDLE_VALUE when the directory has no entries.
    TWin32DirSearch(HANDLE Handle, const WIN32_FIND_DATAW& First, std::u32string Mask, bool AllEntries)
        : FHandle(Handle), FData(First), FMask(std::move(Mask)), FAllEntries(AllEntries)
    {
    }
    ~TWin32DirSearch() override
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            FindClose(FHandle);
    }

    bool Next(TSearchRec& Rec, TOsError& Error) override
    {
        Error = TOsError{};
        if (FHandle == INVALID_HANDLE_VALUE)
            return false;
        for (;;) {
            if (FPending) {
                FPending = false;
            } else if (!FindNextFileW(FHandle, &FData)) {
                if (GetLastError() != ERROR_NO_MORE_FILES)
                    Error = LastError();
                return false;
            }
            const std::wstring_view Name = FData.cFileName;
            if (Name == L"." || Name == L"..")
                continue;
            Rec.Matches = MatchesMask(win32::MatchText(Name), FMask);
            if (!Rec.Matches && !FAllEntries)
                continue;
            Rec.Name = win32::FromWide(Name);
            // The attribute bits have the class library's values; a reparse
            // point (link or junction) is faSymLink.
            Rec.Attr = FData.dwFileAttributes;
            if ((Rec.Attr & FILE_ATTRIBUTE_REPARSE_POINT) && FData.dwReserved0 != 0 && !IsLinkTag(FData.dwReserved0))
                Rec.Attr &= ~DWORD(FILE_ATTRIBUTE_REPARSE_POINT);
            return true;
        }
    }

private:
    HANDLE FHandle;
    WIN32_FIND_DATAW FData;
    std::u32string FMask;
    bool FAllEntries;
    bool FPending = true;
};

class TWin32FileSystem final : public TFileSystem {
public:
    std::unique_ptr<TFile> OpenRead(const std::string& Path, TOsError& Error) override
    {
        // Other readers allowed, writers refused. Sharing deletion lets
        // another run link a backup to a form this one is reading.
        return Open(Path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                    Error);
    }

    std::unique_ptr<TFile> CreateNew(const std::string& Path, std::uint32_t Permissions, TOsError& Error) override
    {
        return Open(Path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, NewAttributes(Permissions), Error);
    }

    std::unique_ptr<TFile> CreateAlways(const std::string& Path, TOsError& Error) override
    {
        return Open(Path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, Error);
    }

    std::unique_ptr<TDirSearch> FindFirst(const std::string& Pattern, bool AllEntries, TOsError& Error) override
    {
        // The system's own matching would also take a name whose short 8.3
        // alias matches (x.dfm~ as X~1.DFM for *.dfm): it lists every entry,
        // and only long names are matched, by the rule of every platform.
        const std::size_t Split = LastPathDelimiter(Pattern, PlatformPathStyle());
        const std::string Dir = Split == std::string::npos ? std::string() : Pattern.substr(0, Split + 1);
        std::wstring Mask;
        if (!win32::ToWide(std::string_view(Pattern).substr(Dir.size()), Mask)) {
            Fail(Error, ERROR_NO_UNICODE_TRANSLATION);
            return nullptr;
        }
        WIN32_FIND_DATAW Data{};
        const HANDLE Handle = Start(Dir + "*", Data, Error);
        if (Handle == nullptr)
            return nullptr;
        return std::make_unique<TWin32DirSearch>(Handle, Data, win32::MatchText(Mask), AllEntries);
    }

    bool LinkNoReplace(const std::string& Existing, const std::string& NewName, TOsError& Error) override
    {
        std::wstring From, To;
        if (!Wide(Existing, From, Error) || !Wide(NewName, To, Error))
            return false;
        // The link is made so that the form can be replaced; should that
        // fail, the link must go again. Both need the file open for deletion,
        // which another program's handle can forbid, and neither works on a
        // read-only file: find that out before there is a link to undo.
        if (!CanBeReplaced(From, Error))
            return false;
        // A second name, so that the form keeps its old bytes until the final
        // rename; a hard link never replaces an existing file.
        if (CreateHardLinkW(To.c_str(), From.c_str(), nullptr))
            return true;
        const DWORD Code = GetLastError();
        // The system finds names in any letter case: the name taken may be
        // another file's, which differs only in case.
        if (MakeError(Code).Kind == TOsError::AlreadyExists && !ListedExactly(To))
            return Fail(Error, win32::ErrorNameTakenInOtherCase);
        return Fail(Error, Code);
    }

    bool Rename(const std::string& From, const std::string& To, TOsError& Error) override
    {
        std::wstring F, T;
        if (!Wide(From, F, Error) || !Wide(To, T, Error))
            return false;
        // Nothing replaces a file open elsewhere, however it is shared, even
        // a handle that only looks at its attributes. Another run opens a
        // form only for a moment: a refusal is waited out a while, unless
        // the file is read-only, which no wait mends.
        DWORD Waited = 0;
        for (int Attempt = 0;; ++Attempt) {
            if (MoveFileExW(F.c_str(), T.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return true;
            const DWORD Code = GetLastError();
            const DWORD Attributes = GetFileAttributesW(T.c_str());
            const bool ReadOnly = Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_READONLY);
            if (!RefusedByHolder(Code) || ReadOnly || Waited >= RenameWaitMs)
                return Fail(Error, RefusedByHolder(Code) && HeldOpenElsewhere(T) ? win32::ErrorHeldOpenElsewhere : Code);
            const DWORD Step = std::min<DWORD>(DWORD(1) << std::min(Attempt, 8), RenameWaitMs - Waited);
            Sleep(Step);
            Waited += Step;
        }
    }

    bool Remove(const std::string& Path, TOsError& Error) override
    {
        std::wstring W;
        if (!Wide(Path, W, Error))
            return false;
        if (DeleteFileW(W.c_str()))
            return true;
        const DWORD Code = GetLastError();
        return Fail(Error, RefusedByHolder(Code) && HeldOpenElsewhere(W) ? win32::ErrorOpenElsewhere : Code);
    }

    bool SyncDirectory(const std::string&, TOsError&) override
    {
        // MOVEFILE_WRITE_THROUGH already waits for the rename to reach the disk.
        return true;
    }

    bool GetPathInfo(const std::string& Path, bool FollowLinks, TFileInfo& Info, TOsError& Error) override
    {
        std::wstring W;
        if (!Wide(Path, W, Error))
            return false;
        const THandle Handle(OpenForInfo(W, FollowLinks));
        if (!Handle.Valid())
            return Fail(Error);
        BY_HANDLE_FILE_INFORMATION I;
        if (!GetFileInformationByHandle(Handle.Get(), &I))
            return Fail(Error);
        FillInfo(Handle.Get(), I, FollowLinks, Info);
        return true;
    }

    bool ListsExactly(const std::string& Path) override
    {
        std::wstring W;
        TOsError Ignored;
        return Wide(Path, W, Ignored) && ListedExactly(W);
    }

    std::string ListedName(const std::string& Path) override
    {
        // The name as given, and the form the system takes (maybe \\?\ and absolute).
        std::wstring Given, W;
        TOsError Ignored;
        if (!win32::ToWide(Path, Given) || Given.find_first_of(L"*?") != std::wstring::npos || !Wide(Path, W, Ignored))
            return Path;
        const std::wstring Name = LastPart(Given);
        if (Name.empty() || LastPart(W) != Name)
            return Path;
        const std::wstring Listed = ListedAs(W);
        if (Listed.empty() || Listed == Name)
            return Path;
        return win32::FromWide(Given.substr(0, Given.size() - Name.size()) + Listed);
    }

    // FlushFileBuffers on a volume needs administrator rights: each file is flushed instead.
    bool CanSyncFileSystem() const override { return false; }
    bool SyncFileSystem(const std::string&, TOsError& Error) override { return Fail(Error, ERROR_NOT_SUPPORTED); }

    bool ResolveLinks(const std::string& Path, std::string& Target, TOsError& Error) override
    {
        std::wstring W;
        if (!Wide(Path, W, Error))
            return false;
        {
            const THandle Self(OpenForInfo(W, false));
            if (!Self.Valid())
                return Fail(Error);
            BY_HANDLE_FILE_INFORMATION I;
            if (!GetFileInformationByHandle(Self.Get(), &I))
                return Fail(Error);
            if (!IsLink(Self.Get(), I.dwFileAttributes)) {
                Target = Path;
                return true;
            }
        }
        const THandle End(OpenForInfo(W, true));
        if (!End.Valid())
            return Fail(Error);
        std::wstring Final(MAX_PATH, L'\0');
        for (;;) {
            const DWORD N = GetFinalPathNameByHandleW(End.Get(), Final.data(), static_cast<DWORD>(Final.size()),
                                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (N == 0)
                return Fail(Error);
            if (N < Final.size()) {
                Final.resize(N);
                break;
            }
            Final.resize(N);
        }
        // The plain form where there is one: "\\?\C:\x" is "C:\x", "\\?\UNC\s\x" is "\\s\x".
        if (Final.compare(0, 8, L"\\\\?\\UNC\\") == 0)
            Final = L"\\\\" + Final.substr(8);
        else if (Final.compare(0, 4, L"\\\\?\\") == 0 && !win32::NeedsLiteralForm(Final.substr(4), false))
            Final.erase(0, 4);
        Target = win32::FromWide(Final);
        return true;
    }

    std::unique_ptr<TFile> CreateTemp(const std::string& Dir, const std::string& Name, const TFileInfo& Like,
                                      bool& Anonymous, TOsError& Error) override
    {
        // Named from the start. Shared for deletion only, so that it can be
        // renamed into place while it is open; no other program may open it.
        Anonymous = false;
        return Open(Dir + Name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                    NewAttributes(Like.Permissions), Error);
    }

    std::unique_ptr<TFileLock> TryLockFile(const std::string& Path, TFileInfo& Info, bool& Busy,
                                           TOsError& Error) override
    {
        Busy = false;
        std::wstring W;
        if (!Wide(Path, W, Error))
            return nullptr;
        {
            const THandle File(OpenForInfo(W, false));
            BY_HANDLE_FILE_INFORMATION I;
            if (!File.Valid() || !GetFileInformationByHandle(File.Get(), &I)) {
                Fail(Error);
                return nullptr;
            }
            FillInfo(File.Get(), I, false, Info);
        }
        wchar_t Name[64];
        swprintf(Name, 64, L"Local\\quovane-%08llx-%016llx", static_cast<unsigned long long>(Info.Device),
                 static_cast<unsigned long long>(Info.FileId));
        auto Lock = std::make_unique<TWin32Lock>();
        Lock->FMutex = CreateMutexW(nullptr, FALSE, Name);
        if (!Lock->FMutex) {
            // Made by another user's run in this session: held, as far as
            // this run can tell, so waited for like one held here.
            const DWORD Code = GetLastError();
            Busy = Code == ERROR_ACCESS_DENIED;
            Fail(Error, Busy ? ERROR_LOCK_VIOLATION : Code);
            return nullptr;
        }
        // An owner that died without letting go leaves it abandoned: then it is ours.
        const DWORD Wait = WaitForSingleObject(Lock->FMutex, 0);
        Lock->FOwned = Wait == WAIT_OBJECT_0 || Wait == WAIT_ABANDONED;
        if (Lock->FOwned && !TakenAgain(Lock->FMutex))
            return Lock;
        Busy = Lock->FOwned || Wait == WAIT_TIMEOUT;
        Fail(Error, Busy ? ERROR_LOCK_VIOLATION : GetLastError());
        return nullptr;
    }

private:
    /// The handle, INVALID_HANDLE_VALUE when nothing matches, or nullptr with
    /// Error when the directory cannot be searched.
    static HANDLE Start(const std::string& Pattern, WIN32_FIND_DATAW& Data, TOsError& Error)
    {
        std::wstring W;
        if (!Wide(Pattern, W, Error, true))
            return nullptr;
        const HANDLE Handle = FindFirstFileW(W.c_str(), &Data);
        if (Handle != INVALID_HANDLE_VALUE)
            return Handle;
        const DWORD Code = GetLastError();
        if (Code == ERROR_FILE_NOT_FOUND || Code == ERROR_NO_MORE_FILES)
            return INVALID_HANDLE_VALUE;
        Error = MakeError(Code);
        return nullptr;
    }

    static DWORD NewAttributes(std::uint32_t Permissions)
    {
        return (Permissions & KeptAttributes) ? (Permissions & KeptAttributes) : FILE_ATTRIBUTE_NORMAL;
    }
    static std::unique_ptr<TFile> Open(const std::string& Path, DWORD Access, DWORD Share, DWORD Disposition,
                                       DWORD Attributes, TOsError& Error)
    {
        std::wstring W;
        if (!Wide(Path, W, Error))
            return nullptr;
        const HANDLE Handle = CreateFileW(W.c_str(), Access, Share, nullptr, Disposition, Attributes, nullptr);
        if (Handle == INVALID_HANDLE_VALUE) {
            const DWORD Code = GetLastError();
            Error = MakeError(Code == ERROR_SHARING_VIOLATION ? win32::ErrorOpenElsewhere : Code);
            return nullptr;
        }
        return std::make_unique<TWin32File>(Handle);
    }
};

} // namespace

TFileSystem& PlatformFileSystem()
{
    static TWin32FileSystem FS;
    return FS;
}

} // namespace rtl
