// A binary form written as a text form, the way the designer writes text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// A string as the text writes it on one line: printable ASCII in quotes
/// ('' for a quote), every other code unit as #n.
std::string FormStringText(std::u16string_view Units);

/// The length of the well-formed UTF-8 sequence at S[I], or 0.
std::size_t Utf8Length(std::string_view S, std::size_t I);

/// UTF-8 as UTF-16 code units, appended to Out; false for bytes that are not UTF-8.
bool DecodeUtf8(const unsigned char* P, std::size_t N, std::u16string& Out);

/// Converts whole binary forms, bare or behind a resource header (which the
/// text has no place for), to text.
class TFormToText {
public:
    /// Whether Bytes read as one form; Out then holds its text, each line
    /// ending in LineBreak. Otherwise ErrorOffset and ErrorReason say where
    /// and why, and Out is undefined.
    bool Convert(std::string_view Bytes, std::string_view LineBreak, std::string& Out);

    std::size_t ErrorOffset() const { return FErrorOffset; }
    const std::string& ErrorReason() const { return FErrorReason; }

private:
    struct TStop {}; // unwinds to Convert once the error is set

    [[noreturn]] void Fail(std::size_t Offset, std::string Reason);
    const unsigned char* Take(std::size_t Count);
    unsigned char Byte() { return *Take(1); }
    std::uint32_t Length32();
    std::string_view ShortString();
    /// A short string that must read back as a name; empty ends a list of them.
    std::string_view Name(bool Dotted, const char* What);
    std::int64_t Integer(unsigned char Type);
    void Indent(std::size_t Level);
    void NewLine(std::size_t Level);
    void Object(std::size_t Level);
    void Properties(std::size_t Level, bool InItem = false);
    void Value(unsigned char Type, std::size_t Level);
    void String(const std::u16string& Units, std::size_t Level);

    const unsigned char* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FPos = 0;
    std::size_t FDepth = 0;
    std::string_view FLineBreak;
    std::string* FOut = nullptr;
    std::size_t FErrorOffset = 0;
    std::string FErrorReason;
};
