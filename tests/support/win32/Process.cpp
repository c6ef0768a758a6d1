/*
 * Runs a program on Windows, captures its standard output through a pipe and returns it with the
 * exit code. The narrow entry points quote the arguments and widen the text by the ANSI code page;
 * they and the wide entry point meet in one function that creates the process. That function
 * writes the input, reads the output to its end and then waits for the process.
 */
#include "../Process.h"

#include <stdexcept>
#include <windows.h>

#include "WideFiles.h"

namespace test {

namespace {

// Quoted so that the program's own splitter gives the arguments back.
template <class TString>
TString Quote(const TString& Arg)
{
    using C = typename TString::value_type;
    // The zero ends the set, since find_first_of takes a null-terminated string here.
    const C Blanks[] = {C(' '), C('\t'), C(0)};
    // An empty argument gets quotes too, or it would vanish from the command line.
    if (!Arg.empty() && Arg.find_first_of(Blanks) == TString::npos)
        return Arg;
    return TString(1, C('"')) + Arg + TString(1, C('"'));
}

std::wstring AnsiToWide(const std::string& S)
{
    // The byte count is room enough, as a double-byte letter becomes one unit; the string is then
    // cut to the length really written.
    std::wstring W(S.size(), L'\0');
    W.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_ACP, 0, S.data(), static_cast<int>(S.size()), W.data(), static_cast<int>(W.size()))));
    return W;
}

} // namespace

TRunResult RunExe(const std::string& Exe, const std::vector<std::string>& Args, const TRunOptions& Options)
{
    std::string CommandLine = Quote(Exe);
    for (const std::string& A : Args)
        CommandLine += " " + Quote(A);
    return RunCommandLine(Exe, CommandLine, Options);
}

TRunResult RunCommandLine(const std::string& Exe, const std::string& CommandLine, const TRunOptions& Options)
{
    // What CreateProcessA would do with the ANSI text.
    return win32::RunCommandLineW(AnsiToWide(Exe), AnsiToWide(CommandLine), AnsiToWide(Options.WorkingDir),
                                  Options.Input);
}

namespace win32 {

TRunResult RunExeW(const std::wstring& Dir, const std::vector<std::wstring>& Args)
{
    const std::wstring Exe = AnsiToWide(QUOVANE_EXE);
    std::wstring CommandLine = Quote(Exe);
    for (const std::wstring& A : Args)
        CommandLine += L" " + Quote(A);
    return RunCommandLineW(Exe, CommandLine, Dir);
}

TRunResult RunCommandLineW(const std::wstring& Exe, const std::wstring& CommandLine, const std::wstring& Dir,
                           const std::optional<std::string>& Input)
{
    SECURITY_ATTRIBUTES Sa{sizeof Sa, nullptr, TRUE};
    HANDLE Read, Write;
    if (!CreatePipe(&Read, &Write, &Sa, 0))
        throw std::runtime_error("CreatePipe");
    // Both ends were created inheritable; the parent's end must not pass to the child.
    SetHandleInformation(Read, HANDLE_FLAG_INHERIT, 0);
    // A buffer that holds the whole input: written at once, it never waits for the reader.
    HANDLE InRead = nullptr, InWrite = nullptr;
    if (Input) {
        if (!CreatePipe(&InRead, &InWrite, &Sa, static_cast<DWORD>(Input->size() + 4096)))
            throw std::runtime_error("CreatePipe");
        SetHandleInformation(InWrite, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW Si{};
    Si.cb = sizeof Si;
    Si.dwFlags = STARTF_USESTDHANDLES;
    Si.hStdOutput = Write;
    // STARTF_USESTDHANDLES makes the three handles count together, so the streams that are not
    // redirected are given the parent's own.
    Si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    Si.hStdInput = Input ? InRead : GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION Pi{};
    // CreateProcessW may write into the command line, so it gets a copy.
    std::wstring Mutable = CommandLine;
    if (!CreateProcessW(Exe.c_str(), Mutable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        Dir.empty() ? nullptr : Dir.c_str(), &Si, &Pi))
        throw std::runtime_error("CreateProcess");
    // The child has its own copy by now. With this one open, the read loop below would never see
    // the end of the pipe.
    CloseHandle(Write);
    if (Input) {
        CloseHandle(InRead);
        DWORD Done = 0;
        WriteFile(InWrite, Input->data(), static_cast<DWORD>(Input->size()), &Done, nullptr);
        CloseHandle(InWrite);
    }
    TRunResult Result;
    char Buffer[4096];
    DWORD N = 0;
    while (ReadFile(Read, Buffer, sizeof Buffer, &N, nullptr) && N > 0)
        Result.Output.append(Buffer, N);
    // The output is drained before the wait: a child blocked on a full pipe could not exit.
    CloseHandle(Read);
    WaitForSingleObject(Pi.hProcess, INFINITE);
    DWORD Code = 0;
    GetExitCodeProcess(Pi.hProcess, &Code);
    CloseHandle(Pi.hProcess);
    CloseHandle(Pi.hThread);
    Result.ExitCode = static_cast<int>(Code);
    return Result;
}

} // namespace win32

} // namespace test
