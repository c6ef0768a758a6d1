#include "../Process.h"

#include <stdexcept>
#include <windows.h>

namespace test {

namespace {

// Quoted so that the program's own splitter gives the arguments back.
std::string Quote(const std::string& Arg)
{
    return Arg.find_first_of(" \t") == std::string::npos && !Arg.empty() ? Arg : "\"" + Arg + "\"";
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
    SECURITY_ATTRIBUTES Sa{sizeof Sa, nullptr, TRUE};
    HANDLE Read, Write;
    if (!CreatePipe(&Read, &Write, &Sa, 0))
        throw std::runtime_error("CreatePipe");
    SetHandleInformation(Read, HANDLE_FLAG_INHERIT, 0);
    // A buffer that holds the whole input: written at once, it never waits for the reader.
    HANDLE InRead = nullptr, InWrite = nullptr;
    if (Options.Input) {
        if (!CreatePipe(&InRead, &InWrite, &Sa, static_cast<DWORD>(Options.Input->size() + 4096)))
            throw std::runtime_error("CreatePipe");
        SetHandleInformation(InWrite, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOA Si{};
    Si.cb = sizeof Si;
    Si.dwFlags = STARTF_USESTDHANDLES;
    Si.hStdOutput = Write;
    Si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    Si.hStdInput = Options.Input ? InRead : GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION Pi{};
    std::string Mutable = CommandLine;
    if (!CreateProcessA(Exe.c_str(), Mutable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        Options.WorkingDir.empty() ? nullptr : Options.WorkingDir.c_str(), &Si, &Pi))
        throw std::runtime_error("CreateProcess " + Exe);
    CloseHandle(Write);
    if (Options.Input) {
        CloseHandle(InRead);
        DWORD Done = 0;
        WriteFile(InWrite, Options.Input->data(), static_cast<DWORD>(Options.Input->size()), &Done, nullptr);
        CloseHandle(InWrite);
    }
    TRunResult Result;
    char Buffer[4096];
    DWORD N = 0;
    while (ReadFile(Read, Buffer, sizeof Buffer, &N, nullptr) && N > 0)
        Result.Output.append(Buffer, N);
    CloseHandle(Read);
    WaitForSingleObject(Pi.hProcess, INFINITE);
    DWORD Code = 0;
    GetExitCodeProcess(Pi.hProcess, &Code);
    CloseHandle(Pi.hProcess);
    CloseHandle(Pi.hThread);
    Result.ExitCode = static_cast<int>(Code);
    return Result;
}

} // namespace test
