// What a console shows of the program's lines. The console's output code page
// is the OEM one by default (437 here, as cmd has it), not the ANSI one the
// program holds names in: a name must show as it is all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <windows.h>

#include "support/win32/WideFiles.h"

namespace {

using W = std::vector<std::wstring>;

// The ExplicitLeft line gives the program something to convert, so that it prints the form's name.
const std::string Form = "object F: TF\r\n  ExplicitLeft = 1\r\nend\r\n";

// A console without a window, as a terminal emulator makes one; what it
// sends to the terminal is read and dropped, its screen is what counts.
class TPseudoConsole {
public:
    // The function is looked up at run time, so the tests also start on systems without it. A
    // failure on the way leaves FConsole null, which Made reports and the destructor allows for.
    TPseudoConsole()
    {
        using TCreate = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
        const auto Create = reinterpret_cast<TCreate>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "CreatePseudoConsole")));
        HANDLE InRead = nullptr, OutWrite = nullptr;
        if (!Create || !CreatePipe(&InRead, &FInWrite, nullptr, 0) || !CreatePipe(&FOutRead, &OutWrite, nullptr, 0))
            return;
        const bool Made = SUCCEEDED(Create(COORD{160, 50}, InRead, OutWrite, 0, &FConsole));
        // The console holds its own ends.
        CloseHandle(InRead);
        // The reader gets its end of file only when no write end is left open, so this copy must
        // go.
        CloseHandle(OutWrite);
        if (!Made) {
            FConsole = nullptr;
            return;
        }
        // Output has to be drained for as long as the console lives, as a full pipe would block it
        // and the programs inside.
        FReader = std::thread([this] {
            char Buffer[4096];
            DWORD N = 0;
            while (ReadFile(FOutRead, Buffer, sizeof Buffer, &N, nullptr) && N > 0) {
            }
        });
    }
    ~TPseudoConsole()
    {
        // Closing the console comes first: it ends the output, which lets the reader's loop finish
        // and the join return. The read handle is closed after that, when the thread no longer
        // uses it.
        if (FConsole) {
            using TClose = void(WINAPI*)(void*);
            reinterpret_cast<TClose>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "ClosePseudoConsole")))(FConsole);
        }
        if (FReader.joinable())
            FReader.join();
        if (FOutRead)
            CloseHandle(FOutRead);
        if (FInWrite)
            CloseHandle(FInWrite);
    }
    bool Made() const { return FConsole != nullptr; }

    /// Starts CommandLine in Dir inside the console; its exit code.
    DWORD Run(std::wstring CommandLine, const std::wstring& Dir)
    {
        // The first call only asks for the size and is expected to fail; the second sets the list
        // up in a buffer of that size.
        SIZE_T Size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &Size);
        std::vector<char> List(Size);
        const auto Attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(List.data());
        constexpr DWORD_PTR PseudoConsole = 0x00020016; // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
        // For this attribute the console handle itself is passed as the value, not the address of
        // a variable that holds it.
        if (!InitializeProcThreadAttributeList(Attributes, 1, 0, &Size) ||
            !UpdateProcThreadAttribute(Attributes, 0, PseudoConsole, FConsole, sizeof FConsole, nullptr, nullptr))
            throw std::runtime_error("cannot give a process the pseudo console");
        STARTUPINFOEXW Si{};
        // The size is that of the extended structure, which EXTENDED_STARTUPINFO_PRESENT tells the
        // system to expect.
        Si.StartupInfo.cb = sizeof Si;
        Si.lpAttributeList = Attributes;
        PROCESS_INFORMATION Pi{};
        const BOOL Started = CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, FALSE,
                                            EXTENDED_STARTUPINFO_PRESENT, nullptr, Dir.c_str(), &Si.StartupInfo, &Pi);
        DeleteProcThreadAttributeList(Attributes);
        if (!Started)
            throw std::runtime_error("cannot start a process in the pseudo console");
        // After 60 seconds the wait gives up. A process still running then yields STILL_ACTIVE
        // (259), so a caller that expects 0 fails instead of hanging.
        WaitForSingleObject(Pi.hProcess, 60000);
        DWORD Code = 0;
        GetExitCodeProcess(Pi.hProcess, &Code);
        CloseHandle(Pi.hThread);
        CloseHandle(Pi.hProcess);
        return Code;
    }

