// Win32 services of the platform layer: only kernel32 calls go here.
#include <windows.h>

#include "../CommandLine.h"
#include "../Platform.h"
#include "Win32Errors.h"
#include "Win32Names.h"

namespace rtl {

namespace {

bool AnsiLeadByte(unsigned char C) { return IsDBCSLeadByteEx(CP_ACP, C) != 0; }

// What the console control handler, which runs on a thread of its own, shares
// with the run: the first interrupt, whether a console write or a read of
// standard input is under way (so that only that is cancelled), the run's
// thread, and an event set once the run has cleaned up.
volatile LONG ArrivedSignal = 0;
volatile LONG InCancellableIo = 0;
SRWLOCK GuardLock = SRWLOCK_INIT;
bool GuardActive = false;
HANDLE RunThread = nullptr;
HANDLE RunDone = nullptr;

class TWin32Console final : public TConsole {
public:
    void WriteLine(std::string_view Text) override
    {
        const HANDLE Out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (IsConsole(Out)) {
            WriteWide(Out, Text);
            return;
        }
        if (WriteAll(Out, Text.data(), Text.size()))
            WriteAll(Out, "\r\n", 2);
    }
    void Write(std::string_view Bytes) override { WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), Bytes.data(), Bytes.size()); }

private:
    // A console shows text in its own output code page, the OEM one by
    // default, not the ANSI one names are held in: it is given the characters.
    bool IsConsole(HANDLE Out)
    {
        if (FKind == TKind::Unknown) {
            DWORD Mode = 0;
            FKind = GetConsoleMode(Out, &Mode) ? TKind::Console : TKind::Other;
        }
        return FKind == TKind::Console;
    }

    void WriteWide(HANDLE Out, std::string_view Text)
    {
        std::wstring Wide;
        if (!win32::ToWide(Text, Wide)) {
            // Bytes that are no text in the code page: shown as the code page would show them.
            const int N = MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
            Wide.resize(N > 0 ? static_cast<std::size_t>(N) : 0);
            if (N > 0)
                MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), Wide.data(), N);
        }
        Wide += L"\r\n";
        const wchar_t* Data = Wide.data();
        std::size_t Size = Wide.size();
        while (Size > 0) {
            if (FGone || ArrivedSignal != 0)
                return;
            // Old consoles refuse writes much past 64 KB; a surrogate pair stays whole.
            DWORD Chunk = Size > 8192 ? 8192 : static_cast<DWORD>(Size);
            if (Chunk < Size && IS_HIGH_SURROGATE(Data[Chunk - 1]))
                --Chunk;
            DWORD Done = 0;
            InterlockedExchange(&InCancellableIo, 1);
            const BOOL Ok = WriteConsoleW(Out, Data, Chunk, &Done, nullptr);
            InterlockedExchange(&InCancellableIo, 0);
            if (!Ok || Done == 0) {
                NoteFailure(Ok);
                return;
            }
            Data += Done;
            Size -= Done;
        }
    }

    bool WriteAll(HANDLE Out, const char* Data, std::size_t Size)
    {
        while (Size > 0) {
            // After an interrupt nothing more is written: a full pipe could hold the run.
            if (FGone || ArrivedSignal != 0)
                return false;
            DWORD Done = 0;
            const DWORD Chunk = Size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(Size);
            InterlockedExchange(&InCancellableIo, 1);
            const BOOL Ok = WriteFile(Out, Data, Chunk, &Done, nullptr);
            InterlockedExchange(&InCancellableIo, 0);
            if (!Ok || Done == 0) {
                NoteFailure(Ok);
                return false;
            }
            Data += Done;
            Size -= Done;
        }
        return true;
    }

    // Cancelled by an interrupt, or a closed or failed stdout: the conversion
    // goes on, but a report lost on the way is a failure.
    void NoteFailure(BOOL Ok)
    {
        const DWORD Code = Ok ? ERROR_WRITE_FAULT : GetLastError();
        FGone = FGone || Code != ERROR_OPERATION_ABORTED;
        const bool ReaderGone =
            Code == ERROR_BROKEN_PIPE || Code == ERROR_NO_DATA || Code == ERROR_PIPE_NOT_CONNECTED;
        if (Code != ERROR_OPERATION_ABORTED && !ReaderGone && Code != ERROR_INVALID_HANDLE)
            NoteWriteFailure(static_cast<int>(Code));
    }

    enum class TKind { Unknown, Console, Other };
    TKind FKind = TKind::Unknown;
    bool FGone = false;
};

} // namespace

