#include "FormConvert.h"

#include "BinaryForm.h"
#include "QuovaneMain.h"
#include "rtl/Classes.h"
#include "rtl/LineScan.h"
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

bool TLineFilter::MatchesLineAt(const char* First, const char* End) const
{
    if (End - First < 2)
        return false;
    const char Second = rtl::UpCaseChar(First[1]);
    for (const TPattern& P : FPatterns)
        if (P.Text[1] == Second)
            return Matches(First, rtl::FindLineEnd(First, End));
    return false;
}

bool IsBinaryForm(std::string_view Bytes)
{
    return Bytes.substr(0, 4) == "TPF0" || Bytes.substr(0, 3) == std::string_view("\xFF\x0A\x00", 3);
}

/// The first byte above 0x20 of the first matching line, or nullptr.
static const char* FirstMatchingLine(std::string_view Text, const TLineFilter& Filter)
{
    struct TContext {
        const TLineFilter& Filter;
        const char* End;
    } Context{Filter, Text.data() + Text.size()};
    return rtl::FindLineStart(
        Text.data(), Context.End, Filter.FirstBytes(),
        [](void* C, const char* First) {
            const TContext& X = *static_cast<const TContext*>(C);
            return X.Filter.MatchesLineAt(First, X.End);
        },
        &Context);
}

bool HasMatchingLine(std::string_view Text, const TLineFilter& Filter)
{
    return FirstMatchingLine(Text, Filter) != nullptr;
}

bool FilterFormText(std::string_view Text, const TLineFilter& Filter, std::string& Out)
{
    const char* const Begin = Text.data();
    const char* const End = Begin + Text.size();
    // Most files have no match: find that out with the cheapest scan.
    if (!FirstMatchingLine(Text, Filter))
        return false;
    // Every matching line, by its first byte above 0x20.
    struct TContext {
        const TLineFilter& Filter;
        const char* End;
        std::vector<const char*> Found;
    } Context{Filter, End, {}};
    bool AllCrLf = false;
    rtl::FindLineStart(
        Begin, End, Filter.FirstBytes(),
        [](void* C, const char* First) {
            TContext& X = *static_cast<TContext*>(C);
            if (X.Filter.MatchesLineAt(First, X.End))
                X.Found.push_back(First);
            return false;
        },
        &Context, &AllCrLf);
    Out.clear();
    Out.reserve(Text.size() + (AllCrLf ? 2 : Text.size() / 16 + 2));
    if (AllCrLf) {
        // The line ends are already CR LF: keep the runs between matching lines as they are.
        const char* Kept = Begin;
        for (const char* First : Context.Found) {
            const char* LineBegin = First;
            while (LineBegin > Begin && LineBegin[-1] != '\n') // only blanks lie between
                --LineBegin;
            const char* LineEnd = rtl::FindLineEnd(First, End);
            Out.append(Kept, LineBegin);
            Kept = LineEnd == End ? End : LineEnd + 2;
        }
        Out.append(Kept, End);
        if (!Out.empty() && (Out.size() < 2 || Out.compare(Out.size() - 2, 2, "\r\n") != 0))
            Out += "\r\n"; // the last line had no line end
        return true;
    }
    // Other line ends: each kept line gets CR LF; a line goes when it holds the next match.
    auto Next = Context.Found.begin();
    rtl::ForEachLine(Begin, End, [&](const char* B, const char* E) {
        if (Next != Context.Found.end() && *Next <= E) {
            ++Next;
            return true;
        }
        Out.append(B, E);
        Out += "\r\n";
        return true;
    });
    return true;
}

bool IsBackupName(std::string_view Name)
{
    constexpr std::string_view Suffix = ".PRECONVERT";
    return Name.size() >= Suffix.size() && rtl::UpperCase(Name.substr(Name.size() - Suffix.size())) == Suffix;
}

/// The file that Path stands for: Path, or where its links lead. Only a
/// regular file is a form; anything else is never opened.
static std::string FormTarget(const std::string& Path, rtl::TFileSystem& FS)
{
    rtl::TFileInfo Info;
    rtl::TOsError Error;
    if (!FS.GetPathInfo(Path, false, Info, Error))
        rtl::RaiseOpenError(Path, Error);
    std::string Target = Path;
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

bool ConvertFormFile(const std::string& Path, TQuovaneEnv& Env)
{
    if (Env.Settings.VerboseLevel >= 2)
        Env.WriteLevel(2, "Processing: " + Path);
    TFormConverter& C = Env.Converter;
    const std::string Target = FormTarget(Path, Env.FS);
    rtl::TFileInfo Info;
    rtl::ReadWholeFile(Env.FS, Target, C.ReadBuffer, &Info);
    // A binary form is read as a whole, never split into lines.
    const bool Binary = IsBinaryForm(C.ReadBuffer);
    if (Binary && !FilterBinaryFormFile(Path, C.ReadBuffer, C.Filter, C.WriteBuffer))
        return false;
    if (Env.Settings.Check) {
        if (!Binary && !HasMatchingLine(C.ReadBuffer, C.Filter))
            return false;
        Env.WriteLevel(1, Path);
        Env.WriteLevel(2, "...Would be modified");
        return true;
    }
    if (!Binary && !FilterFormText(C.ReadBuffer, C.Filter, C.WriteBuffer))
        return false;
    // Read-only is how version control says "not checked out": leave it alone.
    if (Info.ReadOnly)
        rtl::RaiseCreateError(Path, rtl::AccessDenied());
    Env.Group.Add(Path, Target, Info, C.WriteBuffer, !Env.Settings.NoBackup);
    Env.WriteReport(1, Path);
    Env.WriteReport(2, "...Modified");
    if (Env.Group.Full())
        Env.Group.Commit();
    return true;
}
