#include "QuovaneMain.h"

#include "ListAhead.h"
#include "ReadAhead.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "FileList.h"
#include "FormConvert.h"
#include "FormRestore.h"
#include "QuovaneVersion.h"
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
        "              Exit code 0: none would be modified, 1: some would, 2: failure; also --dry-run or -n",
        "  /property <name>        - Also delete the lines setting this property; may be repeated",
        "                                 A name ending in .* stands for its sub-properties (e.g. Margins.*)",
        "  /d7       - Also delete the properties version 7 cannot load (AlignWithMargins, Margins.*, ...)",
        "  /skiplist <file>        - Also delete the properties listed in <file>, one CLASS.PROPERTY a line",
        "                                 * for any class (e.g. *.PopupMode, TPageControl.TabIndex); may be repeated",
        "  /totext   - Also write every binary form as a text form",
        "  /tobinary - Also write every text form as a binary form",
        "  /resource - With /tobinary: behind the resource header, as in a .res file",
        "  /restore  - Put each backup back where converting it gives the file as it is now",
        "              Exit code 0: all restored, 1: some were edited since and are not, 2: failure",
        "  /filelist <file>        - Operate on the files named in <file> instead of a filemask",
        "                                 One name a line, or NUL-separated; - reads standard input",
        "  <form>... - Or the forms themselves, named after the switches; -- ends the switches",
        "  /diff     - Also show each change as a unified diff (patch -p1 and git apply take it)",
        "  /json     - Write one JSON object a line for each form instead of the lines above",
        "  /summary  - End with a line counting what was done (at level 2 and up)",
        "  /jobs <n> - Read and test the files on n threads ahead, 1 to 256 (default: one per core, at most " +
            rtl::IntToStr(MaxDefaultJobs) + ")",
        "  /help     - Show this text; each switch may also begin with - or --",
        "  /version  - Show the version and exit",
    };
    for (const std::string& Line : Lines)
        Env.WriteLevel(-1, Line);
}

// Every switch the program knows: a word that looks like a switch and is
// none of these is refused. Another spelling names the switch it stands for.
constexpr TZRKSwitchDef Switches[] = {
    {"verbose", true}, {"r"},       {"nobackup"},        {"filemask", true},
    {"check"},         {"dry-run", false, "check"},      {"n", false, "check"},
    {"property", true}, {"d7"},     {"restore"},         {"filelist", true},
    {"jobs", true},    {"help"},    {"?", false, "help"}, {"version"},
    {"skiplist", true},
    {"totext"},        {"tobinary"}, {"resource"},
    {"diff"},          {"json"},    {"summary"},
};

/// Adds the entries of a skip list, one "CLASS.PROPERTY" a line; a line that
/// is none stops the run before any form is read.
static void AddSkipList(TQuovaneEnv& Env, const std::string& Path)
{
    std::string Bytes;
    rtl::ReadWholeFile(Env.FS, Path, Bytes);
    // As editors on Windows save a list in UTF-8.
    if (Bytes.starts_with("\xEF\xBB\xBF"))
        Bytes.erase(0, 3);
    rtl::TStringList Lines;
    Lines.SetText(Bytes);
    for (std::size_t I = 0; I < Lines.Count(); ++I) {
        const std::string Line = rtl::Trim(Lines.Strings(I));
        if (Line.empty() || Line[0] == '#' || Line[0] == ';')
            continue;
        std::string Class, Property;
        if (!TLineFilter::ParseSkipEntry(Line, Class, Property))
            throw rtl::EParserError("Invalid skip list entry at line " + rtl::IntToStr(static_cast<std::int64_t>(I + 1)) +
                                    ": \"" + rtl::ExpandFileName(Path) + "\". Give CLASS.PROPERTY, * for any class");
        Env.Converter.Filter.AddProperty(Property, false, Class);
    }
}

/// Adds the properties asked for to the filter; refuses a bad name before any file is read.
static void SetUpFilter(TQuovaneEnv& Env)
{
    TRunSettings& S = Env.Settings;
    for (const std::string& Name : S.Properties)
        if (!TLineFilter::IsValidProperty(Name))
            throw rtl::EArgumentException("Invalid property name \"" + Name +
                                          "\": it must not be empty, hold a blank, \"=\" or a quote, or an empty part between dots");
    for (const std::string& Name : S.Properties)
        Env.Converter.Filter.AddProperty(Name);
    if (S.D7)
        for (const char* Name : D7Properties)
            Env.Converter.Filter.AddProperty(Name);
    for (const std::string& List : S.SkipLists)
        AddSkipList(Env, List);
    TFormOutput& Output = Env.Converter.Output;
    Output.Format = S.ToText ? TFormOutput::Text : S.ToBinary ? TFormOutput::Binary : TFormOutput::Keep;
    Output.Resource = S.Resource;
}

