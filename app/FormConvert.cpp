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
    TFormRecord Record{F.Path, Env.Settings.Check ? TFormAction::WouldConvert : TFormAction::Converted, {}, {}, {}};
    if (Env.Reporter.WantsChange()) {
        const bool Diff = Env.Reporter.Options.Diff;
        Record.Change = DescribeChange(F.Bytes, F.Out, Env.Converter.Filter, Diff ? DiffName(F.Path) : "", Diff);
    }
    if (!Env.Settings.Check) {
        // Read-only is how version control says "not checked out": leave it alone.
        if (F.Info.ReadOnly)
            rtl::RaiseCreateError(F.Path, rtl::AccessDenied());
        Env.Group.Add(F.Path, F.Target, F.Info, F.Out, !Env.Settings.NoBackup);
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
    // in place first, and it is read once more.
    if (!F.Failure && Env.Group.Holds(F.Info)) {
        Env.Group.Commit();
        PrepareForm(F, Env.Converter.Filter, Env.Converter.Output, Env.FS, Env.TestOnly());
    }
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

TFormAction ConvertFormFile(const std::string& Path, TQuovaneEnv& Env)
{
    TPreparedForm& F = Env.Converter.Form;
    F.Path = Path;
    PrepareForm(F, Env.Converter.Filter, Env.Converter.Output, Env.FS, Env.TestOnly());
    return ApplyPreparedForm(F, Env);
}
