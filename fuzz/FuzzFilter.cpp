// Line splitting and the text form filter against a plain reference: the
// text split into lines byte by byte, and the form read by a recursive
// parser written from the grammar, token by token on demand. The reference
// says whether the form reads, which properties go and what is left; a form
// that reads still reads after the filter, with the same properties less
// the deleted ones.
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

// A line ends at CR, LF or CR LF. Text after the last break counts as a line only when it has at
// least one character, so "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a" and an empty
// text gives no lines.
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
            // CR LF is one break; without this step its LF would add an empty line.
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

/// Whether a line, trimmed and in upper case, sets one of the properties:
/// "NAME = value", or for the extra names also "NAME =" with the value on
/// the next lines.
bool ReferenceMatch(std::string_view Line)
{
    // Trimming cuts a blank left after "=", so "L = " is compared as "L =" and can match only
    // where the value may begin on the next line.
    const std::string U = rtl::UpperCase(rtl::Trim(std::string(Line)));
    auto Sets = [&U](const std::string& Name, bool NextLine) {
        return U.rfind(Name + " = ", 0) == 0 || (NextLine && U == Name + " =");
    };
    // The entry point never adds these four to the filter, so the filter is expected to delete
    // them unasked, and only with the value on the same line.
    for (const char* P : {"EXPLICITLEFT", "EXPLICITTOP", "EXPLICITWIDTH", "EXPLICITHEIGHT"})
        if (Sets(P, false))
            return true;
    for (const char* P : {"L", "CAPTION", "ITEMS.STRINGS", "DATA", "COLUMNS"})
        if (Sets(P, true))
            return true;
    if (U.rfind("T.", 0) != 0)
        return false;
    // Starts behind "T." and runs over the rest of the name, further dots included. "T.A = 1"
    // stops at 3 and matches; "T. = 1" stops at 2 and fails K > 2, as the wildcard needs at least
    // one character.
    std::size_t K = 2;
    while (K < U.size() && static_cast<unsigned char>(U[K]) > 0x20 && U[K] != '=')
        ++K;
    return K > 2 && (U.compare(K, 3, " = ") == 0 ? U.size() > K + 3 : U.size() == K + 2 && U.compare(K, 2, " =") == 0);
}

