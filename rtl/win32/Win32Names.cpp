/*
 * Converts file names between byte strings in the ANSI code page and the wide strings of the
 * system calls, and rewrites paths that the plain Win32 rules would alter. FromWide and ToWide are
 * the two directions, built on one escape writer and one escape parser that must agree on the
 * format. SystemPath chains the rest: ToWide decodes, NeedsLiteralForm decides, and FullPathText
 * supplies the absolute text that follows the literal prefix. MatchesFileName takes the same
 * decoding step and then folds case before comparing. The functions keep no state, but relative
 * paths depend on the process's current directory at the time of the call.
 */
#include "Win32Names.h"

#include <windows.h>

#include <vector>

#include "../Masks.h"

namespace rtl::win32 {

namespace {

constexpr std::string_view EscapeStart = "<U+";

// The conversion flags that refuse a stand-in character. The UTF-8 code page
// holds every character and takes other flags.
DWORD ExactFlags() { return GetACP() == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS; }

// The bytes of W in the code page, or false when a character has none.
bool ToAnsiExact(const wchar_t* W, int Count, std::string& Out)
{
    const bool Utf8 = GetACP() == CP_UTF8;
    BOOL UsedDefault = FALSE;
    // WideCharToMultiByte rejects a used-default pointer for the UTF-8 code page, so it is passed
    // only for the others. Under UTF-8 an unpaired surrogate makes the call itself fail instead.
    BOOL* Used = Utf8 ? nullptr : &UsedDefault;
    const int N = WideCharToMultiByte(CP_ACP, ExactFlags(), W, Count, nullptr, 0, nullptr, Used);
    // This test comes before Out is touched, so a refused character leaves the text gathered so
    // far unchanged and the caller can append an escape to it.
    if (N <= 0 || UsedDefault)
        return false;
    const std::size_t Old = Out.size();
    Out.resize(Old + static_cast<std::size_t>(N));
    WideCharToMultiByte(CP_ACP, ExactFlags(), W, Count, Out.data() + Old, N, nullptr, Used);
    return true;
}

void AppendEscape(std::uint32_t CodePoint, std::string& Out)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    Out += EscapeStart;
    // At least four digits, more only when needed: 0x20AC gives <U+20AC>, 0x1F600 gives <U+1F600>.
    // ParseEscape accepts four to six, so both ends have to change together.
    int Digits = CodePoint > 0xFFFFF ? 6 : CodePoint > 0xFFFF ? 5 : 4;
    while (Digits-- > 0)
        Out += Hex[(CodePoint >> (4 * Digits)) & 15];
    Out += '>';
}

// An escape at S[I]: its code point and its length, or 0.
std::size_t ParseEscape(std::string_view S, std::size_t I, std::uint32_t& CodePoint)
{
    if (S.substr(I, EscapeStart.size()) != EscapeStart)
        return 0;
    std::size_t P = I + EscapeStart.size();
    CodePoint = 0;
    std::size_t Digits = 0;
    // Stops after six digits, which keeps CodePoint from overflowing. A seventh digit then stands
    // where '>' is required, and the text is taken as no escape. Lower-case hex digits are refused
    // as well.
    for (; P < S.size() && Digits < 6; ++P, ++Digits) {
        const char C = S[P];
        const int D = C >= '0' && C <= '9' ? C - '0' : C >= 'A' && C <= 'F' ? C - 'A' + 10 : -1;
        if (D < 0)
            break;
        CodePoint = CodePoint * 16 + static_cast<std::uint32_t>(D);
    }
    if (Digits < 4 || P >= S.size() || S[P] != '>' || CodePoint > 0x10FFFF)
        return 0;
    // The length counts both brackets: 8 for <U+20AC>.
    return P + 1 - I;
}

bool IsSep(wchar_t C) { return C == L'\\' || C == L'/'; }

wchar_t UpperAscii(wchar_t C) { return C >= L'a' && C <= L'z' ? wchar_t(C - 32) : C; }

// CON, NUL, COM1 and the like, also with an extension: the plain form opens a device.
bool IsDeviceName(std::wstring_view Name)
{
    // Only the part before the first dot or colon counts, less its trailing blanks, so "nul .txt"
    // is cut to "nul" and matches.
    std::wstring_view Base = Name.substr(0, Name.find_first_of(L".:"));
    while (!Base.empty() && Base.back() == L' ')
        Base.remove_suffix(1);
    std::wstring Upper;
    for (wchar_t C : Base)
        Upper += UpperAscii(C);
    for (const wchar_t* Device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (Upper == Device)
            return true;
    if (Upper.size() == 4 && (Upper.compare(0, 3, L"COM") == 0 || Upper.compare(0, 3, L"LPT") == 0)) {
        const wchar_t D = Upper[3];
        // The superscript digits one, two and three count as port numbers too.
        return (D >= L'0' && D <= L'9') || D == L'\u00B9' || D == L'\u00B2' || D == L'\u00B3';
    }
    return false;
}

std::wstring CurrentDirectory()
{
    std::wstring Dir(MAX_PATH, L'\0');
    for (;;) {
        const DWORD N = GetCurrentDirectoryW(static_cast<DWORD>(Dir.size()), Dir.data());
        // On success the call returns the length without the terminating null, otherwise the size
        // needed with it. A result below the buffer size therefore means it fitted. The loop asks
        // again because another thread may change the directory between two calls.
        if (N < Dir.size()) {
            Dir.resize(N);
            return Dir;
        }
        Dir.resize(N);
    }
}

// The current directory of a drive, as "D:" alone stands for it.
std::wstring DriveDirectory(wchar_t Drive)
{
    const wchar_t DriveOnly[] = {Drive, L':', 0};
    std::wstring Dir(MAX_PATH, L'\0');
    DWORD N = GetFullPathNameW(DriveOnly, static_cast<DWORD>(Dir.size()), Dir.data(), nullptr);
    if (N >= Dir.size()) {
        Dir.resize(N);
        N = GetFullPathNameW(DriveOnly, static_cast<DWORD>(Dir.size()), Dir.data(), nullptr);
    }
    // Zero is a failure, and a result still too large means the directory changed in between. Both
    // leave Dir empty, and the drive's root is used.
    Dir.resize(N < Dir.size() ? N : 0);
    return Dir.empty() ? std::wstring{Drive, L':', L'\\'} : Dir;
}

bool StartsWith(std::wstring_view S, std::wstring_view Prefix) { return S.substr(0, Prefix.size()) == Prefix; }

} // namespace

std::string FromWide(std::wstring_view Name)
{
    std::string Out;
    // The whole name is tried in one call first; only a name with some character the code page
    // lacks goes through the loop below.
    if (Name.empty() || ToAnsiExact(Name.data(), static_cast<int>(Name.size()), Out))
        return Out;
    Out.clear();
    for (std::size_t I = 0; I < Name.size();) {
        // The halves of a surrogate pair mean nothing singly, so they are converted or escaped as
        // one: D83D DE00 becomes 0x1F600. An unpaired half is escaped under its own value, and
        // ToWide restores it as that single unit.
        const bool Pair = IS_HIGH_SURROGATE(Name[I]) && I + 1 < Name.size() && IS_LOW_SURROGATE(Name[I + 1]);
        const int Count = Pair ? 2 : 1;
        if (!ToAnsiExact(&Name[I], Count, Out))
            AppendEscape(Pair ? 0x10000 + ((std::uint32_t(Name[I]) - 0xD800) << 10) + (Name[I + 1] - 0xDC00u)
                              : std::uint32_t(Name[I]),
                         Out);
        I += static_cast<std::size_t>(Count);
    }
    return Out;
}

bool ToWide(std::string_view Name, std::wstring& Wide)
{
    Wide.clear();
    std::size_t RunStart = 0;
    // Converts the plain bytes from RunStart up to End and appends them to Wide. An empty run, as
    // between two adjacent escapes, must return early, because MultiByteToWideChar fails on a
    // length of zero.
    auto Flush = [&](std::size_t End) {
        if (End == RunStart)
            return true;
        const char* Run = Name.data() + RunStart;
        const int Length = static_cast<int>(End - RunStart);
        const int N = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, Run, Length, nullptr, 0);
        if (N <= 0)
            return false;
        const std::size_t Old = Wide.size();
        Wide.resize(Old + static_cast<std::size_t>(N));
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, Run, Length, Wide.data() + Old, N);
        return true;
    };
    if (Name.find('<') == std::string_view::npos)
        return Flush(Name.size());
    for (std::size_t I = 0; I < Name.size();) {
        std::uint32_t CodePoint = 0;
        if (const std::size_t Length = Name[I] == '<' ? ParseEscape(Name, I, CodePoint) : 0) {
            // The bytes before the escape go out first to keep the order. In "a<U+20AC>b" this
            // converts "a", the escape adds one unit, RunStart moves to 9, and the last Flush
            // converts "b".
            if (!Flush(I))
                return false;
            if (CodePoint > 0xFFFF) {
                // Reverses the arithmetic in FromWide: 0x1F600 less 0x10000 is 0xF600, which
                // splits into D83D and DE00.
                Wide += wchar_t(0xD800 + ((CodePoint - 0x10000) >> 10));
                Wide += wchar_t(0xDC00 + ((CodePoint - 0x10000) & 0x3FF));
            } else
                Wide += wchar_t(CodePoint);
            I += Length;
            RunStart = I;
            continue;
        }
        // A lead byte and its trail byte go together: the trail byte may look like '<'.
        I += IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(Name[I])) && I + 1 < Name.size() ? 2u : 1u;
    }
    return Flush(Name.size());
}

