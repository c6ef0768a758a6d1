// Rewriting one text form file without the lines of the dropped properties.
#pragma once

#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/FileSystem.h"

#include "rtl/Classes.h"
#include "rtl/LineScan.h"

struct TQuovaneEnv;
namespace rtl {
class TFileSystem;
}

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
    /// The first two bytes of every pattern, for the line scan.
    const rtl::TLineStarts& Starts() const { return FStarts; }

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
    rtl::TLineStarts FStarts;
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

/// What converting a form's Bytes, text or binary, gives: true and the new
/// bytes in Out when the form changes, false when it stays as it is. A binary
/// stream that does not read, or a text value to delete that does not end,
/// raises EParserError naming Path.
bool ConvertFormBytes(const std::string& Path, std::string_view Bytes, const TLineFilter& Filter, std::string& Out);

/// Whether Name is that of a backup (".preconvert", in any letter case).
bool IsBackupName(std::string_view Name);

/// The file that Path stands for: Path, or where its links lead. Only a
/// regular file is a form: raises EFOpenError for anything else, which is
/// never opened.
std::string FormTarget(const std::string& Path, rtl::TFileSystem& FS, rtl::TFileInfo* TargetInfo = nullptr);

/// One form read and tested, ahead of the walk or at its turn.
struct TPreparedForm {
    std::string Path;   // as the walk named it
    std::string Target; // the file it stands for
    rtl::TFileInfo Info;
    std::string Bytes; // what was read
    std::string Out;   // what is to replace it, outside check mode
    bool Changes = false;
    std::exception_ptr Failure; // raised at the form's turn
};

/// The reading half of ConvertFormFile: looks, reads and filters, writing and
/// printing nothing, so that it can run on any thread ahead of the walk.
void PrepareForm(TPreparedForm& F, const TLineFilter& Filter, rtl::TFileSystem& FS, bool Check);
/// The rest of ConvertFormFile, at the form's turn in the walk.
bool ApplyPreparedForm(TPreparedForm& F, TQuovaneEnv& Env);

/// What the conversions of one run share: the filter and buffers kept between files.
struct TFormConverter {
    TLineFilter Filter;
    TPreparedForm Form;
    std::string ReadBuffer;
    std::string WriteBuffer;
};

/// Removes the filter's lines from the file at Path, keeping a backup unless
/// NoBackup is set; in check mode only says whether it would. Returns whether
/// the file changed (or would). Raises EFOpenError, EReadError, EFCreateError,
/// EWriteError or, for a binary form it cannot read or a text value to delete
/// that does not end, EParserError; the file then holds its old bytes.
bool ConvertFormFile(const std::string& Path, TQuovaneEnv& Env);
