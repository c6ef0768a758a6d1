/*
 * Gives tests a scratch directory, exact reading and writing of whole files, and sorted listings
 * of what a run left behind. Both directory classes undo their work when destroyed. The current
 * directory belongs to the whole process, so a TCurrentDir set inside a TTempDir should be
 * declared after it and so be restored first.
 */
#include "TestFiles.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <algorithm>

#include "durable/ConversionGroup.h"
#include "rtl/Classes.h"

namespace fs = std::filesystem;

namespace test {

TTempDir::TTempDir()
{
    std::random_device Rd;
    for (int I = 0; I < 100; ++I) {
        fs::path P = fs::temp_directory_path() / ("quovane-test-" + std::to_string(Rd()));
        // Returns false when the directory already exists, and another number is tried; other
        // errors throw at once.
        if (fs::create_directory(P)) {
            FPath = P;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TTempDir::~TTempDir()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code Ec;
    fs::remove_all(FPath, Ec);
}

void WriteFile(const std::string& Path, const std::string& Bytes)
{
    fs::path P(Path);
    if (P.has_parent_path())
        fs::create_directories(P.parent_path());
    std::ofstream Out(P, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!Out)
        throw std::runtime_error("cannot write " + Path);
}

std::string ReadFile(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        throw std::runtime_error("cannot read " + Path);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

bool Exists(const std::string& Path)
{
    std::error_code Ec;
    // symlink_status does not follow links, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(Path, Ec));
}

std::vector<std::string> ListTree(const std::string& Dir)
{
    std::vector<std::string> Names;
    for (const auto& Entry : fs::recursive_directory_iterator(Dir)) {
        std::string Rel = fs::relative(Entry.path(), Dir).generic_string();
        // is_directory follows links, so the second test keeps a link to a directory from getting
        // the slash.
        if (Entry.is_directory() && !Entry.is_symlink())
            Rel += "/";
        Names.push_back(Rel);
    }
    // Directory iteration has no fixed order; sorting lets lists be compared directly.
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::vector<std::string> TemporaryFiles(const std::string& Dir)
{
    std::vector<std::string> Names;
    // Searches the whole relative path, so entries below a directory with the prefix in its name
    // are listed too.
    for (const std::string& Name : ListTree(Dir))
        if (Name.find(TConversionGroup::NamePrefix) != std::string::npos)
            Names.push_back(Name);
    return Names;
}

std::vector<std::string> SplitLines(const std::string& Text)
{
    rtl::TStringList List;
    List.SetText(Text);
    std::vector<std::string> Result;
    for (std::size_t I = 0; I < List.Count(); ++I)
        Result.push_back(List.Strings(I));
    return Result;
}

TCurrentDir::TCurrentDir(const fs::path& Dir) : FSaved(fs::current_path()) { fs::current_path(Dir); }
TCurrentDir::~TCurrentDir() { fs::current_path(FSaved); }

} // namespace test
