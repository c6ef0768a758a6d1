#include "FormRestore.h"

#include "FormRead.h"
#include "QuovaneEnv.h"

namespace {

/// Raises when Path is no longer the file that was read as Info.
void CheckUnchanged(rtl::TFileSystem& FS, const std::string& Path, const std::string& Named,
                    const rtl::TFileInfo& Info)
{
    rtl::TFileInfo Now;
    rtl::TOsError Error;
    if (!FS.GetPathInfo(Path, false, Now, Error)) {
        if (Error.Kind != rtl::TOsError::NotFound)
            rtl::RaiseOpenError(Named, Error);
        rtl::RaiseCreateError(Named, ChangedMeanwhile);
    }
    if (Now.Link || !rtl::SameVersion(Info, Now))
        rtl::RaiseCreateError(Named, ChangedMeanwhile);
}

} // namespace

TFormAction TFormRestorer::Restore(const std::string& Path)
{
    FEnv.Reporter.Begin(Path);
    TFormAction Action;
    try {
        Action = RestoreForm(Path);
    } catch (...) {
        FEnv.Reporter.FormFailed(Path, std::current_exception());
        throw;
    }
    if (Action == TFormAction::Unchanged)
        FEnv.Reporter.Unchanged(Path);
    else
        FEnv.Reporter.Done(TFormRecord{Path, Action, {}, {}, {}});
    return Action;
}

TFormAction TFormRestorer::RestoreForm(const std::string& Path)
{
    TQuovaneEnv& Env = FEnv;
    rtl::TFileSystem& FS = Env.FS;
    rtl::TFileInfo TargetInfo, BackupInfo;
    std::string Target, Backup;
    rtl::TOsError Error;
    // What the form is and whether a backup lies beside it, under the name
    // of the file that was converted.
    auto Look = [&] {
        Target = FormTarget(Path, FS, &TargetInfo);
        Backup = Target + ".preconvert";
        if (FS.GetPathInfo(Backup, false, BackupInfo, Error))
            return true;
        if (Error.Kind != rtl::TOsError::NotFound)
            rtl::RaiseOpenError(Backup, Error);
        return false;
    };
    if (!Look())
        return TFormAction::Unchanged;
    // Other runs keep off the form, and so off its backup, from here to the
    // rename. What another did before the lock was had (a new form in place,
    // a backup made or taken away) is seen by looking again, under it.
    std::unique_ptr<rtl::TFileLock> Lock;
    rtl::TFileInfo Locked;
    if (!Env.Settings.Check) {
        Lock = Env.Group.Lock(Path, Target, Locked);
        if (!Look())
            return TFormAction::Unchanged;
    }
    // Found in another letter case, it is the backup of another form.
    if (!FS.ListsExactly(Backup))
        return TFormAction::Unchanged;
    if (!BackupInfo.Regular)
        rtl::RaiseOpenError(Backup, "Not a regular file, so it cannot be the backup");

    // A backup that is a second name of the form itself: a run stopped
    // between making it and the rename, so the form was never converted and
    // the extra name is all there is to undo.
    const bool SameFile = BackupInfo.Device == TargetInfo.Device && BackupInfo.FileId == TargetInfo.FileId;
    TFormConverter& C = Env.Converter;
    rtl::TFileInfo FormInfo = TargetInfo;
    if (!SameFile) {
        rtl::ReadWholeFile(FS, Target, C.ReadBuffer, &FormInfo);
        rtl::ReadWholeFile(FS, Backup, FBackupBytes, &BackupInfo);
        // An edit made after the conversion is kept: then the form is not what its backup gives.
        bool Changes = false;
        try {
            Changes = ConvertFormBytes(Backup, FBackupBytes, C.Filter, C.Output, C.WriteBuffer);
        } catch (const rtl::EParserError&) {
            // A backup that a conversion refuses would have stayed as it is: only the same bytes come from it.
        }
        const std::string& Converted = Changes ? C.WriteBuffer : FBackupBytes;
        if (Converted != C.ReadBuffer)
            return TFormAction::NotRestored;
    }
    if (Env.Settings.Check)
        return Env.FirstChangeOf(TargetInfo, Target) ? TFormAction::WouldRestore : TFormAction::Unchanged;
    // Read-only is how version control says "not checked out": leave it alone.
    if (FormInfo.ReadOnly)
        rtl::RaiseCreateError(Path, rtl::AccessDenied());
    if (Locked.Device != FormInfo.Device || Locked.FileId != FormInfo.FileId)
        rtl::RaiseCreateError(Path, ChangedMeanwhile);
    CheckUnchanged(FS, Target, Path, FormInfo);
    CheckUnchanged(FS, Backup, Backup, BackupInfo);
    if (!(SameFile ? FS.Remove(Backup, Error) : FS.Rename(Backup, Target, Error)))
        rtl::RaiseCreateError(Path, Error);

    const std::size_t Split = rtl::LastPathDelimiter(Target, rtl::PlatformPathStyle());
    std::string Dir = Split == std::string::npos ? std::string(".") : Target.substr(0, Split + 1);
    if (FS.CanSyncFileSystem())
        FUnsyncedDevices.try_emplace(FormInfo.Device, std::move(Dir));
    else
        FUnsyncedDirs.insert(std::move(Dir));
    return TFormAction::Restored;
}

void TFormRestorer::Finish()
{
    std::map<std::uint64_t, std::string> Devices;
    std::set<std::string> Dirs;
    Devices.swap(FUnsyncedDevices);
    Dirs.swap(FUnsyncedDirs);
    rtl::TOsError Error;
    for (const auto& [Device, Dir] : Devices)
        if (!FEnv.FS.SyncFileSystem(Dir, Error))
            rtl::RaiseWriteError(Dir, Error);
    for (const std::string& Dir : Dirs)
        if (!FEnv.FS.SyncDirectory(Dir, Error))
            rtl::RaiseWriteError(Dir, Error);
}
