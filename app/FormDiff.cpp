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

/// Where Old and New differ, in order, and what it means for Old's lines.
struct TTextChange {
    std::vector<TRegion> Regions;
    std::vector<TLine> Touched; // Old's lines that a deletion takes, in whole or in part
    std::size_t LinesGone = 0;  // how many fewer lines New has
};

/// New is Old less Deletions (offsets in Old, in order), its lines maybe given
/// other ends. Lines that no deletion touches pair one to one; the lines that
/// deletions touch, joined where they meet, become what is left of them: none,
/// or the part before a deletion and the part after, as with
/// "Caption = 'x' Tag = 1". The bytes between two regions (and before the
/// first, after the last) are the same in both.
TTextChange ChangedRegions(std::string_view Old, std::string_view New,
                           const std::vector<std::pair<std::size_t, std::size_t>>& Deletions)
{
    const std::vector<TLine> O = SplitLines(Old), N = SplitLines(New);
    auto Text = [](std::string_view S, const TLine& L) { return S.substr(L.Begin, L.End - L.Begin); };
    TTextChange C;
    auto Add = [&](std::size_t OB, std::size_t OE, std::size_t NB, std::size_t NE) {
        if (!C.Regions.empty() && C.Regions.back().OldEnd == OB && C.Regions.back().NewEnd == NB) {
            C.Regions.back().OldEnd = OE;
            C.Regions.back().NewEnd = NE;
        } else {
            C.Regions.push_back(TRegion{OB, OE, NB, NE});
        }
    };
    auto AllOfIt = [&] { // not a conversion's output after all
        C.Regions = {TRegion{0, Old.size(), 0, New.size()}};
        C.Touched = O;
        C.LinesGone = O.size() > N.size() ? O.size() - N.size() : 0;
        return C;
    };
    std::size_t I = 0, J = 0, D = 0;
    while (I < O.size()) {
        while (D < Deletions.size() && (Deletions[D].second <= O[I].Begin || Deletions[D].first >= Deletions[D].second))
            ++D;
        if (D == Deletions.size() || Deletions[D].first >= O[I].Next) {
            if (J == N.size() || Text(Old, O[I]) != Text(New, N[J]))
                return AllOfIt();
            if (Old.substr(O[I].Begin, O[I].Next - O[I].Begin) != New.substr(N[J].Begin, N[J].Next - N[J].Begin))
                Add(O[I].Begin, O[I].Next, N[J].Begin, N[J].Next); // kept, with another line end
            ++I;
            ++J;
            continue;
        }
        // The lines the deletions from here on take, and what is left of them.
        const std::size_t First = I;
        std::size_t Last = I, Pos = O[I].Begin;
        std::string Left;
        for (;;) {
            for (; D < Deletions.size() && Deletions[D].first < O[Last].Next; ++D) {
                if (Deletions[D].first >= Deletions[D].second)
                    continue;
                if (Deletions[D].first > Pos)
                    Left.append(Old.substr(Pos, Deletions[D].first - Pos));
                Pos = std::max(Pos, Deletions[D].second);
                while (Last + 1 < O.size() && O[Last].Next < Pos)
                    ++Last;
            }
            if (O[Last].Next > Pos)
                Left.append(Old.substr(Pos, O[Last].Next - Pos));
            Pos = std::max(Pos, O[Last].Next);
            // What is left without its line end joins the next line.
            if (Left.empty() || Last + 1 == O.size() || Left.back() == '\n' || Left.back() == '\r')
                break;
            ++Last;
        }
        std::vector<std::string_view> Stays;
        rtl::ForEachLine(Left.data(), Left.data() + Left.size(), [&](const char* B, const char* E) {
            Stays.emplace_back(B, static_cast<std::size_t>(E - B));
            return true;
        });
        if (J + Stays.size() > N.size())
            return AllOfIt();
        for (std::size_t K = 0; K < Stays.size(); ++K)
            if (Text(New, N[J + K]) != Stays[K])
                return AllOfIt();
        const std::size_t NewBegin = J < N.size() ? N[J].Begin : New.size();
        Add(O[First].Begin, O[Last].Next, NewBegin, Stays.empty() ? NewBegin : N[J + Stays.size() - 1].Next);
        C.Touched.insert(C.Touched.end(), O.begin() + static_cast<std::ptrdiff_t>(First),
                         O.begin() + static_cast<std::ptrdiff_t>(Last + 1));
        C.LinesGone += Last + 1 - First - std::min(Last + 1 - First, Stays.size());
        I = Last + 1;
        J += Stays.size();
    }
    if (J != N.size())
        return AllOfIt();
    return C;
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
    // For each depth, the last collection met there and the item it lies in:
    // what an item's property is named after.
    std::vector<std::pair<std::string_view, std::size_t>> Collections = {};
};

