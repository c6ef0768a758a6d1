// A directory tree walk that yields one directory path per call.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/FileSystem.h"
#include "rtl/Platform.h"

/// Dir and Name joined by exactly one separator (multibyte aware). Dir is never empty.
std::string JoinPath(const std::string& Dir, const std::string& Name,
                     const rtl::TPathStyle& Style = rtl::PlatformPathStyle());

/// One trailing separator removed, unless that leaves a root such as C:\ or .\.
std::string StripTrailingSeparator(const std::string& Path,
                                   const rtl::TPathStyle& Style = rtl::PlatformPathStyle());

/// The start directory of a walk with one trailing separator to join names
/// to: the one typed, where the user ended it with one.
std::string StartDirPrefix(const std::string& Dir, const rtl::TPathStyle& Style = rtl::PlatformPathStyle());

/// One open directory level of the walk.
class TZRKDirIteratorLevel : public rtl::TObject {
public:
    rtl::TStringList Names;
    std::int32_t Index = -1;
    std::string Dir;
};

/// What one listing of a directory gave: the entries for OnFileFound, the
/// subdirectories to enter, and how it ended.
struct TZRKListing {
    std::vector<rtl::TSearchRec> Found;
    std::vector<std::string> SubDirs;
    rtl::TOsError Error;
    bool Opened = false;
    std::exception_ptr Failure; // raised at the directory's turn
};

class TZRKDirPrefetch;

/// Called before a directory is listed; may raise to end the walk.
using TZRKDirectoryEvent = std::function<void(const std::string& Dir)>;
/// Called for each entry of a listing whose name matches the file mask; may take Rec.Name.
using TZRKFileFoundEvent = std::function<void(rtl::TSearchRec& Rec)>;

/// Each directory is listed once, when the walk reaches it: the listing gives
/// both its subdirectories and, with a file mask, the entries that match it.
class TZRKDirIterator : public rtl::TComponent {
public:
    explicit TZRKDirIterator(rtl::TComponent* AOwner, rtl::TFileSystem& FS = rtl::PlatformFileSystem());

    const std::string& GetDirectory() const { return FDirectory; }
    void SetDirectory(const std::string& Value);
    const std::string& GetDirMask() const { return FDirMask; }
    void SetDirMask(const std::string& Value);
    bool GetReverseFormat() const { return FReverseFormat; }
    void SetReverseFormat(bool Value) { FReverseFormat = Value; }
    /// Empty (the default): no entries are handed to OnFileFound. Otherwise the
    /// directory mask is matched by the library's own rule, the file mask as
    /// the platform's search does.
    const std::string& GetFileMask() const { return FFileMask; }
    void SetFileMask(const std::string& Value);
    /// In the parents-first walk the entries of a directory come while Next
    /// yields it; children first, when the walk enters it.
    void SetOnFileFound(TZRKFileFoundEvent Value) { FOnFileFound = std::move(Value); }
    void SetOnDirectory(TZRKDirectoryEvent Value) { FOnDirectory = std::move(Value); }
    /// False (the default): a directory that cannot be opened or read is passed
    /// over. True: Next raises EInOutError naming it and the system's reason.
    bool GetRaiseErrors() const { return FRaiseErrors; }
    void SetRaiseErrors(bool Value) { FRaiseErrors = Value; }

    /// Threads that list directories ahead of the walk (0, the default: each
    /// is listed when the walk reaches it). The walk sees no difference: a
    /// directory's entries, its failure and OnDirectory come at its turn.
    /// Takes effect at the next Reset.
    void SetListers(unsigned Value) { FListers = Value; }

    void Reset();
    /// The next directory, or the empty string when the walk is over.
    std::string Next();

    ~TZRKDirIterator() override;

private:
    void List(const std::string& Dir, TZRKListing& Listing, const std::atomic<bool>* Stop) const;
    std::string NextParentsFirst();
    std::string NextChildrenFirst();
    void PushSubDirs(const std::string& Dir);
    TZRKDirIteratorLevel& Top() const;
    const rtl::TPathStyle& Style() const { return rtl::PlatformPathStyle(); }

    rtl::TFileSystem& FFS;
    std::string FDirectory;
    std::string FDirMask = "*.*";
    std::string FFileMask;
    bool FReverseFormat = false;
    bool FRaiseErrors = false;
    TZRKFileFoundEvent FOnFileFound;
    TZRKDirectoryEvent FOnDirectory;
    rtl::TStringList FLevels; // a stack of TZRKDirIteratorLevel, top last
    unsigned FListers = 0;
    std::unique_ptr<TZRKDirPrefetch> FPrefetch;
};
