// A directory tree walk that yields one directory path per call.
#pragma once

#include <cstdint>
#include <string>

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

class TZRKDirIterator : public rtl::TComponent {
public:
    explicit TZRKDirIterator(rtl::TComponent* AOwner, rtl::TFileSystem& FS = rtl::PlatformFileSystem());

    const std::string& GetDirectory() const { return FDirectory; }
    void SetDirectory(const std::string& Value);
    const std::string& GetDirMask() const { return FDirMask; }
    void SetDirMask(const std::string& Value);
    bool GetReverseFormat() const { return FReverseFormat; }
    void SetReverseFormat(bool Value) { FReverseFormat = Value; }

    void Reset();
    /// The next directory, or the empty string when the walk is over.
    std::string Next();

private:
    std::string NextParentsFirst();
    std::string NextChildrenFirst();
    void PushSubDirs(const std::string& Dir);
    TZRKDirIteratorLevel& Top() const;
    const rtl::TPathStyle& Style() const { return rtl::PlatformPathStyle(); }

    rtl::TFileSystem& FFS;
    std::string FDirectory;
    std::string FDirMask = "*.*";
    bool FReverseFormat = false;
    rtl::TStringList FLevels; // a stack of TZRKDirIteratorLevel, top last
};
