#include "FileSystem.h"

#include "Platform.h"
#include "SysUtils.h"

namespace rtl {

TFindFile::TFindFile(TFileSystem& FS, const std::string& Pattern, std::uint32_t Attr)
    : FSearch(FS.FindFirst(Pattern)),
      FExclude(~Attr & (faHidden | faSysFile | faVolumeID | faDirectory))
{
}

bool TFindFile::Next(TSearchRec& Rec)
{
    if (!FSearch)
        return false;
    while (FSearch->Next(Rec))
        if ((Rec.Attr & FExclude) == 0)
            return true;
    FSearch.reset();
    return false;
}

void RaiseOpenError(const std::string& Path, const TOsError& Error)
{
    throw EFOpenError("Cannot open file \"" + ExpandFileName(Path) + "\". " + SysErrorMessage(Error));
}

void RaiseCreateError(const std::string& Path, const TOsError& Error)
{
    throw EFCreateError("Cannot create file \"" + ExpandFileName(Path) + "\". " + SysErrorMessage(Error));
}

void ReadWholeFile(TFileSystem& FS, const std::string& Path, std::string& Bytes, TFileInfo* Info)
{
    TOsError Error;
    std::unique_ptr<TFile> File = FS.OpenRead(Path, Error);
    if (!File)
        RaiseOpenError(Path, Error);
    TFileInfo Local;
    TFileInfo& FileInfo = Info ? *Info : Local;
    if (!File->GetInfo(FileInfo, Error))
        throw EReadError("Stream read error");
    // One byte more than the size, so that a regular file is read in one call
    // and a file that grew meanwhile is still read to its end.
    std::size_t Capacity = static_cast<std::size_t>(FileInfo.Size) + 1;
    std::size_t Total = 0;
    Bytes.resize(Capacity);
    for (;;) {
        if (Total == Capacity) {
            Capacity *= 2;
            Bytes.resize(Capacity);
        }
        std::size_t Done = 0;
        const std::size_t Asked = Capacity - Total;
        if (!File->Read(Bytes.data() + Total, Asked, Done, Error))
            throw EReadError("Stream read error");
        Total += Done;
        // A short read of a regular file is its end.
        if (Done == 0 || (FileInfo.Regular && Done < Asked))
            break;
    }
    Bytes.resize(Total);
    File->Close(Error); // nothing was written; a failing close loses nothing
}

void WriteAll(TFile& File, const char* Data, std::size_t Size)
{
    while (Size > 0) {
        std::size_t Done = 0;
        TOsError Error;
        if (!File.Write(Data, Size, Done, Error) || Done == 0)
            throw EWriteError("Stream write error");
        Data += Done;
        Size -= Done;
    }
}

std::string TrimSystemMessage(std::string Text)
{
    while (!Text.empty()) {
        const unsigned char C = static_cast<unsigned char>(Text.back());
        if (C > 0x20 && C != '.')
            break;
        Text.pop_back();
    }
    return Text;
}

} // namespace rtl