std::u32string MatchText(std::wstring_view Name)
{
    std::wstring Upper(Name);
    // This mapping replaces unit by unit, so a buffer as long as the name is enough. The invariant
    // locale keeps the result independent of the user's regional settings.
    if (!Upper.empty())
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, Name.data(), static_cast<int>(Name.size()), Upper.data(),
                     static_cast<int>(Upper.size()));
    std::u32string Text;
    Text.reserve(Upper.size());
    for (std::size_t I = 0; I < Upper.size(); ++I) {
        const wchar_t C = Upper[I];
        if (IS_HIGH_SURROGATE(C) && I + 1 < Upper.size() && IS_LOW_SURROGATE(Upper[I + 1])) {
            Text += char32_t(0x10000 + ((std::uint32_t(C) - 0xD800) << 10) + (Upper[I + 1] - 0xDC00u));
            ++I;
        } else
            Text += char32_t(C);
    }
    return Text;
}

bool NeedsLiteralForm(std::wstring_view Path, bool Pattern)
{
    // Directories may not come as close to MAX_PATH as files; a relative
    // path counts with the current directory.
    const bool Absolute = Path.size() >= 3 && ((IsSep(Path[0]) && IsSep(Path[1])) || (Path[1] == L':' && IsSep(Path[2])));
    // With no buffer, GetCurrentDirectoryW returns the length plus one for the null, which stands
    // in for the joining backslash. The limit is 260 - 12 = 248: a relative path of 40 characters
    // in a directory of 210 gives 40 + 211 = 251 and needs the literal form.
    if (Path.size() + (Absolute ? 0 : GetCurrentDirectoryW(0, nullptr)) >= MAX_PATH - 12)
        return true;
    std::size_t I = 0;
    if (Path.size() >= 2 && IsSep(Path[0]) && IsSep(Path[1])) {
        // \\server\share: names of the network, not of files.
        I = 2;
        for (int Part = 0; Part < 2; ++Part) {
            while (I < Path.size() && !IsSep(Path[I]))
                ++I;
            if (I < Path.size())
                ++I;
        }
    } else if (Path.size() >= 2 && Path[1] == L':')
        I = 2;
    while (I < Path.size()) {
        std::size_t End = I;
        while (End < Path.size() && !IsSep(Path[End]))
            ++End;
        const std::wstring_view Part = Path.substr(I, End - I);
        const bool Last = End == Path.size();
        I = End + 1;
        // "." and ".." end in a dot but are steps in the path, not names, so they must not reach
        // the test below.
        if (Part.empty() || Part == L"." || Part == L".." || (Last && Pattern))
            continue;
        if (Part.back() == L'.' || Part.back() == L' ' || IsDeviceName(Part))
            return true;
    }
    return false;
}

