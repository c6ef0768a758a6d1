// What one run works with: its settings, the file system, the console and the
// forms waiting to be put in place.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FormRead.h"
#include "FormReport.h"
#include "durable/ConversionGroup.h"
#include "rtl/FileSystem.h"
#include "rtl/Platform.h"

struct TRunSettings {
    std::int32_t VerboseLevel = 1;
    bool Recurse = false;
    bool NoBackup = false;
    std::string FileMaskArg;
    std::string CurrentFile;
    bool Check = false;                  // report only, write nothing
    bool D7 = false;                     // also the properties version 7 lacks
    std::vector<std::string> Properties; // further properties to delete
    std::vector<std::string> SkipLists;  // files of "CLASS.PROPERTY" entries
    bool Restore = false;                // put the backups back instead of converting
    bool UseFileList = false;            // the names come from FileListArg, not from a walk
    std::string FileListArg;
    std::vector<std::string> FileNames; // given as arguments: the list, in place of FileListArg
    unsigned Jobs = 1; // threads that read and test forms ahead of the walk
    bool Json = false;    // one JSON object a line in place of the text lines
    bool Diff = false;    // a unified diff of each change
    bool Summary = false; // the counts at the end, at level 2 and up
    bool ToText = false;   // binary forms become text
    bool ToBinary = false; // text forms become binary
    bool Resource = false; // ...behind a resource header
};

/// The number of an interrupting signal that arrived, or 0.
using TInterruptPoll = std::function<int()>;

/// Ends the walk when an interrupt arrived; never reported as a failure.
struct EInterrupted {
    int Signal;
};

/// What one run works with: its settings, the file system and the console.
struct TQuovaneEnv {
    TQuovaneEnv(rtl::TFileSystem& AFS, rtl::TConsole& AConsole, TInterruptPoll APoll = {})
        : FS(AFS), Console(AConsole), Poll(std::move(APoll)), Reporter(AConsole), Group(AFS)
    {
        // Flushing a full group can take long; an interrupt stops it between two files.
        Group.BeforeFlush = [this] { CheckInterrupt(); };
        // So does waiting for another run to let go of a form.
        Group.Waiting = [this] { CheckInterrupt(); };
        Group.OnCommitted = [this](const TCommitted& Result) { Reporter.Committed(Result); };
    }
    TQuovaneEnv(const TQuovaneEnv&) = delete;
    TQuovaneEnv& operator=(const TQuovaneEnv&) = delete;

    /// Raises EInterrupted when an interrupt arrived, and at every call after
    /// it; called between steps, for every file and directory.
    void CheckInterrupt()
    {
        if (Interrupted == 0 && Poll)
            Interrupted = Poll();
        if (Interrupted != 0)
            throw EInterrupted{Interrupted};
    }

    /// Writes Text when VerboseLevel is at least Level; what happens to the
    /// forms is told by the Reporter.
    void WriteLevel(std::int32_t Level, std::string_view Text)
    {
        if (Settings.VerboseLevel >= Level)
            Console.WriteLine(Text);
    }
    /// Check mode: whether the file of Info, named Target, is met for the
    /// first time among those that would change. A run replaces the file at
    /// its first meeting and finds it done at the next under the same name
    /// (through a link, in another letter case), so a check tells that
    /// meeting as unchanged too; another hard link keeps the old text.
    bool FirstChangeOf(const rtl::TFileInfo& Info, const std::string& Target)
    {
        auto [Met, First] = CheckChanged.try_emplace({Info.Device, Info.FileId});
        // Names are made comparable only for the rare file met again.
        auto Full = [this](const std::string& Name) {
            std::string Resolved;
            rtl::TOsError Error;
            return rtl::ExpandFileName(FS.ResolveLinks(Name, Resolved, Error) ? Resolved : Name);
        };
        if (!First) {
            const std::string Name = Full(Target);
            const bool AnyCase = rtl::PlatformPathStyle().DriveDelimiter != 0;
            for (const std::string& Before : Met->second)
                if (AnyCase ? rtl::SameText(Full(Before), Name) : Full(Before) == Name)
                    return false;
        }
        Met->second.push_back(Target);
        return true;
    }
    /// Whether a form is read to be told in detail, not only tested.
    bool TestOnly() const { return Settings.Check && !Reporter.WantsChange(); }

    TRunSettings Settings;
    rtl::TFileSystem& FS;
    rtl::TConsole& Console;
    TInterruptPoll Poll;
    int Interrupted = 0; // the signal that ends the walk, once one came
    TFormConverter Converter;
    TFormReporter Reporter; // before the group, whose commits it hears of
    TConversionGroup Group;
    // For FirstChangeOf: by device and file ID, the names met.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::string>> CheckChanged;
};
