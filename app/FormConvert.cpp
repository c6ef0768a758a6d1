#include "FormConvert.h"

#include <memory>

#include "QuovaneMain.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

const char* const D7Properties[6] = {"AlignWithMargins", "Margins.*",   "Padding.*",
                                     "PopupMode",        "PopupParent", "GlassFrame.*"};

TLineFilter::TLineFilter()
{
    for (const char* Name : {"ExplicitLeft", "ExplicitTop", "ExplicitWidth", "ExplicitHeight"})
        AddProperty(Name);
}

bool TLineFilter::IsValidProperty(std::string_view Name)
{
    if (Name.empty() || Name == ".*")
        return false;
    for (char C : Name)
        if (static_cast<unsigned char>(C) <= 0x20 || C == '=' || C == '\'' || C == '"')
            return false;
    return true;
}

void TLineFilter::AddProperty(std::string_view Name)
{
    const bool Wildcard = Name.size() > 2 && Name.substr(Name.size() - 2) == ".*";
    std::string Text = rtl::UpperCase(Wildcard ? Name.substr(0, Name.size() - 1) : Name);
    if (!Wildcard)
        Text += " = ";
    const unsigned char First = static_cast<unsigned char>(Text[0]);
    FFirstByte[First] = true;
    if (First >= 'A' && First <= 'Z')
        FFirstByte[First + 32] = true;
    FPatterns.push_back(TPattern{std::move(Text), Wildcard});
}

bool TLineFilter::Matches(const char* Begin, const char* End) const
{
    while (Begin < End && static_cast<unsigned char>(*Begin) <= 0x20)
        ++Begin;
    if (Begin == End || !FFirstByte[static_cast<unsigned char>(*Begin)])
        return false;
    while (End > Begin && static_cast<unsigned char>(End[-1]) <= 0x20)
        --End;
    const std::size_t Length = static_cast<std::size_t>(End - Begin);
    for (const TPattern& P : FPatterns) {
        if (P.Text.size() > Length)
            continue;
        std::size_t I = 0;
        while (I < P.Text.size() && rtl::UpCaseChar(Begin[I]) == P.Text[I])
            ++I;
        if (I < P.Text.size())
            continue;
        if (!P.Wildcard)
            return true;
        // "Base." then a name, then " = " and a value.
        const char* Name = Begin + I;
        const char* After = Name;
        while (After < End && static_cast<unsigned char>(*After) > 0x20 && *After != '=')
            ++After;
        if (After > Name && End - After > 3 && After[0] == ' ' && After[1] == '=' && After[2] == ' ')
            return true;
    }
    return false;
}

bool IsBinaryForm(std::string_view Bytes)
{
    return Bytes.substr(0, 4) == "TPF0" || Bytes.substr(0, 3) == std::string_view("\xFF\x0A\x00", 3);
}

static const char* FirstMatchingLine(std::string_view Text, const TLineFilter& Filter)
{
    const char* FirstMatch = nullptr;
    rtl::ForEachLine(Text.data(), Text.data() + Text.size(), [&](const char* B, const char* E) {
        if (!Filter.Matches(B, E))
            return true;
        FirstMatch = B;
        return false;
    });
    return FirstMatch;
}

bool HasMatchingLine(std::string_view Text, const TLineFilter& Filter)
{
    return FirstMatchingLine(Text, Filter) != nullptr;
}

bool FilterFormText(std::string_view Text, const TLineFilter& Filter, std::string& Out)
{
    const char* const Begin = Text.data();
    const char* const End = Begin + Text.size();
    const char* const FirstMatch = FirstMatchingLine(Text, Filter);
    if (!FirstMatch)
        return false;
    Out.clear();
    Out.reserve(Text.size() + Text.size() / 16 + 2);
    rtl::ForEachLine(Begin, End, [&](const char* B, const char* E) {
        if (B < FirstMatch || !Filter.Matches(B, E)) {
            Out.append(B, E);
            Out += "\r\n";
        }
        return true;
    });
    return true;
}

