#include "FormRead.h"

#include <new>

#include "forms/BinaryForm.h"
#include "forms/FormToBinary.h"
#include "forms/FormToText.h"
#include "forms/TextForm.h"
#include "rtl/Platform.h"
#include "rtl/SysUtils.h"

bool IsBackupName(std::string_view Name)
{
    // Asked of every name the walk yields: no copy of it.
    constexpr std::string_view Suffix = ".PRECONVERT";
    if (Name.size() < Suffix.size())
        return false;
    const std::string_view End = Name.substr(Name.size() - Suffix.size());
    for (std::size_t I = 0; I < Suffix.size(); ++I)
        if (rtl::UpCaseChar(End[I]) != Suffix[I])
            return false;
    return true;
}

std::string FormTarget(const std::string& Path, rtl::TFileSystem& FS, rtl::TFileInfo* TargetInfo)
{
    rtl::TFileInfo Local;
    rtl::TFileInfo& Info = TargetInfo ? *TargetInfo : Local;
    rtl::TOsError Error;
    if (!FS.GetPathInfo(Path, false, Info, Error))
        rtl::RaiseOpenError(Path, Error);
    // The backup and the new bytes take the name as the directory lists it,
    // not as it was typed.
    std::string Target = FS.ListedName(Path);
    if (Info.Link) {
        if (!FS.ResolveLinks(Path, Target, Error) || !FS.GetPathInfo(Target, false, Info, Error))
            rtl::RaiseOpenError(Path, Error);
    }
    if (!Info.Regular)
        rtl::RaiseOpenError(Path, "Not a regular file");
    return Target;
}

/// Whether the binary form in Bytes loses properties; Out then gets what stays.
/// A stream that does not read to its end is never rewritten: EParserError.
static bool FilterBinaryFormFile(const std::string& Path, std::string_view Bytes, const TLineFilter& Filter,
                                 std::string& Out)
{
    TBinaryFormReader Reader;
    if (!Reader.Read(Bytes, Filter))
        throw rtl::EParserError("Invalid binary form at offset " +
                                rtl::IntToStr(static_cast<std::int64_t>(Reader.ErrorOffset())) + ": \"" +
                                rtl::ExpandFileName(Path) + "\". " + Reader.ErrorReason());
    return Reader.Filtered(Bytes, Out);
}

/// The binary form in Bytes, its properties gone, as text in Out.
static void BinaryFormFileToText(const std::string& Path, std::string_view Bytes, const TLineFilter& Filter,
                                 std::string& Out)
{
    std::string Filtered;
    if (FilterBinaryFormFile(Path, Bytes, Filter, Filtered))
        Bytes = Filtered;
    // The designer's line ends, on every platform: a binary form has none of its own.
    TFormToText Writer;
    if (!Writer.Convert(Bytes, "\r\n", Out))
        throw rtl::EParserError("Cannot write the binary form as text: \"" + rtl::ExpandFileName(Path) + "\". " +
                                Writer.ErrorReason());
}

/// What converting Bytes gives (in check mode only whether it changes them);
/// a form that cannot be read safely raises EParserError naming Path.
static bool ConvertOrTestBytes(const std::string& Path, std::string_view Bytes, const TLineFilter& Filter,
                               const TFormOutput& Output, std::string& Out, bool Check)
{
    // A binary form is read as a whole, never split into lines.
    if (IsBinaryForm(Bytes)) {
        if (Output.Format != TFormOutput::Text)
            return FilterBinaryFormFile(Path, Bytes, Filter, Out);
        BinaryFormFileToText(Path, Bytes, Filter, Out);
        return true;
    }
    try {
        if (Output.Format == TFormOutput::Binary) {
            // Read whole in check mode too: a form that cannot be streamed fails there as well.
            FormTextToBinary(Bytes, Filter, Output.Resource, Out);
            return true;
        }
        return Check ? HasMatchingLine(Bytes, Filter)
                     : FilterFormText(Bytes, Filter, Out, rtl::PlatformLineBreakRule());
    } catch (const rtl::EParserError& E) {
        throw rtl::EParserError(E.Message() + ": \"" + rtl::ExpandFileName(Path) + "\"");
    }
}

bool ConvertFormBytes(const std::string& Path, std::string_view Bytes, const TLineFilter& Filter,
                      const TFormOutput& Output, std::string& Out)
{
    return ConvertOrTestBytes(Path, Bytes, Filter, Output, Out, false);
}

void PrepareForm(TPreparedForm& F, const TLineFilter& Filter, const TFormOutput& Output, rtl::TFileSystem& FS,
                 bool Check, const TAdmit* Admit)
{
    F.Failure = nullptr;
    F.Changes = false;
    F.Ready = false;
    F.Out.clear(); // the filter keeps what Out holds until it succeeds: nothing, at no cost
    try {
        // Where the listing says it is a regular file, it is opened at once,
        // no link followed, and looked at once, open; anything else there
        // now is looked at by its name, as any other.
        std::unique_ptr<rtl::TFile> File;
        if (F.Regular) {
            rtl::TOsError Error;
            bool NotRegular = false;
            File = FS.OpenRegular(F.Path, NotRegular, Error);
            if (!File && !NotRegular)
                rtl::RaiseOpenError(F.Path, Error);
            if (File && !File->GetInfo(F.Info, Error))
                rtl::RaiseReadError(F.Path, Error);
            if (File && !F.Info.Regular)
                File.reset();
        }
        if (File)
            F.Target.assign(F.Path);
        else
            F.Target = FormTarget(F.Path, FS, &F.Info);
        if (Admit && !(*Admit)(F.Info))
            return;
        F.Ready = true;
        if (File)
            rtl::ReadOpenFile(*File, F.Target, F.Info, F.Bytes);
        else
            rtl::ReadWholeFile(FS, F.Target, F.Bytes, &F.Info);
        try {
            F.Changes = ConvertOrTestBytes(F.Path, F.Bytes, Filter, Output, F.Out, Check);
        } catch (const std::bad_alloc&) {
            throw rtl::EOutOfMemory("Out of memory: \"" + rtl::ExpandFileName(F.Path) + "\"");
        }
    } catch (...) {
        F.Failure = std::current_exception();
    }
}