const TPathStyle& PlatformPathStyle()
{
    // The system takes '/' for '\\' in paths.
    static const TPathStyle Style{'\\', ':', &AnsiLeadByte, '/'};
    return Style;
}

std::vector<std::string> ProcessArguments(int, char**)
{
    // From the wide command line: the ANSI one has a stand-in ('?' or a
    // look-alike letter) for each character the code page lacks, which would
    // name other files.
    std::vector<std::string> Args = SplitCommandLine(win32::FromWide(GetCommandLineW()));
    // Argument 0 is the program file as the system reports it, not as typed.
    std::wstring Self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD N = GetModuleFileNameW(nullptr, Self.data(), static_cast<DWORD>(Self.size()));
        if (N < Self.size()) {
            Self.resize(N);
            break;
        }
        Self.resize(Self.size() * 2);
    }
    if (Args.empty())
        Args.push_back(win32::FromWide(Self));
    else
        Args[0] = win32::FromWide(Self);
    return Args;
}

std::string ExpandFileName(const std::string& Path)
{
    std::wstring Wide;
    if (!win32::ToWide(Path, Wide))
        return Path;
    // The system's own expansion would drop a trailing dot and turn a device
    // name into the device: such names are expanded as text.
    if (win32::NeedsLiteralForm(Wide, false) || Wide.compare(0, 4, L"\\\\?\\") == 0)
        return win32::FromWide(Wide.compare(0, 4, L"\\\\?\\") == 0 ? Wide.substr(4) : win32::FullPathText(Wide));
    std::wstring Full(MAX_PATH, L'\0');
    DWORD N = GetFullPathNameW(Wide.c_str(), static_cast<DWORD>(Full.size()), Full.data(), nullptr);
    if (N >= Full.size()) {
        Full.resize(N);
        N = GetFullPathNameW(Wide.c_str(), static_cast<DWORD>(Full.size()), Full.data(), nullptr);
    }
    if (N == 0 || N >= Full.size())
        return Path;
    Full.resize(N);
    return win32::FromWide(Full);
}

std::string SysErrorMessage(const TOsError& Error)
{
    if (static_cast<DWORD>(Error.Code) == win32::ErrorNameTakenInOtherCase)
        return "A file whose name differs only in letter case has that name";
    if (static_cast<DWORD>(Error.Code) == win32::ErrorHeldOpenElsewhere)
        return "Another program holds the form open and does not let it be replaced";
    if (static_cast<DWORD>(Error.Code) == win32::ErrorOpenElsewhere)
        return "Another program holds the file open";
    char Buffer[256];
    const DWORD N = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                       FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                   nullptr, static_cast<DWORD>(Error.Code), 0, Buffer, sizeof Buffer, nullptr);
    return TrimSystemMessage(std::string(Buffer, N));
}

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

// Nothing to set: the process heap decommits large free blocks on its own.
void KeepHeapSmall() {}

TOsError AccessDenied() { return TOsError{TOsError::Other, ERROR_ACCESS_DENIED}; }
TOsError OutOfMemoryError() { return TOsError{TOsError::Other, ERROR_NOT_ENOUGH_MEMORY}; }
TOsError DiskFullError() { return TOsError{TOsError::Other, ERROR_DISK_FULL}; }

// Handles are not counted against a small limit here.
std::size_t OpenFileBudget() { return 4096; }

// The stack a thread reserves by default; every thread shares the process heap.
std::size_t ThreadAddressSpace() { return std::size_t(1) << 20; }

TLineBreakRule PlatformLineBreakRule() { return TLineBreakRule::CrLf; }

int CompareTextLocale(const std::string& A, const std::string& B)
{
    const int R = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, A.data(), static_cast<int>(A.size()),
                                 B.data(), static_cast<int>(B.size()));
    return R == 0 ? A.compare(B) : R - CSTR_EQUAL;
}

struct TInterruptGuard::TImpl {};