std::wstring FullPathText(std::wstring_view Path)
{
    std::wstring Root, Rest;
    if (Path.size() >= 2 && IsSep(Path[0]) && IsSep(Path[1])) {
        // \\server\share\rest
        std::size_t I = 2;
        for (int Part = 0; Part < 2; ++Part) {
            while (I < Path.size() && !IsSep(Path[I]))
                ++I;
            // Only the separator after the server is skipped. The one after the share stays at the
            // start of Rest, where the splitting loop drops it as an empty part.
            if (Part == 0 && I < Path.size())
                ++I;
        }
        Root = L"\\\\" + std::wstring(Path.substr(2, I - 2));
        Rest = Path.substr(I);
    } else if (Path.size() >= 2 && Path[1] == L':') {
        if (Path.size() >= 3 && IsSep(Path[2]))
            Root = Path.substr(0, 2), Rest = Path.substr(2);
        else
            return FullPathText(DriveDirectory(Path[0]) + L"\\" + std::wstring(Path.substr(2)));
    } else if (!Path.empty() && IsSep(Path[0])) {
        const std::wstring Current = FullPathText(CurrentDirectory());
        // A path with a single leading separator borrows only the root of the current directory:
        // "C:", or for "\\server\share\dir" the first 14 characters, "\\server\share".
        const std::size_t RootEnd = Current.size() >= 2 && Current[1] == L':' ? 2 : Current.find(L'\\', Current.find(L'\\', 2) + 1);
        return FullPathText(Current.substr(0, RootEnd) + std::wstring(Path));
    } else
        return FullPathText(CurrentDirectory() + L"\\" + std::wstring(Path));
    for (wchar_t& C : Root)
        if (C == L'/')
            C = L'\\';
    // The parts are views into Rest, which must stay unchanged until Full is built.
    std::vector<std::wstring_view> Parts;
    const std::wstring_view R = Rest;
    for (std::size_t I = 0; I < R.size();) {
        std::size_t End = I;
        while (End < R.size() && !IsSep(R[End]))
            ++End;
        const std::wstring_view Part = R.substr(I, End - I);
        I = End + 1;
        if (Part.empty() || Part == L".")
            continue;
        if (Part == L"..") {
            // A ".." at the root is dropped, so "C:\a\..\..\b" becomes "C:\b" and the root itself
            // is never removed.
            if (!Parts.empty())
                Parts.pop_back();
            continue;
        }
        Parts.push_back(Part);
    }
    std::wstring Full = Root;
    for (const std::wstring_view Part : Parts) {
        Full += L'\\';
        Full += Part;
    }
    // Without this backslash a bare "C:" would mean the current directory of the drive, not its
    // root.
    if (Parts.empty())
        Full += L'\\';
    return Full;
}

