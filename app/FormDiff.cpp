#include "FormDiff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "forms/BinaryForm.h"
#include "forms/FormFloat.h"
#include "forms/FormToBinary.h"
#include "forms/FormToText.h"
#include "forms/TextForm.h"
#include "rtl/LineScan.h"
#include "rtl/Platform.h"
#include "rtl/SysUtils.h"

namespace {

/// A line as the converter sees it: its text [Begin, End), its end up to Next.
struct TLine {
    std::size_t Begin, End, Next;
};

std::vector<TLine> SplitLines(std::string_view Text)
{
    std::vector<TLine> Lines;
    const char* Base = Text.data();
    rtl::ForEachLine(Base, Base + Text.size(), [&](const char* B, const char* E) {
        const std::size_t End = static_cast<std::size_t>(E - Base);
        std::size_t Next = End;
        if (Next < Text.size())
            Next += Text[Next] == '\r' && Next + 1 < Text.size() && Text[Next + 1] == '\n' ? 2u : 1u;
        Lines.push_back(TLine{static_cast<std::size_t>(B - Base), End, Next});
        return true;
    });
    return Lines;
}

/// Bytes [OldBegin, OldEnd) of the old text became [NewBegin, NewEnd) of the new.
struct TRegion {
    std::size_t OldBegin, OldEnd, NewBegin, NewEnd;
};

/// Where Old and New differ, in order; the bytes between two regions (and
/// before the first, after the last) are the same in both. Kept lines keep
/// their text and maybe not their end; the others go.
std::vector<TRegion> ChangedRegions(std::string_view Old, std::string_view New)
{
    const std::vector<TLine> O = SplitLines(Old), N = SplitLines(New);
    auto Text = [](std::string_view S, const TLine& L) { return S.substr(L.Begin, L.End - L.Begin); };
    std::vector<TRegion> Regions;
    auto Add = [&](std::size_t OB, std::size_t OE, std::size_t NB, std::size_t NE) {
        if (!Regions.empty() && Regions.back().OldEnd == OB && Regions.back().NewEnd == NB) {
            Regions.back().OldEnd = OE;
            Regions.back().NewEnd = NE;
        } else {
            Regions.push_back(TRegion{OB, OE, NB, NE});
        }
    };
    std::size_t I = 0;
    for (const TLine& L : N) {
        std::size_t Match = I;
        while (Match < O.size() && Text(Old, O[Match]) != Text(New, L))
            ++Match;
        if (Match == O.size()) // not a conversion's output after all: all of it differs
            return {TRegion{0, Old.size(), 0, New.size()}};
        if (Match > I)
            Add(O[I].Begin, O[Match].Begin, L.Begin, L.Begin);
        if (Old.substr(O[Match].Begin, O[Match].Next - O[Match].Begin) != New.substr(L.Begin, L.Next - L.Begin))
            Add(O[Match].Begin, O[Match].Next, L.Begin, L.Next);
        I = Match + 1;
    }
    if (I < O.size())
        Add(O[I].Begin, Old.size(), New.size(), New.size());
    return Regions;
}

bool AtLineStart(std::string_view S, std::size_t P) { return P == 0 || P == S.size() || S[P - 1] == '\n'; }

/// The regions grown to whole lines as patch reads them (up to and with an
/// LF), merged where they meet. The bytes between regions are alike in both
/// texts, so a region grows by as much in one as in the other.
std::vector<TRegion> WholeLines(std::string_view Old, std::string_view New, const std::vector<TRegion>& Regions)
{
    std::vector<TRegion> Out;
    for (std::size_t K = 0; K < Regions.size(); ++K) {
        TRegion R = Regions[K];
        const std::size_t Low = Out.empty() ? 0 : Out.back().OldEnd;
        std::size_t P = R.OldBegin;
        while (P > Low && Old[P - 1] != '\n')
            --P;
        R.NewBegin -= R.OldBegin - P;
        R.OldBegin = P;
        if (!Out.empty() && R.OldBegin == Out.back().OldEnd) {
            Out.back().OldEnd = R.OldEnd;
            Out.back().NewEnd = R.NewEnd;
        } else {
            Out.push_back(R);
        }
        TRegion& B = Out.back();
        if (AtLineStart(Old, B.OldEnd) && AtLineStart(New, B.NewEnd))
            continue;
        const std::size_t High = K + 1 < Regions.size() ? Regions[K + 1].OldBegin : Old.size();
        std::size_t Q = B.OldEnd;
        while (Q < High && Old[Q] != '\n')
            ++Q;
        if (Q < High)
            ++Q;
        B.NewEnd += Q - B.OldEnd;
        B.OldEnd = Q;
    }
    return Out;
}

/// The starts of the lines of S split at LF; a last line without one counts.
std::vector<std::size_t> LfLineStarts(std::string_view S)
{
    std::vector<std::size_t> Starts;
    for (std::size_t P = 0; P < S.size();) {
        Starts.push_back(P);
        const void* Lf = std::memchr(S.data() + P, '\n', S.size() - P);
        P = Lf ? static_cast<std::size_t>(static_cast<const char*>(Lf) - S.data()) + 1 : S.size();
    }
    return Starts;
}

std::size_t LineIndex(const std::vector<std::size_t>& Starts, std::size_t Offset)
{
    return static_cast<std::size_t>(std::lower_bound(Starts.begin(), Starts.end(), Offset) - Starts.begin());
}

void AppendLine(std::string& Out, char Mark, std::string_view S, const std::vector<std::size_t>& Starts,
                std::size_t Index)
{
    const std::size_t B = Starts[Index], E = Index + 1 < Starts.size() ? Starts[Index + 1] : S.size();
    Out += Mark;
    Out.append(S.substr(B, E - B));
    if (S[E - 1] != '\n')
        Out += "\n\\ No newline at end of file\n";
}

std::string HunkRange(std::size_t First, std::size_t Count)
{
    // A range of no lines is named by the line before it.
    return rtl::IntToStr(static_cast<std::int64_t>(Count == 0 ? First : First + 1)) + "," +
           rtl::IntToStr(static_cast<std::int64_t>(Count));
}

/// A name as both patch and git apply read it: quoted, C style, when it holds
/// a blank, a quote, a backslash or a control character.
std::string QuotedName(const std::string& Name)
{
    if (std::none_of(Name.begin(), Name.end(),
                     [](char C) { return C == '"' || C == '\\' || static_cast<unsigned char>(C) <= 0x20; }))
        return Name;
    std::string Out = "\"";
    for (const char C : Name) {
        const unsigned char U = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += C;
        } else if (U < 0x20) {
            static constexpr char Octal[] = "01234567";
            Out += '\\';
            Out += Octal[U >> 6];
            Out += Octal[(U >> 3) & 7];
            Out += Octal[U & 7];
        } else {
            Out += C;
        }
    }
    return Out + "\"";
}

