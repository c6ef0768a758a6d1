#include "FormConvert.h"

#include "QuovaneEnv.h"
#include "rtl/SysUtils.h"

namespace {

/// The form's own part of its turn: what it becomes, or its failure.
TFormAction ConvertPrepared(TPreparedForm& F, TQuovaneEnv& Env, bool& Pending)
{
    if (F.Failure)
        std::rethrow_exception(F.Failure);
    if (!F.Changes) {
        Env.Reporter.Unchanged(F.Path);
        return TFormAction::Unchanged;
    }
    if (Env.Settings.Check && !Env.FirstChangeOf(F.Info, F.Target)) {
        Env.Reporter.Unchanged(F.Path);
        return TFormAction::Unchanged;
    }
    std::unique_ptr<rtl::TFileLock> Lock;
    if (!Env.Settings.Check) {
        // Read-only is how version control says "not checked out": leave it alone.
        if (F.Info.ReadOnly)
            rtl::RaiseCreateError(F.Path, rtl::AccessDenied());
        // Other runs keep off the form until it is in place. What was read must
        // be what is locked: a form read ahead may have been replaced since by a
        // new file, by this run (reached before through a link) or another; then
        // it is read again under the lock, as it would have been at its turn. A
        // file written in place meanwhile is left to the checks of the group.
        rtl::TFileInfo Now;
        Lock = Env.Group.Lock(F.Path, F.Target, Now);
        auto IsLocked = [&] { return Now.Device == F.Info.Device && Now.FileId == F.Info.FileId; };
        if (!IsLocked()) {
            PrepareForm(F, Env.Converter.Filter, Env.Converter.Output, Env.FS, false);
            if (F.Failure)
                std::rethrow_exception(F.Failure);
            if (!F.Changes) {
                Env.Reporter.Unchanged(F.Path);
                return TFormAction::Unchanged;
            }
            if (F.Info.ReadOnly)
                rtl::RaiseCreateError(F.Path, rtl::AccessDenied());
            if (!IsLocked())
                rtl::RaiseCreateError(F.Path, ChangedMeanwhile);
        }
    }
    TFormRecord Record{F.Path, Env.Settings.Check ? TFormAction::WouldConvert : TFormAction::Converted, {}, {}, {}};
    if (Env.Reporter.WantsChange()) {
        const bool Diff = Env.Reporter.Options.Diff;
        Record.Change = DescribeChange(F.Bytes, F.Out, Env.Converter.Filter, Diff ? DiffName(F.Target) : "", Diff);
    }
    if (!Env.Settings.Check) {
        Env.Group.Add(F.Path, F.Target, F.Info, F.Out, !Env.Settings.NoBackup, std::move(Lock));
        Pending = true;
    }
    const TFormAction Action = Record.Action;
    Env.Reporter.Done(std::move(Record), Pending);
    return Action;
}

} // namespace

TFormAction ApplyPreparedForm(TPreparedForm& F, TQuovaneEnv& Env)
{
    Env.Reporter.Begin(F.Path);
    // Reached again (through a link, say) while its new bytes wait: they go
    // in place first, and the lock below finds the new file and reads it.
    if (!F.Failure && Env.Group.Holds(F.Info))
        Env.Group.Commit();
    bool Pending = false;
    TFormAction Action;
    try {
        Action = ConvertPrepared(F, Env, Pending);
    } catch (...) {
        Env.Reporter.FormFailed(F.Path, std::current_exception());
        throw;
    }
    if (Pending && Env.Group.Full())
        Env.Group.Commit();
    return Action;
}

TFormAction ConvertFormFile(const std::string& Path, TQuovaneEnv& Env, bool Regular)
{
    TPreparedForm& F = Env.Converter.Form;
    F.Path = Path;
    F.Regular = Regular;
    PrepareForm(F, Env.Converter.Filter, Env.Converter.Output, Env.FS, Env.TestOnly());
    return ApplyPreparedForm(F, Env);
}
