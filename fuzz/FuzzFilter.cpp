// Line splitting and the line filter against a plain reference: the text split
// into lines byte by byte, each value to delete followed by a recursive parser
// over those lines. A form that the reference reads as a whole still reads
// after the filter.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "forms/TextForm.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace {

using TLines = std::vector<std::string>;

TLines ReferenceLines(const std::string& T)
{
    TLines Lines;
    std::string Line;
    bool Open = false;
    for (std::size_t I = 0; I < T.size(); ++I) {
        if (T[I] == '\r' || T[I] == '\n') {
            Lines.push_back(Line);
            Line.clear();
            Open = false;
            if (T[I] == '\r' && I + 1 < T.size() && T[I + 1] == '\n')
                ++I;
        } else {
            Line += T[I];
            Open = true;
        }
    }
    if (Open)
        Lines.push_back(Line);
    return Lines;
}

// Besides the four: short names, so that the fuzzer finds them.
const char* const Extra[] = {"L", "Caption", "Items.Strings", "Data", "Columns", "T.*"};

bool ReferenceMatch(const std::string& Line)
{
    const std::string U = rtl::UpperCase(rtl::Trim(Line));
    for (const char* P : {"EXPLICITLEFT = ", "EXPLICITTOP = ", "EXPLICITWIDTH = ", "EXPLICITHEIGHT = ", "L = ",
                          "CAPTION = ", "ITEMS.STRINGS = ", "DATA = ", "COLUMNS = "})
        if (U.rfind(P, 0) == 0)
            return true;
    if (U.rfind("T.", 0) != 0)
        return false;
    std::size_t K = 2;
    while (K < U.size() && static_cast<unsigned char>(U[K]) > 0x20 && U[K] != '=')
        ++K;
    return K > 2 && U.compare(K, 3, " = ") == 0 && U.size() > K + 3;
}

bool Blank(char C) { return static_cast<unsigned char>(C) <= 0x20; }
bool Hex(char C) { return std::string_view("0123456789ABCDEFabcdef").find(C) != std::string_view::npos; }
bool Syntax(char C) { return std::string_view("'#+()[]{}<>=,").find(C) != std::string_view::npos; }

struct TTok {
    enum TKind { Eof, Str, BadStr, Symbol, Word } Kind = Eof;
    std::size_t Line = 0;
    bool AtLineStart = false; // no token, nor binary data, before it on its line
    char Sym = 0;
    std::string Text; // of a word, upper case
};

/// Tokens of a list of lines, from a line and column on.
class TRefText {
public:
    TRefText(const TLines& L, std::size_t Line, std::size_t Col) : FL(L), FLine(Line), FCol(Col), FPrevEnd(Line) {}

    TTok Next()
    {
        while (FLine < FL.size()) {
            while (FCol < FL[FLine].size() && Blank(FL[FLine][FCol]))
                ++FCol;
            if (FCol < FL[FLine].size())
                break;
            ++FLine;
            FCol = 0;
        }
        TTok K;
        if (FLine >= FL.size())
            return K;
        const std::string& S = FL[FLine];
        K.Line = FLine;
        K.AtLineStart = FLine > FPrevEnd;
        FPrevEnd = FLine;
        const char C = S[FCol];
        if (C == '\'' || C == '#') {
            K.Kind = TTok::Str;
            while (FCol < S.size() && (S[FCol] == '\'' || S[FCol] == '#')) {
                if (S[FCol] == '#') {
                    ++FCol;
                    const bool Dollar = FCol < S.size() && S[FCol] == '$';
                    if (Dollar)
                        ++FCol;
                    while (FCol < S.size() && (Dollar ? Hex(S[FCol]) : S[FCol] >= '0' && S[FCol] <= '9'))
                        ++FCol;
                    continue;
                }
                std::size_t J = FCol + 1;
                for (;; ++J) {
                    if (J >= S.size()) {
                        K.Kind = TTok::BadStr;
                        FCol = S.size();
                        return K;
                    }
                    if (S[J] == '\'' && J + 1 < S.size() && S[J + 1] == '\'')
                        ++J;
                    else if (S[J] == '\'')
                        break;
                }
                FCol = J + 1;
            }
        } else if (Syntax(C)) {
            K.Kind = TTok::Symbol;
            K.Sym = C;
            ++FCol;
        } else {
            K.Kind = TTok::Word;
            const std::size_t From = FCol;
            const bool Number = (C >= '0' && C <= '9') ||
                                (C == '-' && FCol + 1 < S.size() && S[FCol + 1] >= '0' && S[FCol + 1] <= '9');
            while (FCol < S.size() && !Blank(S[FCol]) && !Syntax(S[FCol])) {
                if (Number && (S[FCol] == 'e' || S[FCol] == 'E') && FCol + 1 < S.size() && S[FCol + 1] == '+')
                    ++FCol;
                ++FCol;
            }
            K.Text = rtl::UpperCase(S.substr(From, FCol - From));
        }
        return K;
    }

