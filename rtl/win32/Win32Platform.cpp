// Win32 services of the platform layer: only kernel32 calls go here.
#include <windows.h>

#include "../CommandLine.h"
#include "../Platform.h"

namespace rtl {

namespace {

bool AnsiLeadByte(unsigned char C) { return IsDBCSLeadByteEx(CP_ACP, C) != 0; }

class TWin32Console final : public TConsole {
public:
    void WriteLine(std::string_view Text) override
    {
        const HANDLE Out = GetStdHandle(STD_OUTPUT_HANDLE);
        WriteAll(Out, Text.data(), Text.size());
        WriteAll(Out, "\r\n", 2);
    }

private:
    static void WriteAll(HANDLE Out, const char* Data, std::size_t Size)
    {
        while (Size > 0) {
            DWORD Done = 0;
            const DWORD Chunk = Size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(Size);
            // A closed or full stdout must not stop the conversion.
            if (!WriteFile(Out, Data, Chunk, &Done, nullptr) || Done == 0)
                return;
            Data += Done;
            Size -= Done;
        }
    }
};

} // namespace

const TPathStyle& PlatformPathStyle()
{
    static const TPathStyle Style{'\\', ':', &AnsiLeadByte};
    return Style;
}

std::vector<std::string> ProcessArguments(int, char**)
{
    std::vector<std::string> Args = SplitCommandLine(GetCommandLineA());
    // Argument 0 is the program file as the system reports it, not as typed.
    std::string Self(MAX_PATH, '\0');
    for (;;) {
        const DWORD N = GetModuleFileNameA(nullptr, Self.data(), static_cast<DWORD>(Self.size()));
        if (N < Self.size()) {
            Self.resize(N);
            break;
        }
        Self.resize(Self.size() * 2);
    }
    if (Args.empty())
        Args.push_back(Self);
    else
        Args[0] = Self;
    return Args;
}

std::string ExpandFileName(const std::string& Path)
{
    std::string Full(MAX_PATH, '\0');
    DWORD N = GetFullPathNameA(Path.c_str(), static_cast<DWORD>(Full.size()), Full.data(), nullptr);
    if (N >= Full.size()) {
        Full.resize(N);
        N = GetFullPathNameA(Path.c_str(), static_cast<DWORD>(Full.size()), Full.data(), nullptr);
    }
    if (N == 0 || N >= Full.size())
        return Path;
    Full.resize(N);
    return Full;
}

std::string SysErrorMessage(const TOsError& Error)
{
    char Buffer[256];
    const DWORD N = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                       FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                   nullptr, static_cast<DWORD>(Error.Code), 0, Buffer, sizeof Buffer, nullptr);
    return TrimSystemMessage(std::string(Buffer, N));
}

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

TOsError AccessDenied() { return TOsError{TOsError::Other, ERROR_ACCESS_DENIED}; }
TOsError OutOfMemoryError() { return TOsError{TOsError::Other, ERROR_NOT_ENOUGH_MEMORY}; }
TOsError DiskFullError() { return TOsError{TOsError::Other, ERROR_DISK_FULL}; }

// Handles are not counted against a small limit here.
std::size_t OpenFileBudget() { return 4096; }

TLineBreakRule PlatformLineBreakRule() { return TLineBreakRule::CrLf; }

int CompareTextLocale(const std::string& A, const std::string& B)
{
    const int R = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, A.data(), static_cast<int>(A.size()),
                                 B.data(), static_cast<int>(B.size()));
    return R == 0 ? A.compare(B) : R - CSTR_EQUAL;
}

// Windows delivers Ctrl+C on a thread of its own; the one flag it may set lives
// in the guard, which main owns.
struct TInterruptGuard::TImpl {
    volatile LONG Signal = 0;
};

namespace {
TInterruptGuard::TImpl* ActiveGuard = nullptr; // the console handler's only way in

BOOL WINAPI OnConsoleControl(DWORD Event)
{
    if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT && Event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (ActiveGuard)
        InterlockedExchange(&ActiveGuard->Signal, Event == CTRL_CLOSE_EVENT ? 1 : 2); // SIGHUP, SIGINT
    return TRUE;
}
} // namespace

TInterruptGuard::TInterruptGuard() : FImpl(new TImpl)
{
    ActiveGuard = FImpl;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TInterruptGuard::~TInterruptGuard()
{
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    ActiveGuard = nullptr;
    delete FImpl;
}

int TInterruptGuard::Pending() { return static_cast<int>(InterlockedExchange(&FImpl->Signal, 0)); }

TConsole& StdOutConsole()
{
    static TWin32Console Console;
    return Console;
}

} // namespace rtl
