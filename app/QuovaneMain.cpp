#include "QuovaneMain.h"

#include <new>

#include "lib/ZRKFileIterator_U.h"

void ShowUsage(const TArgList& Args, const TQuovaneEnv& Env)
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
    };
    for (const std::string& Line : Lines)
        Env.WriteLevel(-1, Line);
}

static void Walk(TQuovaneEnv& Env)
{
    TRunSettings& S = Env.Settings;
    TZRKFileIterator Files(nullptr, Env.FS);
    Files.SetRecurseSubDirs(S.Recurse);
    Files.SetFileMask(S.FileMaskArg);
    Files.Reset();
    S.CurrentFile = Files.Next();
    while (!S.CurrentFile.empty()) {
        ConvertFormFile(S.CurrentFile, Env);
        S.CurrentFile = Files.Next();
    }
}

int RunProgram(const TArgList& Args, rtl::TFileSystem& FS, rtl::TConsole& Console)
{
    TQuovaneEnv Env(FS, Console);
    TRunSettings& S = Env.Settings;
    try {
        S.VerboseLevel = 1;
        S.Recurse = ZRKSwitchPresent(Args, "r");
        S.NoBackup = ZRKSwitchPresent(Args, "nobackup");
        if (!ZRKSwitchInteger(Args, "verbose", S.VerboseLevel))
            S.VerboseLevel = 1;
        if (!ZRKSwitchValue(Args, "filemask", S.FileMaskArg)) {
            ShowUsage(Args, Env);
            return ExitOk;
        }
        Walk(Env);
        return ExitOk;
    } catch (const rtl::Exception& E) {
        Console.WriteLine(std::string(E.ClassName()) + ": " + E.Message());
    } catch (const std::bad_alloc&) {
        Console.WriteLine("EOutOfMemory: Out of memory");
    } catch (const std::exception& E) {
        Console.WriteLine(std::string("Exception: ") + E.what());
    }
    return ExitFailure;
}
