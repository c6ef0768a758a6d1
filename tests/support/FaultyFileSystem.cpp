/*
 * Passes file operations on to an inner file system after asking Fail() whether this one is to be
 * refused instead. Files opened or created come back wrapped, and the wrapper asks the same owner,
 * so a single numbering covers calls on paths and calls on open files in the order they are made:
 * after an open and a read, a write is call 3. The wrappers hold a reference to the owner, which
 * must outlive them. Directory searches stand outside the numbering and fail by their pattern.
 */
#include "FaultyFileSystem.h"

#include <algorithm>

namespace test {
namespace {

class TFaultyFile : public rtl::TFile {
public:
    TFaultyFile(TFaultyFileSystem& Owner, std::unique_ptr<rtl::TFile> Inner)
        : FOwner(Owner), FInner(std::move(Inner))
    {
    }
    bool Read(char* Buffer, std::size_t Count, std::size_t& Done, rtl::TOsError& Error) override
    {
        if (FOwner.Fail("read"))
            return Refuse(Error);
        // With MaxRead 10, a request for 100 bytes asks the inner file for 10, so the caller has
        // to loop to get the rest.
        return FInner->Read(Buffer, FOwner.MaxRead ? std::min(Count, FOwner.MaxRead) : Count, Done, Error);
    }
    bool Write(const char* Buffer, std::size_t Count, std::size_t& Done, rtl::TOsError& Error) override
    {
        if (FOwner.Fail("write")) {
            // Seven bytes become three. A single byte is refused outright, since half of it would
            // be a write of nothing. The log says FAILED in both cases.
            if (FOwner.ShortWrite && Count > 1)
                return FInner->Write(Buffer, Count / 2, Done, Error);
            return Refuse(Error);
        }
        return FInner->Write(Buffer, Count, Done, Error);
    }
    bool Flush(rtl::TOsError& Error) override
    {
        return FOwner.Fail("flush") ? Refuse(Error) : FInner->Flush(Error);
    }
    bool GetInfo(rtl::TFileInfo& Info, rtl::TOsError& Error) override
    {
        return FOwner.Fail("info") ? Refuse(Error) : FInner->GetInfo(Info, Error);
    }
    bool Close(rtl::TOsError& Error) override
    {
        // The inner file is closed even when a failure is due, so that its handle is released;
        // Refuse then replaces whatever the inner close put in Error.
        const bool Failing = FOwner.Fail("close");
        const bool Ok = FInner->Close(Error);
        return Failing ? Refuse(Error) : Ok;
    }