std::string TextDiff(std::string_view Old, std::string_view New, const std::vector<TRegion>& Regions,
                     const std::string& Name)
{
    constexpr std::size_t Context = 3;
    const std::vector<std::size_t> OS = LfLineStarts(Old), NS = LfLineStarts(New);
    struct TSpan {
        std::size_t O0, O1, N0, N1; // lines [O0, O1) of Old became [N0, N1) of New
    };
    std::vector<TSpan> Spans;
    for (const TRegion& R : Regions)
        Spans.push_back(TSpan{LineIndex(OS, R.OldBegin), LineIndex(OS, R.OldEnd), LineIndex(NS, R.NewBegin),
                              LineIndex(NS, R.NewEnd)});
    std::string Out = "--- " + QuotedName("a/" + Name) + "\n+++ " + QuotedName("b/" + Name) + "\n";
    for (std::size_t K = 0; K < Spans.size();) {
        // Spans closer than twice the context share a hunk.
        std::size_t Last = K;
        while (Last + 1 < Spans.size() && Spans[Last + 1].O0 - Spans[Last].O1 <= 2 * Context)
            ++Last;
        const std::size_t Before = std::min(Context, Spans[K].O0);
        const std::size_t After = std::min(Context, OS.size() - Spans[Last].O1);
        const std::size_t O0 = Spans[K].O0 - Before, O1 = Spans[Last].O1 + After;
        const std::size_t N0 = Spans[K].N0 - Before, N1 = Spans[Last].N1 + After;
        Out += "@@ -" + HunkRange(O0, O1 - O0) + " +" + HunkRange(N0, N1 - N0) + " @@\n";
        std::size_t O = O0;
        for (std::size_t S = K; S <= Last; ++S) {
            for (; O < Spans[S].O0; ++O)
                AppendLine(Out, ' ', Old, OS, O);
            for (std::size_t L = Spans[S].O0; L < Spans[S].O1; ++L)
                AppendLine(Out, '-', Old, OS, L);
            for (std::size_t L = Spans[S].N0; L < Spans[S].N1; ++L)
                AppendLine(Out, '+', New, NS, L);
            O = Spans[S].O1;
        }
        for (; O < O1; ++O)
            AppendLine(Out, ' ', Old, OS, O);
        K = Last + 1;
    }
    return Out;
}

