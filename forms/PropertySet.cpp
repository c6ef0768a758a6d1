/*
 * Turns property names into upper-case byte patterns and tests form lines against them, returning
 * where a matching line's value begins. AddProperty builds each pattern and also feeds the
 * first-byte table and the line starts, so a pattern must be added before lines are tested.
 * MatchValueAt refuses a line cheaply by its second byte, then hands the whole line to MatchValue,
 * which trims it and tries the patterns in the order they were added. The two static checks vet
 * names and skip entries beforehand.
 */
#include "PropertySet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rtl/LineScan.h"
#include "rtl/SysUtils.h"

const char* const D7Properties[6] = {"AlignWithMargins", "Margins.*",   "Padding.*",
                                     "PopupMode",        "PopupParent", "GlassFrame.*"};

TLineFilter::TLineFilter()
{
    for (const char* Name : {"ExplicitLeft", "ExplicitTop", "ExplicitWidth", "ExplicitHeight"})
        AddProperty(Name, true); // as the line "NAME = value" only
}

bool TLineFilter::IsValidProperty(std::string_view Name)
{
    // ".*" is refused here because stripping its ending below would leave an empty name, which
    // passes the dot tests.
    if (Name.empty() || Name == ".*")
        return false;
    // Without the unsigned cast, bytes above 0x7F would be negative where char is signed, and be
    // refused as blanks.
    for (char C : Name)
        if (static_cast<unsigned char>(C) <= 0x20 || C == '=' || C == '\'' || C == '"')
            return false;
    // An empty part between dots ("Margins.", ".Left", "A..B") is in no form.
    const std::string_view Names = Name.ends_with(".*") ? Name.substr(0, Name.size() - 2) : Name;
    return !Names.starts_with('.') && !Names.ends_with('.') && Names.find("..") == std::string_view::npos;
}

