#include "ConversionGroup.h"

#include <exception>
#include <set>

#include "rtl/SysUtils.h"

TConversionGroup::~TConversionGroup() { RollBack(0); }

void TConversionGroup::Message(std::string_view Text)
{
    if (FEntries.empty())
        FConsole.WriteLine(Text);
    else
        FHeld.push_back(THeld{FFileNo, std::string(Text)});
}

void TConversionGroup::Add(const std::string& Path, std::uint32_t Permissions, const std::string& Bytes,
                           bool Backup)
{
    const std::size_t Split = rtl::LastPathDelimiter(Path, rtl::PlatformPathStyle());
    TEntry E;
    E.Path = Path;
    E.Dir = Split == std::string::npos ? std::string() : Path.substr(0, Split + 1);
    E.Backup = Path + ".preconvert";
    E.WantBackup = Backup;
    E.FileNo = FFileNo;
    const std::string Name = Split == std::string::npos ? Path : Path.substr(Split + 1);

    // Hidden, and never ending like the form, so that a file left by a killed
    // run is not taken for a form by the next one.
    const std::string TempBase = E.Dir + "." + Name + ".tmp-" + rtl::IntToStr(rtl::CurrentProcessId());
    rtl::TOsError Error;
    for (int Attempt = 0; !E.File; ++Attempt) {
        E.TempPath = Attempt == 0 ? TempBase : TempBase + "-" + rtl::IntToStr(Attempt);
        E.File = FFS.CreateNew(E.TempPath, Permissions, Error);
        if (!E.File && (Error.Kind != rtl::TOsError::AlreadyExists || Attempt == 99))
            rtl::RaiseCreateError(Path, Error);
    }
    try {
        rtl::WriteAll(*E.File, Bytes.data(), Bytes.size());
    } catch (...) {
        E.File.reset(); // Windows cannot remove an open file
        FFS.Remove(E.TempPath, Error);
        throw;
    }
    FBytes += Bytes.size();
    FEntries.push_back(std::move(E));
}

void TConversionGroup::RollBack(std::size_t From)
{
    rtl::TOsError Ignored;
    for (std::size_t I = From; I < FEntries.size(); ++I) {
        TEntry& E = FEntries[I];
        E.File.reset(); // closed first: Windows cannot remove an open file
        FFS.Remove(E.TempPath, Ignored);
        if (E.BackupMade)
            FFS.Remove(E.Backup, Ignored);
    }
    FEntries.resize(std::min(From, FEntries.size()));
}

void TConversionGroup::Commit()
{
    // Entries [0, Limit) go on; the first that fails sets Limit and the failure.
    std::size_t Limit = FEntries.size();
    std::exception_ptr Failure;
    auto Fail = [&](std::size_t I, std::exception_ptr E) {
        Limit = I;
        Failure = std::move(E);
    };
    auto DirOf = [](const TEntry& E) { return E.Dir.empty() ? std::string(".") : E.Dir; };
    rtl::TOsError Error;

    // 1. The new bytes must be on disk before any name points at them.
    for (std::size_t I = 0; I < Limit; ++I) {
        TEntry& E = FEntries[I];
        const bool Ok = E.File->Flush(Error) && E.File->Close(Error);
        E.File.reset();
        if (!Ok)
            Fail(I, std::make_exception_ptr(rtl::EWriteError("Stream write error")));
    }
    // 2. The backups: a second name for the old bytes, never replacing one.
    for (std::size_t I = 0; I < Limit; ++I) {
        TEntry& E = FEntries[I];
        if (!E.WantBackup)
            continue;
        if (FFS.LinkNoReplace(E.Path, E.Backup, Error))
            E.BackupMade = true;
        else if (Error.Kind != rtl::TOsError::AlreadyExists) // an old backup stays as it is
            try {
                rtl::RaiseCreateError(E.Backup, Error);
            } catch (...) {
                Fail(I, std::current_exception());
            }
    }
    // 3. The backups' names must be durable before the forms' names move on.
    std::set<std::string> Synced;
    for (std::size_t I = 0; I < Limit; ++I)
        if (FEntries[I].BackupMade && Synced.insert(DirOf(FEntries[I])).second &&
            !FFS.SyncDirectory(DirOf(FEntries[I]), Error))
            Fail(I, std::make_exception_ptr(rtl::EWriteError("Stream write error")));
    // 4. Each form gets its new bytes in one step.
    for (std::size_t I = 0; I < Limit; ++I)
        if (!FFS.Rename(FEntries[I].TempPath, FEntries[I].Path, Error))
            try {
                rtl::RaiseCreateError(FEntries[I].Path, Error);
            } catch (...) {
                Fail(I, std::current_exception());
            }
    // 5. The conversions have happened; a failing directory flush cannot undo them.
    Synced.clear();
    for (std::size_t I = 0; I < Limit; ++I)
        if (Synced.insert(DirOf(FEntries[I])).second)
            FFS.SyncDirectory(DirOf(FEntries[I]), Error);

    const std::size_t LastFileNo = Limit < FEntries.size() ? FEntries[Limit].FileNo : SIZE_MAX;
    for (std::size_t I = 0; I < Limit; ++I)
        FEntries[I].BackupMade = false; // done: nothing to roll back
    FEntries.erase(FEntries.begin(), FEntries.begin() + static_cast<std::ptrdiff_t>(Limit));
    RollBack(0);
    FBytes = 0;
    std::vector<THeld> Held;
    Held.swap(FHeld);
    for (const THeld& H : Held)
        if (H.FileNo <= LastFileNo)
            FConsole.WriteLine(H.Text);
    if (Failure)
        std::rethrow_exception(Failure);
}