/// A mask without wildcards that names a directory asks for what no walk can
/// give: the directory's files need a mask such as dir/*.dfm.
static void RefuseDirectoryMask(TQuovaneEnv& Env)
{
    const std::string& Mask = Env.Settings.FileMaskArg;
    const std::string Name = rtl::ExtractFileName(Mask, rtl::PlatformPathStyle());
    if (Mask.empty() || Name.find_first_of("*?") != std::string::npos)
        return;
    rtl::TFileInfo Info;
    rtl::TOsError Error;
    if (Env.FS.GetPathInfo(Mask, true, Info, Error) && Info.Directory)
        rtl::RaiseOpenError(StripTrailingSeparator(Mask), "Is a directory");
}

/// File names beside /filemask or /filelist. Where the shell expands
/// wildcards (also Git Bash on Windows), an unquoted mask that matched several
/// files arrives as the first name after /filemask and the others as bare
/// words; converting only the first would pass over the rest in silence.
static void RefuseExtraNames(const std::vector<std::string>& Names, bool HasMask, TQuovaneEnv& Env)
{
    if (Names.empty())
        return;
    for (const std::string& Name : Names) {
        rtl::TFileInfo Info;
        rtl::TOsError Error;
        if (HasMask && Env.FS.GetPathInfo(Name, false, Info, Error))
            throw rtl::EArgumentException("Unexpected file name \"" + Name +
                                          "\": the shell expanded an unquoted mask; quote the mask, as in "
                                          "/filemask '*.dfm'");
    }
    const char* Source = HasMask ? "/filemask" : "/filelist";
    throw rtl::EArgumentException("Unexpected argument \"" + Names.front() + "\": the files come from " + Source +
                                  "; give either it or the file names, not both");
}

/// A backup named as a form would be passed over or converted as one; either
/// way the run would not do what was asked.
static void RefuseBackupNames(const TFileList& List)
{
    for (const std::string& Name : List.Names())
        if (IsBackupName(Name))
            throw rtl::EArgumentException("\"" + Name + "\" is a backup, not a form: name its form, \"" +
                                          Name.substr(0, Name.size() - std::string_view(".preconvert").size()) +
                                          "\"");
}

/// Refuses switches that cannot go together, before any file is read.
static void CheckSourceAndOperation(const TRunSettings& S, bool HasMask)
{
    if (HasMask && S.UseFileList)
        throw rtl::EArgumentException("/filemask and /filelist cannot be given together: the files come from one of them");
    if (S.ToText && S.ToBinary)
        throw rtl::EArgumentException("/totext and /tobinary cannot be given together: a form is written in one format");
    if (S.Resource && !S.ToBinary)
        throw rtl::EArgumentException("/resource is given only with /tobinary: it is how text forms are written as binary");
    if (S.Restore && S.NoBackup)
        throw rtl::EArgumentException("/nobackup cannot be given with /restore, which puts the backups back");
}

// Paths listed ahead of the walk: enough for the readers never to wait for
// the listing, few enough to cost little memory.
constexpr std::size_t ListedAhead = 1024;

/// Threads that list directories ahead of the walk beside Jobs readers: a
/// few, since a directory costs about as much as a form or two, and more
/// threads than cores cost the walk's own thread its turns.
static unsigned ListerThreads(unsigned Jobs)
{
    return std::max(1u, Jobs / 4);
}

// Bytes that the forms read ahead may hold beyond the one at its turn, less
// where the address space is small: a larger form is read at its turn, as one
// after the other it would be.
constexpr std::uint64_t ReadAheadBytes = sizeof(void*) >= 8 ? 32u << 20 : 16u << 20;

/// Frees a buffer that a large form made large. Forms ahead of the walk hold
/// their buffers between uses, and many are ahead at once: only small ones
/// are worth keeping, so that memory stays near one large form per reader.
static void DropIfLarge(std::string& Buffer)
{
    constexpr std::size_t KeptBytes = 16 * 1024;
    if (Buffer.capacity() > KeptBytes)
        std::string().swap(Buffer);
}

