// The text of a list of names, as the tool that wrote it encoded it.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

/// The list's text spelt as the program holds names. Windows: a list that
/// begins with a UTF-8, UTF-16 LE or UTF-16 BE byte order mark is read in that
/// encoding; one without that is valid UTF-8 and holds a byte above 127 is read
/// as UTF-8; any other is in the ANSI code page already. POSIX: the bytes, a
/// UTF-8 byte order mark at the start dropped.
std::string ListTextToNames(std::string_view Bytes);

} // namespace rtl
