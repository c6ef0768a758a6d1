// The bytes of the names and numbers in a form's text, as its readers class them.
#pragma once

inline bool IsDigit(char C) { return C >= '0' && C <= '9'; }
inline bool IsHexDigit(char C) { return IsDigit(C) || ((C | 0x20) >= 'a' && (C | 0x20) <= 'f'); }
/// A to Z and a to z only.
inline bool IsAsciiLetter(char C) { return (C | 0x20) >= 'a' && (C | 0x20) <= 'z'; }
/// What begins a name: a letter, "_", or any byte above 127.
inline bool IsIdentStart(char C) { return IsAsciiLetter(C) || C == '_' || static_cast<unsigned char>(C) >= 0x80; }
inline bool IsIdentChar(char C) { return IsIdentStart(C) || IsDigit(C); }