/// The walk with its forms read and tested on Jobs threads ahead of it; seen
/// from outside it is the walk one form after the other: the same lines in
/// the same order, the same first failure, and nothing ahead of the form at
/// hand is ever written.
static bool WalkAhead(TQuovaneEnv& Env, const std::function<std::string(bool& Regular)>& Next, bool SkipBackups,
                      std::size_t& Yielded)
{
    TRunSettings& S = Env.Settings;
    // A reader holds a file open: under a low descriptor limit there are fewer
    // of them, and the group leaves room for those there are.
    const unsigned Jobs = static_cast<unsigned>(
        std::min<std::size_t>(S.Jobs, std::max<std::size_t>(1, rtl::OpenFileBudget() / 2)));
    Env.Group.LeaveDescriptors(Jobs);
    // Before the readers: their buffers are freed once the threads are gone,
    // which makes unmapping them cheaper.
    std::vector<TPreparedForm> Spare; // items whose buffers are used again
    std::vector<TPreparedForm> Batch;
    std::atomic<std::uint64_t> InFlight{0}; // of ReadAheadBytes
    const bool TestOnly = Env.TestOnly();
    const bool KeepBytes = Env.Reporter.WantsChange(); // what was read is told
    std::atomic<bool> Writes{false};
    TReadAhead<TPreparedForm> Ahead(Jobs, [&Env, &InFlight, &Writes, TestOnly, KeepBytes](TPreparedForm& F) {
        F.Reserved = 0;
        if (F.Path.empty())
            return;
        const auto Fits = [&F, &InFlight](const rtl::TFileInfo& Info) {
            // Its bytes and what they become are held at once while it is filtered.
            const std::uint64_t Need = 2 * Info.Size;
            std::uint64_t Held = InFlight.load(std::memory_order_relaxed);
            do
                if (Held > ReadAheadBytes || Need > ReadAheadBytes - Held)
                    return false;
            while (!InFlight.compare_exchange_weak(Held, Held + Need, std::memory_order_relaxed));
            F.Reserved = Need;
            return true;
        };
        const TAdmit Admit(Fits);
        PrepareForm(F, Env.Converter.Filter, Env.Converter.Output, Env.FS, TestOnly, &Admit);
        // A run that writes is bound by its writes: unmapping a large form's
        // buffers costs it nothing that shows, while its forms waiting with
        // their new bytes would leave idle room in the heap of every reader.
        // A run that only reads gets its large buffers again from the heaps.
        if (F.Changes && !TestOnly && !Writes.exchange(true, std::memory_order_relaxed))
            rtl::KeepHeapSmall();
        if (F.Failure) {
            // Tried again at its turn, with the memory of the forms before it
            // given back: what fails is what fails one form after the other.
            F.Failure = nullptr;
            F.Ready = false;
            std::string().swap(F.Out);
        }
        // What was read is no longer needed unless it is told; a large buffer
        // would sit idle while the form waits for its turn.
        if (!KeepBytes)
            DropIfLarge(F.Bytes);
        const std::uint64_t Kept = F.Bytes.capacity() + F.Out.capacity();
        if (F.Reserved > Kept) {
            InFlight.fetch_sub(F.Reserved - Kept, std::memory_order_relaxed);
            F.Reserved = Kept;
        }
    });
    bool Ended = false;
    bool Changed = false;
    for (;;) {
        // Enough ahead to keep every reader busy, and no more: each holds a
        // form. Pushed in batches: a wake-up costs more than a small form.
        const std::size_t Window = 8 * std::max<std::size_t>(1, Ahead.Threads());
        if (!Ended && Ahead.Pending() <= Window / 2) {
            while (!Ended && Ahead.Pending() + Batch.size() < Window) {
                TPreparedForm F;
                if (!Spare.empty()) {
                    F = std::move(Spare.back());
                    Spare.pop_back();
                }
                F.Path.clear();
                F.Failure = nullptr;
                F.Regular = false;
                try {
                    F.Path = Next(F.Regular);
                } catch (const rtl::Exception&) {
                    // A directory that cannot be read fails at its turn, after the forms before it.
                    F.Failure = std::current_exception();
                    Ended = true;
                }
                if (F.Path.empty() && !F.Failure) {
                    Ended = true;
                    break;
                }
                ++Yielded;
                // A backup stays in the line for its message number, and is
                // passed over; so is a run's temporary file.
                if ((SkipBackups && IsBackupName(F.Path)) || TConversionGroup::IsTempName(F.Path)) {
                    F.Changes = false;
                    F.Path.clear();
                }
                Batch.push_back(std::move(F));
            }
            Ahead.PushAll(Batch);
        }
        TPreparedForm F;
        if (!Ahead.Pop(F))
            break;
        // At its turn it is the form being converted, outside the budget.
        InFlight.fetch_sub(std::exchange(F.Reserved, 0), std::memory_order_relaxed);
        Env.CheckInterrupt();
        if (F.Path.empty() && F.Failure)
            std::rethrow_exception(F.Failure);
        if (!F.Path.empty()) {
            S.CurrentFile = F.Path;
            if (!F.Ready)
                PrepareForm(F, Env.Converter.Filter, Env.Converter.Output, Env.FS, Env.TestOnly());
            Changed |= ApplyPreparedForm(F, Env) != TFormAction::Unchanged;
        }
        DropIfLarge(F.Bytes);
        DropIfLarge(F.Out);
        Spare.push_back(std::move(F));
    }
    return Changed;
}

