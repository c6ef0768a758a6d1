// Rewriting one text form file without the lines of the dropped properties.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"

struct TQuovaneEnv;

/// Tests a line for "Name = " at its start, after trimming and upper-casing.
class TLineFilter {
public:
    /// The four Explicit... properties.
    TLineFilter();
    /// A property name as it stands in a form file; "Margins.*" stands for
    /// every "Margins.<name>".
    void AddProperty(std::string_view Name);
    bool Matches(const char* Begin, const char* End) const { return MatchValue(Begin, End) != nullptr; }
    /// Matches for the line whose first byte above 0x20 is First, in a buffer
    /// that ends at End; most lines are refused by their second byte.
    bool MatchesLineAt(const char* First, const char* End) const
    {
        const char* LineEnd;
        return MatchValueAt(First, End, LineEnd) != nullptr;
    }
    /// The same test; for a matching line the first byte of its value, after
    /// "= ", with LineEnd set to the line's end; otherwise nullptr.
    const char* MatchValueAt(const char* First, const char* End, const char*& LineEnd) const;
    /// The bytes that can begin a match, as a line's first byte above 0x20.
    const std::array<bool, 256>& FirstBytes() const { return FFirstByte; }

    /// Whether Name can be given to AddProperty: not empty, no blank, "=" or quote.
    static bool IsValidProperty(std::string_view Name);

private:
    /// The first byte after "Name = " of the line [Begin, End) when it matches, or nullptr.
    const char* MatchValue(const char* Begin, const char* End) const;

    struct TPattern {
        std::string Text; // upper case: "NAME = " or, for a wildcard, "NAME."
        bool Wildcard;
    };
    std::vector<TPattern> FPatterns;
    std::array<bool, 256> FFirstByte{}; // quick refusal of most lines
};

/// The properties that the older designer (version 7) cannot load.
extern const char* const D7Properties[6];

/// A form in binary form (see BinaryForm.h), which must never be split into lines.
bool IsBinaryForm(std::string_view Bytes);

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

/// Whether Name is that of a backup (".preconvert", in any letter case).
bool IsBackupName(std::string_view Name);

/// What the conversions of one run share: the filter and buffers kept between files.
struct TFormConverter {
    TLineFilter Filter;
    std::string ReadBuffer;
    std::string WriteBuffer;
};

/// Removes the filter's lines from the file at Path, keeping a backup unless
/// NoBackup is set; in check mode only says whether it would. Returns whether
/// the file changed (or would). Raises EFOpenError, EReadError, EFCreateError,
/// EWriteError or, for a binary form it cannot read or a text value to delete
/// that does not end, EParserError; the file then holds its old bytes.
bool ConvertFormFile(const std::string& Path, TQuovaneEnv& Env);
