#include "TextForm.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "FormChars.h"
#include "rtl/LineScan.h"
#include "rtl/SysUtils.h"

namespace {

// What a byte can begin, as the form's tokens go.
enum TByteClass : unsigned char { bcOther, bcSpace, bcLineEnd, bcAlpha, bcDigit, bcQuote, bcMinus, bcDollar };

constexpr std::array<TByteClass, 256> MakeClasses()
{
    std::array<TByteClass, 256> T{};
    T[' '] = T['\t'] = bcSpace;
    T['\r'] = T['\n'] = bcLineEnd;
    for (int C = 'A'; C <= 'Z'; ++C)
        T[static_cast<std::size_t>(C)] = T[static_cast<std::size_t>(C + 32)] = bcAlpha;
    T['_'] = bcAlpha;
    for (int C = '0'; C <= '9'; ++C)
        T[static_cast<std::size_t>(C)] = bcDigit;
    T['\''] = T['#'] = bcQuote;
    T['-'] = bcMinus;
    T['$'] = bcDollar;
    return T;
}
constexpr std::array<TByteClass, 256> Classes = MakeClasses();

TByteClass ClassOf(char C) { return Classes[static_cast<unsigned char>(C)]; }

constexpr std::array<bool, 256> MakeWordBytes()
{
    std::array<bool, 256> T{};
    for (std::size_t C = 0; C < 256; ++C)
        T[C] = Classes[C] == bcAlpha || Classes[C] == bcDigit;
    return T;
}
constexpr std::array<bool, 256> WordBytes = MakeWordBytes();
bool IsAlpha(char C) { return ClassOf(C) == bcAlpha; }
bool IsAlphaNum(char C) { return ClassOf(C) == bcAlpha || ClassOf(C) == bcDigit; }
bool IsLineEnd(char C) { return C == '\r' || C == '\n'; }

/// Whether [B, E), a word's bytes, is Upper in any letter case.
bool SameWord(const char* B, const char* E, std::string_view Upper)
{
    if (static_cast<std::size_t>(E - B) != Upper.size())
        return false;
    for (std::size_t I = 0; I < Upper.size(); ++I)
        if ((B[I] & ~0x20) != Upper[I])
            return false;
    return true;
}

/// Whether the digits of an integer token, maybe behind "-" or "$", make a
/// number of 64 bits: signed, or for the positive ones unsigned too.
bool IntegerFits(const char* B, const char* E)
{
    const bool Hex = *B == '$', Negative = *B == '-';
    if (Hex || Negative)
        ++B;
    while (B < E - 1 && *B == '0')
        ++B;
    const std::size_t N = static_cast<std::size_t>(E - B);
    if (Hex)
        return N <= 16;
    const std::string_view Digits(B, N);
    const std::string_view Limit = Negative ? "9223372036854775808" : "18446744073709551615";
    return N < Limit.size() || (N == Limit.size() && Digits <= Limit);
}

enum class TTok : unsigned char { Eof, Symbol, String, Integer, Float, Char };

/// The form's text read as Free Pascal's streaming reads it, token by token
/// through the whole form: objects, their properties and children, and the
/// values of every kind, nested in an explicit stack, so that any depth is
/// fine. On the way it notes the properties that Filter deletes, each with
/// the bytes that go with it.
class TFormReader {
public:
    /// [From, To): whole lines, or within lines the property up to the next token.
    struct TDeletion {
        const char* From;
        const char* To;
    };

    TFormReader(std::string_view Text, const TLineFilter& Filter)
        : FFilter(Filter), FBegin(Text.data()),
          // A NUL ends what the reader sees, as the end of the text does.
          FEnd(Text.data() + std::min(Text.find('\0'), Text.size())),
          // One UTF-8 byte order mark before the form is passed over.
          FP(Text.substr(0, 3) == "\xEF\xBB\xBF" ? Text.data() + 3 : Text.data())
    {
    }

