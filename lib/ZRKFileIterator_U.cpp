/*
 * Gives the paths of directory entries one at a time, one directory after another. The directory
 * iterator calls back for the entries it lists, and AddName puts them in a list that Next then
 * hands out through FPosition. Setting the directory or the mask goes through Reset, which lists
 * the start directory at once. FIncludeDirNames is looked at while listing, so it has to be set
 * before the Reset it is meant for.
 */
#include "ZRKFileIterator_U.h"

#include <algorithm>

TZRKFileIterator::TZRKFileIterator(rtl::TComponent* AOwner, rtl::TFileSystem& FS)
    : rtl::TComponent(AOwner), FDirIterator(std::make_unique<TZRKDirIterator>(nullptr, FS))
{
    // The names come from the directory iterator's own listing of each directory.
    FDirIterator->SetFileMask(FFileMask);
    FDirIterator->SetOnFileFound([this](rtl::TSearchRec& Rec) {
        if (FIncludeDirNames || !(Rec.Attr & rtl::faDirectory))
            AddName(TName{std::move(Rec.Name), Rec.Attr});
    });
}

void TZRKFileIterator::SetDirectory(const std::string& Value)
{
    FDirectory = Value;
    Reset();
}

void TZRKFileIterator::SetFileMask(const std::string& Value)
{
    const std::size_t Split = rtl::LastPathDelimiter(Value, Style());
    if (Split != std::string::npos)
        FDirectory = Value.substr(0, Split + 1);
    FFileMask = Split == std::string::npos ? Value : Value.substr(Split + 1);
    FDirIterator->SetFileMask(FFileMask);
    Reset();
}

int TZRKFileIterator::CompareNames(const std::string& A, const std::string& B)
{
    const int ByLocale = rtl::CompareTextLocale(A, B);
    if (ByLocale != 0)
        return ByLocale;
    return A.compare(B);
}

void TZRKFileIterator::SetSorted(bool Value)
{
    FSorted = Value;
    if (FSorted)
        std::stable_sort(FFileNames.begin(), FFileNames.end(),
                         [](const TName& A, const TName& B) { return CompareNames(A.Name, B.Name) < 0; });
}

void TZRKFileIterator::Reset()
{
    FFileNames.clear();
    FPosition = 0;
    FCurrentDir.clear();
    FDirIterator->SetDirectory(FDirectory);
    const std::string Start = FDirIterator->Next();
    // The start directory's names are joined to it as it was typed.
    FCurrentDir = Start.empty() ? Start : StartDirPrefix(FDirectory, Style());
}

void TZRKFileIterator::AddName(TName Name)
{
    if (!FSorted) {
        FFileNames.push_back(std::move(Name));
        return;
    }
    // Finds the first place whose name is not below the new one: "b" into "a", "c" tries "c", then
    // "a", and ends with Low = 1.
    std::size_t Low = 0, High = FFileNames.size();
    while (Low < High) {
        const std::size_t Mid = Low + (High - Low) / 2;
        if (CompareNames(FFileNames[Mid].Name, Name.Name) < 0)
            Low = Mid + 1;
        else
            High = Mid;
    }
    // Exact duplicates are dropped in sorted mode only; the unsorted branch keeps them.
    if (Low < FFileNames.size() && FFileNames[Low].Name == Name.Name)
        return;
    FFileNames.insert(FFileNames.begin() + static_cast<std::ptrdiff_t>(Low), std::move(Name));
}

std::string TZRKFileIterator::OmitPrefix(std::string Path) const
{
    Path.erase(0, FDirectory.size());
    if (!Path.empty() && Style().IsSeparator(Path[0]))
        Path.erase(0, 1);
    // The empty string ends the walk for every caller of Next: a path that the
    // prefix swallowed whole comes out as a stand-in, never as the empty string.
    return Path.empty() ? "ZZZZ" : Path;
}

std::string TZRKFileIterator::Next()
{
    for (;;) {
        if (static_cast<std::size_t>(FPosition) < FFileNames.size()) {
            const TName& Name = FFileNames[static_cast<std::size_t>(FPosition)];
            std::string Path = JoinPath(FCurrentDir, Name.Name, Style());
            FLastAttr = Name.Attr;
            ++FPosition;
            return FOmitStartDirPrefix ? OmitPrefix(std::move(Path)) : Path;
        }
        if (!FRecurseSubDirs)
            return std::string();
        // The call to FDirIterator->Next refills the list, so it is emptied first. A directory
        // without matching names sends the loop on to the next one, since an empty result would
        // end the walk.
        FFileNames.clear();
        FPosition = 0;
        FCurrentDir = FDirIterator->Next();
        if (FCurrentDir.empty())
            return std::string();
    }
}
