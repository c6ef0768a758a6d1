// The names of the forms to work on, from a list another tool made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/FileSystem.h"
#include "rtl/SysUtils.h"

/// The names a list holds, in its order: separated by NUL where the list holds
/// one (as find -print0 and git ls-files -z write them), otherwise by LF or
/// CR LF. Empty names are dropped, and so is a name given before (spelt the
/// same once made absolute), since a form is converted once.
class TFileList {
public:
    /// Replaces the names with those of Bytes. Where the platform's separator
    /// is not "/", a "/" in a name is taken for it.
    void SetText(std::string_view Bytes, const rtl::TPathStyle& Style);
    /// Reads the list from the file Name, or from standard input for "-", in
    /// the encoding the platform reads lists in. Raises EFOpenError or EReadError.
    void Load(const std::string& Name, rtl::TFileSystem& FS);

    const std::vector<std::string>& Names() const { return FNames; }
    /// The next name, or the empty string after the last.
    std::string Next() { return FPosition < FNames.size() ? FNames[FPosition++] : std::string(); }

    /// The name that stands for standard input.
    static constexpr std::string_view StandardInput = "-";

private:
    std::vector<std::string> FNames;
    std::size_t FPosition = 0;
};