    bool LinkAs(const std::string& Path, rtl::TOsError& Error) override
    {
        return FOwner.Fail("linkas " + Path) ? Refuse(Error) : FInner->LinkAs(Path, Error);
    }

private:
    // Returns false so that it can stand as the failing branch of the conditional expressions
    // above.
    bool Refuse(rtl::TOsError& Error)
    {
        Error = FOwner.Error();
        return false;
    }
    TFaultyFileSystem& FOwner;
    std::unique_ptr<rtl::TFile> FInner;
};

/// A directory whose first read fails.
class TFailingSearch : public rtl::TDirSearch {
public:
    explicit TFailingSearch(int Code) : FCode(Code) {}
    // Leaves the record untouched. As no state changes, every later call fails in the same way.
    bool Next(rtl::TSearchRec&, rtl::TOsError& Error) override
    {
        Error = rtl::TOsError{rtl::TOsError::Other, FCode};
        return false;
    }

private:
    int FCode;
};

} // namespace

// Counts the call first, then compares, so numbering starts at 1 and FailAt 0 refuses nothing.
// With FailAt 3, call 3 fails; with Persistent, calls 4, 5 and so on fail too. Each operation must
// ask exactly once, or the numbers of all later calls shift. Fired stays false when a run ends
// before reaching FailAt.
bool TFaultyFileSystem::Fail(const std::string& What)
{
    Log.push_back(What);
    ++Calls;
    const bool Now = FailAt > 0 && (Calls == FailAt || (Persistent && Calls > FailAt));
    if (Now) {
        Fired = true;
        Log.back() += " FAILED";
    }
    return Now;
}

std::unique_ptr<rtl::TFile> TFaultyFileSystem::Wrap(std::unique_ptr<rtl::TFile> File)
{
    // A null file means that the inner call failed; it is passed on as null, so the caller sees
    // the failure and the inner Error.
    if (!File)
        return nullptr;
    return std::make_unique<TFaultyFile>(*this, std::move(File));
}

std::unique_ptr<rtl::TFile> TFaultyFileSystem::OpenRead(const std::string& Path, rtl::TOsError& Error)
{
    if (Fail("open " + Path)) {
        // The parameter Error hides the member function of that name, hence this->.
        Error = this->Error();
        return nullptr;
    }
    return Wrap(FInner.OpenRead(Path, Error));
}

std::unique_ptr<rtl::TFile> TFaultyFileSystem::CreateNew(const std::string& Path, std::uint32_t Permissions,
                                                         rtl::TOsError& Error)
{
    if (Fail("create " + Path)) {
        Error = this->Error();
        return nullptr;
    }
    return Wrap(FInner.CreateNew(Path, Permissions, Error));
}

std::unique_ptr<rtl::TFile> TFaultyFileSystem::CreateAlways(const std::string& Path, rtl::TOsError& Error)
{
    if (Fail("create always " + Path)) {
        Error = this->Error();
        return nullptr;
    }
    return Wrap(FInner.CreateAlways(Path, Error));
}

std::unique_ptr<rtl::TDirSearch> TFaultyFileSystem::FindFirst(const std::string& Pattern, bool AllEntries,
                                                              rtl::TOsError& Error)
{
    Log.push_back((AllEntries ? "find all " : "find ") + Pattern);
    const bool Failing = !FailFindIn.empty() && Pattern.rfind(FailFindIn, 0) == 0;
    if (Failing && !FailFindReading) {
        Error = rtl::TOsError{rtl::TOsError::Other, FindErrorCode};
        return nullptr;
    }
    // For a failure at the first entry the real search is still started, so a directory that
    // cannot be searched gives its own error rather than the chosen one.
    std::unique_ptr<rtl::TDirSearch> Search = FInner.FindFirst(Pattern, AllEntries, Error);
    if (!Search || !Failing)
        return Search;
    return std::make_unique<TFailingSearch>(FindErrorCode);
}

bool TFaultyFileSystem::LinkNoReplace(const std::string& Existing, const std::string& NewName,
                                      rtl::TOsError& Error)
{
    if (Fail("link " + Existing + " " + NewName)) {
        Error = this->Error();
        return false;
    }
    return FInner.LinkNoReplace(Existing, NewName, Error);
}

bool TFaultyFileSystem::Rename(const std::string& From, const std::string& To, rtl::TOsError& Error)
{
    // A refused rename never reaches the inner file system, so both names stay as they were.
    if (Fail("rename " + From + " " + To)) {
        Error = this->Error();
        return false;
    }
    return FInner.Rename(From, To, Error);
}

bool TFaultyFileSystem::Remove(const std::string& Path, rtl::TOsError& Error)
{
    if (Fail("remove " + Path)) {
        Error = this->Error();
        return false;
    }
    return FInner.Remove(Path, Error);
}

bool TFaultyFileSystem::SyncDirectory(const std::string& Dir, rtl::TOsError& Error)
{
    if (Fail("syncdir " + Dir)) {
        Error = this->Error();
        return false;
    }
    return FInner.SyncDirectory(Dir, Error);
}

bool TFaultyFileSystem::GetPathInfo(const std::string& Path, bool FollowLinks, rtl::TFileInfo& Info,
                                    rtl::TOsError& Error)
{
    // Runs before the failure check, so the hook is called even for a refused query, and the inner
    // query sees what the hook changed.
    if (BeforePathInfo)
        BeforePathInfo(Path);
    if (Fail((FollowLinks ? "stat " : "lstat ") + Path)) {
        Error = this->Error();
        return false;
    }
    return FInner.GetPathInfo(Path, FollowLinks, Info, Error);
}

bool TFaultyFileSystem::SyncFileSystem(const std::string& Dir, rtl::TOsError& Error)
{
    if (Fail("syncfs " + Dir)) {
        Error = this->Error();
        return false;
    }
    return FInner.SyncFileSystem(Dir, Error);
}

bool TFaultyFileSystem::ResolveLinks(const std::string& Path, std::string& Target, rtl::TOsError& Error)
{
    if (Fail("resolve " + Path)) {
        Error = this->Error();
        return false;
    }
    return FInner.ResolveLinks(Path, Target, Error);
}

std::unique_ptr<rtl::TFile> TFaultyFileSystem::CreateTemp(const std::string& Dir, const std::string& Name,
                                                          const rtl::TFileInfo& Like, bool& Anonymous,
                                                          rtl::TOsError& Error)
{
    if (Fail("create temp " + Dir + Name)) {
        Error = this->Error();
        return nullptr;
    }
    // Wrapped like the other files, so a later LinkAs on the temporary file is counted and can
    // fail as well.
    return Wrap(FInner.CreateTemp(Dir, Name, Like, Anonymous, Error));
}

std::unique_ptr<rtl::TFileLock> TFaultyFileSystem::TryLockFile(const std::string& Path, rtl::TFileInfo& Info,
                                                                bool& Busy, rtl::TOsError& Error)
{
    // Cleared first, so that an injected failure is not taken for a lock held elsewhere.
    Busy = false;
    if (Fail("lock " + Path)) {
        Error = this->Error();
        return nullptr;
    }
    // With BusyLocks 2, the first two tries that get this far report Busy and the third goes to
    // the inner file system. A try refused above does not use one up.
    if (BusyLocks > 0) {
        --BusyLocks;
        Busy = true;
        Error = rtl::TOsError{rtl::TOsError::Other, 0};
        return nullptr;
    }
    return FInner.TryLockFile(Path, Info, Busy, Error);
}

} // namespace test