    TTok Peek()
    {
        const TRefText Saved = *this;
        TTok K = Next();
        FLine = Saved.FLine;
        FCol = Saved.FCol;
        FPrevEnd = Saved.FPrevEnd;
        return K;
    }

    enum TBinary { Closed, NeverClosed, BadLineStart, BadByte };
    /// Past binary data, just after its "{".
    TBinary SkipBinary()
    {
        const std::size_t BraceLine = FLine;
        for (;; ++FCol) {
            while (FLine < FL.size() && FCol >= FL[FLine].size()) {
                ++FLine;
                FCol = 0;
            }
            if (FLine >= FL.size())
                return NeverClosed;
            const std::string& S = FL[FLine];
            if (S[FCol] == '}') {
                ++FCol;
                FPrevEnd = FLine;
                return Closed;
            }
            if (Blank(S[FCol]) || Hex(S[FCol]))
                continue;
            std::size_t First = 0;
            while (Blank(S[First]))
                ++First;
            bool InFirstWord = FLine > BraceLine;
            for (std::size_t I = First; I < FCol && InFirstWord; ++I)
                InFirstWord = !Blank(S[I]);
            return InFirstWord ? BadLineStart : BadByte;
        }
    }

    std::size_t PrevEnd() const { return FPrevEnd; }

private:
    const TLines& FL;
    std::size_t FLine, FCol, FPrevEnd;
};

bool IsClose(const TTok& K) { return K.Kind == TTok::Symbol && std::string_view(")]>}").find(K.Sym) != std::string_view::npos; }
bool IsSym(const TTok& K, char C) { return K.Kind == TTok::Symbol && K.Sym == C; }
bool IsWord(const TTok& K, const char* W) { return K.Kind == TTok::Word && K.Text == W; }
bool IsObjectKeyword(const TTok& K)
{
    return IsWord(K, "END") || IsWord(K, "OBJECT") || IsWord(K, "INHERITED") || IsWord(K, "INLINE");
}

const char* const Unterminated = "Unterminated value";
const char* const Wrong = "Wrong closing bracket in the value";
const char* const Invalid = "Invalid value";

struct TRefFault {
    const char* What;
    bool OneLine; // at the top level of the first line: the line goes alone
};

/// The extent of the value set on line First.
class TRefValue {
public:
    TRefValue(const TLines& L, std::size_t First) : FT(L, First, L[First].find('=') + 1), FFirst(First) {}

    /// The value's last line; a fault that is no one-line value's escapes.
    std::size_t LastLine()
    {
        try {
            const TTok K = FT.Next();
            if (K.Kind == TTok::Str)
                Chain(true);
            else if (K.Kind == TTok::Symbol && (K.Sym == '(' || K.Sym == '[' || K.Sym == '<'))
                Group(K.Sym);
            else if (IsSym(K, '{'))
                Binary();
            else if (K.Kind != TTok::Word)
                Fail(Invalid, true);
            const std::size_t Last = FT.PrevEnd();
            const TTok After = FT.Peek();
            if (After.Kind != TTok::Eof && After.Line == Last)
                Fail(Invalid, Last == FFirst);
            return Last;
        } catch (const TRefFault& F) {
            if (F.OneLine)
                return FFirst;
            throw;
        }
    }

private:
    [[noreturn]] static void Fail(const char* What, bool OneLine = false) { throw TRefFault{What, OneLine}; }