bool Digit(char C) { return C >= '0' && C <= '9'; }
bool Alpha(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_'; }
bool Hex(char C) { return Digit(C) || ((C | 0x20) >= 'a' && (C | 0x20) <= 'f'); }

// Carries no position: the harness compares only whether a form reads, not where it fails.
struct TFault {};

// One token as the half-open range [B, E) in the reader's text. LineStart is set when a line break
// or the start of the text comes before it, and also at the end of the text.
struct TTok {
    enum TKind { Eof, Sym, Str, Int, Flt, Char } Kind = Eof;
    std::size_t B = 0, E = 0;
    bool LineStart = false;
};

/// One property met by the reader: where its name begins, where its value ends.
struct TProp {
    // Both are offsets into the reader's text, which is a prefix of the fuzz input, so they index
    // the input as well.
    std::size_t Name, ValueEnd;
    bool NextOnSameLine; // a token follows the value on its last line
    std::size_t NextTok;
    // Never both set: a property inside a deleted value is not matched by its own name.
    bool Deleted, InDeleted;
    std::string Text; // the name and the value's bytes, blanks and line ends left out
};

// Recursive descent with one token of lookahead in K, P standing behind it. Object, Property and
// Value each expect K on their first token and leave it on the first token after what they read.
// After a fault, Props holds only what was met so far.
class TRefReader {
public:
    explicit TRefReader(const std::string& T) : S(T.substr(0, T.find('\0')))
    {
        // The mark is skipped, not cut off, so that offsets still fit the input.
        if (S.rfind("\xEF\xBB\xBF", 0) == 0)
            P = 3;
    }

    /// Reads the form; throws TFault where it does not read.
    void Read()
    {
        // Object ends by loading one token past the closing "end", so a malformed token there
        // still faults; what comes after it is not looked at.
        Next();
        Object();
    }
    std::vector<TProp> Props;

private:
    // The constructor cuts the text at its first NUL, so '\0' here can only mean the end.
    char At(std::size_t I) const { return I < S.size() ? S[I] : '\0'; }

    void Next()
    {
        // Once a value has been read, K is already the token behind it; PrevEnd is what still
        // tells where the value ended.
        PrevEnd = K.E;
        bool LineStart = First;
        First = false;
        for (; P < S.size() && (S[P] == ' ' || S[P] == '\t' || S[P] == '\r' || S[P] == '\n'); ++P)
            LineStart |= S[P] == '\r' || S[P] == '\n';
        K = TTok{};
        K.B = P;
        // The end of the text counts as a line start, so a value that ends the text has nothing
        // after it on its line.
        K.LineStart = LineStart || P == S.size();
        if (P == S.size()) {
            K.E = P;
            return;
        }
        const char C = S[P];
        if (Alpha(C)) {
            while (Alpha(At(P)) || Digit(At(P)))
                ++P;
            K.Kind = TTok::Sym;
        } else if (Digit(C) || (C == '-' && Digit(At(P + 1)))) {
            Number();
        } else if (C == '$') {
            ++P;
            if (!Hex(At(P)))
                throw TFault{};
            while (Hex(At(P)))
                ++P;
            K.Kind = TTok::Int;
        } else if (C == '\'' || C == '#') {
            // Quoted parts and # codes that touch form one token, as in 'a'#13'b'.
            while (At(P) == '\'' || At(P) == '#') {
                if (At(P) == '#') {
                    long Code = 0;
                    // Stops taking digits once the code reaches 65536: of #655360 the last 0 is
                    // left over and begins the next token.
                    for (++P; Digit(At(P)) && Code < 65536; ++P)
                        Code = Code * 10 + (S[P] - '0');
                    continue;
                }
                // The first step skips the opening quote. A doubled quote stays inside the string,
                // and a line end before the closing quote is a fault.
                for (++P;; ++P) {
                    if (P >= S.size() || S[P] == '\r' || S[P] == '\n')
                        throw TFault{};
                    if (S[P] == '\'' && At(P + 1) == '\'')
                        ++P;
                    else if (S[P] == '\'')
                        break;
                }
                ++P;
            }
            K.Kind = TTok::Str;
        } else {
            ++P;
            K.Kind = TTok::Char;
        }
        K.E = P;
    }

    void Number()
    {
        if (S[P] == '-')
            ++P;
        while (Digit(At(P)))
            ++P;
        K.Kind = TTok::Int;
        if (At(P) == '.' || At(P) == 'e' || At(P) == 'E') {
            K.Kind = TTok::Flt;
            // One dot, only before the exponent, and one exponent, which needs a digit after its
            // optional sign. "1.5e3" is one number; "1.2.3" ends before its second dot.
            bool Dot = true, Exp = true;
            for (;;) {
                const char C = At(P);
                if (C == '.' && Dot) {
                    Dot = false;
                    ++P;
                } else if ((C == 'e' || C == 'E') && Exp) {
                    Dot = Exp = false;
                    ++P;
                    if (At(P) == '+' || At(P) == '-')
                        ++P;
                    if (!Digit(At(P)))
                        throw TFault{};
                    ++P;
                } else if (Digit(C)) {
                    ++P;
                } else {
                    break;
                }
            }
        }
        // A suffix letter makes even plain digits a float, so "12c" is Flt; Object relies on this
        // for its index.
        if (std::string_view("sSdDcC").find(At(P)) != std::string_view::npos) {
            ++P;
            K.Kind = TTok::Flt;
        }
    }

    std::string Tok() const { return S.substr(K.B, K.E - K.B); }
    bool Is(char C) const { return K.Kind == TTok::Char && S[K.B] == C; }
    // W must be in upper case, as only the token is converted.
    bool Word(const char* W) const { return K.Kind == TTok::Sym && rtl::UpperCase(Tok()) == W; }
    bool ObjectWord() const { return Word("OBJECT") || Word("INHERITED") || Word("INLINE"); }
    static void Need(bool Ok)
    {
        if (!Ok)
            throw TFault{};
    }

    /// Whether the digits fit in 64 bits, signed or, when positive, unsigned.
    static bool Fits(std::string D, bool HexDigits)
    {
        const bool Minus = !D.empty() && D[0] == '-';
        if (Minus)
            D.erase(0, 1);
        // Leading zeros go first, because the comparison below goes by length.
        while (D.size() > 1 && D[0] == '0')
            D.erase(0, 1);
        if (HexDigits)
            return D.size() <= 16;
        const std::string Max = Minus ? "9223372036854775808" : "18446744073709551615";
        // Digit strings of equal length compare as their numbers do, so no overflow can occur:
        // -9223372036854775808 fits, -9223372036854775809 does not.
        return D.size() < Max.size() || (D.size() == Max.size() && D <= Max);
    }
    bool IntFits() const
    {
        const std::string T = Tok();
        return T[0] == '$' ? Fits(T.substr(1), true) : Fits(T, false);
    }

    void Object()
    {
        Need(ObjectWord());
        Next();
        Need(K.Kind == TTok::Sym);
        Next();
        if (Is(':')) {
            Next();
            Need(K.Kind == TTok::Sym);
            Next();
            if (Is('[')) {
                Next();
                std::string T = Tok();
                // A number as the token's text has it: digits, maybe after "-".
                auto Decimal = [](const std::string& D) {
                    const std::size_t From = !D.empty() && D[0] == '-' ? 1 : 0;
                    return D.size() > From && D.find_first_not_of("0123456789", From) == std::string::npos &&
                           Fits(D, false);
                };
                // The index may come as several token kinds: 12 as Int, 12c as Flt with its suffix
                // cut off, x1F as a symbol, '7' as a string. 1.5s fails on its dot, and 1e5 fails
                // because it does not end in a letter.
                bool Ok = false;
                if (K.Kind == TTok::Int)
                    Ok = IntFits();
                else if (K.Kind == TTok::Flt && Alpha(T.back()))
                    Ok = Decimal(T.substr(0, T.size() - 1));
                else if (K.Kind == TTok::Sym && T.size() > 1 && (T[0] | 0x20) == 'x')
                    Ok = T.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos && Fits(T.substr(1), true);
                else if (K.Kind == TTok::Str && T.size() > 2 && T[0] == '\'' && T.back() == '\'')
                    Ok = Decimal(T.substr(1, T.size() - 2));
                Need(Ok);
                Next();
                Need(Is(']'));
                Next();
            }
        }
        while (!Word("END") && !ObjectWord())
            Property(false);
        // Properties come before child objects: after the first child, anything but another object
        // or "end" faults in Object.
        while (!Word("END"))
            Object();
        Next();
    }

    void Property(bool InDeleted)
    {
        Need(K.Kind == TTok::Sym);
        TProp Prop{K.B, 0, false, 0, false, InDeleted, Tok()};
        // Taken before Next moves K on. Only a property that begins its line is matched, or one
        // that would begin it once the deleted one before it is gone: in "L = 1 Caption = 'x'"
        // both go.
        const bool LineStart = K.LineStart || K.B == DeletedTo;
        Next();
        while (Is('.')) {
            Next();
            Need(K.Kind == TTok::Sym);
            Prop.Text += "." + Tok();
            Next();
        }
        Need(Is('='));
        if (!InDeleted && LineStart) {
            const std::size_t LineEnd = S.find_first_of("\r\n", Prop.Name);
            // The match works on the line's text, not on tokens, so "L=1" reads as a property but
            // stays for want of blanks around "=".
            Prop.Deleted = ReferenceMatch(std::string_view(S).substr(Prop.Name, LineEnd - Prop.Name));
        }
        Next();
        // Value may add nested properties and make Props reallocate, so the entry is found again
        // by index. Pushing before the value is read keeps an outer property ahead of its inner
        // ones.
        const std::size_t Index = Props.size();
        Props.push_back(Prop);
        // Text takes the value from here without blanks and line ends, since the filter may change
        // line ends. It stops at the first '<', even one inside a string.
        const std::size_t From = K.B;
        Value(InDeleted || Prop.Deleted);
        TProp& Done = Props[Index];
        Done.ValueEnd = PrevEnd;
        Done.NextOnSameLine = !K.LineStart;
        Done.NextTok = K.B;
        if (Done.Deleted && Done.NextOnSameLine)
            DeletedTo = K.B; // what follows begins the line then
        // A collection's items are properties of their own.
        for (std::size_t I = From; I < PrevEnd && S[From] != '<'; ++I)
            if (S[I] != ' ' && S[I] != '\t' && S[I] != '\r' && S[I] != '\n')
                Done.Text += S[I];
    }

    // InDeleted is passed down to the properties of collection items, however deeply lists and
    // collections nest.
    void Value(bool InDeleted)
    {
        switch (K.Kind) {
        case TTok::Int:
            Need(IntFits());
            Next();
            return;
        case TTok::Flt:
            Next();
            return;
        case TTok::Str:
            Next();
            // Strings joined by "+" are one value, even across lines.
            while (Is('+')) {
                Next();
                Need(K.Kind == TTok::Str);
                Next();
            }
            return;
        case TTok::Sym:
            if (!Word("TRUE") && !Word("FALSE") && !Word("NIL"))
                while (At(P) == '.') {
                    // Reads the dotted parts straight from P, so no blank may stand around a dot.
                    ++P;
                    Need(Alpha(At(P)));
                    while (Alpha(At(P)) || Digit(At(P)))
                        ++P;
                }
            // Next copies K.E to PrevEnd, so it must cover the dotted parts too.
            K.E = P;
            Next();
            return;
        default:
            break;
        }
        Need(K.Kind == TTok::Char);
        if (Is('[')) {
            Next();
            // "[]" is allowed, but "[a,]" faults, as a name must follow each comma.
            if (!Is(']'))
                for (;;) {
                    Need(K.Kind == TTok::Sym);
                    Next();
                    if (Is(']'))
                        break;
                    Need(Is(','));
                    Next();
                }
            Next();
        } else if (Is('(')) {
            Next();
            // List values have no separator. An unclosed list ends in a fault, because Value
            // refuses the end of the text.
            while (!Is(')'))
                Value(InDeleted);
            Next();
        } else if (Is('<')) {
            Next();
            while (!Is('>')) {
                Need(Word("ITEM"));
                Next();
                while (!Word("END"))
                    Property(InDeleted);
                Next();
            }
            Next();
        } else if (Is('{')) {
            // Bytes are read from P, not through Next, which would split hex digits into numbers
            // and symbols. Blanks may stand between pairs but not inside one: "0A 1B" reads, "0 A"
            // faults.
            for (;;) {
                while (P < S.size() && std::string_view(" \t\r\n").find(S[P]) != std::string_view::npos)
                    ++P;
                if (!Hex(At(P)))
                    break;
                Need(Hex(At(P + 1)));
                P += 2;
            }
            // The first call loads the token where the digits stopped, the second moves past it.
            Next();
            Next();
        } else {
            throw TFault{};
        }
    }

    const std::string S;
    // No token begins at npos, so DeletedTo matches nothing until a deletion sets it.
    std::size_t P = 0, PrevEnd = 0, DeletedTo = std::string::npos;
    bool First = true;
    TTok K;
};

/// The kept bytes of Text without the deleted properties, line ends as the rule says.
std::string ReferenceOutput(const std::string& Text, const std::vector<TProp>& Props, rtl::TLineBreakRule Rule)
{
    std::vector<bool> Gone(Text.size());
    for (const TProp& Prop : Props) {
        if (!Prop.Deleted)
            continue;
        // When something follows on the value's last line, only the bytes from the name up to that
        // token go; the indentation stays for what follows.
        std::size_t From = Prop.Name, To = Prop.NextTok;
        if (!Prop.NextOnSameLine) {
            // Otherwise whole lines go. Between the line start and a matched name stand only
            // blanks or bytes already deleted, so walking back loses nothing that should stay.
            while (From > 0 && Text[From - 1] != '\r' && Text[From - 1] != '\n')
                --From;
            To = Text.find_first_of("\r\n", Prop.ValueEnd);
            if (To == std::string::npos)
                To = Text.size();
            else
                To += Text.compare(To, 2, "\r\n") == 0 ? 2 : 1;
        }
        for (std::size_t I = From; I < To; ++I)
            Gone[I] = true;
    }
    // Set by any CR or LF outside a CR LF pair, in deleted parts too: the choice of line ends
    // depends on the whole input.
    bool Unpaired = false;
    for (std::size_t I = 0; I < Text.size(); ++I)
        Unpaired |= (Text[I] == '\r' && (I + 1 == Text.size() || Text[I + 1] != '\n')) ||
                    (Text[I] == '\n' && (I == 0 || Text[I - 1] != '\r'));
    // Breaks are copied as they are when all are CR LF, or when Rule allows it and there is no CR
    // at all. In any other mix each becomes CR LF.
    const bool Keep = !Unpaired || (Rule == rtl::TLineBreakRule::KeepUniform && Text.find('\r') == std::string::npos);
    std::string Out;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        if (Gone[I])
            continue;
        if (Keep || (Text[I] != '\r' && Text[I] != '\n')) {
            Out += Text[I];
        } else {
            Out += "\r\n";
            // Skips the LF of a pair just written, which would otherwise give a second break.
            if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n' && !Gone[I + 1])
                ++I;
        }
    }
    // The last kept line gets a break if it lacks one, in LF when LF is being kept. An output with
    // nothing left stays empty.
    if (!Out.empty() && Out.back() != '\n' && Out.back() != '\r')
        Out += Keep && Unpaired ? "\n" : "\r\n";
    return Out;
}