/// The name of the property a removed text line sets: the trimmed line up
/// to its "=" (its value may begin on the next line).
std::string PropertyName(std::string_view Line)
{
    const std::string Trimmed = rtl::Trim(Line);
    return rtl::Trim(std::string_view(Trimmed).substr(0, Trimmed.find('=')));
}

std::int64_t LittleEndian(std::string_view Bytes, std::size_t Count)
{
    std::uint64_t V = 0;
    for (std::size_t I = 0; I < Count && I < Bytes.size(); ++I)
        V |= std::uint64_t(static_cast<unsigned char>(Bytes[I])) << (8 * I);
    if (Count < 8 && (V >> (8 * Count - 1)) & 1)
        V |= ~std::uint64_t(0) << (8 * Count);
    return static_cast<std::int64_t>(V);
}

/// Bytes as a string of the text form: each byte one character, as the
/// text reader takes them.
std::string ByteStringText(std::string_view S)
{
    std::u16string Units;
    for (const char C : S)
        Units.push_back(static_cast<unsigned char>(C));
    return FormStringText(Units);
}

/// A name of a binary form, safe to write on a line: a control byte, or one
/// that is not UTF-8, as #n.
std::string SafeName(std::string_view S)
{
    std::string Out;
    for (std::size_t I = 0; I < S.size();) {
        const unsigned char C = static_cast<unsigned char>(S[I]);
        const std::size_t N = Utf8Length(S, I);
        if (N == 0 || C < 0x20 || C == 0x7F) {
            Out += '#' + rtl::IntToStr(C);
            ++I;
        } else {
            Out.append(S.substr(I, N));
            I += N;
        }
    }
    return Out;
}

std::string FloatText(std::string_view Data, TFloatKind Kind, const char* Suffix)
{
    std::string Text;
    if (Data.size() < FloatSize(Kind) ||
        !FloatToText(reinterpret_cast<const unsigned char*>(Data.data()), Kind, Text))
        return "...";
    return Text + Suffix;
}

struct TBinaryListing {
    const TLineFilter* Filter;
    std::vector<std::string>* Names;
    std::string* Lines;
};

void CollectRemoved(void* Context, const TBinaryProperty& P)
{
    auto& L = *static_cast<TBinaryListing*>(Context);
    if (!P.Deleted)
        return;
    // One inside a removed value goes with it, and is not named apart.
    const std::string Line = std::string(P.Name) + " = x";
    if (!L.Filter->Matches(Line.data(), Line.data() + Line.size()))
        return;
    L.Names->emplace_back(P.Name);
    if (L.Lines)
        *L.Lines += "-" + SafeName(P.Component) + "." + SafeName(P.Name) + " = " + BinaryValueText(P.Value) + "\n";
}

} // namespace

std::size_t Utf8Length(std::string_view S, std::size_t I)
{
    const unsigned char C = static_cast<unsigned char>(S[I]);
    if (C < 0x80)
        return 1;
    const std::size_t N = C >= 0xC2 && C <= 0xDF ? 2 : C >= 0xE0 && C <= 0xEF ? 3 : C >= 0xF0 && C <= 0xF4 ? 4 : 0;
    if (N == 0 || I + N > S.size())
        return 0;
    // The second byte's range rules out overlong forms, surrogates and code points above U+10FFFF.
    const unsigned char C1 = static_cast<unsigned char>(S[I + 1]);
    const unsigned char Low = C == 0xE0 ? 0xA0 : C == 0xF0 ? 0x90 : 0x80;
    const unsigned char High = C == 0xED ? 0x9F : C == 0xF4 ? 0x8F : 0xBF;
    if (C1 < Low || C1 > High)
        return 0;
    for (std::size_t K = 2; K < N; ++K)
        if ((static_cast<unsigned char>(S[I + K]) & 0xC0) != 0x80)
            return 0;
    return N;
}