namespace {

/// A temporary file, open; closed and removed unless it was put in place.
class TTempFile {
public:
    TTempFile(rtl::TFileSystem& FS, std::string Path, std::unique_ptr<rtl::TFile> File)
        : FFS(FS), FPath(std::move(Path)), FFile(std::move(File))
    {
    }
    ~TTempFile()
    {
        // Closed first: Windows cannot remove an open file.
        FFile.reset();
        rtl::TOsError Ignored;
        if (!FPath.empty())
            FFS.Remove(FPath, Ignored);
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Path() const { return FPath; }
    rtl::TFile& File() { return *FFile; }
    /// Flushes and closes; raises EWriteError.
    void Commit()
    {
        rtl::TOsError Error;
        const bool Ok = FFile->Flush(Error) && FFile->Close(Error);
        FFile.reset();
        if (!Ok)
            throw rtl::EWriteError("Stream write error");
    }
    void Release() { FPath.clear(); }

private:
    rtl::TFileSystem& FFS;
    std::string FPath;
    std::unique_ptr<rtl::TFile> FFile;
};

/// Puts Bytes at Path so that Path holds its old or its new bytes at every
/// moment, and a backup, when one is made, the old ones.
void ReplaceFile(const std::string& Path, std::uint32_t Permissions, const std::string& Bytes,
                 TQuovaneEnv& Env)
{
    rtl::TFileSystem& FS = Env.FS;
    const rtl::TPathStyle& Style = rtl::PlatformPathStyle();
    const std::size_t Split = rtl::LastPathDelimiter(Path, Style);
    const std::string Dir = Split == std::string::npos ? std::string() : Path.substr(0, Split + 1);
    const std::string Name = Split == std::string::npos ? Path : Path.substr(Split + 1);

    // Hidden, and never ending like the form, so that a file left by a killed
    // run is not taken for a form by the next one.
    const std::string TempBase = Dir + "." + Name + ".tmp-" + rtl::IntToStr(rtl::CurrentProcessId());
    rtl::TOsError Error;
    std::unique_ptr<rtl::TFile> File;
    std::string TempPath;
    for (int Attempt = 0; !File; ++Attempt) {
        TempPath = Attempt == 0 ? TempBase : TempBase + "-" + rtl::IntToStr(Attempt);
        File = FS.CreateNew(TempPath, Permissions, Error);
        if (!File && (Error.Kind != rtl::TOsError::AlreadyExists || Attempt == 99))
            rtl::RaiseCreateError(Path, Error);
    }
    TTempFile Temp(FS, TempPath, std::move(File));
    rtl::WriteAll(Temp.File(), Bytes.data(), Bytes.size());
    // The new bytes must be on disk before any name points at them.
    Temp.Commit();
    // Last point at which an interrupt abandons this file, leaving it as it was.
    Env.CheckInterrupt();

    const std::string SyncDir = Dir.empty() ? std::string(".") : Dir;
    bool MadeBackup = false;
    const std::string Backup = Path + ".preconvert";
    if (!Env.Settings.NoBackup) {
        if (FS.LinkNoReplace(Path, Backup, Error)) {
            MadeBackup = true;
            // The backup's name must be durable before the form's name moves on.
            FS.SyncDirectory(SyncDir, Error);
        } else if (Error.Kind != rtl::TOsError::AlreadyExists)
            rtl::RaiseCreateError(Backup, Error);
        // An existing backup is from an earlier run and stays as it is.
    }
    if (!FS.Rename(Temp.Path(), Path, Error)) {
        rtl::TOsError Ignored;
        if (MadeBackup)
            FS.Remove(Backup, Ignored);
        rtl::RaiseCreateError(Path, Error);
    }
    Temp.Release();
    // The conversion has happened; a failing directory flush cannot undo it.
    FS.SyncDirectory(SyncDir, Error);
}

} // namespace

bool ConvertFormFile(const std::string& Path, TQuovaneEnv& Env)
{
    if (Env.Settings.VerboseLevel >= 2)
        Env.WriteLevel(2, "Processing: " + Path);
    TFormConverter& C = Env.Converter;
    rtl::TFileInfo Info;
    rtl::ReadWholeFile(Env.FS, Path, C.ReadBuffer, &Info);
    // A pipe or device is no form, and a binary form must never be split into lines.
    if (!Info.Regular || IsBinaryForm(C.ReadBuffer))
        return false;
    if (Env.Settings.Check) {
        if (!HasMatchingLine(C.ReadBuffer, C.Filter))
            return false;
        Env.WriteLevel(1, Path);
        Env.WriteLevel(2, "...Would be modified");
        return true;
    }
    if (!FilterFormText(C.ReadBuffer, C.Filter, C.WriteBuffer))
        return false;
    Env.WriteLevel(1, Path);
    Env.WriteLevel(2, "...Modified");
    // Read-only is how version control says "not checked out": leave it alone.
    if (Info.ReadOnly)
        rtl::RaiseCreateError(Path, rtl::AccessDenied());
    ReplaceFile(Path, Info.Permissions, C.WriteBuffer, Env);
    return true;
}
