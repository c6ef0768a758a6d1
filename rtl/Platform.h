// Services each platform implements in its own folder (posix/, win32/).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "FileSystem.h"
#include "SysUtils.h"

namespace rtl {

const TPathStyle& PlatformPathStyle();

/// The arguments, 0 being the program file's full path.
std::vector<std::string> ProcessArguments(int Argc, char** Argv);

/// The full path; "." and ".." are removed.
std::string ExpandFileName(const std::string& Path);

/// The system's text for an error, without trailing blanks, controls and periods.
std::string SysErrorMessage(const TOsError& Error);

std::uint32_t CurrentProcessId();

/// The platform's "access denied", "out of memory" and "disk full".
TOsError AccessDenied();
TOsError OutOfMemoryError();
TOsError DiskFullError();

/// How many files the process may hold open besides those it uses to read
/// forms and directories: what a group of pending files may take.
std::size_t OpenFileBudget();

/// How this build ends the lines of a changed form.
TLineBreakRule PlatformLineBreakRule();

/// The platform's file system; it holds no state.
TFileSystem& PlatformFileSystem();

/// Case-insensitive order of names as the user's locale has it.
int CompareTextLocale(const std::string& A, const std::string& B);

/// Holds back Ctrl+C, SIGTERM and SIGHUP while it lives, so that the program
/// stops between steps, never in the middle of one.
class TInterruptGuard {
public:
    TInterruptGuard();
    ~TInterruptGuard();
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;
    /// The number of a signal that arrived and is now taken, or 0.
    int Pending();

    struct TImpl; // the platform's own

private:
    TImpl* FImpl;
};

class TConsole {
public:
    virtual ~TConsole() = default;
    /// Writes Text and a line break, and flushes.
    virtual void WriteLine(std::string_view Text) = 0;
};

/// Standard output; it holds no state.
TConsole& StdOutConsole();

/// Trailing blanks, control characters and periods removed from a system text.
std::string TrimSystemMessage(std::string Text);

} // namespace rtl
