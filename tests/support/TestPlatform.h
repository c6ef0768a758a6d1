// What the tests need to know or do differently on each platform.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace test {

/// The separator the program writes, and what ends its console lines.
extern const char Sep;
extern const char* const Nl;

/// Console text written with LF and "/", as the program writes it here.
std::string Native(const std::string& Text);

/// A converted form whose lines all end in LF, as this build writes it: Text
/// itself, or with CR LF, by the platform's line break rule.
std::string ConvertedLf(const std::string& Text);

/// Path as it appears in the program's failure messages.
std::string MessagePath(const std::filesystem::path& Path);

/// A symbolic link to a directory or file; false where the platform or its
/// emulation cannot make one.
bool MakeLink(const std::filesystem::path& Target, const std::filesystem::path& Link, bool Directory);

/// Gives an entry the hidden attribute (a leading "." already hides on POSIX).
void MakeHidden(const std::filesystem::path& Path);

/// Keeps a file that the program cannot open while it lives; ErrorCode is the
/// platform error the program will report.
class TUnopenable {
public:
    virtual ~TUnopenable() = default;
    int ErrorCode = 0;
};
std::unique_ptr<TUnopenable> MakeUnopenable(const std::filesystem::path& Path);

/// Whether RunExe can make writes fail past a file size.
bool FileSizeLimitSupported();

} // namespace test
