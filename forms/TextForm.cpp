#include "TextForm.h"

#include <cstring>
#include <vector>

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

/// A deleted property: the first byte above 0x20 of its first line and the end of its last.
struct TDeletion {
    const char* First;
    const char* LastLineEnd;
};

/// Finds the deletions from Begin on; a match inside a value already deleted is no new one.
struct TDeletionScan {
    const TLineFilter& Filter;
    const char* Begin;
    const char* End;
    std::vector<TDeletion>* Found;
    const char* Deleted = nullptr; // the end of the last deletion

    static bool Test(void* Context, const char* First)
    {
        TDeletionScan& X = *static_cast<TDeletionScan*>(Context);
        if (First < X.Deleted)
            return false;
        const char* LineEnd;
        const char* Value = X.Filter.MatchValueAt(First, X.End, LineEnd);
        if (!Value)
            return false;
        X.Deleted = ValueEnd(X.Begin, X.End, First, Value, LineEnd);
        if (X.Found)
            X.Found->push_back(TDeletion{First, X.Deleted});
        return false;
    }
};

} // namespace

/// The first byte above 0x20 of the first matching line, or nullptr.
static const char* FirstMatchingLine(std::string_view Text, const TLineFilter& Filter)
{
    struct TContext {
        const TLineFilter& Filter;
        const char* End;
    } Context{Filter, Text.data() + Text.size()};
    return rtl::FindLineStart(
        Text.data(), Context.End, Filter.Starts(),
        [](void* C, const char* First) {
            const TContext& X = *static_cast<const TContext*>(C);
            return X.Filter.MatchesLineAt(First, X.End);
        },
        &Context);
}

bool HasMatchingLine(std::string_view Text, const TLineFilter& Filter)
{
    const char* First = FirstMatchingLine(Text, Filter);
    if (!First)
        return false;
    // Every value to delete must be one that can be followed to its end.
    const char* const End = Text.data() + Text.size();
    TDeletionScan Scan{Filter, Text.data(), End, nullptr};
    rtl::FindLineStart(First, End, Filter.Starts(), &TDeletionScan::Test, &Scan);
    return true;
}

bool FilterFormText(std::string_view Text, const TLineFilter& Filter, std::string& Out, rtl::TLineBreakRule Rule)
{
    const char* const Begin = Text.data();
    const char* const End = Begin + Text.size();
    // Most files have no match: find that out with the cheapest scan.
    if (!FirstMatchingLine(Text, Filter))
        return false;
    std::vector<TDeletion> Found;
    TDeletionScan Scan{Filter, Begin, End, &Found};
    bool AllCrLf = false;
    rtl::FindLineStart(Begin, End, Filter.Starts(), &TDeletionScan::Test, &Scan, &AllCrLf);
    const bool AllLf = !AllCrLf && Rule == rtl::TLineBreakRule::KeepUniform && !std::memchr(Begin, '\r', Text.size());
    Out.clear();
    if (AllCrLf || AllLf) {
        // The line ends stay: keep the runs between deletions as they are.
        const std::string_view Eol = AllCrLf ? "\r\n" : "\n";
        Out.reserve(Text.size() + Eol.size());
        const char* Kept = Begin;
        for (const TDeletion& D : Found) {
            const char* LineBegin = D.First;
            while (LineBegin > Begin && LineBegin[-1] != '\n') // only blanks lie between
                --LineBegin;
            Out.append(Kept, LineBegin);
            Kept = D.LastLineEnd == End ? End : D.LastLineEnd + Eol.size();
        }
        Out.append(Kept, End);
        if (!Out.empty() && (Out.size() < Eol.size() || Out.compare(Out.size() - Eol.size(), Eol.size(), Eol) != 0))
            Out += Eol; // the last line had no line end
        return true;
    }
    // Other line ends: each kept line gets CR LF.
    Out.reserve(Text.size() + Text.size() / 16 + 2);
    auto Next = Found.begin();
    const char* Dropping = nullptr; // the end of the deleted value being passed
    rtl::ForEachLine(Begin, End, [&](const char* B, const char* E) {
        if (Dropping) {
            if (E >= Dropping)
                Dropping = nullptr;
            return true;
        }
        if (Next != Found.end() && Next->First <= E) {
            if (Next->LastLineEnd > E)
                Dropping = Next->LastLineEnd;
            ++Next;
            return true;
        }
        Out.append(B, E);
        Out += "\r\n";
        return true;
    });
    return true;
}
