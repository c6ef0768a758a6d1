// Yields the paths of the entries that match a mask, in one directory or in a
// whole tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZRKDirIterator_U.h"

class TZRKFileIterator : public rtl::TComponent {
public:
    explicit TZRKFileIterator(rtl::TComponent* AOwner, rtl::TFileSystem& FS = rtl::PlatformFileSystem());

    const std::string& GetDirectory() const { return FDirectory; }
    void SetDirectory(const std::string& Value);
    const std::string& GetFileMask() const { return FFileMask; }
    /// A mask with a path also sets Directory.
    void SetFileMask(const std::string& Value);
    bool GetSorted() const { return FSorted; }
    void SetSorted(bool Value);
    bool GetRecurseSubDirs() const { return FRecurseSubDirs; }
    void SetRecurseSubDirs(bool Value) { FRecurseSubDirs = Value; }
    bool GetOmitStartDirPrefix() const { return FOmitStartDirPrefix; }
    void SetOmitStartDirPrefix(bool Value) { FOmitStartDirPrefix = Value; }
    bool GetIncludeDirNames() const { return FIncludeDirNames; }
    void SetIncludeDirNames(bool Value) { FIncludeDirNames = Value; }
    /// As TZRKDirIterator's: called before each directory is listed.
    void SetOnDirectory(TZRKDirectoryEvent Value) { FDirIterator->SetOnDirectory(std::move(Value)); }
    /// As TZRKDirIterator's: false passes over a directory that cannot be read.
    bool GetRaiseErrors() const { return FDirIterator->GetRaiseErrors(); }
    void SetRaiseErrors(bool Value) { FDirIterator->SetRaiseErrors(Value); }
    /// As TZRKDirIterator's: threads that list directories ahead of the walk,
    /// from the next Reset on (SetFileMask, SetDirectory).
    void SetListers(unsigned Value) { FDirIterator->SetListers(Value); }

    /// Reads the start directory.
    void Reset();
    /// The next path, or the empty string when there is none left.
    std::string Next();
    /// The listing's attributes of the path Next gave last.
    std::uint32_t LastAttr() const { return FLastAttr; }

    /// The order of Sorted: the user's collation without regard to case, then
    /// the bytes, so that names differing only in case are both kept.
    static int CompareNames(const std::string& A, const std::string& B);

private:
    struct TName {
        std::string Name;
        std::uint32_t Attr = 0;
    };
    void AddName(TName Name);
    std::string OmitPrefix(std::string Path) const;
    const rtl::TPathStyle& Style() const { return rtl::PlatformPathStyle(); }

    std::string FDirectory = ".";
    std::string FFileMask = "*.*";
    bool FSorted = false;
    bool FRecurseSubDirs = false;
    bool FOmitStartDirPrefix = false;
    bool FIncludeDirNames = false;
    std::vector<TName> FFileNames;
    std::uint32_t FLastAttr = 0;
    std::int32_t FPosition = 0;
    std::string FCurrentDir;
    std::unique_ptr<TZRKDirIterator> FDirIterator;
};
