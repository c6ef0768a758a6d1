/*
 * Turns a list's bytes, from a file or standard input, into distinct paths in list order; a failed
 * read raises before SetText runs, so the former names stay.
 */
#include "FileList.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "rtl/ListText.h"
#include "rtl/Platform.h"

void TFileList::SetText(std::string_view Bytes, const rtl::TPathStyle& Style)
{
    FNames.clear();
    FPosition = 0;
    // A name may hold a line break only in a list whose names end in NUL.
    const bool ByNul = std::memchr(Bytes.data(), '\0', Bytes.size()) != nullptr;
    const char Separator = ByNul ? '\0' : '\n';
    std::unordered_set<std::string> Seen;
    while (!Bytes.empty()) {
        const std::size_t End = std::min(Bytes.find(Separator), Bytes.size());
        std::string_view Name = Bytes.substr(0, End);
        // A last name may lack its separator, so End + 1 is capped: "a\nb" loses 2 bytes, then 1.
        Bytes.remove_prefix(std::min(End + 1, Bytes.size()));
        if (!ByNul && !Name.empty() && Name.back() == '\r')
            Name.remove_suffix(1);
        // Tested after the CR is cut, so a blank CR LF line is dropped too.
        if (Name.empty())
            continue;
        std::string Path(Name);
        if (Style.Separator != '/')
            std::replace(Path.begin(), Path.end(), '/', Style.Separator);
        // The absolute path is only the key; the stored name stays relative if the list gave it
        // so.
        if (Seen.insert(rtl::ExpandFileName(Path)).second)
            FNames.push_back(std::move(Path));
    }
}

void TFileList::Load(const std::string& Name, rtl::TFileSystem& FS)
{
    std::string Bytes;
    if (Name == StandardInput) {
        rtl::TOsError Error;
        if (!rtl::ReadStandardInput(Bytes, Error))
            throw rtl::EReadError("Stream read error: standard input. " + rtl::SysErrorMessage(Error));
    } else {
        rtl::ReadWholeFile(FS, Name, Bytes);
    }
    SetText(rtl::ListTextToNames(Bytes), rtl::PlatformPathStyle());
}
