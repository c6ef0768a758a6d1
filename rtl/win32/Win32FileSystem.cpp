// The Win32 file system, on kernel32's file calls.
#include <windows.h>

#include "../FileSystem.h"
#include "../Platform.h"

namespace rtl {
namespace {

TOsError LastError()
{
    const DWORD Code = GetLastError();
    const bool Exists = Code == ERROR_ALREADY_EXISTS || Code == ERROR_FILE_EXISTS;
    const bool Missing = Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND;
    return TOsError{Exists ? TOsError::AlreadyExists : Missing ? TOsError::NotFound : TOsError::Other,
                    static_cast<int>(Code)};
}

// Attributes a new file takes over from the form it replaces.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

void FillInfo(HANDLE Handle, const BY_HANDLE_FILE_INFORMATION& I, bool LinksFollowed, TFileInfo& Info)
{
    const DWORD A = I.dwFileAttributes;
    Info.Size = (std::uint64_t(I.nFileSizeHigh) << 32) | I.nFileSizeLow;
    Info.Permissions = A & KeptAttributes;
    Info.Directory = (A & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Info.Link = !LinksFollowed && (A & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    Info.Regular = GetFileType(Handle) == FILE_TYPE_DISK && !Info.Directory && !Info.Link;
    Info.ReadOnly = (A & FILE_ATTRIBUTE_READONLY) != 0;
    Info.Device = I.dwVolumeSerialNumber;
    Info.FileId = (std::uint64_t(I.nFileIndexHigh) << 32) | I.nFileIndexLow;
    const std::uint64_t Ticks = (std::uint64_t(I.ftLastWriteTime.dwHighDateTime) << 32) | I.ftLastWriteTime.dwLowDateTime;
    Info.ModifiedNs = static_cast<std::int64_t>(Ticks * 100);
    Info.HasOwner = false;
}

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
        Error = TOsError{TOsError::Other, ERROR_NOT_SUPPORTED};
        return false;
    }

    bool Close(TOsError& Error) override
    {
        const HANDLE Handle = FHandle;
        FHandle = INVALID_HANDLE_VALUE;
        return CloseHandle(Handle) || Fail(Error);
    }

private:
    static DWORD Clamp(std::size_t Count) { return Count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(Count); }
    static bool Fail(TOsError& Error)
    {
        Error = LastError();
        return false;
    }
    HANDLE FHandle;
};

class TWin32DirSearch final : public TDirSearch {
public:
    TWin32DirSearch(HANDLE Handle, const WIN32_FIND_DATAA& First) : FHandle(Handle), FData(First) {}
    ~TWin32DirSearch() override { FindClose(FHandle); }

    bool Next(TSearchRec& Rec) override
    {
        for (;;) {
            if (FPending) {
                FPending = false;
            } else if (!FindNextFileA(FHandle, &FData))
                return false;
            const std::string_view Name = FData.cFileName;
            if (Name == "." || Name == "..")
                continue;
            Rec.Name = Name;
            // The attribute bits have the class library's values; a reparse
            // point (link or junction) is faSymLink.
            Rec.Attr = FData.dwFileAttributes;
            return true;
        }
    }

private:
    HANDLE FHandle;
    WIN32_FIND_DATAA FData;
    bool FPending = true;
};

class TWin32FileSystem final : public TFileSystem {
public:
    std::unique_ptr<TFile> OpenRead(const std::string& Path, TOsError& Error) override
    {
        // Other readers allowed, writers refused.
        return Open(Path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, Error);
    }

    std::unique_ptr<TFile> CreateNew(const std::string& Path, std::uint32_t Permissions, TOsError& Error) override
    {
        const DWORD Attributes = (Permissions & KeptAttributes) ? (Permissions & KeptAttributes) : FILE_ATTRIBUTE_NORMAL;
        return Open(Path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, Attributes, Error);
    }

    std::unique_ptr<TFile> CreateAlways(const std::string& Path, TOsError& Error) override
    {
        return Open(Path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, Error);
    }

    std::unique_ptr<TDirSearch> FindFirst(const std::string& Pattern) override
    {
        WIN32_FIND_DATAA Data;
        const HANDLE Handle = FindFirstFileA(Pattern.c_str(), &Data);
        if (Handle == INVALID_HANDLE_VALUE)
            return nullptr;
        return std::make_unique<TWin32DirSearch>(Handle, Data);
    }

    bool LinkNoReplace(const std::string& Existing, const std::string& NewName, TOsError& Error) override
    {
        // A second name, so that the form keeps its old bytes until the final
        // rename; a hard link never replaces an existing file.
        return CreateHardLinkA(NewName.c_str(), Existing.c_str(), nullptr) || Fail(Error);
    }

    bool Rename(const std::string& From, const std::string& To, TOsError& Error) override
    {
        return MoveFileExA(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
               Fail(Error);
    }

    bool Remove(const std::string& Path, TOsError& Error) override
    {
        return DeleteFileA(Path.c_str()) || Fail(Error);
    }

    bool SyncDirectory(const std::string&, TOsError&) override
    {
        // MOVEFILE_WRITE_THROUGH already waits for the rename to reach the disk.
        return true;
    }

    bool GetPathInfo(const std::string& Path, bool FollowLinks, TFileInfo& Info, TOsError& Error) override
    {
        // No access asked: this works on files that others hold open.
        const DWORD Flags = FILE_FLAG_BACKUP_SEMANTICS | (FollowLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
        const HANDLE Handle = CreateFileA(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, Flags, nullptr);
        if (Handle == INVALID_HANDLE_VALUE)
            return Fail(Error);
        BY_HANDLE_FILE_INFORMATION I;
        const bool Ok = GetFileInformationByHandle(Handle, &I) != 0;
        if (Ok)
            FillInfo(Handle, I, FollowLinks, Info);
        else
            Error = LastError();
        CloseHandle(Handle);
        return Ok;
    }

    // FlushFileBuffers on a volume needs administrator rights: each file is flushed instead.
    bool CanSyncFileSystem() const override { return false; }
    bool SyncFileSystem(const std::string&, TOsError& Error) override
    {
        Error = TOsError{TOsError::Other, ERROR_NOT_SUPPORTED};
        return false;
    }

    bool ResolveLinks(const std::string& Path, std::string& Target, TOsError&) override
    {
        Target = Path;
        return true;
    }

    std::unique_ptr<TFile> CreateTemp(const std::string& Dir, const std::string& Name, const TFileInfo& Like,
                                      bool& Anonymous, TOsError& Error) override
    {
        Anonymous = false;
        return CreateNew(Dir + Name, Like.Permissions, Error);
    }

private:
    static bool Fail(TOsError& Error)
    {
        Error = LastError();
        return false;
    }
    static std::unique_ptr<TFile> Open(const std::string& Path, DWORD Access, DWORD Share, DWORD Disposition,
                                       DWORD Attributes, TOsError& Error)
    {
        const HANDLE Handle = CreateFileA(Path.c_str(), Access, Share, nullptr, Disposition, Attributes, nullptr);
        if (Handle == INVALID_HANDLE_VALUE) {
            Error = LastError();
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
