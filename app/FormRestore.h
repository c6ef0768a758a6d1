// The way back: each backup put in place of the form converted from it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

struct TQuovaneEnv;

/// Restores the forms of one run. The renames are made durable together, by
/// Finish.
class TFormRestorer {
public:
    explicit TFormRestorer(TQuovaneEnv& Env) : FEnv(Env) {}

    /// When the form at Path has a backup whose conversion, with the run's
    /// properties, gives exactly the form's bytes, the backup is renamed over
    /// the form (in check mode only listed). Returns true when the form has a
    /// backup that is not restored because the form differs; a form without
    /// one is passed over. Raises EFOpenError, EReadError or EFCreateError,
    /// leaving both files as they were.
    bool Restore(const std::string& Path);

    /// Makes the renames durable; raises EWriteError.
    void Finish();

private:
    TQuovaneEnv& FEnv;
    std::string FBackupBytes;
    // Where renames wait for their flush: a directory on each device, or
    // each directory where the file system cannot be flushed whole.
    std::map<std::uint64_t, std::string> FUnsyncedDevices;
    std::set<std::string> FUnsyncedDirs;
};
