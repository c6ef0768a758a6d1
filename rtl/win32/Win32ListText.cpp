#include "../ListText.h"

#include <windows.h>

#include "Win32Names.h"

namespace rtl {

namespace {

// UTF-8 as wide text; false where it is no valid UTF-8 and Strict is set.
bool WideFromUtf8(std::string_view Bytes, bool Strict, std::wstring& Wide)
{
    Wide.clear();
    if (Bytes.empty())
        return true;
    const DWORD Flags = Strict ? MB_ERR_INVALID_CHARS : 0;
    const int Size = static_cast<int>(Bytes.size());
    const int N = MultiByteToWideChar(CP_UTF8, Flags, Bytes.data(), Size, nullptr, 0);
    if (N <= 0)
        return false;
    Wide.resize(static_cast<std::size_t>(N));
    MultiByteToWideChar(CP_UTF8, Flags, Bytes.data(), Size, Wide.data(), N);
    return true;
}

std::wstring WideFromUtf16(std::string_view Bytes, bool BigEndian)
{
    std::wstring Wide;
    Wide.reserve(Bytes.size() / 2 + 1);
    for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2) {
        const unsigned char A = static_cast<unsigned char>(Bytes[I]), B = static_cast<unsigned char>(Bytes[I + 1]);
        Wide += static_cast<wchar_t>(BigEndian ? (A << 8) | B : (B << 8) | A);
    }
    if (Bytes.size() % 2 != 0)
        Wide += L'\uFFFD'; // half a character: never a name's end that exists
    return Wide;
}

} // namespace

std::string ListTextToNames(std::string_view Bytes)
{
    const auto StartsWith = [&](std::string_view Mark) { return Bytes.substr(0, Mark.size()) == Mark; };
    std::wstring Wide;
    if (StartsWith("\xEF\xBB\xBF"))
        WideFromUtf8(Bytes.substr(3), false, Wide);
    else if (StartsWith("\xFF\xFE"))
        Wide = WideFromUtf16(Bytes.substr(2), false);
    else if (StartsWith("\xFE\xFF"))
        Wide = WideFromUtf16(Bytes.substr(2), true);
    else {
        // Pure ASCII is the same in both; ANSI text with high bytes is rarely valid UTF-8.
        bool High = false;
        for (const char C : Bytes)
            High = High || static_cast<unsigned char>(C) > 127;
        if (!High || !WideFromUtf8(Bytes, true, Wide))
            return std::string(Bytes);
    }
    // Characters the code page lacks get the spelling that leads back to them.
    return win32::FromWide(Wide);
}

} // namespace rtl
