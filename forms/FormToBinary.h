// A text form streamed as a binary form, the way the designer streams it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PropertySet.h"

/// Converts the whole text form Text to its binary form in Out: bare ("TPF0"
/// first) or, with Resource, behind the resource header named after the
/// form's class. A text that is not one form raises EParserError naming the
/// line; Out is then undefined. As in Free Pascal's reading, one token after
/// the last "end" is read and the rest is not, a UTF-8 byte order mark before
/// the form is passed over, and a NUL ends the text.
void FormTextToBinary(std::string_view Text, bool Resource, std::string& Out);

/// A part of a text form that goes, and the name of the object whose
/// property it is (empty for an object without a name).
struct TTextDeletion {
    std::size_t From, To; // offsets in the text
    std::string Owner;
};

/// The same for Text less what FilterFormText deletes from it; the lines that
/// errors name are Text's own. Deletions, when given, gets the parts that go.
void FormTextToBinary(std::string_view Text, const TLineFilter& Filter, bool Resource, std::string& Out,
                      std::vector<TTextDeletion>* Deletions = nullptr);

/// The same, passing over the parts [first, second) of Skips, in order.
void FormTextToBinary(std::string_view Text, const std::vector<std::pair<std::size_t, std::size_t>>& Skips,
                      bool Resource, std::string& Out, std::vector<TTextDeletion>* Deletions = nullptr);
