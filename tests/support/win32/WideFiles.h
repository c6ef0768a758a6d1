// Files whose names the ANSI code page cannot hold, or that the Win32 path
// rules would change ("Form1.dfm.", "CON.dfm"): made, read and removed through
// the wide calls and the "\\?\" form, as the program must reach them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/Process.h"

namespace test::win32 {

/// A new directory in the temporary directory.
std::wstring MakeTempDir();

/// Creates the parent directories as needed.
void WriteFileW(const std::wstring& Path, const std::string& Bytes);

/// Every file below Dir with its bytes, by its path relative to Dir.
using TSnapshot = std::map<std::wstring, std::string>;
TSnapshot Snapshot(const std::wstring& Dir);

/// Removes Dir and everything in it.
void RemoveTree(const std::wstring& Dir);

/// Runs the program in Dir with a wide command line, as a console passes it.
TRunResult RunExeW(const std::wstring& Dir, const std::vector<std::wstring>& Args);
TRunResult RunCommandLineW(const std::wstring& Exe, const std::wstring& CommandLine, const std::wstring& Dir,
                           const std::optional<std::string>& Input = std::nullopt);

/// Runs a shell script on the Linux side of wine and waits for it; false
/// where there is none (Windows itself).
bool RunUnixScript(const std::string& Script);

/// The Linux path of a wine path, or "" outside wine.
std::string UnixPath(const std::wstring& Path);

/// A temporary directory whose files may have any name, removed at the end.
class TTree {
public:
    TTree() : FDir(MakeTempDir()) {}
    ~TTree() { RemoveTree(FDir); }
    TTree(const TTree&) = delete;
    TTree& operator=(const TTree&) = delete;
    const std::wstring& Dir() const { return FDir; }
    std::wstring operator/(const std::wstring& Rel) const { return FDir + L"\\" + Rel; }

private:
    std::wstring FDir;
};

} // namespace test::win32