std::string BinaryValueText(std::string_view Value)
{
    if (Value.empty())
        return "";
    const std::string_view Data = Value.substr(1);
    // The reader has checked the lengths; a value cut short shows what it has.
    auto Counted = [&](std::size_t LengthBytes, std::size_t UnitSize) {
        const std::size_t N = static_cast<std::size_t>(LittleEndian(Data, LengthBytes)) & (LengthBytes == 1 ? 0xFF : 0xFFFFFFFF);
        return Data.substr(std::min(LengthBytes, Data.size()), N * UnitSize);
    };
    switch (static_cast<unsigned char>(Value[0])) {
    case vaNull: return "";
    case vaList: return "(...)";
    case vaInt8: return rtl::IntToStr(LittleEndian(Data, 1));
    case vaInt16: return rtl::IntToStr(LittleEndian(Data, 2));
    case vaInt32: return rtl::IntToStr(LittleEndian(Data, 4));
    case vaInt64: return rtl::IntToStr(LittleEndian(Data, 8));
    case vaExtended: return FloatText(Data, TFloatKind::Extended, "");
    case vaDouble: return FloatText(Data, TFloatKind::Double, "");
    case vaSingle: return FloatText(Data, TFloatKind::Single, "s");
    case vaDate: return FloatText(Data, TFloatKind::Double, "d");
    case vaCurrency: return Data.size() < 8 ? "..." : CurrencyToText(LittleEndian(Data, 8)) + "c";
    case vaString: return ByteStringText(Counted(1, 1));
    case vaLString: return ByteStringText(Counted(4, 1));
    case vaWString: {
        const std::string_view Bytes = Counted(4, 2);
        std::u16string Units;
        for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2)
            Units.push_back(static_cast<char16_t>(static_cast<unsigned char>(Bytes[I]) |
                                                  static_cast<unsigned char>(Bytes[I + 1]) << 8));
        return FormStringText(Units);
    }
    case vaUTF8String: {
        // UTF-8 that is none is shown byte by byte.
        const std::string_view Bytes = Counted(4, 1);
        std::u16string Units;
        if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size(), Units))
            return ByteStringText(Bytes);
        return FormStringText(Units);
    }
    case vaIdent: return SafeName(Counted(1, 1));
    case vaFalse: return "False";
    case vaTrue: return "True";
    case vaBinary: return "{...}";
    case vaSet: {
        std::string Out = "[";
        for (std::size_t P = 0; P < Data.size() && Data[P] != 0;) {
            const std::size_t N = static_cast<unsigned char>(Data[P]);
            if (Out.size() > 1)
                Out += ", ";
            Out += SafeName(Data.substr(P + 1, N));
            P += 1 + N;
        }
        return Out + "]";
    }
    case vaNil: return "nil";
    case vaCollection: return "<...>";
    default: return "...";
    }
}

std::string DiffName(const std::string& Path)
{
    const rtl::TPathStyle& Style = rtl::PlatformPathStyle();
    // Names split where a separator is a whole character, never a trail byte.
    auto Split = [&](const std::string& S) {
        std::vector<std::string> Names(1);
        for (std::size_t I = 0; I < S.size(); ++I) {
            if (Style.IsLeadByte && Style.IsLeadByte(static_cast<unsigned char>(S[I])) && I + 1 < S.size()) {
                Names.back() += S.substr(I, 2);
                ++I;
            } else if (Style.IsSeparator(S[I])) {
                Names.emplace_back();
            } else {
                Names.back() += S[I];
            }
        }
        Names.erase(std::remove(Names.begin() + 1, Names.end(), std::string()), Names.end());
        return Names;
    };
    const std::vector<std::string> Full = Split(rtl::ExpandFileName(Path)), Here = Split(rtl::ExpandFileName("."));
    // Windows names its directories in any letter case.
    auto Same = [&](const std::string& A, const std::string& B) {
        return Style.DriveDelimiter ? rtl::SameText(A, B) : A == B;
    };
    std::size_t Common = 0;
    while (Common < Full.size() && Common < Here.size() && Same(Full[Common], Here[Common]))
        ++Common;
    // Relative to the deepest directory that holds both the form and this one
    // (this one for a form below it, the drive's root for another drive's):
    // patch and git apply refuse a name with "..".
    std::string Out;
    for (std::size_t I = std::max<std::size_t>(Common, 1); I < Full.size(); ++I)
        Out += (Out.empty() ? "" : "/") + Full[I];
    return Out;
}

