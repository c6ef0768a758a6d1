#include "TextForm.h"

#include <algorithm>

#include "rtl/LineScan.h"
#include "rtl/SysUtils.h"

namespace {

bool IsLineEnd(char C) { return C == '\r' || C == '\n'; }
bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 0x20 && !IsLineEnd(C); }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsHexDigit(char C) { return IsDigit(C) || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f'); }

constexpr std::array<bool, 256> ByteSet(std::string_view Bytes)
{
    std::array<bool, 256> Set{};
    for (char C : Bytes)
        Set[static_cast<unsigned char>(C)] = true;
    return Set;
}
// The bytes without which a value cannot go on past its line.
constexpr std::array<bool, 256> OpeningBytes = ByteSet("([{<'#+");
// The bytes that end a word: quotes, brackets and the signs of the form's syntax.
constexpr std::array<bool, 256> SyntaxBytes = ByteSet("'#+()[]{}<>=,");

bool IsWordByte(char C) { return static_cast<unsigned char>(C) > 0x20 && !SyntaxBytes[static_cast<unsigned char>(C)]; }

bool SameText(const char* B, const char* E, std::string_view Word)
{
    if (static_cast<std::size_t>(E - B) != Word.size())
        return false;
    for (std::size_t I = 0; I < Word.size(); ++I)
        if (rtl::UpCaseChar(B[I]) != Word[I])
            return false;
    return true;
}

/// A word that begins the next object or ends this one.
bool IsObjectKeyword(const char* B, const char* E)
{
    return SameText(B, E, "END") || SameText(B, E, "OBJECT") || SameText(B, E, "INHERITED") ||
           SameText(B, E, "INLINE");
}

enum class TValueFault { Unterminated, WrongBracket, Invalid };

/// Follows a value to delete through the lines after its first one, by the
/// rules of the form's text: quoted strings with doubled quotes and #nn
/// characters joined by "+", lists (), sets [], binary data {} and collections
/// <> of item ... end, nested to any depth.
class TValueScan {
public:
    TValueScan(const char* Begin, const char* End, const char* First) : FBegin(Begin), FEnd(End), FFirst(First) {}

    /// The end of the value's last line; P is the value's first byte, on the
    /// line that ends at LineEnd.
    const char* LastLineEnd(const char* P, const char* LineEnd);

private:
    /// The end of the value's first line when a fault lies at its top level on
    /// that line: such a line goes alone, as any line does. Otherwise raises.
    const char* Refuse(TValueFault Fault) const
    {
        if (FOpen.empty() && FOnFirstLine)
            return FFirstLineEnd;
        Raise(Fault);
    }
    [[noreturn]] void Raise(TValueFault Fault) const;
    /// Past a run of quoted strings and #nn characters, or nullptr when a quote does not close on its line.
    const char* SkipString(const char* P) const;
    /// Past the "}" of binary data that begins at P, just after its "{".
    const char* SkipBinary(const char* P);
    const char* SkipWord(const char* P) const;

    const char* const FBegin;
    const char* const FEnd;
    const char* const FFirst;
    const char* FFirstLineEnd = nullptr;
    std::string FOpen; // the open brackets, "i" for a collection item; deep nesting is rare
    bool FOnFirstLine = true;
};

void TValueScan::Raise(TValueFault Fault) const
{
    std::size_t Line = 1;
    for (const char* P = FBegin; P < FFirst; ++P)
        if (*P == '\n' || (*P == '\r' && P[1] != '\n')) // FFirst lies beyond, inside the text
            ++Line;
    const char* What = Fault == TValueFault::Unterminated   ? "Unterminated value"
                       : Fault == TValueFault::WrongBracket ? "Wrong closing bracket in the value"
                                                            : "Invalid value";
    throw rtl::EParserError(std::string(What) + " at line " + rtl::IntToStr(static_cast<std::int64_t>(Line)));
}

const char* TValueScan::SkipString(const char* P) const
{
    while (P < FEnd) {
        if (*P == '\'') {
            for (++P;; ++P) {
                if (P == FEnd || IsLineEnd(*P))
                    return nullptr;
                if (*P == '\'') {
                    if (P + 1 < FEnd && P[1] == '\'')
                        ++P; // a doubled quote stands for one
                    else
                        break;
                }
            }
            ++P;
        } else if (*P == '#') {
            ++P;
            if (P < FEnd && *P == '$') {
                ++P;
                while (P < FEnd && IsHexDigit(*P))
                    ++P;
            } else {
                while (P < FEnd && IsDigit(*P))
                    ++P;
            }
        } else {
            break;
        }
    }
    return P;
}

const char* TValueScan::SkipBinary(const char* P)
{
    bool LineStart = false, FirstWord = false;
    for (; P < FEnd; ++P) {
        const char C = *P;
        if (C == '}')
            return P + 1;
        if (IsLineEnd(C)) {
            LineStart = true;
            FirstWord = false;
            FOnFirstLine = false;
        } else if (IsBlank(C)) {
            FirstWord = false;
        } else {
            if (LineStart)
                FirstWord = true;
            LineStart = false;
            // A line that does not begin with hex digits belongs to the object: the data never closed.
            if (!IsHexDigit(C))
                Raise(FirstWord ? TValueFault::Unterminated : TValueFault::Invalid);
        }
    }
    Raise(TValueFault::Unterminated);
}

const char* TValueScan::SkipWord(const char* P) const
{
    const bool Number = IsDigit(*P) || (*P == '-' && P + 1 < FEnd && IsDigit(P[1]));
    while (P < FEnd && IsWordByte(*P)) {
        // The exponent of a number: 1.5E+3.
        if (Number && (*P == 'E' || *P == 'e') && P + 1 < FEnd && P[1] == '+')
            ++P;
        ++P;
    }
    return P;
}

const char* TValueScan::LastLineEnd(const char* P, const char* LineEnd)
{
    FFirstLineEnd = LineEnd;
    bool Complete = false;    // a whole value lies behind, at the top level
    bool AfterString = false; // the last token was a string, which "+" may continue
    bool WantString = false;  // a "+" waits for its string
    bool AtLineStart = false;
    for (;;) {
        while (P < FEnd && IsBlank(*P))
            ++P;
        if (P == FEnd || IsLineEnd(*P)) {
            if (FOpen.empty() && Complete && !WantString) {
                // The end, unless the string goes on in a "+" that begins a later line.
                const char* Next = P;
                while (AfterString && Next < FEnd && static_cast<unsigned char>(*Next) <= 0x20)
                    ++Next;
                if (!AfterString || Next == FEnd || *Next != '+')
                    return P;
                P = Next;
            } else if (P == FEnd) {
                Raise(TValueFault::Unterminated);
            } else {
                P += *P == '\r' && P + 1 < FEnd && P[1] == '\n' ? 2 : 1;
            }
            FOnFirstLine = false;
            AtLineStart = true;
            continue;
        }
        const bool LineStart = AtLineStart;
        AtLineStart = false;
        const char C = *P;
        const bool Continues = AfterString;
        AfterString = false;
        if (FOpen.empty() && Complete && !WantString && !(Continues && C == '+'))
            return Refuse(TValueFault::Invalid); // more after the value on its last line
        if (WantString && C != '\'' && C != '#')
            return Refuse(TValueFault::Invalid);
        const bool Closing = C == ')' || C == ']' || C == '>' || C == '}';
        // Between the items of a collection only "item" or the closing ">" may come.
        if (!FOpen.empty() && FOpen.back() == '<' && !Closing && !IsWordByte(C))
            Raise(TValueFault::Invalid);
        if (Closing) {
            if (FOpen.empty())
                return Refuse(TValueFault::Invalid);
            const char Opener = C == ')' ? '(' : C == ']' ? '[' : C == '>' ? '<' : 0;
            if (FOpen.back() != Opener)
                Raise(TValueFault::WrongBracket);
            FOpen.pop_back();
            ++P;
            Complete |= FOpen.empty();
            continue;
        }
        switch (C) {
        case '\'':
        case '#':
            P = SkipString(P);
            if (!P)
                return Refuse(TValueFault::Invalid);
            AfterString = true;
            WantString = false;
            Complete |= FOpen.empty();
            continue;
        case '+':
            if (!Continues)
                return Refuse(TValueFault::Invalid);
            WantString = true;
            ++P;
            continue;
        case '(':
        case '[':
        case '<':
            FOpen += C;
            ++P;
            continue;
        case '{':
            P = SkipBinary(P + 1);
            Complete |= FOpen.empty();
            continue;
        case ',':
            if (FOpen.empty() || FOpen.back() != '[')
                return Refuse(TValueFault::Invalid);
            ++P;
            continue;
        case '=':
            if (FOpen.empty())
                return Refuse(TValueFault::Invalid);
            if (FOpen.back() != 'i')
                Raise(TValueFault::Unterminated); // the value ran into the next property
            ++P;
            continue;
        default:
            break;
        }
        const char* Word = P;
        P = SkipWord(P);
        if (FOpen.empty()) {
            Complete = true;
            continue;
        }
        const char Top = FOpen.back();
        if (Top == 'i' && SameText(Word, P, "END"))
            FOpen.pop_back();
        else if ((LineStart && IsObjectKeyword(Word, P)) || (Top == '<' && SameText(Word, P, "END")))
            Raise(TValueFault::Unterminated); // the object goes on, or ends, inside the value
        else if (Top == '<' && SameText(Word, P, "ITEM"))
            FOpen += 'i';
        else if (Top == '<' || (Top == 'i' && SameText(Word, P, "ITEM")))
            Raise(TValueFault::Invalid);
    }
}

/// The end of the last line of the value that begins at Value, on the
/// matching line at First that ends at LineEnd.
const char* ValueEnd(const char* Begin, const char* End, const char* First, const char* Value,
                     const char* LineEnd)
{
    // Most values are a number or a name: no byte that could open more.
    const char* Q = Value;
    while (Q < LineEnd && !OpeningBytes[static_cast<unsigned char>(*Q)])
        ++Q;
    if (Q == LineEnd)
        return LineEnd;
    return TValueScan(Begin, End, First).LastLineEnd(Value, LineEnd);
}

/// After the line end at LineEnd, or End.
const char* NextLine(const char* LineEnd, const char* End)
{
    if (LineEnd == End)
        return End;
    return LineEnd + (*LineEnd == '\r' && LineEnd + 1 < End && LineEnd[1] == '\n' ? 2 : 1);
}

/// One pass over a form's text that finds the properties to delete and, given
/// Out, writes what stays: the runs between deletions are copied as the scan
/// passes them while the line ends seen so far allow keeping them; from the
/// first that does not, the lines are written one by one, each with CR LF.
class TFilterPass {
public:
    TFilterPass(std::string_view Text, const TLineFilter& Filter, std::string* Out, rtl::TLineBreakRule Rule)
        : FFilter(Filter), FBegin(Text.data()), FEnd(Text.data() + Text.size()), FOut(Out),
          FKeepLf(Rule == rtl::TLineBreakRule::KeepUniform)
    {
    }

    /// Whether a line matched. The new bytes follow Out's own, which go only
    /// once every value to delete has been followed to its end: a value that
    /// does not end leaves Out as it was.
    bool Run()
    {
        if (!FOut) {
            rtl::FindLineStart(FBegin, FEnd, FFilter.Starts(), &TFilterPass::Test, this);
            return FFound;
        }
        // Most files have no match: find that out with the cheapest scan, and
        // learn the line ends before the first match only when there is one.
        const char* const First = rtl::FindLineStart(FBegin, FEnd, FFilter.Starts(), &TFilterPass::Matches, this);
        if (!First)
            return false;
        const char* const From = LineBegin(First);
        FEnds = rtl::LineEndsOf(FBegin, From);
        try {
            const char* Stop = rtl::FindLineStart(From, FEnd, FFilter.Starts(), &TFilterPass::Test, this, &FEnds);
            if (!Stop && KeepsLineEnds()) {
                FOut->append(FKept, FEnd);
                if (FOut->size() > FOwnSize && FOut->back() != '\n') // the last line had no line end
                    FOut->append(FEnds.Unpaired ? "\n" : "\r\n");
            } else {
                WriteLinesFrom(FKept);
            }
        } catch (...) {
            if (FFound)
                FOut->resize(FOwnSize);
            throw;
        }
        FOut->erase(0, FOwnSize);
        return true;
    }

private:
    /// Whether the line ends seen so far may stay as they are: all CR LF, or
    /// by the rule all LF.
    bool KeepsLineEnds() const { return !FEnds.Unpaired || (FKeepLf && !FEnds.AnyCr); }

    /// The start of the line whose first byte above 0x20 is First.
    const char* LineBegin(const char* First) const
    {
        while (First > FBegin && !IsLineEnd(First[-1])) // only blanks lie between
            --First;
        return First;
    }

    static bool Matches(void* Context, const char* First)
    {
        const TFilterPass& X = *static_cast<const TFilterPass*>(Context);
        return X.FFilter.MatchesLineAt(First, X.FEnd);
    }

    static bool Test(void* Context, const char* First)
    {
        TFilterPass& X = *static_cast<TFilterPass*>(Context);
        if (First < X.FDeleted) // inside a value already deleted
            return false;
        const char* LineEnd;
        const char* Value = X.FFilter.MatchValueAt(First, X.FEnd, LineEnd);
        if (!Value)
            return false;
        const char* const Last = ValueEnd(X.FBegin, X.FEnd, First, Value, LineEnd);
        if (!X.FFound) {
            X.FFound = true;
            if (X.FOut) {
                X.FOwnSize = X.FOut->size();
                X.FOut->reserve(X.FOwnSize + static_cast<std::size_t>(X.FEnd - X.FBegin) + 2);
            }
        }
        if (X.FOut) {
            // The ends told of cover every byte before First.
            if (!X.KeepsLineEnds())
                return true;
            const char* const Line = X.LineBegin(First);
            if (Line > X.FKept) {
                X.FOut->append(X.FKept, Line);
                X.FWroteLf = X.FEnds.Unpaired;
            }
            X.FKept = NextLine(Last, X.FEnd);
        }
        X.FDeleted = Last;
        return false;
    }

    /// Writes the lines from P on, each with CR LF; what was written before
    /// gets CR LF too.
    void WriteLinesFrom(const char* P)
    {
        if (FWroteLf) {
            // Whole lines, each ending in LF, and no CR among them.
            std::string& Out = *FOut;
            const std::size_t Size = Out.size();
            const auto Lfs = static_cast<std::size_t>(
                std::count(Out.begin() + static_cast<std::ptrdiff_t>(FOwnSize), Out.end(), '\n'));
            Out.resize(Size + Lfs);
            for (std::size_t From = Size, To = Size + Lfs; From > FOwnSize;) {
                const char C = Out[--From];
                Out[--To] = C;
                if (C == '\n')
                    Out[--To] = '\r';
            }
        }
        while (P < FEnd) {
            const char* LineEnd = rtl::FindLineEnd(P, FEnd);
            const char* First = P;
            while (First < LineEnd && static_cast<unsigned char>(*First) <= 0x20)
                ++First;
            if (First < LineEnd) {
                const char* MatchEnd;
                if (const char* Value = FFilter.MatchValueAt(First, FEnd, MatchEnd)) {
                    FDeleted = ValueEnd(FBegin, FEnd, First, Value, MatchEnd);
                    P = NextLine(FDeleted, FEnd);
                    continue;
                }
            }
            FOut->append(P, LineEnd).append("\r\n");
            P = NextLine(LineEnd, FEnd);
        }
    }

    const TLineFilter& FFilter;
    const char* const FBegin;
    const char* const FEnd;
    std::string* const FOut; // nullptr: only test
    const bool FKeepLf;
    rtl::TLineEnds FEnds;
    bool FFound = false;
    std::size_t FOwnSize = 0;      // the bytes Out held before
    const char* FKept = FBegin;    // where the next run to keep begins
    const char* FDeleted = nullptr; // the end of the last deletion
    bool FWroteLf = false;         // what was written has LF line ends
};

} // namespace

bool HasMatchingLine(std::string_view Text, const TLineFilter& Filter)
{
    return TFilterPass(Text, Filter, nullptr, rtl::TLineBreakRule::CrLf).Run();
}

bool FilterFormText(std::string_view Text, const TLineFilter& Filter, std::string& Out, rtl::TLineBreakRule Rule)
{
    return TFilterPass(Text, Filter, &Out, Rule).Run();
}
