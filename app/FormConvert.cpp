#include "FormConvert.h"

#include "QuovaneEnv.h"
#include "rtl/SysUtils.h"

bool ApplyPreparedForm(TPreparedForm& F, TQuovaneEnv& Env)
{
    if (Env.Settings.VerboseLevel >= 2)
        Env.WriteLevel(2, "Processing: " + F.Path);
    // Reached again (through a link, say) while its new bytes wait: they go
    // in place first, and the lock below finds the new file and reads it.
    if (!F.Failure && Env.Group.Holds(F.Info))
        Env.Group.Commit();
    if (F.Failure)
        std::rethrow_exception(F.Failure);
    if (!F.Changes)
        return false;
    if (Env.Settings.Check) {
        Env.WriteLevel(1, F.Path);
        Env.WriteLevel(2, "...Would be modified");
        return true;
    }
    // Read-only is how version control says "not checked out": leave it alone.
    if (F.Info.ReadOnly)
        rtl::RaiseCreateError(F.Path, rtl::AccessDenied());
    // Other runs keep off the form until it is in place. What was read must
    // be what is locked: a form read ahead may have been replaced since by a
    // new file, by this run (reached before through a link) or another; then
    // it is read again under the lock, as it would have been at its turn. A
    // file written in place meanwhile is left to the checks of the group.
    rtl::TFileInfo Now;
    std::unique_ptr<rtl::TFileLock> Lock = Env.Group.Lock(F.Path, F.Target, Now);
    auto IsLocked = [&] { return Now.Device == F.Info.Device && Now.FileId == F.Info.FileId; };
    if (!IsLocked()) {
        PrepareForm(F, Env.Converter.Filter, Env.Converter.Output, Env.FS, false);
        if (F.Failure)
            std::rethrow_exception(F.Failure);
        if (!F.Changes)
            return false;
        if (F.Info.ReadOnly)
            rtl::RaiseCreateError(F.Path, rtl::AccessDenied());
        if (!IsLocked())
            rtl::RaiseCreateError(F.Path, "It was changed by another program during the run and is left as it is");
    }
    Env.Group.Add(F.Path, F.Target, F.Info, F.Out, !Env.Settings.NoBackup, std::move(Lock));
    Env.WriteReport(1, F.Path);
    Env.WriteReport(2, "...Modified");
    if (Env.Group.Full())
        Env.Group.Commit();
    return true;
}

bool ConvertFormFile(const std::string& Path, TQuovaneEnv& Env)
{
    TPreparedForm& F = Env.Converter.Form;
    F.Path = Path;
    PrepareForm(F, Env.Converter.Filter, Env.Converter.Output, Env.FS, Env.Settings.Check);
    return ApplyPreparedForm(F, Env);
}
