// Name matching for platforms whose directory search has no wildcards.
#pragma once

#include <string_view>

namespace rtl {

/// "*" matches any run of bytes, "?" one byte, a to z match either case,
/// every other byte itself; "*.*" matches every name, also one without a dot.
bool MatchesMask(std::string_view Name, std::string_view Mask);

} // namespace rtl
