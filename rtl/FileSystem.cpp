#include "FileSystem.h"

#include "SysUtils.h"

#include <new>
#include <stdexcept>

namespace rtl {

bool SameVersion(const TFileInfo& A, const TFileInfo& B)
{
    return A.Device == B.Device && A.FileId == B.FileId && A.Size == B.Size && A.ModifiedNs == B.ModifiedNs;
}

void RaiseOpenError(const std::string& Path, const std::string& Reason)
{
    throw EFOpenError("Cannot open file \"" + ExpandFileName(Path) + "\". " + Reason);
}

void RaiseOpenError(const std::string& Path, const TOsError& Error) { RaiseOpenError(Path, SysErrorMessage(Error)); }

void RaiseCreateError(const std::string& Path, const std::string& Reason)
{
    throw EFCreateError("Cannot create file \"" + ExpandFileName(Path) + "\". " + Reason);
}

void RaiseCreateError(const std::string& Path, const TOsError& Error)
{
    RaiseCreateError(Path, SysErrorMessage(Error));
}

// The class and the first words stay as they always were, for scripts that match them.
void RaiseReadError(const std::string& Path, const TOsError& Error)
{
    throw EReadError("Stream read error: \"" + ExpandFileName(Path) + "\". " + SysErrorMessage(Error));
}

void RaiseWriteError(const std::string& Path, const TOsError& Error)
{
    throw EWriteError("Stream write error: \"" + ExpandFileName(Path) + "\". " + SysErrorMessage(Error));
}

std::unique_ptr<TFile> TFileSystem::OpenRegular(const std::string& Path, bool& NotRegular, TOsError& Error)
{
    TFileInfo Info;
    NotRegular = false;
    if (!GetPathInfo(Path, false, Info, Error))
        return nullptr;
    if (Info.Link || !Info.Regular) {
        NotRegular = true;
        return nullptr;
    }
    return OpenRead(Path, Error);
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
        RaiseReadError(Path, Error);
    ReadOpenFile(*File, Path, FileInfo, Bytes);
}

void ReadOpenFile(TFile& File, const std::string& Path, const TFileInfo& FileInfo, std::string& Bytes)
{
    TOsError Error;
    // Only a regular file has an end: a device could be read for ever.
    if (!FileInfo.Regular)
        RaiseOpenError(Path, "Not a regular file");
    if (FileInfo.Size >= Bytes.max_size())
        RaiseReadError(Path, OutOfMemoryError());
    // One byte more than the size, so that a file is read in one call when it
    // did not grow; reads are repeated until one gives nothing, since a read
    // may give less than asked (Linux at most 2 GiB a call).
    std::size_t Capacity = static_cast<std::size_t>(FileInfo.Size) + 1;
    std::size_t Total = 0;
    try {
        Bytes.resize(Capacity);
        for (;;) {
            if (Total == Capacity) {
                Capacity = Capacity < Bytes.max_size() / 2 ? Capacity * 2 : Bytes.max_size();
                if (Total == Capacity)
                    RaiseReadError(Path, OutOfMemoryError());
                Bytes.resize(Capacity);
            }
            std::size_t Done = 0;
            const std::size_t Asked = Capacity - Total;
            if (!File.Read(Bytes.data() + Total, Asked, Done, Error))
                RaiseReadError(Path, Error);
            Total += Done;
            // Reaching the size with room to spare is the end, without one more call.
            if (Done == 0 || (Done < Asked && Total >= FileInfo.Size))
                break;
        }
    } catch (const std::bad_alloc&) {
        Bytes.clear();
        Bytes.shrink_to_fit();
        RaiseReadError(Path, OutOfMemoryError());
    } catch (const std::length_error&) {
        RaiseReadError(Path, OutOfMemoryError());
    }
    Bytes.resize(Total);
    File.Close(Error); // nothing was written; a failing close loses nothing
}

void WriteAll(TFile& File, const std::string& Path, const char* Data, std::size_t Size)
{
    while (Size > 0) {
        std::size_t Done = 0;
        TOsError Error;
        if (!File.Write(Data, Size, Done, Error))
            RaiseWriteError(Path, Error);
        if (Done == 0)
            RaiseWriteError(Path, DiskFullError());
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
