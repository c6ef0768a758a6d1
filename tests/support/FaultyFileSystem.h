// A file system decorator for tests: logs every call and fails a chosen one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rtl/FileSystem.h"

namespace test {

/// Counts the calls that can fail; call FailAt (1-based) fails with ErrorCode,
/// and with Persistent every call after it too. A failing Write may instead
/// write half of what was asked (ShortWrite) and report success.
class TFaultyFileSystem : public rtl::TFileSystem {
public:
    explicit TFaultyFileSystem(rtl::TFileSystem& Inner) : FInner(Inner) {}

    int FailAt = 0;
    bool Persistent = false;
    bool ShortWrite = false;
    int ErrorCode = 5; // EIO on POSIX
    std::size_t MaxRead = 0; // when set, no read gives more, as Linux gives at most 2 GiB

    int Calls = 0;
    bool Fired = false;
    std::vector<std::string> Log; // "open path", "read", "write", "close", "lstat path", ...

    /// True when this call is to fail.
    bool Fail(const std::string& What);
    rtl::TOsError Error() const { return rtl::TOsError{rtl::TOsError::Other, ErrorCode}; }

    std::unique_ptr<rtl::TFile> OpenRead(const std::string& Path, rtl::TOsError& Error) override;
    std::unique_ptr<rtl::TFile> CreateNew(const std::string& Path, std::uint32_t Permissions,
                                          rtl::TOsError& Error) override;
    std::unique_ptr<rtl::TFile> CreateAlways(const std::string& Path, rtl::TOsError& Error) override;
    /// Logged as "find <pattern>", or "find all <pattern>" with AllEntries.
    std::unique_ptr<rtl::TDirSearch> FindFirst(const std::string& Pattern, bool AllEntries,
                                               rtl::TOsError& Error) override;
    bool LinkNoReplace(const std::string& Existing, const std::string& NewName, rtl::TOsError& Error) override;
    bool Rename(const std::string& From, const std::string& To, rtl::TOsError& Error) override;
    bool Remove(const std::string& Path, rtl::TOsError& Error) override;
    bool SyncDirectory(const std::string& Dir, rtl::TOsError& Error) override;
    bool CanSyncFileSystem() const override { return FInner.CanSyncFileSystem() && !NoSyncFileSystem; }
    bool SyncFileSystem(const std::string& Dir, rtl::TOsError& Error) override;
    bool NoSyncFileSystem = false; // as on a system without the call
    bool GetPathInfo(const std::string& Path, bool FollowLinks, rtl::TFileInfo& Info, rtl::TOsError& Error) override;
    bool ResolveLinks(const std::string& Path, std::string& Target, rtl::TOsError& Error) override;
    bool ListsExactly(const std::string& Path) override { return FInner.ListsExactly(Path); }
    std::unique_ptr<rtl::TFile> CreateTemp(const std::string& Dir, const std::string& Name, const rtl::TFileInfo& Like,
                                           bool& Anonymous, rtl::TOsError& Error) override;
    /// Logged as "lock <path>"; with BusyLocks, every lock is held by another run.
    std::unique_ptr<rtl::TFileLock> TryLockFile(const std::string& Path, rtl::TFileInfo& Info, bool& Busy,
                                                rtl::TOsError& Error) override;
    int BusyLocks = 0; // this many tries find the lock held elsewhere

    /// A search whose pattern begins with FailFindIn fails with FindErrorCode,
    /// at its start or, with FailFindReading, at its first entry; searches are
    /// not counted among the calls above.
    std::string FailFindIn;
    int FindErrorCode = 5;
    bool FailFindReading = false;

    /// Called before each GetPathInfo is passed on: lets a test change the
    /// tree between the steps of a conversion.
    std::function<void(const std::string& Path)> BeforePathInfo;

private:
    std::unique_ptr<rtl::TFile> Wrap(std::unique_ptr<rtl::TFile> File);
    rtl::TFileSystem& FInner;
};

} // namespace test