private:
    // Null means that there is no console; the other members may be set even then.
    void* FConsole = nullptr;
    HANDLE FInWrite = nullptr, FOutRead = nullptr;
    std::thread FReader;
};

std::wstring ReadUtf8(const std::wstring& Path)
{
    std::string Bytes;
    const HANDLE File = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A missing file reads as empty text, so the comparison fails with a readable difference.
    if (File == INVALID_HANDLE_VALUE)
        return std::wstring();
    char Buffer[4096];
    DWORD N = 0;
    while (ReadFile(File, Buffer, sizeof Buffer, &N, nullptr) && N > 0)
        Bytes.append(Buffer, N);
    CloseHandle(File);
    // UTF-8 never takes fewer bytes than UTF-16 takes units: U+1F600 is four bytes and two units.
    // The byte count is therefore room enough.
    std::wstring Text(Bytes.size(), L'\0');
    Text.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, Bytes.data(), static_cast<int>(Bytes.size()),
                                                             Text.data(), static_cast<int>(Text.size()))));
    return Text;
}

// The non-empty lines of a screen, sorted.
W ScreenLines(const std::wstring& Text)
{
    W Lines;
    for (std::size_t P = 0; P < Text.size();) {
        // A last line without LF ends at the text's end; the step to End + 1 then leaves the loop.
        const std::size_t End = std::min(Text.find(L'\n', P), Text.size());
        if (End > P)
            Lines.push_back(Text.substr(P, End - P));
        P = End + 1;
    }
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

TEST(Win32Console, EveryNameShowsAsItIsWhateverTheConsolesCodePage)
{
    // 437 and 850 are the OEM code pages cmd starts with; 1252 the ANSI one.
    for (const wchar_t* CodePage : {L"437", L"850", L"1252"}) {
        SCOPED_TRACE(std::string(CodePage, CodePage + wcslen(CodePage)));
        TPseudoConsole Console;
        // The check comes before the directory is made, so a skip leaves nothing behind.
        if (!Console.Made())
            GTEST_SKIP() << "no pseudo console (needs Windows 10 1809 or a wine that has them)";
        const std::wstring Dir = test::win32::MakeTempDir();
        // One plain name, two that code page 1252 holds, one in Cyrillic, which none of the three
        // code pages holds, and one that needs a surrogate pair.
        const W Names = {L"Plain.dfm", L"caf\u00E9.dfm", L"Gr\u00F6\u00DFe.dfm", L"\u0416\u0443\u043A.dfm",
                         L"\U0001F600.dfm"};
        for (const std::wstring& Name : Names)
            test::win32::WriteFileW(Dir + L"\\" + Name, Form);
        const std::wstring Exe(QUOVANE_EXE, QUOVANE_EXE + strlen(QUOVANE_EXE));
        const std::wstring Host(QUOVANE_CONSOLE_HOST, QUOVANE_CONSOLE_HOST + strlen(QUOVANE_CONSOLE_HOST));
        // The settings reach the host through the environment, which it inherits because Run
        // passes no block of its own. They are removed afterwards so that later processes do not
        // see them.
        SetEnvironmentVariableW(L"QUOVANE_CONSOLE_COMMAND", (L"\"" + Exe + L"\" /filemask *.dfm").c_str());
        SetEnvironmentVariableW(L"QUOVANE_CONSOLE_SCREEN", (Dir + L"\\screen.txt").c_str());
        SetEnvironmentVariableW(L"QUOVANE_CONSOLE_CP", CodePage);
        const DWORD Code = Console.Run(L"\"" + Host + L"\"", Dir);
        for (const wchar_t* Name : {L"QUOVANE_CONSOLE_COMMAND", L"QUOVANE_CONSOLE_SCREEN", L"QUOVANE_CONSOLE_CP"})
            SetEnvironmentVariableW(Name, nullptr);
        EXPECT_EQ(Code, 0u);
        W Expected;
        for (const std::wstring& Name : Names)
            Expected.push_back(L".\\" + Name);
        // Both sides are sorted, so the order in which the directory lists the names does not
        // matter.
        std::sort(Expected.begin(), Expected.end());
        EXPECT_EQ(ScreenLines(ReadUtf8(Dir + L"\\screen.txt")), Expected);
        test::win32::RemoveTree(Dir);
    }
}

} // namespace