    void Chain(bool Top)
    {
        while (IsSym(FT.Peek(), '+')) {
            FT.Next();
            const TTok S = FT.Next();
            if (S.Kind == TTok::Eof)
                Fail(Unterminated);
            if (S.Kind != TTok::Str)
                Fail(Invalid, Top && S.Line == FFirst);
        }
    }

    void Binary()
    {
        switch (FT.SkipBinary()) {
        case TRefText::Closed:
            return;
        case TRefText::BadByte:
            Fail(Invalid);
        default:
            Fail(Unterminated);
        }
    }

    /// The content of a bracket, or of an item ("i"), up to its end.
    void Group(char Opener)
    {
        for (;;) {
            const TTok K = FT.Next();
            if (K.Kind == TTok::Eof)
                Fail(Unterminated);
            if (IsClose(K)) {
                const std::string_view Pairs = "()[]<>";
                const std::size_t At = Pairs.find(Opener);
                if (At != std::string_view::npos && Pairs[At + 1] == K.Sym)
                    return;
                Fail(Wrong);
            }
            if (Opener == '<') {
                if (K.Kind != TTok::Word)
                    Fail(Invalid);
                if ((K.AtLineStart && IsObjectKeyword(K)) || IsWord(K, "END"))
                    Fail(Unterminated);
                if (!IsWord(K, "ITEM"))
                    Fail(Invalid);
                Group('i');
                continue;
            }
            switch (K.Kind) {
            case TTok::Str:
                Chain(false);
                break;
            case TTok::Word:
                if (Opener == 'i' && IsWord(K, "END"))
                    return;
                if (K.AtLineStart && IsObjectKeyword(K))
                    Fail(Unterminated);
                if (Opener == 'i' && IsWord(K, "ITEM"))
                    Fail(Invalid);
                break;
            case TTok::Symbol:
                if (K.Sym == '(' || K.Sym == '[' || K.Sym == '<')
                    Group(K.Sym);
                else if (K.Sym == '{')
                    Binary();
                else if (K.Sym == '=' && Opener != 'i')
                    Fail(Unterminated);
                else if ((K.Sym == ',' && Opener != '[') || K.Sym == '+')
                    Fail(Invalid);
                break;
            default:
                Fail(Invalid);
            }
        }
    }

    TRefText FT;
    const std::size_t FFirst;
};

/// A strict reader of whole forms, laid out as the designer writes them: each
/// property begins a line and nothing follows its value on its last line.
class TRefForm {
public:
    explicit TRefForm(const TLines& L) : FT(L, 0, 0) {}

    bool Read()
    {
        try {
            Object(FT.Next());
            return FT.Next().Kind == TTok::Eof;
        } catch (const TRefFault&) {
            return false;
        }
    }

private:
    [[noreturn]] static void Bad() { throw TRefFault{nullptr, false}; }

    void Object(const TTok& K)
    {
        if (!IsObjectKeyword(K) || IsWord(K, "END") || FT.Peek().Line != K.Line)
            Bad();
        for (TTok H = FT.Peek(); H.Kind != TTok::Eof && H.Line == K.Line; H = FT.Peek())
            if (FT.Next().Kind != TTok::Word && !IsSym(H, '[') && !IsSym(H, ']'))
                Bad();
        bool Children = false;
        for (;;) {
            const TTok P = FT.Next();
            if (IsWord(P, "END"))
                return;
            if (IsObjectKeyword(P)) {
                Object(P);
                Children = true;
            } else if (Children) {
                Bad();
            } else {
                Property(P);
            }
        }
    }

    void Property(const TTok& Name)
    {
        if (Name.Kind != TTok::Word || !Name.AtLineStart || IsObjectKeyword(Name) || IsWord(Name, "ITEM") ||
            !IsSym(FT.Next(), '='))
            Bad();
        Value();
        const TTok After = FT.Peek();
        if (After.Kind != TTok::Eof && After.Line == FT.PrevEnd())
            Bad();
    }

