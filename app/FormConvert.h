// Rewriting one text form file without the lines of the dropped properties.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

struct TQuovaneEnv;

/// Tests a line for "Name = " at its start, after trimming and upper-casing.
class TLineFilter {
public:
    /// The four Explicit... properties.
    TLineFilter();
    void AddPrefix(std::string_view Prefix);
    bool Matches(const char* Begin, const char* End) const;

private:
    std::vector<std::string> FPrefixes; // upper case
    std::array<bool, 256> FFirstByte{};  // quick refusal of most lines
};

/// A form in binary form, which must never be split into lines.
bool IsBinaryForm(std::string_view Bytes);

/// When a line of Text matches, Out gets the other lines, each ending in CR LF,
/// and the result is true; otherwise Out is left alone.
bool FilterFormText(std::string_view Text, const TLineFilter& Filter, std::string& Out);

/// What the conversions of one run share: the filter and buffers kept between files.
struct TFormConverter {
    TLineFilter Filter;
    std::string ReadBuffer;
    std::string WriteBuffer;
};

/// Removes the filter's lines from the file at Path, keeping a backup unless
/// NoBackup is set. Raises EFOpenError, EReadError, EFCreateError or EWriteError;
/// the file then holds its old bytes.
void ConvertFormFile(const std::string& Path, TQuovaneEnv& Env);
