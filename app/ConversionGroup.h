// Converted forms put in place together, so that one round of flushes serves
// many files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/FileSystem.h"
#include "rtl/Platform.h"

/// Holds converted forms in temporary files until Commit: then their data are
/// made durable together, their backups are linked and made durable, and they
/// are renamed into place. Messages written while files are pending are held
/// too, so that the output is exactly what converting one file after the other
/// would have written, also when a step fails.
class TConversionGroup {
public:
    TConversionGroup(rtl::TFileSystem& FS, rtl::TConsole& Console) : FFS(FS), FConsole(Console) {}
    /// Abandons what is still pending: temporary files and new backups go.
    ~TConversionGroup();
    TConversionGroup(const TConversionGroup&) = delete;
    TConversionGroup& operator=(const TConversionGroup&) = delete;

    /// The messages that follow belong to the next file of the walk.
    void NextFile() { ++FFileNo; }
    /// Writes a message now, or holds it while files are pending.
    void Message(std::string_view Text);

    /// Writes Bytes to a temporary file beside Path; raises EFCreateError or
    /// EWriteError, leaving no temporary file.
    void Add(const std::string& Path, std::uint32_t Permissions, const std::string& Bytes, bool Backup);
    bool Full() const { return FEntries.size() >= MaxFiles || FBytes >= MaxBytes; }

    /// Puts every pending file in place and writes the held messages. When a
    /// file cannot be completed, the files before it are, it and those after it
    /// stay as they were, and its failure is raised.
    void Commit();

    static constexpr std::size_t MaxFiles = 256;
    static constexpr std::uint64_t MaxBytes = 64u << 20;

private:
    struct TEntry {
        std::string Path, TempPath, Dir, Backup;
        std::unique_ptr<rtl::TFile> File;
        bool WantBackup = false;
        bool BackupMade = false;
        std::size_t FileNo = 0;
    };
    struct THeld {
        std::size_t FileNo;
        std::string Text;
    };
    void RollBack(std::size_t From);

    rtl::TFileSystem& FFS;
    rtl::TConsole& FConsole;
    std::vector<TEntry> FEntries;
    std::vector<THeld> FHeld;
    std::uint64_t FBytes = 0;
    std::size_t FFileNo = 0;
};
