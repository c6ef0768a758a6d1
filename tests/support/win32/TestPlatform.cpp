/*
 * Supplies the Windows side of the platform helpers: separators, message paths, the hidden
 * attribute and a file that cannot be opened, which the test process itself keeps locked while the
 * returned object lives.
 */
#include "../TestPlatform.h"

#include <fstream>
#include <windows.h>

#include "rtl/win32/Win32Errors.h"

namespace fs = std::filesystem;

namespace test {

const char Sep = '\\';
const char* const Nl = "\r\n";

std::string MessagePath(const fs::path& Path)
{
    char Full[MAX_PATH * 2];
    const DWORD N = GetFullPathNameA(Path.string().c_str(), sizeof Full, Full, nullptr);
    return std::string(Full, N);
}

void MakeHidden(const fs::path& Path)
{
    // The flag is added to the attributes the entry already has.
    SetFileAttributesA(Path.string().c_str(), GetFileAttributesA(Path.string().c_str()) | FILE_ATTRIBUTE_HIDDEN);
}

namespace {

// Another program holding the file open with no sharing.
class TLockedFile : public TUnopenable {
public:
    explicit TLockedFile(const fs::path& Path)
    {
        // The temporary stream closes at the end of this statement, before the exclusive open
        // below.
        std::ofstream(Path) << "object X: TX\r\nend\r\n";
        // A share mode of 0 refuses further opens until the handle is closed.
        FHandle = CreateFileA(Path.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ErrorCode = static_cast<int>(rtl::win32::ErrorOpenElsewhere); // the sharing violation, said as such
    }
    ~TLockedFile() override { CloseHandle(FHandle); }

private:
    HANDLE FHandle;
};

} // namespace

std::unique_ptr<TUnopenable> MakeUnopenable(const fs::path& Path) { return std::make_unique<TLockedFile>(Path); }

bool FileSizeLimitSupported() { return false; }

} // namespace test
