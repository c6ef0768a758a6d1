#include "QuovaneMain.h"

#include <new>

#include "lib/ZRKFileIterator_U.h"

void ShowUsage(const TArgList& Args, TQuovaneEnv& Env)
{
    const std::string Program = rtl::ExtractFileName(Args.empty() ? "" : Args[0], rtl::PlatformPathStyle());
    const std::string Lines[] = {
        "Quovane",
        "",
        "Usage:",
        "  " + Program + " [/verbose <level>] [/r] [/nobackup] /filemask <filemask>",
        "",
        "Where:",
        "  /verbose <level>        - Verbose level; one of",
        "                                 Level 0: Do not display any messages",
        "                                 Level 1: List modified files",
        "                                 Level 2: List all files",
        "                                 Default level: " + rtl::IntToStr(1),
        "  /r        - Recurse subdirectories",
        "  /nobackup - Suppress making backups of files converted",
        "  /filemask - Filemask; identify files to operate on (e.g. *.dfm)",
        "  /check    - Only list the files that would be modified; change nothing",
        "              Exit code 0: none would be modified, 1: some would, 2: failure",
        "  /property <name>        - Also delete the lines setting this property; may be repeated",
        "                                 A name ending in .* stands for its sub-properties (e.g. Margins.*)",
        "  /d7       - Also delete the properties version 7 cannot load (AlignWithMargins, Margins.*, ...)",
    };
    for (const std::string& Line : Lines)
        Env.WriteLevel(-1, Line);
}

/// Adds the properties asked for to the filter; refuses a bad name before any file is read.
static void SetUpFilter(TQuovaneEnv& Env)
{
    TRunSettings& S = Env.Settings;
    for (const std::string& Name : S.Properties)
        if (!TLineFilter::IsValidProperty(Name))
            throw rtl::EArgumentException("Invalid property name \"" + Name +
                                          "\": it must not be empty or hold a blank, \"=\" or a quote");
    for (const std::string& Name : S.Properties)
        Env.Converter.Filter.AddProperty(Name);
    if (S.D7)
        for (const char* Name : D7Properties)
            Env.Converter.Filter.AddProperty(Name);
}

/// Returns whether any file changed (or, in check mode, would).
static bool Walk(TQuovaneEnv& Env)
{
    TRunSettings& S = Env.Settings;
    bool Changed = false;
    TZRKFileIterator Files(nullptr, Env.FS);
    Files.SetRecurseSubDirs(S.Recurse);
    Files.SetFileMask(S.FileMaskArg);
    Files.Reset();
    // Backups are never forms, whatever the mask, unless the mask asks for them.
    const bool SkipBackups = !IsBackupName(Files.GetFileMask());
    try {
        S.CurrentFile = Files.Next();
        for (unsigned Count = 0; !S.CurrentFile.empty(); ++Count) {
            // Every sixteenth file: a system call per file would cost as much as its read.
            if (Count % 16 == 0)
                Env.CheckInterrupt();
            Env.Group.NextFile();
            if (!SkipBackups || !IsBackupName(S.CurrentFile))
                Changed |= ConvertFormFile(S.CurrentFile, Env);
            S.CurrentFile = Files.Next();
        }
    } catch (...) {
        // What the walk yielded before the failure is converted, as one by one.
        Env.Group.Commit();
        Env.Group.Finish();
        throw;
    }
    Env.Group.Commit();
    Env.Group.Finish();
    return Changed;
}

int RunProgram(const TArgList& Args, rtl::TFileSystem& FS, rtl::TConsole& Console, TInterruptPoll Poll)
{
    TQuovaneEnv Env(FS, Console, std::move(Poll));
    TRunSettings& S = Env.Settings;
    try {
        S.VerboseLevel = 1;
        S.Recurse = ZRKSwitchPresent(Args, "r");
        S.NoBackup = ZRKSwitchPresent(Args, "nobackup");
        if (!ZRKSwitchInteger(Args, "verbose", S.VerboseLevel))
            S.VerboseLevel = 1;
        S.Check = ZRKSwitchPresent(Args, "check");
        S.D7 = ZRKSwitchPresent(Args, "d7");
        S.Properties = ZRKSwitchValues(Args, "property");
        if (!ZRKSwitchValue(Args, "filemask", S.FileMaskArg)) {
            ShowUsage(Args, Env);
            return ExitOk;
        }
        SetUpFilter(Env);
        const bool Changed = Walk(Env);
        return S.Check && Changed ? ExitWouldChange : ExitOk;
    } catch (const EInterrupted& E) {
        // The forms converted so far were put in place; no temporary file is left.
        return 128 + E.Signal;
    } catch (const rtl::Exception& E) {
        Console.WriteLine(std::string(E.ClassName()) + ": " + E.Message());
    } catch (const std::bad_alloc&) {
        Console.WriteLine("EOutOfMemory: Out of memory");
    } catch (const std::exception& E) {
        Console.WriteLine(std::string("Exception: ") + E.what());
    }
    return ExitFailure;
}