/// Returns whether any file changed (or, in check mode, would); with /restore,
/// whether any was not restored.
static bool Walk(TQuovaneEnv& Env)
{
    TRunSettings& S = Env.Settings;
    bool Changed = false;
    TZRKFileIterator Files(nullptr, Env.FS);
    TFileList List;
    if (S.UseFileList) {
        if (S.FileNames.empty())
            List.Load(S.FileListArg, Env.FS);
        else {
            // Names given as arguments are a list as -print0 writes it.
            std::string Text;
            for (const std::string& Name : S.FileNames)
                Text += Name + '\0';
            List.SetText(Text, rtl::PlatformPathStyle());
        }
        Env.CheckInterrupt();
        RefuseBackupNames(List);
    } else {
        // A directory that cannot be read stops the run like a form that cannot.
        Files.SetRaiseErrors(true);
        Files.SetOnDirectory([&Env](const std::string&) { Env.CheckInterrupt(); });
        Files.SetRecurseSubDirs(S.Recurse);
        // With readers ahead, a large tree's directories are listed ahead too.
        if (S.Jobs > 1 && !S.Restore && S.Recurse)
            Files.SetListers(ListerThreads(S.Jobs));
        Files.SetFileMask(S.FileMaskArg); // reads the start directory
    }
    // Where the paths come from; the empty string ends them.
    auto Next = [&] { return S.UseFileList ? List.Next() : Files.Next(); };
    std::size_t Yielded = 0;
    TFormRestorer Restorer(Env);
    // What is done to each: the way back, or a conversion (or its check).
    // Changed: with /restore, a form that was not restored.
    auto Operation = [&](const std::string& Path) {
        if (S.Restore)
            return Restorer.Restore(Path) == TFormAction::NotRestored;
        // The listing says which names are regular files, no links.
        const bool Regular = !S.UseFileList && (Files.LastAttr() & rtl::faRegularFile) != 0;
        return ConvertFormFile(Path, Env, Regular) != TFormAction::Unchanged;
    };
    // Backups are never forms, whatever the mask, unless the mask asks for them.
    const bool SkipBackups = S.UseFileList || !IsBackupName(Files.GetFileMask());
    try {
        if (S.Jobs > 1 && !S.Restore) {
            // The directories are listed on a thread of their own. Only the
            // walk's thread looks for interrupts; the listing stops at the next
            // directory once the walk has stopped taking paths.
            struct EListingStopped {};
            TListAhead Lister(Next, ListedAhead,
                              [&] { return !S.UseFileList && (Files.LastAttr() & rtl::faRegularFile) != 0; });
            Files.SetOnDirectory([&Lister](const std::string&) {
                if (Lister.Stopping())
                    throw EListingStopped{};
            });
            Lister.Start();
            Changed = WalkAhead(
                Env, [&](bool& Regular) { return Lister.Take([&Env] { Env.CheckInterrupt(); }, &Regular); },
                SkipBackups, Yielded);
        } else {
            for (S.CurrentFile = Next(); !S.CurrentFile.empty(); S.CurrentFile = Next()) {
                ++Yielded;
                Env.CheckInterrupt();
                if ((!SkipBackups || !IsBackupName(S.CurrentFile)) && !TConversionGroup::IsTempName(S.CurrentFile))
                    Changed |= Operation(S.CurrentFile);
            }
        }
    } catch (...) {
        // What the walk yielded before the failure is converted, as one by one;
        // after an interrupt, what is still pending is abandoned. What went
        // wrong first is what is reported, also when this fails as well (out
        // of descriptors, say): the files it could not finish stay as they were.
        try {
            Env.Group.Commit();
            Env.Group.Finish();
            Restorer.Finish();
        } catch (...) {
        }
        throw;
    }
    Env.Group.Commit();
    Env.Group.Finish();
    Restorer.Finish();
    // Looked at only when nothing was found: a mask that names a directory finds nothing.
    if (Yielded == 0 && !S.UseFileList)
        RefuseDirectoryMask(Env);
    return Changed;
}

