#include "ConversionGroup.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>
#include <thread>

#include "rtl/Platform.h"
#include "rtl/SysUtils.h"

namespace {

/// Files a group may hold when Others of the descriptors are left to others:
/// each holds two, its temporary file and its lock.
std::size_t FilesFor(std::size_t Others)
{
    const std::size_t Budget = rtl::OpenFileBudget();
    return std::max<std::size_t>(1, (Budget - std::min(Budget, Others)) / 2);
}

} // namespace

TConversionGroup::TConversionGroup(rtl::TFileSystem& FS, std::size_t MaxFiles, std::uint64_t MaxBytes)
    : FFS(FS), FMaxFiles(std::max<std::size_t>(1, std::min(MaxFiles, FilesFor(0)))),
      FMaxBytes(MaxBytes)
{
}

void TConversionGroup::LeaveDescriptors(std::size_t Count) { FMaxFiles = std::min(FMaxFiles, FilesFor(Count)); }

std::unique_ptr<rtl::TFileLock> TConversionGroup::Lock(const std::string& Path, const std::string& Target,
                                                       rtl::TFileInfo& Now)
{
    auto Pause = std::chrono::milliseconds(1);
    for (;;) {
        bool Busy = false;
        rtl::TOsError Error;
        std::unique_ptr<rtl::TFileLock> Held = FFS.TryLockFile(Target, Now, Busy, Error);
        rtl::TFileInfo Named;
        rtl::TOsError NameError;
        const bool HasName = FFS.GetPathInfo(Target, false, Named, NameError);
        if (!HasName && NameError.Kind != rtl::TOsError::NotFound)
            rtl::RaiseOpenError(Path, NameError);
        if (!HasName || Named.Link)
            rtl::RaiseCreateError(Path, ChangedMeanwhile);
        // The run that held it may have put a new file in its place: that
        // one is taken next, as one still held is waited for.
        if (Held && Named.Device == Now.Device && Named.FileId == Now.FileId)
            return Held;
        if (!Held && !Busy)
            rtl::RaiseOpenError(Path, Error);
        if (!FEntries.empty())
            Commit();
        if (Waiting)
            Waiting();
        std::this_thread::sleep_for(Pause);
        Pause = std::min(Pause * 2, std::chrono::milliseconds(50));
    }
}

TConversionGroup::~TConversionGroup() { RollBack(0); }

std::string TConversionGroup::NextTempName()
{
    // Short and of one length, so that any form whose name fits fits it too;
    // the process number keeps two runs in one directory apart.
    const std::uint32_t Mixed = rtl::CurrentProcessId() * 2654435761u + FTempCount++ * 40503u;
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Name(NamePrefix);
    for (int Shift = 28; Shift >= 0; Shift -= 4)
        Name += Hex[(Mixed >> Shift) & 15];
    Name += NameSuffix;
    return Name;
}

