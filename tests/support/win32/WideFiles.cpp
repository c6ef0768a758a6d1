/*
 * Creates, reads back and deletes test files by their exact wide names, and reaches the Linux side
 * when running under wine. The file functions put the literal prefix on an absolute path once, and
 * the recursive helpers extend that path, so deeper levels stay literal too. The Linux functions
 * depend on an export of wine's kernel32 and report its absence by an empty path or false.
 */
#include "WideFiles.h"

#include <stdexcept>
#include <windows.h>

namespace test::win32 {

namespace {

// The paths here are absolute; the system's expansion would drop a trailing
// dot and turn CON into the console.
std::wstring Literal(const std::wstring& Path)
{
    // The prefix switches off the system's path parsing, so the path must already have the form
    // "C:\x"; a relative path or one with "/" after the colon is refused.
    if (Path.size() < 3 || Path[1] != L':' || Path[2] != L'\\')
        throw std::runtime_error("test paths must be absolute");
    return L"\\\\?\\" + Path;
}

// Rel is empty or ends in a backslash, so a name can be appended directly: "sub\" and "A.dfm" give
// the key "sub\A.dfm". Directories have no entry of their own, so an empty one does not show in a
// snapshot.
void Walk(const std::wstring& Dir, const std::wstring& Rel, TSnapshot& Out)
{
    WIN32_FIND_DATAW Data;
    const HANDLE Search = FindFirstFileW((Dir + L"\\*").c_str(), &Data);
    if (Search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring Name = Data.cFileName;
        if (Name == L"." || Name == L"..")
            continue;
        if (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Walk(Dir + L"\\" + Name, Rel + Name + L"\\", Out);
            continue;
        }
        // The entry is made before the file is opened, so a file that cannot be read still
        // appears, with the marker text as its content.
        std::string& Bytes = Out[Rel + Name];
        const HANDLE File = CreateFileW((Dir + L"\\" + Name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (File == INVALID_HANDLE_VALUE) {
            Bytes = "<cannot be opened>";
            continue;
        }
        char Buffer[4096];
        DWORD N = 0;
        while (ReadFile(File, Buffer, sizeof Buffer, &N, nullptr) && N > 0)
            Bytes.append(Buffer, N);
        CloseHandle(File);
    } while (FindNextFileW(Search, &Data));
    FindClose(Search);
}

void RemoveLiteral(const std::wstring& Dir)
{
    WIN32_FIND_DATAW Data;
    const HANDLE Search = FindFirstFileW((Dir + L"\\*").c_str(), &Data);
    if (Search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring Name = Data.cFileName;
            if (Name == L"." || Name == L"..")
                continue;
            const std::wstring Path = Dir + L"\\" + Name;
            // DeleteFileW refuses a read-only file, so the attributes are cleared first.
            SetFileAttributesW(Path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveLiteral(Path);
            else
                DeleteFileW(Path.c_str());
        } while (FindNextFileW(Search, &Data));
        // The search keeps the directory in use and must be closed before the directory can be
        // removed.
        FindClose(Search);
    }
    RemoveDirectoryW(Dir.c_str());
}

} // namespace

std::wstring MakeTempDir()
{
    wchar_t Temp[MAX_PATH];
    const DWORD N = GetTempPathW(MAX_PATH, Temp);
    for (unsigned I = 0; I < 1000; ++I) {
        const std::wstring Dir = std::wstring(Temp, N) + L"quovane-names-" + std::to_wstring(GetCurrentProcessId()) +
                                 L"-" + std::to_wstring(GetTickCount() + I);
        // This fails when the name exists, so the directory returned is a new one; the next round
        // tries a number one higher.
        if (CreateDirectoryW(Dir.c_str(), nullptr))
            return Dir;
    }
    throw std::runtime_error("cannot create a temporary directory");
}

void WriteFileW(const std::wstring& Path, const std::string& Bytes)
{
    const std::wstring Full = Literal(Path);
    // The first seven characters are "\\?\C:\", so the search starts behind the root. For
    // "\\?\C:\t\a\F.dfm" it creates "\\?\C:\t" and then "\\?\C:\t\a". Failures are ignored, as the
    // parents often exist already; a parent that is really missing makes the file creation below
    // fail.
    for (std::size_t P = Full.find(L'\\', 7); P != std::wstring::npos; P = Full.find(L'\\', P + 1))
        CreateDirectoryW(Full.substr(0, P).c_str(), nullptr);
    const HANDLE File = CreateFileW(Full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD Done = 0;
    const bool Ok = File != INVALID_HANDLE_VALUE &&
                    WriteFile(File, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Done, nullptr) &&
                    Done == Bytes.size();
    if (File != INVALID_HANDLE_VALUE)
        CloseHandle(File);
    if (!Ok)
        throw std::runtime_error("cannot write a test file");
}

TSnapshot Snapshot(const std::wstring& Dir)
{
    TSnapshot Out;
    Walk(Literal(Dir), L"", Out);
    return Out;
}

void RemoveTree(const std::wstring& Dir) { RemoveLiteral(Literal(Dir)); }

std::string UnixPath(const std::wstring& Path)
{
    using TGetUnixName = char*(CDECL*)(LPCWSTR);
    const auto GetUnixName = reinterpret_cast<TGetUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!GetUnixName)
        return std::string();
    char* Name = GetUnixName(Path.c_str());
    if (!Name)
        return std::string();
    std::string Result = Name;
    // The name was allocated on the process heap and belongs to the caller.
    HeapFree(GetProcessHeap(), 0, Name);
    return Result;
}

bool RunUnixScript(const std::string& Script)
{
    // Wine starts a Linux program like a Windows one but cannot wait for it:
    // the script ends by making a marker file, which is waited for instead.
    wchar_t Temp[MAX_PATH];
    GetTempPathW(MAX_PATH, Temp);
    const std::wstring Marker = std::wstring(Temp) + L"quovane-unix-" + std::to_wstring(GetCurrentProcessId());
    const std::string UnixMarker = UnixPath(Marker);
    if (UnixMarker.empty())
        return false;
    // The marker's name depends on the process alone, so one left from an earlier call would end
    // the wait at once.
    DeleteFileW(Marker.c_str());
    // The marker is made only if the script succeeds; after a failing script the wait runs out and
    // throws.
    const std::string Full = Script + " && : > '" + UnixMarker + "'";
    std::wstring CommandLine = L"/bin/sh -c \"";
    for (char C : Full) {
        // Inner quotes are escaped so that the script stays one argument of sh.
        if (C == '"')
            CommandLine += L'\\';
        CommandLine += static_cast<wchar_t>(static_cast<unsigned char>(C));
    }
    CommandLine += L'"';
    STARTUPINFOW Si{};
    Si.cb = sizeof Si;
    PROCESS_INFORMATION Pi{};
    if (!CreateProcessW(L"Z:\\bin\\sh", CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Si, &Pi))
        return false;
    CloseHandle(Pi.hThread);
    CloseHandle(Pi.hProcess);
    // Up to 1000 waits of 10 ms, so at least about ten seconds.
    for (int Wait = 0; Wait < 1000; ++Wait) {
        if (GetFileAttributesW(Marker.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileW(Marker.c_str());
            return true;
        }
        Sleep(10);
    }
    throw std::runtime_error("the Linux script did not finish");
}

} // namespace test::win32
