// Converted forms put in place together, so that one round of flushes serves
// many files.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/FileSystem.h"

/// What a failure says of a form or backup that another program saved after
/// the run had read it.
inline const std::string ChangedMeanwhile = "It was changed by another program during the run and is left as it is";

/// What a Commit did with the files it found pending, in the order they were
/// added: the first Placed are in place, the Abandoned after them stay as
/// they were. Failure is what Commit raises: that of the first abandoned file,
/// or, with none abandoned, a flush that failed after the renames.
struct TCommitted {
    std::size_t Placed = 0;
    std::size_t Abandoned = 0;
    std::exception_ptr Failure;
};

/// Holds converted forms in temporary files until Commit: then their data are
/// made durable together, their backups are linked and made durable, and they
/// are renamed into place. It writes no output: OnCommitted says what became
/// of each file, so that whoever tells it can tell it as converting one file
/// after the other would have.
class TConversionGroup {
public:
    static constexpr std::size_t DefaultMaxFiles = 256;
    static constexpr std::uint64_t DefaultMaxBytes = 64u << 20;

    /// A group holds at most MaxFiles files (fewer when the process may not
    /// open two descriptors for each, the temporary file and the lock) and
    /// commits once MaxBytes are pending.
    explicit TConversionGroup(rtl::TFileSystem& FS, std::size_t MaxFiles = DefaultMaxFiles,
                              std::uint64_t MaxBytes = DefaultMaxBytes);
    /// Abandons what is still pending: temporary files and new backups go.
    ~TConversionGroup();
    TConversionGroup(const TConversionGroup&) = delete;
    TConversionGroup& operator=(const TConversionGroup&) = delete;

    /// Takes the lock that keeps other runs off Target, the file Path stands
    /// for, until it is put in place or abandoned here; Now gets what Target
    /// is. While another run holds it, what is pending here is put in place
    /// first, so that a run that waits holds no lock another could wait for,
    /// and Waiting is called between tries (it ends the wait by raising, on an
    /// interrupt). Raises EFCreateError when Target is gone, EFOpenError when
    /// it cannot be opened.
    std::unique_ptr<rtl::TFileLock> Lock(const std::string& Path, const std::string& Target, rtl::TFileInfo& Now);
    std::function<void()> Waiting;

    /// Writes Bytes to a new temporary file beside Target, the file that Path
    /// (as the walk named it) stands for; Info is what was read of Target,
    /// Held its lock, kept until Target is put in place or abandoned.
    /// Raises EFCreateError or EWriteError, leaving no temporary file.
    void Add(const std::string& Path, const std::string& Target, const rtl::TFileInfo& Info,
             const std::string& Bytes, bool Backup, std::unique_ptr<rtl::TFileLock> Held = nullptr);
    bool Full() const { return FEntries.size() >= FMaxFiles || FBytes >= FMaxBytes; }
    /// Whether the file Info describes waits here for its new bytes.
    bool Holds(const rtl::TFileInfo& Info) const;
    std::size_t MaxFiles() const { return FMaxFiles; }
    /// Leaves Count of the process's descriptors to others (readers ahead).
    void LeaveDescriptors(std::size_t Count);

    /// Called in Commit before each flush of a file or a directory. When it
    /// raises before the renames, the files before are put in place and the
    /// rest abandoned; after them, the remaining flushes are left out. Commit
    /// then raises what it raised.
    std::function<void()> BeforeFlush;
    /// Called by every Commit that found files pending, before it returns or raises.
    std::function<void(const TCommitted&)> OnCommitted;

    /// Puts every pending file in place. When a file cannot be completed, the
    /// files before it are, it and those after it stay as they were, and its
    /// failure is raised.
    void Commit();

    /// Makes the last renames durable where Commit left that to one flush of
    /// the file system; raises EWriteError.
    void Finish();

    /// The pattern of a temporary file's name: "." NamePrefix, eight hex digits, NameSuffix.
    static constexpr std::string_view NamePrefix = ".quovane-";
    static constexpr std::string_view NameSuffix = ".tmp";
    /// Whether the last part of Path has that pattern: a run's new bytes, in
    /// the moment before their rename or left by a killed run, never a form.
    static bool IsTempName(std::string_view Path);

private:
    struct TEntry {
        std::string Path, Target, TempPath, Dir, Backup;
        rtl::TFileInfo Info;
        std::unique_ptr<rtl::TFile> File;
        std::unique_ptr<rtl::TFileLock> Lock; // let go only after the rename or the roll-back
        bool Anonymous = false; // no name yet: nothing to remove
        bool WantBackup = false;
        bool BackupMade = false;
    };
    void RollBack(std::size_t From);
    /// Raises when the form is no longer the file that was read.
    void CheckUnchanged(const TEntry& E);
    std::string NextTempName();

    rtl::TFileSystem& FFS;
    std::size_t FMaxFiles;
    std::uint64_t FMaxBytes;
    std::vector<TEntry> FEntries;
    std::uint64_t FBytes = 0;
    std::uint32_t FTempCount = 0;
    // A directory on each file system whose renames wait for their flush.
    std::vector<std::pair<std::uint64_t, std::string>> FUnsynced;
};
