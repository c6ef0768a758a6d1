#include "FormDiff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "forms/BinaryForm.h"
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

std::string Quoted(std::string_view S)
{
    std::string Out = "'";
    for (const char C : S) {
        Out += C;
        if (C == '\'')
            Out += C;
    }
    return Out + "'";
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
        *L.Lines += "-" + std::string(P.Component) + "." + std::string(P.Name) + " = " + BinaryValueText(P.Value) + "\n";
}

} // namespace

std::string BinaryValueText(std::string_view Value)
{
    if (Value.empty())
        return "";
    const std::string_view Data = Value.substr(1);
    switch (static_cast<unsigned char>(Value[0])) {
    case vaNull: return "";
    case vaList: return "(...)";
    case vaInt8: return rtl::IntToStr(LittleEndian(Data, 1));
    case vaInt16: return rtl::IntToStr(LittleEndian(Data, 2));
    case vaInt32: return rtl::IntToStr(LittleEndian(Data, 4));
    case vaInt64: return rtl::IntToStr(LittleEndian(Data, 8));
    case vaString: return Quoted(Data.substr(1));
    case vaIdent: return std::string(Data.substr(1));
    case vaLString:
    case vaUTF8String: return Quoted(Data.substr(4));
    case vaFalse: return "False";
    case vaTrue: return "True";
    case vaBinary: return "{...}";
    case vaSet: {
        std::string Out = "[";
        for (std::size_t P = 0; P < Data.size() && Data[P] != 0;) {
            const std::size_t N = static_cast<unsigned char>(Data[P]);
            if (Out.size() > 1)
                Out += ", ";
            Out.append(Data.substr(P + 1, N));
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
    std::size_t Common = 0;
    while (Common < Full.size() && Common < Here.size() && Full[Common] == Here[Common])
        ++Common;
    std::string Out;
    if (Common == 0) { // another drive: the whole path
        for (std::size_t I = 0; I < Full.size(); ++I)
            Out += (I > 0 ? "/" : "") + Full[I];
        return Out;
    }
    for (std::size_t I = Common; I < Here.size(); ++I)
        Out += "../";
    for (std::size_t I = Common; I < Full.size(); ++I)
        Out += (I > Common ? "/" : "") + Full[I];
    return Out;
}

TFormChange DescribeChange(std::string_view Old, std::string_view New, const TLineFilter& Filter,
                           const std::string& Name, bool WantDiff)
{
    TFormChange C;
    C.Bytes = Old.size() >= New.size() ? Old.size() - New.size() : 0;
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
                if (WantDiff && NewBinary)
                    C.Diff += "-" + rtl::Trim(Line) + "\n";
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