TFormChange DescribeChange(std::string_view Old, std::string_view New, const TLineFilter& Filter,
                           const std::string& Name, bool WantDiff)
{
    TFormChange C;
    C.Bytes = static_cast<std::int64_t>(Old.size()) - static_cast<std::int64_t>(New.size());
    // A form written in the other format is no patch's work: its header says
    // so, and the properties that go follow, one a line.
    const bool OldBinary = IsBinaryForm(Old), NewBinary = IsBinaryForm(New);
    if (OldBinary) {
        C.Binary = true;
        TBinaryFormReader Reader;
        TBinaryListing Listing{&Filter, &C.Removed, WantDiff ? &C.Diff : nullptr};
        if (WantDiff)
            C.Diff = "Binary form " + QuotedName(Name) + (NewBinary ? "" : ", written as text") +
                     ": properties removed\n";
        Reader.Read(Old, Filter, &CollectRemoved, &Listing);
        return C;
    }
    // Written as binary: what the deletions alone make of the text is compared.
    std::string Filtered;
    const std::string_view Kept = !NewBinary ? New : FilterFormText(Old, Filter, Filtered) ? Filtered : Old;
    const std::vector<TRegion> Regions = ChangedRegions(Old, Kept);
    // Lines of a form written as binary name their object, as a binary form's do.
    std::vector<TTextDeletion> Deletions;
    if (WantDiff && NewBinary) {
        std::string Binary;
        try {
            FormTextToBinary(Old, Filter, false, Binary, &Deletions);
        } catch (const rtl::EParserError&) {
            Deletions.clear(); // not a conversion's input: the lines alone
        }
    }
    std::size_t Deletion = 0;
    auto Owner = [&](const char* B, const char* E) -> const std::string* {
        const std::size_t From = static_cast<std::size_t>(B - Old.data()), To = static_cast<std::size_t>(E - Old.data());
        while (Deletion < Deletions.size() && Deletions[Deletion].To <= From)
            ++Deletion;
        return Deletion < Deletions.size() && Deletions[Deletion].From < std::max(To, From + 1)
                   ? &Deletions[Deletion].Owner
                   : nullptr;
    };
    // The lines that go, and the properties among them.
    for (const TRegion& R : Regions) {
        const std::string_view Gone = Old.substr(R.OldBegin, R.OldEnd - R.OldBegin);
        const std::string_view Came = Kept.substr(R.NewBegin, R.NewEnd - R.NewBegin);
        std::vector<std::string_view> Stayed;
        rtl::ForEachLine(Came.data(), Came.data() + Came.size(), [&](const char* B, const char* E) {
            Stayed.emplace_back(B, static_cast<std::size_t>(E - B));
            return true;
        });
        std::size_t K = 0;
        rtl::ForEachLine(Gone.data(), Gone.data() + Gone.size(), [&](const char* B, const char* E) {
            const std::string_view Line(B, static_cast<std::size_t>(E - B));
            if (K < Stayed.size() && Stayed[K] == Line) { // kept, with another line end
                ++K;
                return true;
            }
            ++C.Lines;
            if (Filter.Matches(B, E)) {
                C.Removed.push_back(PropertyName(Line));
                if (WantDiff && NewBinary) {
                    const std::string* Of = Owner(B, E);
                    C.Diff += "-" + (Of ? *Of + "." : std::string()) + rtl::Trim(Line) + "\n";
                }
            }
            return true;
        });
    }
    if (WantDiff && NewBinary)
        C.Diff = "Text form " + QuotedName(Name) + ", written as binary: properties removed\n" + C.Diff;
    else if (WantDiff && !Regions.empty())
        C.Diff = TextDiff(Old, New, WholeLines(Old, New, Regions), Name);
    return C;
}
