#include "ZRKDirIterator_U.h"

#include "rtl/Masks.h"
#include "rtl/SysUtils.h"

std::string JoinPath(const std::string& Dir, const std::string& Name, const rtl::TPathStyle& Style)
{
    // "Q:" alone is the current directory of drive Q, as the system reads it:
    // "Q:name" is in it, "Q:\\name" would be in the root. (Without drives the
    // delimiter is 0, which no path holds.)
    const bool BareDrive = Dir.size() == 2 && Dir[1] == Style.DriveDelimiter;
    if (BareDrive || rtl::EndsWithSeparator(Dir, Style))
        return Dir + Name;
    std::string Result;
    Result.reserve(Dir.size() + 1 + Name.size());
    Result += Dir;
    Result += Style.Separator;
    Result += Name;
    return Result;
}

std::string StripTrailingSeparator(const std::string& Path, const rtl::TPathStyle& Style)
{
    // Character by character: in a double-byte code page the last byte may be
    // the trail byte 0x5C of a letter, which is no separator.
    const std::size_t N = Path.size();
    if (N <= 2 || !rtl::EndsWithSeparator(Path, Style))
        return Path;
    const std::size_t Before = rtl::LastCharIndex(std::string_view(Path).substr(0, N - 1), Style);
    if (Style.DriveDelimiter != 0 && Before + 2 == N && Path[Before] == Style.DriveDelimiter)
        return Path;
    return Path.substr(0, N - 1);
}

std::string StartDirPrefix(const std::string& Dir, const rtl::TPathStyle& Style)
{
    // "src/" stays "src/" where '/' and '\\' both separate: the output keeps
    // what the user typed.
    const std::string Stripped = StripTrailingSeparator(Dir, Style);
    if (Stripped != Dir && !rtl::EndsWithSeparator(Stripped, Style))
        return Dir;
    return JoinPath(Stripped, std::string(), Style);
}

TZRKDirIterator::TZRKDirIterator(rtl::TComponent* AOwner, rtl::TFileSystem& FS)
    : rtl::TComponent(AOwner), FFS(FS)
{
}

void TZRKDirIterator::SetDirectory(const std::string& Value)
{
    FDirectory = Value;
    Reset();
}

void TZRKDirIterator::SetDirMask(const std::string& Value)
{
    FDirMask = Value;
    Reset();
}

void TZRKDirIterator::SetFileMask(const std::string& Value)
{
    FFileMask = Value;
    Reset();
}

void TZRKDirIterator::Reset()
{
    FLevels.Clear();
    if (FDirectory.empty())
        return;
    auto Start = std::make_unique<TZRKDirIteratorLevel>();
    Start->Dir = StartDirPrefix(FDirectory, Style());
    Start->Names.Add(std::string()); // the start directory itself
    FLevels.Add(std::string(), std::move(Start));
}

TZRKDirIteratorLevel& TZRKDirIterator::Top() const
{
    return *static_cast<TZRKDirIteratorLevel*>(FLevels.Objects(FLevels.Count() - 1));
}

void TZRKDirIterator::PushSubDirs(const std::string& Dir)
{
    if (FOnDirectory)
        FOnDirectory(Dir);
    auto Level = std::make_unique<TZRKDirIteratorLevel>();
    Level->Dir = Dir;
    const bool WithFiles = !FFileMask.empty();
    const bool AnyDir = FDirMask == "*.*" || FDirMask == "*";
    rtl::TOsError Error;
    std::unique_ptr<rtl::TDirSearch> Search =
        FFS.FindFirst(JoinPath(Dir, WithFiles ? FFileMask : FDirMask, Style()), WithFiles, Error);
    if (Search) {
        rtl::TSearchRec Rec;
        while (Search->Next(Rec, Error)) {
            // Hidden and system directories are never entered, nor links to
            // directories: they could lead out of the tree or round in a loop.
            constexpr std::uint32_t NotEntered = rtl::faSymLink | rtl::faHidden | rtl::faSysFile | rtl::faVolumeID;
            if ((Rec.Attr & rtl::faDirectory) && !(Rec.Attr & NotEntered) &&
                (WithFiles ? AnyDir || rtl::MatchesFileName(Rec.Name, FDirMask) : Rec.Matches))
                Level->Names.Add(Rec.Name);
            if (WithFiles && Rec.Matches && FOnFileFound)
                FOnFileFound(Rec);
        }
    }
    if (FRaiseErrors && Error.Kind != rtl::TOsError::None) {
        const std::string Path = StripTrailingSeparator(rtl::ExpandFileName(Dir), Style());
        throw rtl::EInOutError(std::string(Search ? "Cannot read directory \"" : "Cannot open directory \"") + Path +
                               "\". " + rtl::SysErrorMessage(Error));
    }
    FLevels.Add(std::string(), std::move(Level));
}

std::string TZRKDirIterator::Next()
{
    return FReverseFormat ? NextChildrenFirst() : NextParentsFirst();
}

std::string TZRKDirIterator::NextParentsFirst()
{
    while (FLevels.Count() > 0) {
        TZRKDirIteratorLevel& Level = Top();
        ++Level.Index;
        if (static_cast<std::size_t>(Level.Index) >= Level.Names.Count()) {
            FLevels.Delete(FLevels.Count() - 1);
            continue;
        }
        const std::string Path =
            JoinPath(Level.Dir, Level.Names.Strings(static_cast<std::size_t>(Level.Index)), Style());
        PushSubDirs(Path);
        return StripTrailingSeparator(Path, Style());
    }
    return std::string();
}

std::string TZRKDirIterator::NextChildrenFirst()
{
    // This order is a recursion by nature: a descent calls Next again and
    // strips what that returns. As a loop the strips are counted, so that a
    // path with trailing separators to spare (a start directory given as
    // "src//") loses the same ones it would lose in the recursion.
    int Descents = 0;
    std::string Result;
    while (FLevels.Count() > 0) {
        TZRKDirIteratorLevel& Level = Top();
        ++Level.Index;
        if (static_cast<std::size_t>(Level.Index) >= Level.Names.Count()) {
            FLevels.Delete(FLevels.Count() - 1);
            if (FLevels.Count() == 0)
                break;
            const TZRKDirIteratorLevel& Parent = Top();
            Result = StripTrailingSeparator(
                JoinPath(Parent.Dir, Parent.Names.Strings(static_cast<std::size_t>(Parent.Index)), Style()),
                Style());
            break;
        }
        PushSubDirs(JoinPath(Level.Dir, Level.Names.Strings(static_cast<std::size_t>(Level.Index)), Style()));
        ++Descents;
    }
    for (; Descents > 0; --Descents)
        Result = StripTrailingSeparator(Result, Style());
    return Result;
}
