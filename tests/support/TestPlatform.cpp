/*
 * Turns expectations that tests write with LF and "/" into the form the program gives them on the
 * current platform, and makes symbolic links that report failure by their result instead of
 * throwing.
 */
#include "TestPlatform.h"

#include "rtl/Platform.h"

namespace fs = std::filesystem;

namespace test {

bool MakeLink(const fs::path& Target, const fs::path& Link, bool Directory)
{
    std::error_code Ec;
    if (Directory)
        fs::create_directory_symlink(Target, Link, Ec);
    else
        fs::create_symlink(Target, Link, Ec);
    return !Ec;
}

std::string Native(const std::string& Text)
{
    std::string Result;
    for (char C : Text) {
        // With the Windows values, "a/b" and LF become "a\b" and CR LF.
        if (C == '\n')
            Result += Nl;
        else
            Result += C == '/' ? Sep : C;
    }
    return Result;
}

std::string ConvertedLf(const std::string& Text)
{
    // Under KeepUniform the LF text is already the expected result.
    if (rtl::PlatformLineBreakRule() == rtl::TLineBreakRule::KeepUniform)
        return Text;
    std::string Result;
    for (char C : Text)
        Result += C == '\n' ? std::string("\r\n") : std::string(1, C);
    return Result;
}

} // namespace test
