#include "TestPlatform.h"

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
        if (C == '\n')
            Result += Nl;
        else
            Result += C == '/' ? Sep : C;
    }
    return Result;
}

} // namespace test