/// Whether S is a name as the text form spells one: a letter or "_" first,
/// then letters, digits and "_".
static bool IsIdentifier(std::string_view S)
{
    auto Letter = [](char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_'; };
    if (S.empty() || !Letter(S[0]))
        return false;
    for (char C : S)
        if (!Letter(C) && !(C >= '0' && C <= '9'))
            return false;
    return true;
}

bool TLineFilter::ParseSkipEntry(std::string_view Entry, std::string& Class, std::string& Property)
{
    const std::size_t Dot = Entry.find('.');
    if (Dot == std::string_view::npos)
        return false;
    // The first dot splits: "TPanel.Margins.Left" gives class "TPanel" and property
    // "Margins.Left".
    const std::string_view C = Entry.substr(0, Dot), P = Entry.substr(Dot + 1);
    if (C != "*" && !IsIdentifier(C))
        return false;
    // Names joined by dots, maybe ending in ".*" for the sub-properties: no
    // other entry could ever match a property of a form.
    const std::string_view Names = P.ends_with(".*") ? P.substr(0, P.size() - 2) : P;
    // Checks each part between dots: "Margins.Left" gives [0, 7), then [8, 12). An empty part, as
    // after a trailing dot, fails IsIdentifier.
    for (std::size_t From = 0;;) {
        const std::size_t To = std::min(Names.find('.', From), Names.size());
        if (!IsIdentifier(Names.substr(From, To - From)))
            return false;
        if (To == Names.size())
            break;
        From = To + 1;
    }
    // Class and Property are written only once the entire entry has passed.
    Class = C == "*" ? std::string() : std::string(C);
    Property = std::string(P);
    return true;
}

void TLineFilter::AddProperty(std::string_view Name, bool OwnLineOnly, std::string_view Class)
{
    const bool Wildcard = Name.size() > 2 && Name.substr(Name.size() - 2) == ".*";
    // "Margins.*" becomes "MARGINS." and "Color" becomes "COLOR = ".
    std::string Text = rtl::UpperCase(Wildcard ? Name.substr(0, Name.size() - 1) : Name);
    if (!Wildcard)
        Text += " = ";
    const unsigned char First = static_cast<unsigned char>(Text[0]);
    FFirstByte[First] = true;
    if (First >= 'A' && First <= 'Z')
        FFirstByte[First + 32] = true;
    // Text[1] exists even for a one-letter name: "X" has become "X = ", and a wildcard keeps a
    // byte and its dot.
    FStarts.Add(Text[0], Text[1]);
    // 0xDF clears the case bit, so 'a' (0x61) becomes 'A' (0x41). Other bytes need the full 0xFF:
    // a blank under 0xDF would turn into 0.
    std::string Mask(Text.size(), '\xFF');
    for (std::size_t I = 0; I < Text.size(); ++I)
        if (Text[I] >= 'A' && Text[I] <= 'Z')
            Mask[I] = '\xDF';
    FPatterns.push_back(TPattern{std::move(Text), std::move(Mask), Wildcard, !OwnLineOnly, rtl::UpperCase(Class)});
}

/// Whether Name, in any letter case, is the upper-case Upper.
static bool IsClass(std::string_view Name, std::string_view Upper)
{
    if (Name.size() != Upper.size())
        return false;
    for (std::size_t I = 0; I < Name.size(); ++I)
        if (rtl::UpCaseChar(Name[I]) != Upper[I])
            return false;
    return true;
}

static std::uint64_t Load8(const char* P)
{
    // memcpy allows any alignment; byte order is irrelevant, as both sides of the comparison are
    // loaded alike.
    std::uint64_t W;
    std::memcpy(&W, P, 8);
    return W;
}

bool TLineFilter::TPattern::BeginsAt(const char* B, std::size_t N) const
{
    // Eight bytes at a time, the last eight overlapping the ones before: a
    // letter matches in both cases, and only a letter's case bit is masked.
    if (N < 8) {
        for (std::size_t I = 0; I < N; ++I)
            if (rtl::UpCaseChar(B[I]) != Text[I])
                return false;
        return true;
    }
    const char* const T = Text.data();
    const char* const M = Mask.data();
    for (std::size_t I = 0;; I += 8) {
        if (I + 8 > N)
            I = N - 8;
        if ((Load8(B + I) & Load8(M + I)) != Load8(T + I))
            return false;
        if (I + 8 == N)
            return true;
    }
}

const char* TLineFilter::MatchValue(const char* Begin, const char* End, const std::string_view* Class) const
{
    while (Begin < End && static_cast<unsigned char>(*Begin) <= 0x20)
        ++Begin;
    if (Begin == End || !FFirstByte[static_cast<unsigned char>(*Begin)])
        return nullptr;
    while (End > Begin && static_cast<unsigned char>(End[-1]) <= 0x20)
        --End;
    const std::size_t Length = static_cast<std::size_t>(End - Begin);
    for (const TPattern& P : FPatterns) {
        // A null Class skips this test, while an empty one, as in a collection item, leaves only
        // patterns without a class.
        if (Class && !P.Class.empty() && !IsClass(*Class, P.Class))
            continue;
        const std::size_t I = P.Text.size();
        if (!P.Wildcard) {
            // "Color = clRed" returns Begin + 8, the "c" of the value.
            if (I <= Length && P.BeginsAt(Begin, I))
                return Begin + I;
            // "NAME =" and the line's end: trimming took the blank after "=".
            if (P.NextLine && Length == I - 1 && P.BeginsAt(Begin, I - 1))
                return End;
            continue;
        }
        if (I > Length || !P.BeginsAt(Begin, I))
            continue;
        // "Base." then a name, then " = " and a value.
        const char* Name = Begin + I;
        const char* After = Name;
        while (After < End && static_cast<unsigned char>(*After) > 0x20 && *After != '=')
            ++After;
        // In "Margins.Left = 3" After stops at offset 12 and the value is at 15. Blanks around "="
        // are required, and a deeper name such as "Margins.A.B" matches too.
        if (After > Name && End - After > 3 && After[0] == ' ' && After[1] == '=' && After[2] == ' ')
            return After + 3;
        if (P.NextLine && After > Name && End - After == 2 && After[0] == ' ' && After[1] == '=')
            return End;
    }
    return nullptr;
}

const char* TLineFilter::MatchValueAt(const char* First, const char* End, const char*& LineEnd,
                                      const std::string_view* Class) const
{
    // First[1] is read next, so two bytes must remain.
    if (End - First < 2)
        return nullptr;
    const char Second = rtl::UpCaseChar(First[1]);
    for (const TPattern& P : FPatterns)
        if (P.Text[1] == Second) {
            // The line end is searched for only now, and one pattern with this second byte is
            // enough, since MatchValue tries them all. LineEnd stays unset when no second byte
            // agrees, so callers may use it only after a match.
            LineEnd = rtl::FindLineEnd(First, End);
            return MatchValue(First, LineEnd, Class);
        }
    return nullptr;
}
