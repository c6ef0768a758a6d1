// What a conversion removes from a form, told as names and as a diff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forms/FormToText.h"
#include "forms/PropertySet.h"

struct TFormChange {
    bool Binary = false;
    std::vector<std::string> Removed; // the names of the properties that go, in order
    std::size_t Lines = 0;            // text: lines that go
    std::int64_t Bytes = 0;           // bytes fewer; less than 0 when the form grows
    std::string Diff;                 // when asked for
};

/// What turning Old into New removed; Old is a form that Filter changes into
/// New. With WantDiff, Change.Diff gets a unified diff (three lines of
/// context; lines split at LF, so that patch reads them as written) of a text
/// form under Name, or, for a binary form, one header line and a line for each
/// removed property.
TFormChange DescribeChange(std::string_view Old, std::string_view New, const TLineFilter& Filter,
                           const std::string& Name, bool WantDiff);

/// Path as a diff names it: relative to the current directory, "/" between
/// names, without a leading "./"; a form outside it relative to the deepest
/// directory that holds both, so that the name has no ".."; in UTF-8 where
/// the build converts names (rtl::SystemTextToUtf8).
std::string DiffName(const std::string& Path);

/// The text of a binary form's value (its type byte first), as a text form
/// would show it on one line (a string with #n for every character outside
/// printable ASCII); a list, a collection or binary data by its brackets alone.
std::string BinaryValueText(std::string_view Value);