unsigned DefaultJobCount(unsigned Cores) { return std::clamp(Cores, 1u, MaxDefaultJobs); }

int RunProgram(const TArgList& Args, rtl::TFileSystem& FS, rtl::TConsole& Console, TInterruptPoll Poll,
               unsigned DefaultJobs)
{
    TQuovaneEnv Env(FS, Console, std::move(Poll));
    TRunSettings& S = Env.Settings;
    try {
        const std::string Separators{'/', rtl::PlatformPathStyle().Separator};
        const TZRKCommandLine Line(Args, Switches, Separators, [&FS](const std::string& Path) {
            rtl::TFileInfo Info;
            rtl::TOsError Error;
            return FS.GetPathInfo(Path, false, Info, Error);
        });
        // Like every tool's version switch: it wins over all others and touches no file.
        if (Line.Present("version")) {
            Console.WriteLine("quovane " QUOVANE_VERSION_TEXT);
            return ExitOk;
        }
        S.VerboseLevel = 1;
        if (std::string Level; !Line.Value("verbose", Level) || !rtl::TryStrToInt(Level, S.VerboseLevel))
            S.VerboseLevel = 1; // a value that failed to convert is never kept
        S.Json = Line.Present("json");
        S.Diff = Line.Present("diff");
        S.Summary = Line.Present("summary");
        Env.Reporter.Options = TReportOptions{S.VerboseLevel, S.Json, S.Diff, S.Summary};
        if (Line.Present("help")) {
            ShowUsage(Args, Env);
            return ExitOk;
        }
        // A misspelt switch or a missing value would run something not asked for.
        if (!Line.Fault().empty())
            throw rtl::EArgumentException(Line.Fault());
        S.Recurse = Line.Present("r");
        S.NoBackup = Line.Present("nobackup");
        S.Check = Line.Present("check");
        S.D7 = Line.Present("d7");
        S.Properties = Line.Values("property");
        S.SkipLists = Line.Values("skiplist");
        S.ToText = Line.Present("totext");
        S.ToBinary = Line.Present("tobinary");
        S.Resource = Line.Present("resource");
        S.Jobs = DefaultJobs;
        if (std::string Jobs; Line.Value("jobs", Jobs)) {
            std::int32_t N = 0;
            if (!rtl::TryStrToInt(Jobs, N) || N < 1 || N > 256)
                throw rtl::EArgumentException("Invalid /jobs value \"" + Jobs + "\": give a number of threads from 1 to 256");
            S.Jobs = static_cast<unsigned>(N);
        }
        S.Restore = Line.Present("restore");
        S.UseFileList = Line.Value("filelist", S.FileListArg);
        const bool HasMask = Line.Value("filemask", S.FileMaskArg);
        if (!HasMask && !S.UseFileList && Line.Names().empty()) {
            ShowUsage(Args, Env);
            return ExitOk;
        }
        if (HasMask || S.UseFileList)
            RefuseExtraNames(Line.Names(), HasMask, Env);
        else {
            S.FileNames = Line.Names();
            S.UseFileList = true;
        }
        CheckSourceAndOperation(S, HasMask);
        SetUpFilter(Env);
        const bool Changed = Walk(Env);
        Env.Reporter.Finish();
        // Done: an interrupt that comes now has nothing left to stop.
        if (S.Restore)
            return Changed ? ExitNotRestored : ExitOk;
        return S.Check && Changed ? ExitWouldChange : ExitOk;
    } catch (const EInterrupted& E) {
        // The forms converted so far were put in place; no temporary file is left.
        return 128 + E.Signal;
    } catch (const std::bad_alloc&) {
        // The form at hand, when there is one, is the one that could not be done.
        Env.Reporter.RunFailed(std::make_exception_ptr(rtl::EOutOfMemory(
            "Out of memory" +
            (S.CurrentFile.empty() ? std::string() : ": \"" + rtl::ExpandFileName(S.CurrentFile) + "\""))));
        Env.Reporter.Finish();
    } catch (const std::exception&) {
        // rtl::Exception and the rest, each as its class.
        Env.Reporter.RunFailed(std::current_exception());
        Env.Reporter.Finish();
    }
    return ExitFailure;
}