    /// Reads the whole form; raises EParserError naming the line where it stops making sense.
    void Read();
    /// Deletions that touch become one: where only the bytes kept matter, a
    /// form of little else holds one entry, not one a property.
    void SetJoinTouching(bool Value) { FJoinTouching = Value; }
    const std::vector<TDeletion>& Deletions() const { return FDeletions; }

private:
    enum class TFrameKind : unsigned char { Properties, Children, Collection, Item, List };
    struct TFrame {
        TFrameKind Kind;
        bool InDeleted;    // inside a value that goes
        const char* Owner; // the object's keyword, or the name of the property whose value this is
        const char* DeleteFrom = nullptr; // when that property goes, where its deletion begins
        std::string_view Class = {};      // an object's class; none for a collection item
    };

    [[noreturn]] void Fail(const char* What, const char* At) const;
    /// A fault of the text at the present token.
    [[noreturn]] void Fault() const;

    void Next();
    void LexNumber(const char* P);
    bool Is(char C) const { return FKind == TTok::Char && *FTok == C; }
    bool IsWord(std::string_view Word) const
    {
        return FKind == TTok::Symbol && SameWord(FTok, FTokEnd, Word);
    }
    bool IsObjectStart() const { return IsWord("OBJECT") || IsWord("INHERITED") || IsWord("INLINE"); }
    void Expect(bool Ok) const
    {
        if (!Ok)
            Fault();
    }

    void ReadObjectHeader();
    bool IsChildPosition() const;
    bool ReadPlain();
    bool ReadPlainLine(const char* Word, const char* LineEnd, const char* Next);
    void ReadProperty(bool InDeleted);
    void ReadValue();
    void ValueDone();
    /// Past the bracket that closes the value of the frame on top.
    void CloseValue()
    {
        FDeleteFrom = FStack.back().DeleteFrom;
        FDeleting = FDeleteFrom != nullptr;
        FStack.pop_back();
        Next();
        ValueDone();
    }

    const TLineFilter& FFilter;
    const char* const FBegin;
    const char* const FEnd;
    const char* FP;              // where the next token's whitespace begins
    TTok FKind = TTok::Eof;
    const char* FTok = nullptr;  // the present token
    const char* FTokEnd = nullptr;
    bool FTokAtLineStart = true; // only blanks before it on its line
    const char* FPrevEnd = nullptr; // the end of the token before
    const char* FLexFault = nullptr; // where a token could not be read

    std::vector<TFrame> FStack;
    const char* FProperty = nullptr; // the name of the property whose value is being read, or nullptr
    bool FDeleting = false;          // that property goes
    const char* FDeleteFrom = nullptr;
    const char* FDeletedTo = nullptr; // the end of the last deletion
    std::vector<TDeletion> FDeletions;
    bool FJoinTouching = false;