void CollectRemoved(void* Context, const TBinaryProperty& P)
{
    auto& L = *static_cast<TBinaryListing*>(Context);
    if (!P.Value.empty() && static_cast<unsigned char>(P.Value[0]) == vaCollection) {
        L.Collections.resize(P.Depth + 1);
        L.Collections[P.Depth] = {P.Name, P.Item};
    }
    if (!P.Deleted)
        return;
    // One inside a removed value goes with it, and is not named apart.
    const std::string Line = std::string(P.Name) + " = x";
    if (!L.Filter->Matches(Line.data(), Line.data() + Line.size()))
        return;
    L.Names->emplace_back(P.Name);
    if (!L.Lines)
        return;
    // An item's property as "Owner.Items[0].Name", each item by its place.
    std::string Path = SafeName(P.Component);
    for (std::size_t D = 0; D < P.Depth && D < L.Collections.size(); ++D)
        Path += "." + SafeName(L.Collections[D].first) + "[" +
                rtl::IntToStr(static_cast<std::int64_t>(D + 1 == P.Depth ? P.Item
                                                        : D + 1 < L.Collections.size() ? L.Collections[D + 1].second : 0)) +
                "]";
    *L.Lines += "-" + Path + "." + SafeName(P.Name) + " = " + BinaryValueText(P.Value) + "\n";
}

} // namespace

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
    // git reads a patch's names as UTF-8, whatever the system's code page.
    return rtl::SystemTextToUtf8(Out);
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
    std::vector<std::pair<std::size_t, std::size_t>> Taken;
    try {
        Taken = FormTextDeletions(Old, Filter);
    } catch (const rtl::EParserError&) {
        // not a conversion's input: all of it differs
    }
    const TTextChange Change = ChangedRegions(Old, Kept, Taken);
    const std::vector<TRegion>& Regions = Change.Regions;
    C.Lines = Change.LinesGone;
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
    auto Owner = [&](std::size_t From, std::size_t To) -> const std::string* {
        while (Deletion < Deletions.size() && Deletions[Deletion].To <= From)
            ++Deletion;
        return Deletion < Deletions.size() && Deletions[Deletion].From < std::max(To, From + 1)
                   ? &Deletions[Deletion].Owner
                   : nullptr;
    };
    // The properties among the lines the deletions take.
    std::size_t Gone = 0;
    for (const TLine& L : Change.Touched) {
        if (!Filter.Matches(Old.data() + L.Begin, Old.data() + L.End))
            continue;
        const std::string_view Line = Old.substr(L.Begin, L.End - L.Begin);
        C.Removed.push_back(PropertyName(Line));
        if (WantDiff && NewBinary) {
            const std::string* Of = Owner(L.Begin, L.End);
            // Of a line that keeps what follows the value, the part that goes.
            while (Gone < Taken.size() && Taken[Gone].second <= L.Begin)
                ++Gone;
            std::string_view Shown = Line;
            if (Gone < Taken.size() && Taken[Gone].first < L.End) {
                const std::size_t From = std::max(L.Begin, Taken[Gone].first);
                Shown = Old.substr(From, std::min(L.End, Taken[Gone].second) - From);
            }
            C.Diff += "-" + (Of ? *Of + "." : std::string()) + rtl::Trim(Shown) + "\n";
        }
    }
    if (WantDiff && NewBinary)
        C.Diff = "Text form " + QuotedName(Name) + ", written as binary: properties removed\n" + C.Diff;
    else if (WantDiff && !Regions.empty())
        C.Diff = TextDiff(Old, New, WholeLines(Old, New, Regions), Name);
    return C;
}
