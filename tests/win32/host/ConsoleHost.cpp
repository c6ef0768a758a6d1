// Runs a command with the console this program runs in as its standard output
// and error, then writes what the console shows, as UTF-8 lines, to a file.
// Under a pseudo console a child's standard handles are not the console's,
// so a test cannot start the program straight into one.
//
//   QUOVANE_CONSOLE_COMMAND  the command line
//   QUOVANE_CONSOLE_SCREEN   the file for the screen's text
//   QUOVANE_CONSOLE_CP       the console's output code page (optional)
// Exit code: the command's, or 120 when this program fails.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring Env(const wchar_t* Name)
{
    wchar_t Buffer[32768];
    const DWORD N = GetEnvironmentVariableW(Name, Buffer, 32768);
    return N > 0 && N < 32768 ? std::wstring(Buffer, N) : std::wstring();
}

std::string Utf8(const std::wstring& Text)
{
    if (Text.empty())
        return std::string();
    const int N = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
    std::string Bytes(static_cast<std::size_t>(N), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Bytes.data(), N, nullptr, nullptr);
    return Bytes;
}

} // namespace

int main()
{
    std::wstring Command = Env(L"QUOVANE_CONSOLE_COMMAND");
    const std::wstring Screen = Env(L"QUOVANE_CONSOLE_SCREEN");
    if (Command.empty() || Screen.empty())
        return 120;
    if (const std::wstring Cp = Env(L"QUOVANE_CONSOLE_CP"); !Cp.empty() && !SetConsoleOutputCP(std::wcstoul(Cp.c_str(), nullptr, 10)))
        return 120;
    SECURITY_ATTRIBUTES Sa{sizeof Sa, nullptr, TRUE};
    const HANDLE Out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &Sa,
                                   OPEN_EXISTING, 0, nullptr);
    if (Out == INVALID_HANDLE_VALUE)
        return 120;
    STARTUPINFOW Si{};
    Si.cb = sizeof Si;
    Si.dwFlags = STARTF_USESTDHANDLES;
    Si.hStdOutput = Out;
    Si.hStdError = Out;
    Si.hStdInput = nullptr;
    PROCESS_INFORMATION Pi{};
    if (!CreateProcessW(nullptr, Command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Si, &Pi))
        return 120;
    WaitForSingleObject(Pi.hProcess, INFINITE);
    DWORD Code = 120;
    GetExitCodeProcess(Pi.hProcess, &Code);
    CloseHandle(Pi.hThread);
    CloseHandle(Pi.hProcess);

    CONSOLE_SCREEN_BUFFER_INFO Info;
    if (!GetConsoleScreenBufferInfo(Out, &Info))
        return 120;
    std::string Text;
    for (SHORT Row = 0; Row <= Info.dwCursorPosition.Y; ++Row) {
        std::wstring Line(static_cast<std::size_t>(Info.dwSize.X), L' ');
        DWORD Got = 0;
        if (!ReadConsoleOutputCharacterW(Out, Line.data(), static_cast<DWORD>(Line.size()), COORD{0, Row}, &Got))
            return 120;
        Line.resize(Got);
        while (!Line.empty() && Line.back() == L' ')
            Line.pop_back();
        Text += Utf8(Line) + "\n";
    }
    const HANDLE File = CreateFileW(Screen.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD Done = 0;
    if (File == INVALID_HANDLE_VALUE || !WriteFile(File, Text.data(), static_cast<DWORD>(Text.size()), &Done, nullptr))
        return 120;
    CloseHandle(File);
    return static_cast<int>(Code);
}