/// The properties that stay, as the reference reads them.
std::vector<std::string> Kept(const std::vector<TProp>& Props)
{
    std::vector<std::string> Names;
    for (const TProp& Prop : Props)
        if (!Prop.Deleted && !Prop.InDeleted)
            Names.push_back(Prop.Text);
    return Names;
}

} // namespace

// Compares the line splitter, the whole-form reader, the filter under both line break rules and
// HasMatchingLine with the reference; any difference aborts.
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

    // A form is read only when a line could be one to delete.
    bool Candidate = false;
    // Wider than a deletion: a line "L = 1" after the final "end" makes a candidate, though the
    // filter must then change nothing.
    for (const std::string& Line : Lines)
        Candidate |= ReferenceMatch(Line);
    TRefReader Ref(Text);
    bool Reads = true;
    try {
        Ref.Read();
    } catch (const TFault&) {
        Reads = false;
    }
    bool Changed = false;
    // Props found before a fault do not count, as a form that does not read is never changed.
    for (const TProp& Prop : Ref.Props)
        Changed |= Reads && Prop.Deleted;

    bool Refused = false;
    try {
        ReadTextForm(Text);
    } catch (const rtl::EParserError&) {
        Refused = true;
    }
    // Exactly one of the two must hold: the reader refuses the text, or the reference reads it.
    if (Refused == Reads)
        std::abort();

    TLineFilter Filter;
    for (const char* Name : Extra)
        Filter.AddProperty(Name);
    for (const auto Rule : {rtl::TLineBreakRule::CrLf, rtl::TLineBreakRule::KeepUniform}) {
        // The marker shows whether Out was written when it should have been left alone.
        std::string Out = "untouched";
        try {
            const bool Result = FilterFormText(Text, Filter, Out, Rule);
            if (!Reads && Candidate)
                std::abort(); // a form that does not read is never written
            if (Result != Changed || (!Changed && Out != "untouched"))
                std::abort();
            if (Changed) {
                if (Out != ReferenceOutput(Text, Ref.Props, Rule))
                    std::abort();
                TRefReader After(Out);
                After.Read(); // a fault escapes: the output does not read
                std::vector<std::string> All;
                for (const TProp& Prop : After.Props) {
                    if (Prop.Deleted)
                        std::abort(); // a second run would find more
                    All.push_back(Prop.Text);
                }
                // The kept properties must come back in the same order with the same text, blanks
                // aside.
                if (All != Kept(Ref.Props))
                    std::abort();
            }
        } catch (const rtl::EParserError&) {
            // Raising is right only for a form that does not read and has a candidate line, and
            // Out must still hold the marker.
            if (Reads || !Candidate || Out != "untouched")
                std::abort();
        } catch (const TFault&) {
            std::abort();
        }
    }
    try {
        if (HasMatchingLine(Text, Filter) != Changed)
            std::abort();
    } catch (const rtl::EParserError&) {
        if (Reads || !Candidate)
            std::abort();
    }
    return 0;
}