    void AddDeletion(const char* From, const char* To)
    {
        // The whole line of one that followed deletions within that line takes them with it.
        while (!FDeletions.empty() && From < FDeletions.back().To) {
            From = std::min(From, FDeletions.back().From);
            FDeletions.pop_back();
        }
        if (FJoinTouching && !FDeletions.empty() && FDeletions.back().To == From)
            FDeletions.back().To = To;
        else
            FDeletions.push_back(TDeletion{From, To});
        FDeletedTo = To;
    }
    /// Deletes whole lines: from the start of From's line past the line end at LineEnd.
    void DeleteLines(const char* From, const char* LineEnd)
    {
        while (From > FBegin && !IsLineEnd(From[-1]))
            --From;
        const char* To = LineEnd;
        if (To < FEnd)
            To += *To == '\r' && To + 1 < FEnd && To[1] == '\n' ? 2 : 1;
        AddDeletion(From, To);
    }
};

void TFormReader::Fail(const char* What, const char* At) const
{
    std::size_t Line = 1;
    for (const char* P = FBegin; P < At; ++P)
        if (*P == '\n' || (*P == '\r' && (P + 1 == FEnd || P[1] != '\n')))
            ++Line;
    throw rtl::EParserError(std::string(What) + " at line " + rtl::IntToStr(static_cast<std::int64_t>(Line)));
}

void TFormReader::Fault() const
{
    // Inside a value: the line of its property says where to look.
    const char* Owner = FProperty;
    if (!Owner && !FStack.empty() && FStack.back().Kind >= TFrameKind::Collection)
        Owner = FStack.back().Owner;
    if (!Owner) {
        if (FKind == TTok::Eof && !FStack.empty())
            Fail("Unterminated object", FStack.back().Owner);
        Fail("Invalid form", FLexFault ? FLexFault : FTok);
    }
    if (FLexFault)
        Fail("Invalid value", Owner);
    if (FKind == TTok::Eof || Is('='))
        Fail("Unterminated value", Owner);
    if (Is(')') || Is(']') || Is('>') || Is('}'))
        Fail("Wrong closing bracket in the value", Owner);
    Fail("Invalid value", Owner);
}

void TFormReader::LexNumber(const char* P)
{
    while (P < FEnd && IsDigit(*P))
        ++P;
    FKind = TTok::Integer;
    if (P < FEnd && (*P == '.' || *P == 'e' || *P == 'E')) {
        FKind = TTok::Float;
        bool Dot = true, Exponent = true;
        while (P < FEnd && (*P == '.' || *P == 'e' || *P == 'E' || IsDigit(*P))) {
            if (*P == '.') {
                if (!Dot)
                    break;
                Dot = false;
            } else if (*P == 'e' || *P == 'E') {
                if (!Exponent)
                    break;
                Dot = Exponent = false;
                ++P;
                if (P < FEnd && (*P == '+' || *P == '-'))
                    ++P;
                if (P == FEnd || !IsDigit(*P)) {
                    FLexFault = P;
                    Fault();
                }
            }
            ++P;
        }
    }
    // Single, date and currency
    if (P < FEnd && (*P == 's' || *P == 'S' || *P == 'd' || *P == 'D' || *P == 'c' || *P == 'C')) {
        ++P;
        FKind = TTok::Float;
    }
    FTokEnd = P;
}

void TFormReader::Next()
{
    FPrevEnd = FTokEnd;
    const char* P = FP;
    bool LineStart = FPrevEnd == nullptr; // the first token
    for (;;) {
        // Indentation eight blanks at a time.
        while (FEnd - P >= 8) {
            std::uint64_t W;
            std::memcpy(&W, P, 8);
            W ^= 0x2020202020202020u;
            if (W) {
                if constexpr (std::endian::native == std::endian::little)
                    P += std::countr_zero(W) >> 3;
                break;
            }
            P += 8;
        }
        if (P == FEnd) {
            FKind = TTok::Eof;
            FTok = FTokEnd = FP = P;
            FTokAtLineStart = true;
            return;
        }
        const TByteClass C = ClassOf(*P);
        if (C == bcLineEnd)
            LineStart = true;
        else if (C != bcSpace)
            break;
        ++P;
    }
    FTok = P;
    FTokAtLineStart = LineStart;
    switch (ClassOf(*P)) {
    case bcAlpha:
        ++P;
        while (P < FEnd && WordBytes[static_cast<unsigned char>(*P)])
            ++P;
        FKind = TTok::Symbol;
        FTokEnd = P;
        break;
    case bcDigit:
        LexNumber(P);
        break;
    case bcMinus:
        if (P + 1 < FEnd && IsDigit(P[1])) {
            LexNumber(P + 1);
        } else {
            FKind = TTok::Char;
            FTokEnd = P + 1;
        }
        break;
    case bcDollar:
        ++P;
        if (P == FEnd || !IsHexDigit(*P)) {
            FLexFault = P;
            Fault();
        }
        while (P < FEnd && IsHexDigit(*P))
            ++P;
        FKind = TTok::Integer;
        FTokEnd = P;
        break;
    case bcQuote:
        // Quoted runs, a doubled quote standing for one, and #n characters.
        while (P < FEnd && (*P == '\'' || *P == '#')) {
            if (*P == '#') {
                // Digits only while the code is below 65536: the rest is a number of its own.
                std::uint32_t Code = 0;
                for (++P; P < FEnd && IsDigit(*P) && Code < 65536; ++P)
                    Code = Code * 10 + static_cast<std::uint32_t>(*P - '0');
                continue;
            }
            for (++P;; ++P) {
                if (P == FEnd || IsLineEnd(*P)) {
                    FLexFault = P;
                    Fault();
                }
                if (*P == '\'') {
                    if (P + 1 < FEnd && P[1] == '\'')
                        ++P;
                    else
                        break;
                }
            }
            ++P;
        }
        FKind = TTok::String;
        FTokEnd = P;
        break;
    default:
        FKind = TTok::Char;
        FTokEnd = P + 1;
        break;
    }
    FP = FTokEnd;
}

/// Whether the present token reads as a number of 64 bits, as the child
/// position is read from whatever token stands there: an integer, a float's
/// digits before its suffix, a name that is "x" and hex digits, a quoted
/// string of digits.
bool TFormReader::IsChildPosition() const
{
    const char* B = FTok;
    const char* E = FTokEnd;
    bool Hex = false;
    switch (FKind) {
    case TTok::Integer:
        return IntegerFits(B, E);
    case TTok::Float:
        if (!IsAlpha(E[-1]))
            return false;
        --E;
        break;
    case TTok::Symbol:
        if ((*B | 0x20) != 'x')
            return false;
        Hex = true;
        ++B;
        break;
    case TTok::String:
        if (*B != '\'' || E - B < 3 || E[-1] != '\'')
            return false;
        ++B, --E;
        break;
    default:
        return false;
    }
    const char* Q = !Hex && *B == '-' ? B + 1 : B;
    if (Q == E)
        return false;
    for (; Q < E; ++Q)
        if (Hex ? !IsHexDigit(*Q) : !IsDigit(*Q))
            return false;
    if (!Hex)
        return IntegerFits(B, E);
    while (B < E - 1 && *B == '0')
        ++B;
    return E - B <= 16;
}

void TFormReader::ReadObjectHeader()
{
    const char* const Keyword = FTok;
    Expect(IsObjectStart());
    Next();
    Expect(FKind == TTok::Symbol);
    std::string_view Class(FTok, static_cast<std::size_t>(FTokEnd - FTok));
    Next();
    if (Is(':')) {
        Next();
        Expect(FKind == TTok::Symbol);
        Class = std::string_view(FTok, static_cast<std::size_t>(FTokEnd - FTok));
        Next();
        if (Is('[')) {
            Next();
            Expect(IsChildPosition());
            Next();
            Expect(Is(']'));
            Next();
        }
    }
    FStack.push_back(TFrame{TFrameKind::Properties, false, Keyword, nullptr, Class});
}

// Eight bytes at a time: the flags are the high bits of the bytes.
constexpr std::uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
constexpr bool LittleEndian = std::endian::native == std::endian::little;

std::uint64_t Load8(const char* P)
{
    std::uint64_t W;
    std::memcpy(&W, P, 8);
    return W;
}

/// The bytes of W in [Lo, Hi] (both below 0x80).
constexpr std::uint64_t BytesIn(std::uint64_t W, unsigned Lo, unsigned Hi)
{
    const std::uint64_t X = W & ~Highs;
    return (X + Ones * (0x80 - Lo)) & (Ones * (0x80 + Hi) - X) & ~W & Highs;
}

/// The bytes of W equal to C (below 0x80).
constexpr std::uint64_t BytesOf(std::uint64_t W, unsigned C)
{
    const std::uint64_t X = W ^ (Ones * C);
    return ~(((X & ~Highs) + ~Highs) | X) & Highs;
}

constexpr std::uint64_t NonWordBytes(std::uint64_t W)
{
    return ~(BytesIn(W | Ones * 0x20, 'a', 'z') | BytesIn(W, '0', '9') | BytesOf(W, '_')) & Highs;
}

const char* FirstFlagged(const char* P, std::uint64_t Flags) { return P + (std::countr_zero(Flags) >> 3); }

const char* WordEnd(const char* P, const char* E)
{
    if constexpr (LittleEndian)
        for (; E - P >= 8; P += 8)
            if (const std::uint64_t F = NonWordBytes(Load8(P)))
                return FirstFlagged(P, F);
    while (P < E && WordBytes[static_cast<unsigned char>(*P)])
        ++P;
    return P;
}

const char* DigitsEnd(const char* P, const char* E)
{
    if constexpr (LittleEndian)
        for (; E - P >= 8; P += 8)
            if (const std::uint64_t F = ~BytesIn(Load8(P), '0', '9') & Highs)
                return FirstFlagged(P, F);
    while (P < E && IsDigit(*P))
        ++P;
    return P;
}

/// The first quote, CR or LF from P on, or E.
const char* QuotedEnd(const char* P, const char* E)
{
    if constexpr (LittleEndian)
        for (; E - P >= 8; P += 8) {
            const std::uint64_t W = Load8(P);
            if (const std::uint64_t F = BytesOf(W, '\'') | BytesOf(W, '\r') | BytesOf(W, '\n'))
                return FirstFlagged(P, F);
        }
    while (P < E && *P != '\'' && !IsLineEnd(*P))
        ++P;
    return P;
}

const char* BlanksEnd(const char* P, const char* E)
{
    while (P < E && ClassOf(*P) == bcSpace)
        ++P;
    return P;
}

/// Past blanks and line ends: a line end and the next line's indentation first.
const char* SpaceEnd(const char* P, const char* E)
{
    if (E - P >= 10) {
        P += *P == '\r' && P[1] == '\n' ? 2 : *P == '\n';
        if constexpr (LittleEndian)
            if (const std::uint64_t F = Load8(P) ^ (Ones * ' '))
                P = FirstFlagged(P, F);
    }
    while (P < E && (ClassOf(*P) == bcSpace || ClassOf(*P) == bcLineEnd))
        ++P;
    return P;
}

enum class TWordRole : unsigned char { Name, End, ObjectStart };

/// What a word means where a property or an object may begin.
TWordRole RoleOf(const char* B, const char* E)
{
    switch (E - B) {
    case 3:
        return SameWord(B, E, "END") ? TWordRole::End : TWordRole::Name;
    case 6:
        return SameWord(B, E, "OBJECT") || SameWord(B, E, "INLINE") ? TWordRole::ObjectStart : TWordRole::Name;
    case 9:
        return SameWord(B, E, "INHERITED") ? TWordRole::ObjectStart : TWordRole::Name;
    default:
        return TWordRole::Name;
    }
}

/// The end of a plain value at P, the first token of one: an integer of 18
/// digits at most, a name or a string of quoted runs; nullptr for any other.
/// Only one that ends its line is plain: with nothing joined to it on the
/// line, it is that one token.
const char* PlainValueEnd(const char* P, const char* E)
{
    switch (ClassOf(*P)) {
    case bcMinus:
        if (P + 1 == E || !IsDigit(P[1]))
            return nullptr;
        ++P;
        [[fallthrough]];
    case bcDigit: {
        const char* const Digits = P;
        P = DigitsEnd(P, E);
        return P - Digits > 18 ? nullptr : P;
    }
    case bcAlpha:
        return WordEnd(P + 1, E);
    case bcQuote:
        if (*P == '#')
            return nullptr;
        do {
            P = QuotedEnd(P + 1, E);
            if (P == E || *P != '\'')
                return nullptr;
            ++P;
        } while (P < E && *P == '\'');
        return P;
    default:
        return nullptr;
    }
}

/// Reads the line [Word, LineEnd) when it is one plain statement: in an
/// object or item "Name = value" with a plain value, the line deleted when
/// the property goes; "object Name: Class"; the "end" of an object within
/// the form. Next is the token after the line. Whether it was.
bool TFormReader::ReadPlainLine(const char* Word, const char* LineEnd, const char* Next)
{
    const char* const E = FEnd;
    const char* P = WordEnd(Word + 1, E);
    TFrame& Top = FStack.back();
    switch (RoleOf(Word, P)) {
    case TWordRole::End:
        // The last end, and an item's, are read token by token.
        if (P != LineEnd || FStack.size() == 1 || Top.Kind == TFrameKind::Item)
            return false;
        FStack.pop_back();
        return true;
    case TWordRole::ObjectStart: {
        if (Top.Kind == TFrameKind::Item)
            return false;
        const char* const Name = BlanksEnd(P, E);
        if (!IsAlpha(*Name))
            return false;
        P = BlanksEnd(WordEnd(Name + 1, E), E);
        if (*P != ':')
            return false;
        const char* const Class = BlanksEnd(P + 1, E);
        if (!IsAlpha(*Class))
            return false;
        P = WordEnd(Class + 1, E);
        if (P != LineEnd || (Next < E && *Next == '['))
            return false;
        Top.Kind = TFrameKind::Children;
        FStack.push_back(
            TFrame{TFrameKind::Properties, false, Word, nullptr, std::string_view(Class, std::size_t(P - Class))});
        return true;
    }
    case TWordRole::Name:
        break;
    }
    if (Top.Kind == TFrameKind::Children)
        return false;
    while (*P == '.') {
        if (!IsAlpha(P[1]))
            return false;
        P = WordEnd(P + 2, E);
    }
    if (P[0] == ' ' && P[1] == '=' && P[2] == ' ')
        P += 2;
    else if (*(P = BlanksEnd(P, E)) != '=')
        return false;
    // Past "=" the name has a second byte. One that may go is tested here
    // only where it begins its line, as lines after the first do.
    const bool Candidate = FFilter.Starts().Contains(Word);
    if (Candidate && (Word == FTok || Top.InDeleted))
        return false;
    P = BlanksEnd(P + 1, E);
    const char* const Value = P;
    // A string joined to the next with "+" goes on.
    if (P == LineEnd || PlainValueEnd(P, E) != LineEnd || (*Value == '\'' && Next < E && *Next == '+'))
        return false;
    const char* MatchEnd;
    // The whole line goes, as a value that ends its line does.
    if (Candidate && FFilter.MatchValueAt(Word, E, MatchEnd, &Top.Class))
        DeleteLines(Word, LineEnd);
    return true;
}

/// The designer's common lines are read here a few bytes a step, by
/// ReadPlainLine, as the reader would read them: from the present token on
/// as many as follow each other, each alone on its line. The reader goes on
/// token by token from the end of the last, its frames as they would be.
/// Whether any was read.
bool TFormReader::ReadPlain()
{
    const char* const E = FEnd;
    const char* Word = FTok;
    const char* Done = nullptr; // the end of the last line read
    for (;;) {
        // Word: a word's first byte. The line's end and the token after it
        // are found first, whatever the line holds.
        const char* const LineEnd = rtl::FindLineEnd(Word, E);
        if (E - LineEnd < 10)
            break;
        const char* Next = LineEnd + 1 + (LineEnd[0] == '\r' && LineEnd[1] == '\n');
        if (const std::uint64_t Indent = Load8(Next) ^ (Ones * ' '); LittleEndian && Indent)
            Next = FirstFlagged(Next, Indent);
        if (Next == E || ClassOf(*Next) == bcSpace || ClassOf(*Next) == bcLineEnd)
            Next = SpaceEnd(Next, E);
        if (!ReadPlainLine(Word, LineEnd, Next))
            break;
        Done = LineEnd;
        if (Next == E || !IsAlpha(*Next))
            break;
        Word = Next;
    }
    if (!Done)
        return false;
    FTokEnd = FP = Done;
    Next();
    return true;
}

void TFormReader::ReadProperty(bool InDeleted)
{
    Expect(FKind == TTok::Symbol);
    const char* const Name = FTok;
    // Right after a deletion within its line a property begins the line as it will be.
    const bool AtLineStart = FTokAtLineStart || Name == FDeletedTo;
    Next();
    while (Is('.')) {
        Next();
        Expect(FKind == TTok::Symbol);
        Next();
    }
    Expect(Is('='));
    FProperty = Name;
    FDeleting = false;
    if (!InDeleted && AtLineStart && FFilter.Starts().Contains(Name)) {
        const char* LineEnd;
        const std::string_view Class = FStack.back().Class;
        if (FFilter.MatchValueAt(Name, FEnd, LineEnd, &Class)) {
            FDeleting = true;
            FDeleteFrom = Name;
        }
    }
    Next();
    ReadValue();
}

void TFormReader::ReadValue()
{
    switch (FKind) {
    case TTok::Integer:
        Expect(IntegerFits(FTok, FTokEnd));
        Next();
        break;
    case TTok::Float:
        Next();
        break;
    case TTok::String:
        Next();
        while (Is('+')) {
            Next();
            Expect(FKind == TTok::String);
            Next();
        }
        break;
    case TTok::Symbol:
        if (!IsWord("TRUE") && !IsWord("FALSE") && !IsWord("NIL")) {
            // A dotted name, with nothing between its parts.
            const char* P = FTokEnd;
            while (P < FEnd && *P == '.') {
                ++P;
                if (P == FEnd || !IsAlpha(*P)) {
                    FLexFault = P;
                    Fault();
                }
                while (P < FEnd && IsAlphaNum(*P))
                    ++P;
            }
            FTokEnd = FP = P;
        }
        Next();
        break;
    case TTok::Char:
        switch (*FTok) {
        case '[':
            Next();
            if (!Is(']'))
                for (;;) {
                    Expect(FKind == TTok::Symbol);
                    Next();
                    if (Is(']'))
                        break;
                    Expect(Is(','));
                    Next();
                }
            Next();
            break;
        case '(':
        case '<': {
            const bool InDeleted = FDeleting || FStack.back().InDeleted;
            const char* Owner = FProperty ? FProperty : FStack.back().Owner;
            FStack.push_back(TFrame{*FTok == '(' ? TFrameKind::List : TFrameKind::Collection, InDeleted, Owner,
                                    FDeleting ? FDeleteFrom : nullptr});
            FProperty = nullptr;
            FDeleting = false;
            Next();
            return; // the value goes on in the frame
        }
        case '{': {
            // Pairs of hex digits, blanks and line ends between them; then the
            // next token, whatever it is, closes the data.
            const char* P = FTokEnd;
            for (;;) {
                while (P < FEnd && (ClassOf(*P) == bcSpace || ClassOf(*P) == bcLineEnd))
                    ++P;
                if (P == FEnd || !IsHexDigit(*P))
                    break;
                if (P + 1 == FEnd || !IsHexDigit(P[1])) {
                    FLexFault = P + 1;
                    Fault();
                }
                P += 2;
            }
            FP = P;
            Next();
            Next();
            break;
        }
        default:
            Fault();
        }
        break;
    default:
        Fault();
    }
    ValueDone();
}

/// A value has been read up to its last token; the present token follows it.
void TFormReader::ValueDone()
{
    if (!FStack.empty() && FStack.back().Kind == TFrameKind::List)
        return; // one of a list's values
    FProperty = nullptr;
    if (!FDeleting)
        return;
    FDeleting = false;
    // Whole lines: the blanks before the name, and the line end after the value.
    if (FTokAtLineStart)
        DeleteLines(FDeleteFrom, rtl::FindLineEnd(FPrevEnd, FEnd));
    else
        AddDeletion(FDeleteFrom, FTok);
}

void TFormReader::Read()
{
    Next();
    ReadObjectHeader();
    while (!FStack.empty()) {
        TFrame& Top = FStack.back();
        if (FKind == TTok::Symbol && Top.Kind != TFrameKind::Collection && Top.Kind != TFrameKind::List &&
            ReadPlain())
            continue;
        switch (Top.Kind) {
        case TFrameKind::Properties:
            if (IsWord("END") || IsObjectStart())
                Top.Kind = TFrameKind::Children;
            else
                ReadProperty(false);
            break;
        case TFrameKind::Children:
            if (IsWord("END")) {
                FStack.pop_back();
                Next(); // after the last end, one token is read, and no more
            } else {
                ReadObjectHeader();
            }
            break;
        case TFrameKind::Collection:
            if (Is('>')) {
                CloseValue();
            } else {
                Expect(IsWord("ITEM"));
                FStack.push_back(TFrame{TFrameKind::Item, Top.InDeleted, Top.Owner});
                Next();
            }
            break;
        case TFrameKind::Item:
            if (IsWord("END")) {
                FStack.pop_back();
                Next();
            } else {
                ReadProperty(Top.InDeleted);
            }
            break;
        case TFrameKind::List:
            if (Is(')')) {
                CloseValue();
            } else {
                ReadValue();
            }
            break;
        }
    }
}

/// Whether some line could be one to delete: most forms have none, and are
/// never read further.
bool HasCandidate(std::string_view Text, const TLineFilter& Filter)
{
    const auto Matches = [](void* Context, const char* First) {
        const auto& [F, End] = *static_cast<std::pair<const TLineFilter*, const char*>*>(Context);
        return F->MatchesLineAt(First, End);
    };
    std::pair<const TLineFilter*, const char*> Context{&Filter, Text.data() + Text.size()};
    return rtl::FindLineStart(Text.data(), Text.data() + Text.size(), Filter.Starts(), Matches, &Context) != nullptr;
}

/// Appends [P, E) with each line end as CR LF.
void AppendCrLf(std::string& Out, const char* P, const char* E)
{
    while (P < E) {
        const char* LineEnd = rtl::FindLineEnd(P, E);
        Out.append(P, LineEnd);
        if (LineEnd == E)
            return;
        Out.append("\r\n");
        P = LineEnd + (*LineEnd == '\r' && LineEnd + 1 < E && LineEnd[1] == '\n' ? 2 : 1);
    }
}

} // namespace

