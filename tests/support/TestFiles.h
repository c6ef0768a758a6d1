// Real-disk helpers for tests: a temporary directory and small file utilities.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test {

/// A fresh directory, removed with everything in it at the end of the test.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }
    std::string operator/(const std::string& Rel) const { return (FPath / Rel).string(); }

private:
    std::filesystem::path FPath;
};

/// Creates parent directories as needed.
void WriteFile(const std::string& Path, const std::string& Bytes);
std::string ReadFile(const std::string& Path);
bool Exists(const std::string& Path);
/// Every entry below Dir, relative and sorted, directories marked with a trailing "/".
std::vector<std::string> ListTree(const std::string& Dir);
/// The entries of ListTree that bear the name of a converted form's temporary file.
std::vector<std::string> TemporaryFiles(const std::string& Dir);
/// The lines of Text as the string list splits them.
std::vector<std::string> SplitLines(const std::string& Text);

/// Makes Dir the current directory until the end of the scope.
class TCurrentDir {
public:
    explicit TCurrentDir(const std::filesystem::path& Dir);
    ~TCurrentDir();

private:
    std::filesystem::path FSaved;
};

} // namespace test