bool TConversionGroup::IsTempName(std::string_view Path)
{
    constexpr std::size_t Size = NamePrefix.size() + 8 + NameSuffix.size();
    if (Path.size() < Size)
        return false;
    const std::string_view Name = Path.substr(Path.size() - Size);
    if (Name.substr(0, NamePrefix.size()) != NamePrefix || Name.substr(Size - NameSuffix.size()) != NameSuffix ||
        !std::all_of(Name.begin() + NamePrefix.size(), Name.end() - NameSuffix.size(),
                     [](char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'); }))
        return false;
    const std::size_t Split = rtl::LastPathDelimiter(Path, rtl::PlatformPathStyle());
    return Split == std::string_view::npos ? Path.size() == Size : Split == Path.size() - Size - 1;
}

void TConversionGroup::Add(const std::string& Path, const std::string& Target, const rtl::TFileInfo& Info,
                           const std::string& Bytes, bool Backup, std::unique_ptr<rtl::TFileLock> Held)
{
    const std::size_t Split = rtl::LastPathDelimiter(Target, rtl::PlatformPathStyle());
    TEntry E;
    E.Path = Path;
    E.Target = Target;
    E.Info = Info;
    E.Dir = Split == std::string::npos ? std::string() : Target.substr(0, Split + 1);
    E.Backup = Target + ".preconvert";
    E.WantBackup = Backup;
    E.Lock = std::move(Held);
    rtl::TOsError Error;
    for (int Attempt = 0; !E.File; ++Attempt) {
        const std::string Name = NextTempName();
        E.TempPath = E.Dir + Name;
        E.File = FFS.CreateTemp(E.Dir, Name, Info, E.Anonymous, Error);
        if (E.File)
            break;
        if (Error.Kind == rtl::TOsError::OwnerNotKept)
            rtl::RaiseCreateError(Path, "Its owner and group cannot be kept: " + rtl::SysErrorMessage(Error));
        if (Error.Kind != rtl::TOsError::AlreadyExists || Attempt == 99)
            rtl::RaiseCreateError(Path, Error);
    }
    try {
        rtl::WriteAll(*E.File, Path, Bytes.data(), Bytes.size());
    } catch (...) {
        E.File.reset(); // Windows cannot remove an open file
        if (!E.Anonymous)
            FFS.Remove(E.TempPath, Error);
        throw;
    }
    FBytes += Bytes.size();
    FEntries.push_back(std::move(E));
}

bool TConversionGroup::Holds(const rtl::TFileInfo& Info) const
{
    return std::any_of(FEntries.begin(), FEntries.end(), [&](const TEntry& E) {
        return E.Info.Device == Info.Device && E.Info.FileId == Info.FileId;
    });
}

void TConversionGroup::RollBack(std::size_t From)
{
    rtl::TOsError Ignored;
    for (std::size_t I = From; I < FEntries.size(); ++I) {
        TEntry& E = FEntries[I];
        E.File.reset(); // closed first: Windows cannot remove an open file
        if (!E.Anonymous)
            FFS.Remove(E.TempPath, Ignored);
        if (E.BackupMade)
            FFS.Remove(E.Backup, Ignored);
        E.Lock.reset(); // only now may another run look at the backup's name
    }
    FEntries.resize(std::min(From, FEntries.size()));
}

void TConversionGroup::CheckUnchanged(const TEntry& E)
{
    rtl::TFileInfo Now;
    rtl::TOsError Error;
    if (!FFS.GetPathInfo(E.Target, false, Now, Error) && Error.Kind != rtl::TOsError::NotFound)
        rtl::RaiseOpenError(E.Path, Error);
    if (Error.Kind == rtl::TOsError::NotFound || Now.Link || !rtl::SameVersion(E.Info, Now))
        rtl::RaiseCreateError(E.Path, ChangedMeanwhile);
}

void TConversionGroup::Finish()
{
    std::vector<std::pair<std::uint64_t, std::string>> Unsynced;
    Unsynced.swap(FUnsynced);
    rtl::TOsError Error;
    for (const auto& [Device, Dir] : Unsynced)
        if (!FFS.SyncFileSystem(Dir, Error))
            rtl::RaiseWriteError(Dir, Error);
}

void TConversionGroup::Commit()
{
    if (FEntries.empty())
        return;
    // Entries [0, Limit) go on; the first that fails sets Limit and the failure.
    std::size_t Limit = FEntries.size();
    std::exception_ptr Failure;
    auto Try = [&](std::size_t I, auto&& Step) {
        try {
            Step();
        } catch (...) {
            Limit = I;
            Failure = std::current_exception();
        }
    };
    auto DirOf = [](const TEntry& E) { return E.Dir.empty() ? std::string(".") : E.Dir; };
    rtl::TOsError Error;

    // Where one flush of the file system serves the whole group, no file is
    // flushed alone.
    const bool Whole = FFS.CanSyncFileSystem();

    // 1. The new bytes must be on disk before any name points at them. A
    // named file is closed now (Windows renames no open file); one without a
    // name lives only as long as it is open.
    for (std::size_t I = 0; I < Limit; ++I)
        Try(I, [&] {
            if (BeforeFlush)
                BeforeFlush();
            TEntry& E = FEntries[I];
            const bool Ok = (Whole || E.File->Flush(Error)) && (E.Anonymous || E.File->Close(Error));
            if (!E.Anonymous)
                E.File.reset();
            if (!Ok)
                rtl::RaiseWriteError(E.Path, Error);
        });
    // 2. The backups: a second name for the old bytes, never replacing one.
    for (std::size_t I = 0; I < Limit; ++I)
        Try(I, [&] {
            TEntry& E = FEntries[I];
            CheckUnchanged(E);
            if (!E.WantBackup)
                return;
            if (FFS.LinkNoReplace(E.Target, E.Backup, Error)) {
                E.BackupMade = true;
                return;
            }
            if (Error.Kind != rtl::TOsError::AlreadyExists)
                rtl::RaiseCreateError(E.Backup, Error);
            // An old backup stays as it is, but only a regular file is one.
            rtl::TFileInfo Old;
            if (!FFS.GetPathInfo(E.Backup, false, Old, Error))
                rtl::RaiseCreateError(E.Backup, Error);
            if (!Old.Regular)
                rtl::RaiseCreateError(E.Backup, "It exists and is not a regular file, so it cannot be the backup");
        });
    // 3. The new bytes and the backups' names must be durable before the
    // forms' names move on: one flush per file system, or each directory.
    std::set<std::string> Synced;
    std::set<std::uint64_t> Devices;
    for (std::size_t I = 0; I < Limit; ++I)
        if (Whole ? Devices.insert(FEntries[I].Info.Device).second
                  : FEntries[I].BackupMade && Synced.insert(DirOf(FEntries[I])).second)
            Try(I, [&] {
                if (BeforeFlush)
                    BeforeFlush();
                const std::string Dir = DirOf(FEntries[I]);
                if (!(Whole ? FFS.SyncFileSystem(Dir, Error) : FFS.SyncDirectory(Dir, Error)))
                    rtl::RaiseWriteError(Dir, Error);
            });
    // 4. Each form gets its new bytes in one step, if nobody changed it meanwhile.
    for (std::size_t I = 0; I < Limit; ++I)
        Try(I, [&] {
            TEntry& E = FEntries[I];
            CheckUnchanged(E);
            if (E.Anonymous) {
                for (int Attempt = 0; !E.File->LinkAs(E.TempPath, Error); ++Attempt) {
                    if (Error.Kind != rtl::TOsError::AlreadyExists || Attempt == 99)
                        rtl::RaiseCreateError(E.Path, Error);
                    E.TempPath = E.Dir + NextTempName();
                }
                E.Anonymous = false;
            }
            if (!FFS.Rename(E.TempPath, E.Target, Error))
                rtl::RaiseCreateError(E.Path, Error);
            E.File.reset();
            E.Lock.reset();
        });
    // 5. The renames made durable: by the next group's flush or by Finish, or
    // here. They have happened: a failure cannot undo them, but the run must
    // not call itself a success. After an interrupt the rest is left to the
    // system's own write-back.
    std::exception_ptr Late;
    Synced.clear();
    for (std::size_t I = 0; I < Limit; ++I) {
        const std::string Dir = DirOf(FEntries[I]);
        if (Whole) {
            if (std::none_of(FUnsynced.begin(), FUnsynced.end(),
                             [&](const auto& U) { return U.first == FEntries[I].Info.Device; }))
                FUnsynced.emplace_back(FEntries[I].Info.Device, Dir);
            continue;
        }
        if (!Synced.insert(Dir).second)
            continue;
        try {
            if (BeforeFlush)
                BeforeFlush();
        } catch (...) {
            if (!Late)
                Late = std::current_exception();
            break;
        }
        if (!FFS.SyncDirectory(Dir, Error) && !Late) {
            try {
                rtl::RaiseWriteError(Dir, Error);
            } catch (...) {
                Late = std::current_exception();
            }
        }
    }
    const TCommitted Done{Limit, FEntries.size() - Limit, Failure ? Failure : Late};
    for (std::size_t I = 0; I < Limit; ++I)
        FEntries[I].BackupMade = false; // done: nothing to roll back
    FEntries.erase(FEntries.begin(), FEntries.begin() + static_cast<std::ptrdiff_t>(Limit));
    RollBack(0);
    FBytes = 0;
    if (OnCommitted)
        OnCommitted(Done);
    if (Failure)
        std::rethrow_exception(Failure);
    if (Late)
        std::rethrow_exception(Late);
}
