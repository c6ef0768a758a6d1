// Deleting properties from a form in text form: bytes in, bytes out.
#pragma once

#include <string>
#include <string_view>

#include "PropertySet.h"
#include "rtl/Classes.h"

/// Whether any line of Text matches. Raises EParserError as FilterFormText does.
bool HasMatchingLine(std::string_view Text, const TLineFilter& Filter);

/// When a line of Text matches, Out gets the other lines and the result is
/// true; otherwise Out is left alone. A matching line whose value goes on (an
/// open bracket, a trailing "+") takes the lines up to the one that ends the
/// value. A value that does not end, or ends in a wrong bracket, raises
/// EParserError naming the line where it began; Out is then left alone.
/// Kept lines end in CR LF, or, by Rule, in LF when every line of Text did.
bool FilterFormText(std::string_view Text, const TLineFilter& Filter, std::string& Out,
                    rtl::TLineBreakRule Rule = rtl::TLineBreakRule::CrLf);
