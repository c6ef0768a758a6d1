// Portable string, exception and path routines of the run-time library.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace rtl {

/// Root of the failures the program reports: a class name and a message.
class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    virtual const char* ClassName() const { return "Exception"; }
    const std::string& Message() const { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

#define RTL_EXCEPTION_CLASS(Name, Base)                                        \
    class Name : public Base {                                                 \
    public:                                                                    \
        using Base::Base;                                                      \
        const char* ClassName() const override { return #Name; }               \
    }

RTL_EXCEPTION_CLASS(EStreamError, Exception);
RTL_EXCEPTION_CLASS(EFileStreamError, EStreamError);
RTL_EXCEPTION_CLASS(EFOpenError, EFileStreamError);
RTL_EXCEPTION_CLASS(EFCreateError, EFileStreamError);
RTL_EXCEPTION_CLASS(EReadError, EStreamError);
RTL_EXCEPTION_CLASS(EWriteError, EStreamError);
RTL_EXCEPTION_CLASS(EOutOfMemory, Exception);
RTL_EXCEPTION_CLASS(EArgumentException, Exception);
RTL_EXCEPTION_CLASS(EInOutError, Exception);
RTL_EXCEPTION_CLASS(EOSError, Exception);
RTL_EXCEPTION_CLASS(EParserError, Exception);

#undef RTL_EXCEPTION_CLASS

/// Changes only the letters a to z.
std::string UpperCase(std::string_view S);
inline char UpCaseChar(char C) { return (C >= 'a' && C <= 'z') ? char(C - 32) : C; }
/// Whether A and B are equal but for the case of a to z.
bool SameText(std::string_view A, std::string_view B);

/// Removes the bytes 0x00 to 0x20 from both ends.
std::string Trim(std::string_view S);

/// Text to a signed 32-bit integer: leading blanks, a sign, then decimal digits
/// or hex digits after "$", "x", "X", "0x" or "0X"; nothing may follow.
/// On failure Value holds what was read up to the failing character.
bool TryStrToInt(std::string_view S, std::int32_t& Value);

std::string IntToStr(std::int64_t Value);

/// How paths are spelt on one platform; Windows rules can be tested anywhere.
struct TPathStyle {
    char Separator;              // '\\' or '/'
    char DriveDelimiter;         // ':' or 0 when there are no drives
    bool (*IsLeadByte)(unsigned char); // double-byte lead bytes, or nullptr
    char AltSeparator = 0;       // also taken as a separator, never written: '/' on Windows

    bool IsSeparator(char C) const { return C == Separator || (AltSeparator != 0 && C == AltSeparator); }
};

/// Index of the first byte of the last character of S (multibyte aware), or npos.
std::size_t LastCharIndex(std::string_view S, const TPathStyle& Style);

/// Index of the last separator or drive delimiter that is a whole character, or npos.
std::size_t LastPathDelimiter(std::string_view S, const TPathStyle& Style);

/// Whether S ends in a separator that is a whole character, not a trail byte.
bool EndsWithSeparator(std::string_view S, const TPathStyle& Style);

/// The text after the last separator or drive delimiter.
std::string ExtractFileName(std::string_view Path, const TPathStyle& Style);

/// Makes Path absolute against CurrentDir and removes "." and ".." as text.
/// (POSIX flavour; Windows expands through the system.)
std::string ExpandPathAgainst(std::string_view Path, std::string_view CurrentDir);

} // namespace rtl
