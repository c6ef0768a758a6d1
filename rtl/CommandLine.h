// Splitting a Windows command line into arguments, as a pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rtl {

/// Splits at blanks and control characters; double quotes group text and are
/// removed; an argument that is only an empty pair of quotes is dropped;
/// backslashes mean nothing. The first entry is the program as typed.
std::vector<std::string> SplitCommandLine(std::string_view CommandLine);

} // namespace rtl
