// The way back: each backup put in place of the form converted from it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "FormReport.h"

struct TQuovaneEnv;

/// Restores the forms of one run. The renames are made durable together, by
/// Finish.
class TFormRestorer {
public:
    explicit TFormRestorer(TQuovaneEnv& Env) : FEnv(Env) {}

    /// When the form at Path has a backup whose conversion, with the run's
    /// properties, gives exactly the form's bytes, the backup is renamed over
    /// the form (in check mode only listed). Returns what happened, and tells
    /// the reporter: Restored (WouldRestore), NotRestored when the form
    /// differs, Unchanged when it has no backup. Raises EFOpenError,
    /// EReadError or EFCreateError, leaving both files as they were.
    TFormAction Restore(const std::string& Path);

    /// Makes the renames durable; raises EWriteError.
    void Finish();

private:
    TFormAction RestoreForm(const std::string& Path);

    TQuovaneEnv& FEnv;
    std::string FBackupBytes;
    // Where renames wait for their flush: a directory on each device, or
    // each directory where the file system cannot be flushed whole.
    std::map<std::uint64_t, std::string> FUnsyncedDevices;
    std::set<std::string> FUnsyncedDirs;
};
