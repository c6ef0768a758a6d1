/*
 * Provides text, number and path helpers that keep no state between calls. The path functions that
 * take a TPathStyle get its separators, optional drive delimiter and optional lead byte test from
 * it. Where that test exists they walk the string from the start, since a trail byte can have the
 * value of a delimiter. ExpandPathAgainst takes no style and knows only '/'.
 */
#include "SysUtils.h"

#include <limits>
#include <vector>

namespace rtl {

std::string UpperCase(std::string_view S)
{
    std::string Result(S);
    for (char& C : Result)
        C = UpCaseChar(C);
    return Result;
}

bool SameText(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (UpCaseChar(A[I]) != UpCaseChar(B[I]))
            return false;
    return true;
}

std::string Trim(std::string_view S)
{
    std::size_t B = 0, E = S.size();
    // The cast keeps bytes above 127 from turning negative where char is signed, which would trim
    // them as blanks.
    while (B < E && static_cast<unsigned char>(S[B]) <= 0x20)
        ++B;
    while (E > B && static_cast<unsigned char>(S[E - 1]) <= 0x20)
        --E;
    return std::string(S.substr(B, E - B));
}

static int DigitValue(char C, bool Hex)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (Hex) {
        if (C >= 'a' && C <= 'f')
            return C - 'a' + 10;
        if (C >= 'A' && C <= 'F')
            return C - 'A' + 10;
    }
    return -1;
}

// Value is written on every path, also when the result is false: it then holds what was read
// before the stop, so "12a" leaves 12 and an empty string leaves 0.
bool TryStrToInt(std::string_view S, std::int32_t& Value)
{
    std::size_t I = 0;
    while (I < S.size() && S[I] == ' ')
        ++I;
    bool Negative = false;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
        Negative = S[I] == '-';
        ++I;
    }
    bool Hex = false;
    if (I < S.size() && (S[I] == '$' || S[I] == 'x' || S[I] == 'X')) {
        Hex = true;
        ++I;
    } else if (I + 1 < S.size() && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
        Hex = true;
        I += 2;
    }
    // Magnitude limit: 2^31 for a negative number, 2^31 - 1 otherwise.
    const std::int64_t Limit = Negative ? std::int64_t(1) << 31 : (std::int64_t(1) << 31) - 1;
    const int Base = Hex ? 16 : 10;
    std::int64_t Magnitude = 0;
    bool AnyDigit = false;
    auto Store = [&] { Value = static_cast<std::int32_t>(Negative ? -Magnitude : Magnitude); };
    for (; I < S.size(); ++I) {
        const int D = DigitValue(S[I], Hex);
        if (D < 0)
            break;
        // Tested in 64 bits before the digit is taken, so Magnitude never passes Limit:
        // "2147483648" stops with 214748364 in Value, while "-2147483648" is accepted.
        if (Magnitude * Base + D > Limit) {
            Store();
            return false;
        }
        Magnitude = Magnitude * Base + D;
        AnyDigit = true;
    }
    Store();
    return AnyDigit && I == S.size();
}

std::string IntToStr(std::int64_t Value) { return std::to_string(Value); }

std::size_t LastCharIndex(std::string_view S, const TPathStyle& Style)
{
    if (S.empty())
        return std::string_view::npos;
    if (!Style.IsLeadByte)
        return S.size() - 1;
    // Walk from the start: only then is a trail byte known to be one.
    std::size_t I = 0, Last = 0;
    while (I < S.size()) {
        Last = I;
        I += (Style.IsLeadByte(static_cast<unsigned char>(S[I])) && I + 1 < S.size()) ? 2u : 1u;
    }
    return Last;
}

std::size_t LastPathDelimiter(std::string_view S, const TPathStyle& Style)
{
    auto IsDelimiter = [&](char C) {
        return Style.IsSeparator(C) || (Style.DriveDelimiter != 0 && C == Style.DriveDelimiter);
    };
    if (!Style.IsLeadByte) {
        for (std::size_t I = S.size(); I-- > 0;)
            if (IsDelimiter(S[I]))
                return I;
        return std::string_view::npos;
    }
    std::size_t Found = std::string_view::npos;
    for (std::size_t I = 0; I < S.size();) {
        // Both bytes of a pair are skipped, so a trail byte is never taken for a delimiter.
        if (Style.IsLeadByte(static_cast<unsigned char>(S[I])) && I + 1 < S.size()) {
            I += 2;
            continue;
        }
        if (IsDelimiter(S[I]))
            Found = I;
        ++I;
    }
    return Found;
}

bool EndsWithSeparator(std::string_view S, const TPathStyle& Style)
{
    const std::size_t Last = LastCharIndex(S, Style);
    // When the last character has two bytes, Last + 1 falls short of the size and the answer is
    // false. A drive delimiter is not asked about here, unlike in LastPathDelimiter.
    return Last != std::string_view::npos && Last + 1 == S.size() && Style.IsSeparator(S[Last]);
}

std::string ExtractFileName(std::string_view Path, const TPathStyle& Style)
{
    const std::size_t P = LastPathDelimiter(Path, Style);
    return std::string(P == std::string_view::npos ? Path : Path.substr(P + 1));
}

// Works on the text alone, without asking the file system: "../c/./d" against "/a/b" gives
// "/a/c/d". Repeated and trailing slashes vanish, and the result always begins with '/'.
std::string ExpandPathAgainst(std::string_view Path, std::string_view CurrentDir)
{
    std::string Full;
    if (!Path.empty() && Path[0] == '/')
        Full = Path;
    else {
        Full = CurrentDir;
        Full += '/';
        Full += Path;
    }
    // The parts are views into Full, which must stay unchanged until Result is built.
    std::vector<std::string_view> Parts;
    std::string_view Rest = Full;
    while (!Rest.empty()) {
        const std::size_t Slash = Rest.find('/');
        const std::string_view Part = Rest.substr(0, Slash);
        Rest = Slash == std::string_view::npos ? std::string_view() : Rest.substr(Slash + 1);
        if (Part.empty() || Part == ".")
            continue;
        if (Part == "..") {
            // A ".." with nothing left to remove is dropped, so the path stays at the root.
            if (!Parts.empty())
                Parts.pop_back();
            continue;
        }
        Parts.push_back(Part);
    }
    std::string Result;
    for (std::string_view Part : Parts) {
        Result += '/';
        Result += Part;
    }
    if (Result.empty())
        Result.push_back('/');
    return Result;
}

} // namespace rtl
