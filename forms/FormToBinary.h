// A text form streamed as a binary form, the way the designer streams it.
#pragma once

#include <string>
#include <string_view>

/// Converts the whole text form Text to its binary form in Out: bare ("TPF0"
/// first) or, with Resource, behind the resource header named after the
/// form's class. A text that is not one form raises EParserError naming the
/// line; Out is then undefined.
void FormTextToBinary(std::string_view Text, bool Resource, std::string& Out);
