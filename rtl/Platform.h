// Services each platform implements in its own folder (posix/, win32/).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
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

std::uint32_t CurrentProcessId();

/// How many files the process may hold open besides those it uses to read
/// forms and directories: what a group of pending files may take.
std::size_t OpenFileBudget();

/// The address space a new thread takes before it does any work: its stack,
/// and where the allocator gives each thread a heap of its own, that heap.
std::size_t ThreadAddressSpace();

/// Whether memory is left for one more thread and its work: its stack and
/// what it allocates take from the same address space as the walk, which
/// must not be left without any.
inline bool HasRoomForAThread()
{
    const std::size_t Room = (std::size_t(32) << 20) + ThreadAddressSpace();
    // Called as a function, not through a new-expression: a compiler may drop
    // an allocation that nothing uses, and the test with it.
    void* Probe = ::operator new(Room, std::nothrow);
    const bool Had = Probe != nullptr;
    ::operator delete(Probe);
    return Had;
}

/// From now on the heap gives back what a large block took as soon as it is
/// freed, at the cost of mapping such blocks afresh each time. Any thread
/// may call it, at any time.
void KeepHeapSmall();

/// How this build ends the lines of a changed form.
TLineBreakRule PlatformLineBreakRule();

/// The platform's file system; it holds no state.
TFileSystem& PlatformFileSystem();

/// Case-insensitive order of names as the user's locale has it.
int CompareTextLocale(const std::string& A, const std::string& B);

/// Sets the process up for a run while it lives. Ctrl+C, SIGTERM and SIGHUP
/// (each unless the parent had it ignored) are noted instead of ending the
/// process, so that the program stops between steps, never in the middle of
/// one; a console write that has to wait gives way to them. A pipe whose
/// reader is gone and the file size limit make writes fail instead of ending
/// the process. Raises EOSError when interrupts cannot be taken over.
class TInterruptGuard {
public:
    TInterruptGuard();
    ~TInterruptGuard();
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;
    /// The number of the first interrupting signal that arrived, or 0; it
    /// stays set. Cheap enough to be asked for every file and directory.
    int Pending() const;

    struct TImpl; // the platform's own

private:
    std::unique_ptr<TImpl> FImpl;
};

class TConsole {
public:
    virtual ~TConsole() = default;
    /// Writes Text and a line break, and flushes.
    virtual void WriteLine(std::string_view Text) = 0;
    /// Writes Bytes as they are, line ends and all, and flushes.
    virtual void Write(std::string_view Bytes) = 0;
    /// Whether a line could not be written (a full disk, an I/O error), and
    /// why. A reader that went away is no such failure.
    bool WriteFailed(TOsError& Error) const
    {
        if (FWriteError.Code == 0)
            return false;
        Error = FWriteError;
        return true;
    }
    /// The first failure line lost with the rest (what the run failed of),
    /// kept for standard error; empty when none was.
    void NoteLostFailure(std::string_view Line)
    {
        if (FLostFailure.empty())
            FLostFailure = Line;
    }
    const std::string& LostFailure() const { return FLostFailure; }

protected:
    /// The first failure is the one reported.
    void NoteWriteFailure(int Code)
    {
        if (FWriteError.Code == 0)
            FWriteError = TOsError{TOsError::Other, Code};
    }

private:
    TOsError FWriteError{TOsError::Other, 0};
    std::string FLostFailure;
};

/// Standard output. Once it is gone (a closed pipe, a failed write) nothing
/// more is written to it; the run goes on.
TConsole& StdOutConsole();

/// Text as this build holds names and messages (POSIX: the bytes as they
/// are; Windows: the ANSI code page, <U+hhhh> for what it lacks) in UTF-8
/// where it converts; otherwise Text itself.
std::string SystemTextToUtf8(const std::string& Text);

/// Writes Text and a line break to standard error, as far as it can.
void WriteErrorLine(std::string_view Text);

/// Reads standard input to its end into Bytes; false and Error when a read
/// fails. An interrupt while it waits ends the read early and stays pending:
/// poll for it before using the bytes, and call this before any file is touched.
bool ReadStandardInput(std::string& Bytes, TOsError& Error);

} // namespace rtl
