// The one rule by which names match a mask, on every platform: the system's
// own search is never left to decide (Windows also matches short 8.3 aliases).
#pragma once

#include <string>
#include <string_view>

namespace rtl {

/// "*" matches any run of bytes, "?" one byte, a to z match either case,
/// every other byte itself; "*.*" matches every name, also one without a dot.
bool MatchesMask(std::string_view Name, std::string_view Mask);

/// The same rule over characters (code points) that the caller has already
/// brought to one letter case: every other character matches only itself.
bool MatchesMask(std::u32string_view Name, std::u32string_view Mask);

/// Whether a name as the platform's search lists it matches Mask by that rule:
/// on POSIX byte for byte as above; on Windows character for character, every
/// letter in either case, as the file system finds names. Each platform has its own.
bool MatchesFileName(std::string_view Name, std::string_view Mask);

} // namespace rtl
