// Names between the program's byte strings and the system's wide calls.
//
// Paths are held in the ANSI code page. A character the code page cannot hold
// exactly is written <U+hhhh> (its code point in hex), which no Windows name
// can contain, as '<' is not allowed in one: so every name the system lists
// has one spelling here, and it leads back to that name and no other.
#pragma once

#include <string>
#include <string_view>

namespace rtl::win32 {

/// Name in the ANSI code page, with <U+hhhh> for what the code page cannot hold.
std::string FromWide(std::wstring_view Name);

/// The reverse of FromWide; false for bytes that are no text in the code page.
bool ToWide(std::string_view Name, std::wstring& Wide);

/// Name as masks are matched against it: in one letter case, as the file
/// system compares names, and split into characters (a surrogate pair is one).
std::u32string MatchText(std::wstring_view Name);

/// Whether the Win32 path rules would change a part of Path as they read it:
/// a name ending in a dot or a blank, a device name such as NUL or COM1.txt,
/// or a length past what the plain form allows. With Pattern the last part is
/// a search mask and left to the system.
bool NeedsLiteralForm(std::wstring_view Path, bool Pattern);

/// Path made absolute against the current directory, '/' as '\', "." and ".."
/// removed as text; every other name stays exactly as written.
std::wstring FullPathText(std::wstring_view Path);

/// What to hand the wide calls for Path: Path itself, or its "\\?\" form when
/// the path rules would change it. False when Path is no text in the code page.
bool SystemPath(std::string_view Path, bool Pattern, std::wstring& Wide);

} // namespace rtl::win32
