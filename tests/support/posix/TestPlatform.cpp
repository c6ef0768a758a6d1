#include "../TestPlatform.h"

#include <cerrno>

namespace fs = std::filesystem;

namespace test {

const char Sep = '/';
const char* const Nl = "\n";

std::string MessagePath(const fs::path& Path) { return fs::absolute(Path).lexically_normal().string(); }

void MakeHidden(const fs::path&) {}

std::unique_ptr<TUnopenable> MakeUnopenable(const fs::path& Path)
{
    // A dangling link is listed like a file and cannot be opened.
    fs::create_symlink(Path.filename().string() + ".gone", Path);
    auto Result = std::make_unique<TUnopenable>();
    Result->ErrorCode = ENOENT;
    return Result;
}

bool FileSizeLimitSupported() { return true; }

} // namespace test