    void Value()
    {
        const TTok K = FT.Next();
        if (K.Kind == TTok::Str) {
            while (IsSym(FT.Peek(), '+')) {
                FT.Next();
                if (FT.Next().Kind != TTok::Str)
                    Bad();
            }
        } else if (K.Kind == TTok::Word) {
            if (IsObjectKeyword(K))
                Bad();
        } else if (IsSym(K, '(')) {
            while (!IsSym(FT.Peek(), ')'))
                Value();
            FT.Next();
        } else if (IsSym(K, '[')) {
            if (IsSym(FT.Peek(), ']')) {
                FT.Next();
                return;
            }
            for (;;) {
                if (FT.Next().Kind != TTok::Word)
                    Bad();
                const TTok S = FT.Next();
                if (IsSym(S, ']'))
                    return;
                if (!IsSym(S, ','))
                    Bad();
            }
        } else if (IsSym(K, '<')) {
            for (TTok I = FT.Next(); !IsSym(I, '>'); I = FT.Next()) {
                if (!IsWord(I, "ITEM"))
                    Bad();
                for (TTok P = FT.Next(); !IsWord(P, "END"); P = FT.Next())
                    Property(P);
            }
        } else if (!IsSym(K, '{') || FT.SkipBinary() != TRefText::Closed) {
            Bad();
        }
    }

    TRefText FT;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    const TLines Lines = ReferenceLines(Text);

    rtl::TStringList List;
    List.SetText(Text);
    if (List.Count() != Lines.size())
        std::abort();
    for (std::size_t I = 0; I < Lines.size(); ++I)
        if (List.Strings(I) != Lines[I])
            std::abort();

    // The lines that go, or the fault that stops the filter.
    std::vector<bool> Gone(Lines.size());
    bool Changed = false;
    std::string Fault;
    for (std::size_t I = 0; I < Lines.size() && Fault.empty(); ++I) {
        if (!ReferenceMatch(Lines[I]))
            continue;
        try {
            const std::size_t Last = TRefValue(Lines, I).LastLine();
            for (; I <= Last; ++I)
                Gone[I] = true;
            --I;
            Changed = true;
        } catch (const TRefFault& F) {
            Fault = std::string(F.What) + " at line " + std::to_string(I + 1);
        }
    }
    bool AllCrLf = true;
    for (std::size_t I = 0; I < Text.size(); ++I)
        if ((Text[I] == '\r' && (I + 1 == Text.size() || Text[I + 1] != '\n')) ||
            (Text[I] == '\n' && (I == 0 || Text[I - 1] != '\r')))
            AllCrLf = false;
    const bool AllLf = Text.find('\r') == std::string::npos;

    TLineFilter Filter;
    for (const char* Name : Extra)
        Filter.AddProperty(Name);
    const bool Readable = TRefForm(Lines).Read();
    for (const auto Rule : {rtl::TLineBreakRule::CrLf, rtl::TLineBreakRule::KeepUniform}) {
        const std::string Eol = !AllCrLf && AllLf && Rule == rtl::TLineBreakRule::KeepUniform ? "\n" : "\r\n";
        std::string Expected;
        for (std::size_t I = 0; I < Lines.size(); ++I)
            if (!Gone[I])
                Expected += Lines[I] + Eol;
        std::string Out = "untouched";
        try {
            if (FilterFormText(Text, Filter, Out, Rule) != Changed || !Fault.empty() ||
                (Changed ? Out != Expected : Out != "untouched"))
                std::abort();
        } catch (const rtl::EParserError& E) {
            if (E.Message() != Fault || Out != "untouched")
                std::abort();
        }
        if (Readable && Changed && Fault.empty() && !TRefForm(ReferenceLines(Out)).Read())
            std::abort();
    }
    try {
        if (HasMatchingLine(Text, Filter) != Changed || !Fault.empty())
            std::abort();
    } catch (const rtl::EParserError& E) {
        if (E.Message() != Fault)
            std::abort();
    }
    return 0;
}