void ReadTextForm(std::string_view Text)
{
    const TLineFilter Filter;
    TFormReader(Text, Filter).Read();
}

bool HasMatchingLine(std::string_view Text, const TLineFilter& Filter)
{
    if (!HasCandidate(Text, Filter))
        return false;
    TFormReader Reader(Text, Filter);
    Reader.Read();
    return !Reader.Deletions().empty();
}

std::vector<std::pair<std::size_t, std::size_t>> FormTextDeletions(std::string_view Text, const TLineFilter& Filter)
{
    std::vector<std::pair<std::size_t, std::size_t>> Out;
    if (!HasCandidate(Text, Filter))
        return Out;
    TFormReader Reader(Text, Filter);
    Reader.Read();
    for (const auto& D : Reader.Deletions())
        Out.emplace_back(static_cast<std::size_t>(D.From - Text.data()), static_cast<std::size_t>(D.To - Text.data()));
    return Out;
}

bool FilterFormText(std::string_view Text, const TLineFilter& Filter, std::string& Out, rtl::TLineBreakRule Rule)
{
    if (!HasCandidate(Text, Filter))
        return false;
    TFormReader Reader(Text, Filter);
    Reader.SetJoinTouching(true);
    Reader.Read();
    const auto& Deletions = Reader.Deletions();
    if (Deletions.empty())
        return false;

    const char* const Begin = Text.data();
    const char* const End = Begin + Text.size();
    const rtl::TLineEnds Ends = rtl::LineEndsOf(Begin, End);
    const bool Keep = !Ends.Unpaired || (Rule == rtl::TLineBreakRule::KeepUniform && !Ends.AnyCr);
    // Read to its end: from here on nothing fails.
    Out.clear();
    Out.reserve(Text.size() + 2);
    // Runs between deletions never split a line end, so each is copied, or
    // given CR LF line ends, on its own.
    const char* Kept = Begin;
    for (const auto& D : Deletions) {
        if (Keep)
            Out.append(Kept, D.From);
        else
            AppendCrLf(Out, Kept, D.From);
        Kept = D.To;
    }
    if (Keep)
        Out.append(Kept, End);
    else
        AppendCrLf(Out, Kept, End);
    if (!Out.empty() && !IsLineEnd(Out.back()))
        Out.append(Keep && Ends.Unpaired ? "\n" : "\r\n"); // the last line gets its end
    return true;
}
