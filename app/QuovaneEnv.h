// What one run works with: its settings, the file system, the console and the
// forms waiting to be put in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FormRead.h"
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
        : FS(AFS), Poll(std::move(APoll)), Group(AFS, AConsole)
    {
        // Flushing a full group can take long; an interrupt stops it between two files.
        Group.BeforeFlush = [this] { CheckInterrupt(); };
        // So does waiting for another run to let go of a form.
        Group.Waiting = [this] { CheckInterrupt(); };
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

    /// Writes Text when VerboseLevel is at least Level (held while converted
    /// files wait to be put in place).
    void WriteLevel(std::int32_t Level, std::string_view Text)
    {
        if (Settings.VerboseLevel >= Level)
            Group.Message(Text);
    }
    /// WriteLevel for a line that says a file was replaced: dropped when it
    /// could not be put in place after all.
    void WriteReport(std::int32_t Level, std::string_view Text)
    {
        if (Settings.VerboseLevel >= Level)
            Group.Report(Text);
    }

    TRunSettings Settings;
    rtl::TFileSystem& FS;
    TInterruptPoll Poll;
    int Interrupted = 0; // the signal that ends the walk, once one came
    TFormConverter Converter;
    TConversionGroup Group;
};