bool SystemPath(std::string_view Path, bool Pattern, std::wstring& Wide)
{
    if (!ToWide(Path, Wide))
        return false;
    // Paths already in the literal or device form pass through as they are; FullPathText would
    // take their prefix for a server name.
    if (StartsWith(Wide, L"\\\\?\\") || StartsWith(Wide, L"\\\\.\\") || !NeedsLiteralForm(Wide, Pattern))
        return true;
    const std::wstring Full = FullPathText(Wide);
    // A share needs the UNC spelling in place of its two leading backslashes: "\\server\share\nul"
    // becomes "\\?\UNC\server\share\nul", while "C:\nul" becomes "\\?\C:\nul".
    Wide = StartsWith(Full, L"\\\\") ? L"\\\\?\\UNC\\" + Full.substr(2) : L"\\\\?\\" + Full;
    return true;
}

} // namespace rtl::win32

namespace rtl {

// Escapes in the name and the mask are decoded before matching, so both are compared by character
// and not by spelling. If either is no text in the code page, the result is false whatever the
// mask.
bool MatchesFileName(std::string_view Name, std::string_view Mask)
{
    std::wstring WideName, WideMask;
    return win32::ToWide(Name, WideName) && win32::ToWide(Mask, WideMask) &&
           MatchesMask(win32::MatchText(WideName), win32::MatchText(WideMask));
}

} // namespace rtl
