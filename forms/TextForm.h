// Deleting properties from a form in text form: bytes in, bytes out.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PropertySet.h"
#include "rtl/Classes.h"

/// Reads Text as a whole form, as Free Pascal's streaming reads it (after
/// the last "end" only one more token); raises EParserError naming the line
/// where it stops making sense.
void ReadTextForm(std::string_view Text);

/// Whether FilterFormText would change Text; raises EParserError as it does.
bool HasMatchingLine(std::string_view Text, const TLineFilter& Filter);

/// The parts of Text that FilterFormText deletes, as offsets [first, second)
/// in order; none when it leaves Text alone. Raises EParserError as it does.
std::vector<std::pair<std::size_t, std::size_t>> FormTextDeletions(std::string_view Text, const TLineFilter& Filter);

/// When a line of Text sets a property that Filter deletes, Out gets the form
/// without it and the result is true; otherwise Out is left alone. Such a
/// text is read whole first: one that does not read raises EParserError,
/// naming the line where it stops making sense (for a value, the line of its
/// property), and leaves Out alone. A property goes with its whole value,
/// which may begin on the line after "=": the lines up to the one that ends
/// it, or, when more follows the value on that line, up to what follows.
/// Kept lines end in CR LF, or, by Rule, in LF when every line of Text did.
bool FilterFormText(std::string_view Text, const TLineFilter& Filter, std::string& Out,
                    rtl::TLineBreakRule Rule = rtl::TLineBreakRule::CrLf);