namespace {

BOOL WINAPI OnConsoleControl(DWORD Event)
{
    if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT && Event != CTRL_CLOSE_EVENT)
        return FALSE;
    AcquireSRWLockShared(&GuardLock);
    const bool Active = GuardActive;
    const HANDLE Done = RunDone;
    if (Active) {
        InterlockedCompareExchange(&ArrivedSignal, Event == CTRL_CLOSE_EVENT ? 1 : 2, 0); // SIGHUP, SIGINT
        // A console write blocked on a full pipe, or a read of standard input,
        // is cancelled; one about to begin may still block, so try for a while.
        for (int Try = 0; Try < 50 && InCancellableIo != 0; ++Try) {
            CancelSynchronousIo(RunThread);
            Sleep(10);
        }
    }
    ReleaseSRWLockShared(&GuardLock);
    // The process ends when the handler of a closed window returns: wait for
    // the run to clean up, within the five seconds the system gives.
    if (Active && Event == CTRL_CLOSE_EVENT)
        WaitForSingleObject(Done, 4500);
    return Active;
}

} // namespace

TInterruptGuard::TInterruptGuard() : FImpl(std::make_unique<TImpl>())
{
    ArrivedSignal = 0;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &RunThread, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        RunThread = nullptr;
    if (!RunDone)
        RunDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    else
        ResetEvent(RunDone);
    AcquireSRWLockExclusive(&GuardLock);
    GuardActive = true;
    ReleaseSRWLockExclusive(&GuardLock);
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
        const TOsError Error{TOsError::Other, static_cast<int>(GetLastError())};
        AcquireSRWLockExclusive(&GuardLock);
        GuardActive = false;
        ReleaseSRWLockExclusive(&GuardLock);
        if (RunThread)
            CloseHandle(RunThread);
        RunThread = nullptr;
        throw EOSError("Cannot take over Ctrl+C. " + SysErrorMessage(Error));
    }
}

TInterruptGuard::~TInterruptGuard()
{
    // A close handler waiting for the run may let the process end from here on.
    if (RunDone)
        SetEvent(RunDone);
    AcquireSRWLockExclusive(&GuardLock);
    GuardActive = false;
    ReleaseSRWLockExclusive(&GuardLock);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    if (RunThread)
        CloseHandle(RunThread);
    RunThread = nullptr;
    // RunDone stays open: a close handler may still be waiting on it, and the
    // process ends right after.
}

int TInterruptGuard::Pending() const { return static_cast<int>(ArrivedSignal); }

std::string SystemTextToUtf8(const std::string& Text)
{
    std::wstring Wide;
    if (Text.empty() || !win32::ToWide(Text, Wide))
        return Text;
    const int N = WideCharToMultiByte(CP_UTF8, 0, Wide.data(), static_cast<int>(Wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string Out(static_cast<std::size_t>(N > 0 ? N : 0), '\0');
    if (N <= 0 || WideCharToMultiByte(CP_UTF8, 0, Wide.data(), static_cast<int>(Wide.size()), Out.data(), N, nullptr,
                                      nullptr) != N)
        return Text;
    return Out;
}

TConsole& StdOutConsole()
{
    static TWin32Console Console;
    return Console;
}

void WriteErrorLine(std::string_view Text)
{
    const HANDLE Err = GetStdHandle(STD_ERROR_HANDLE);
    std::string Line(Text);
    Line += "\r\n";
    DWORD Done = 0;
    WriteFile(Err, Line.data(), static_cast<DWORD>(Line.size()), &Done, nullptr); // nowhere left to say it otherwise
}

bool ReadStandardInput(std::string& Bytes, TOsError& Error)
{
    Bytes.clear();
    const HANDLE In = GetStdHandle(STD_INPUT_HANDLE);
    if (In == nullptr)
        return true; // a process started without one reads nothing
    char Buffer[65536];
    for (;;) {
        DWORD N = 0;
        if (ArrivedSignal != 0)
            return true;
        InterlockedExchange(&InCancellableIo, 1);
        const BOOL Ok = ReadFile(In, Buffer, sizeof Buffer, &N, nullptr);
        InterlockedExchange(&InCancellableIo, 0);
        // Ctrl+C ends a console read, or the handler cancels a pipe's; it stays pending for the next poll.
        if (ArrivedSignal != 0)
            return true;
        if (!Ok) {
            const DWORD Code = GetLastError();
            if (Code == ERROR_BROKEN_PIPE) // the writer closed its end: the end of the input
                return true;
            Error = TOsError{TOsError::Other, static_cast<int>(Code)};
            return false;
        }
        if (N == 0)
            return true;
        Bytes.append(Buffer, N);
    }
}

} // namespace rtl
