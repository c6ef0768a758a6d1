/*
 * Turns the text of a form into its binary stream in one pass, leaving out given parts of the
 * text. The parser holds one token at a time, and the streamer's recursive methods write bytes as
 * they consume tokens; nested values and objects leave the parser on the token after them. Parts
 * to leave out are passed over between tokens, gathered in the caller's list and given an owner by
 * the object being read. Malformed text raises an EParserError with a line number. The public
 * functions meet in one overload, which can put a resource header before the finished stream.
 */
#include "FormToBinary.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "FormChars.h"
#include "FormFloat.h"
#include "TextForm.h"
#include "rtl/SysUtils.h"

namespace {

// The position is the byte written to the stream, from vaNull = 0 to vaUTF8String = 20, so the
// order must not change.
enum : unsigned char {
    vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue, vaBinary,
    vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString, vaInt64, vaUTF8String
};

// These are or'ed into 0xF0 to make the optional first byte of an object: "inherited" with a
// position gives 0xF3.
constexpr unsigned char ffInherited = 0x01, ffChildPos = 0x02, ffInline = 0x04;
// Objects, values and collection items share this limit, which bounds the recursion: level 256
// passes, level 257 is an error.
constexpr std::size_t MaxDepth = 256;

enum class TToken { End, Symbol, Integer, Float, String, Char };

// C must already have passed IsHexDigit. The | 0x20 folds case: "B" becomes "b", which gives 11.
int HexValue(char C) { return IsDigit(C) ? C - '0' : (C | 0x20) - 'a' + 10; }

using TSkips = std::vector<std::pair<std::size_t, std::size_t>>;

/// The form's text as tokens, as the designer's parser splits it, passing
/// over the parts [first, second) of Skips. Lines are counted in the whole
/// text, the parts passed over too.
class TFormParser {
public:
    TFormParser(std::string_view Text, const TSkips& Skips, std::vector<TTextDeletion>* Taken)
        // A NUL ends the text, as it ends Free Pascal's reading.
        : FText(Text.substr(0, Text.find('\0'))), FSkips(Skips), FTaken(Taken)
    {
        // So does one UTF-8 byte order mark before the form.
        if (FText.starts_with("\xEF\xBB\xBF"))
            FPos = 3;
        // The first token is read here, so Token() holds from the start. The mark must be passed
        // before this, as its bytes are above 127 and would begin a name.
        Next();
    }

    TToken Token() const { return FToken; }
    /// A symbol's or number's text, a character token's character.
    std::string_view Text() const { return FText.substr(FStart, FEnd - FStart); }
    /// The code units of a string token: bytes as they stand, #n as n.
    const std::vector<std::uint32_t>& Units() const { return FUnits; }
    // Whether a quoted part of the string token holds a byte above 127; codes written as #n do not
    // count.
    bool RawHigh() const { return FRawHigh; }
    // The suffix of a float in lower case, "s", "c" or "d", or 0 without one.
    char FloatType() const { return FFloatType; }
    std::size_t Line() const { return FTokenLine; }
    std::size_t Start() const { return FStart; }
    std::size_t End() const { return FEnd; }

    bool IsChar(char C) const { return FToken == TToken::Char && FText[FStart] == C; }
    bool IsSymbol(std::string_view Word) const { return FToken == TToken::Symbol && rtl::SameText(Text(), Word); }

    // Reports the line where the current token began, so a check must come before the Next that
    // moves past the faulty token.
    [[noreturn]] void Error(const std::string& What) const { ErrorAt(FTokenLine, What); }
    [[noreturn]] static void ErrorAt(std::size_t Line, const std::string& What)
    {
        throw rtl::EParserError(What + " at line " + rtl::IntToStr(static_cast<std::int64_t>(Line)));
    }
    void ExpectChar(char C)
    {
        if (!IsChar(C))
            Error(std::string("\"") + C + "\" expected");
        Next();
    }
    std::string Symbol()
    {
        if (FToken != TToken::Symbol)
            Error("Identifier expected");
        // The text is copied first, because Next moves the range that Text() looks at.
        std::string S(Text());
        Next();
        return S;
    }

    /// The parts passed over since the last call belong to the object named Owner.
    void OwnSkipped(std::string_view Owner)
    {
        // FOwned marks how far owners have been given out. Since Next passes over deletions before
        // it reads a token, the parts ahead of the current token are already in FTaken when this
        // is called.
        if (FTaken)
            for (; FOwned < FTaken->size(); ++FOwned)
                (*FTaken)[FOwned].Owner = Owner;
    }

    /// After the form's last "end" one more token is read, as Free Pascal
    /// reads it, and nothing after it: only a string without its closing
    /// quote, a "$" without a hex digit and an exponent without digits fail.
    void LastToken()
    {
        // Works on its own position and leaves the current token as it is; only the line number
        // moves, for the errors below.
        std::size_t P = FEnd;
        const std::size_t Size = FText.size();
        for (; P < Size && (FText[P] == ' ' || FText[P] == '\t' || FText[P] == '\r' || FText[P] == '\n'); ++P)
            if (FText[P] == '\n' || (FText[P] == '\r' && (P + 1 == Size || FText[P + 1] != '\n')))
                ++FLine;
        FTokenLine = FLine;
        if (P == Size)
            return;
        auto IsDigitAt = [&](std::size_t I) { return I < Size && IsDigit(FText[I]); };
        const char C = FText[P];
        if (C == '\'' || C == '#') {
            while (P < Size && (FText[P] == '\'' || FText[P] == '#')) {
                if (FText[P] == '#') {
                    // Digits while the code is below 65536: the rest would be a token of its own.
                    std::uint32_t Code = 0;
                    for (++P; IsDigitAt(P) && Code < 65536; ++P)
                        Code = Code * 10 + static_cast<std::uint32_t>(FText[P] - '0');
                    continue;
                }
                for (++P;; ++P) {
                    if (P == Size || FText[P] == '\r' || FText[P] == '\n')
                        Error("Unterminated string");
                    if (FText[P] == '\'') {
                        if (P + 1 < Size && FText[P + 1] == '\'')
                            ++P;
                        else
                            break;
                    }
                }
                ++P;
            }
        } else if (IsDigit(C) || (C == '-' && IsDigitAt(P + 1))) {
            for (++P; IsDigitAt(P);)
                ++P;
            // Whether a point or an exponent may still come: one point at most, and neither after
            // an exponent, so "1.5e3.2" ends before the second point.
            bool Dot = true, Exponent = true;
            for (; P < Size && (FText[P] == '.' || FText[P] == 'e' || FText[P] == 'E' || IsDigit(FText[P])); ++P) {
                if (FText[P] == '.') {
                    if (!Dot)
                        break;
                    Dot = false;
                } else if (FText[P] == 'e' || FText[P] == 'E') {
                    if (!Exponent)
                        break;
                    Dot = Exponent = false;
                    if (P + 1 < Size && (FText[P + 1] == '+' || FText[P + 1] == '-'))
                        ++P;
                    // P stands on the "e" or its sign here, and the loop's own step then moves
                    // onto the digit just checked.
                    if (!IsDigitAt(P + 1))
                        Error("Invalid number");
                }
            }
        } else if (C == '$' && (P + 1 == Size || !IsHexDigit(FText[P + 1]))) {
            Error("Hex digit expected after \"$\"");
        }
    }

    void Next()
    {
        // Blanks and deletions go first, so that FStart and FTokenLine describe the token itself.
        // The check below relies on FSkips being in ascending order.
        SkipBlanks();
        FStart = FPos;
        FTokenLine = FLine;
        // The parts passed over begin between tokens: one within a token
        // would leave a property in the form, or half of one.
        if (FSkip < FSkips.size() && FSkips[FSkip].first < FPos)
            Error("A deletion within a token");
        // The units of the previous string are lost here; whoever needs them copies them before
        // calling Next.
        FUnits.clear();
        FRawHigh = false;
        FFloatType = 0;
        // At the end of the text further calls give End again, so loops that wait for a closing
        // token must test for it.
        if (FPos >= FText.size()) {
            FToken = TToken::End;
            FEnd = FPos;
            return;
        }
        const char C = FText[FPos];
        if (IsIdentStart(C)) {
            while (FPos < FText.size() && IsIdentChar(FText[FPos]))
                ++FPos;
            FToken = TToken::Symbol;
        } else if (C == '\'' || C == '#')
            ReadString();
        else if (IsDigit(C) || (C == '-' && FPos + 1 < FText.size() && IsDigit(FText[FPos + 1]))) {
            // ReadNumber sets FEnd itself, before the suffix; falling through to the common FEnd =
            // FPos would put the suffix into Text().
            ReadNumber(); // its text without the suffix
            return;
        } else if (C == '$' && FPos + 1 < FText.size() && IsHexDigit(FText[FPos + 1])) {
            // The "$" stays in the token's text, where IntegerToken tells hexadecimal from decimal
            // by it.
            ++FPos;
            while (FPos < FText.size() && IsHexDigit(FText[FPos]))
                ++FPos;
            FToken = TToken::Integer;
        } else {
            // Any other byte is a token by itself, as is a "-" without a digit or a "$" without a
            // hex digit after it.
            ++FPos;
            FToken = TToken::Char;
        }
        FEnd = FPos;
    }

    /// The hex digits of binary data after its "{", up to and past the "}".
    std::string HexData()
    {
        // Reads raw text from just behind the "{", which must be the current token. Deletions are
        // not passed over here: one that begins among the digits makes the Next at the end fail,
        // since it lies before FPos.
        std::string Out;
        // The first digit of a pair until its second comes, or -1. Blanks and line breaks may
        // stand anywhere, even within a pair: "0 A1F" gives the bytes 0A and 1F.
        int High = -1;
        for (FPos = FEnd;; ++FPos) {
            if (FPos >= FText.size()) {
                // The token began at the "{", so the line is moved on for the error to name the
                // place that reading reached.
                FTokenLine = FLine;
                Error("\"}\" expected");
            }
            const char C = FText[FPos];
            if (C == '}')
                break;
            if (C == '\n' || (C == '\r' && (FPos + 1 == FText.size() || FText[FPos + 1] != '\n')))
                ++FLine;
            if (static_cast<unsigned char>(C) <= 0x20)
                continue;
            if (!IsHexDigit(C)) {
                FTokenLine = FLine;
                Error("Hex digit expected in binary data");
            }
            if (High < 0)
                High = HexValue(C);
            else {
                Out.push_back(static_cast<char>(High << 4 | HexValue(C)));
                High = -1;
            }
        }
        // A digit is left without its partner, as the last one in "0A1".
        if (High >= 0) {
            FTokenLine = FLine;
            Error("Binary data with an odd number of hex digits");
        }
        ++FPos;
        Next();
        return Out;
    }

private:
    void CountLine(std::size_t P)
    {
        // CR LF counts once, at its LF; a CR alone counts too.
        if (FText[P] == '\n' || (FText[P] == '\r' && (P + 1 == FText.size() || FText[P + 1] != '\n')))
            ++FLine;
    }

    void SkipBlanks()
    {
        // Blanks and deletions may follow each other in any order, so both are tried until neither
        // is found. A deletion is looked for first, so that one beginning with a blank is taken
        // from its exact start.
        for (;;) {
            if (FSkip < FSkips.size() && FSkips[FSkip].first == FPos) {
                // The text may have been cut at a NUL, so the end of a deletion is held within it.
                const std::size_t To = std::min(FSkips[FSkip].second, FText.size());
                for (; FPos < To; ++FPos)
                    CountLine(FPos);
                // The owner stays empty until OwnSkipped fills it in.
                if (FTaken)
                    FTaken->push_back(TTextDeletion{FSkips[FSkip].first, To, {}});
                ++FSkip;
            } else if (FPos < FText.size() && static_cast<unsigned char>(FText[FPos]) <= 0x20) {
                CountLine(FPos++);
            } else {
                return;
            }
        }
    }

    void ReadString()
    {
        FToken = TToken::String;
        // Quoted parts and #n codes that touch make one token: 'It''s'#13#10 gives the units of
        // It's, then 13 and 10.
        for (;;) {
            if (FPos < FText.size() && FText[FPos] == '\'') {
                for (++FPos;; ++FPos) {
                    if (FPos >= FText.size() || FText[FPos] == '\r' || FText[FPos] == '\n')
                        Error("Unterminated string");
                    const char C = FText[FPos];
                    if (C == '\'') {
                        // A doubled quote stands for one: the first is stepped over and the second
                        // is stored below.
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'')
                            ++FPos;
                        else
                            break;
                    }
                    FUnits.push_back(static_cast<unsigned char>(C));
                    FRawHigh |= static_cast<unsigned char>(C) >= 0x80;
                }
                ++FPos;
            } else if (FPos < FText.size() && FText[FPos] == '#') {
                ++FPos;
                // V is held at 0x10000 while digits go on, so a long code cannot wrap round into
                // the valid range and is still refused below.
                std::uint32_t V = 0;
                std::size_t Digits = 0;
                if (FPos < FText.size() && FText[FPos] == '$')
                    for (++FPos; FPos < FText.size() && IsHexDigit(FText[FPos]); ++FPos, ++Digits)
                        V = std::min<std::uint32_t>(V * 16 + static_cast<std::uint32_t>(HexValue(FText[FPos])), 0x10000);
                else
                    for (; FPos < FText.size() && IsDigit(FText[FPos]); ++FPos, ++Digits)
                        V = std::min<std::uint32_t>(V * 10 + static_cast<std::uint32_t>(FText[FPos] - '0'), 0x10000);
                if (Digits == 0)
                    Error("Character code expected after \"#\"");
                if (V > 0xFFFF)
                    Error("Character code above 65535");
                FUnits.push_back(V);
            } else
                return;
        }
    }

    void ReadNumber()
    {
        FToken = TToken::Integer;
        if (FText[FPos] == '-')
            ++FPos;
        auto Digits = [this] {
            while (FPos < FText.size() && IsDigit(FText[FPos]))
                ++FPos;
        };
        Digits();
        // A point belongs to the number only with a digit after it; in "1." it becomes a token of
        // its own.
        if (FPos + 1 < FText.size() && FText[FPos] == '.' && IsDigit(FText[FPos + 1])) {
            ++FPos;
            Digits();
            FToken = TToken::Float;
        }
        if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
            std::size_t P = FPos + 1;
            if (P < FText.size() && (FText[P] == '+' || FText[P] == '-'))
                ++P;
            // An "e" without digits after it is not taken here; as a name character it then fails
            // below as an invalid number.
            if (P < FText.size() && IsDigit(FText[P])) {
                FPos = P;
                Digits();
                FToken = TToken::Float;
            }
        }
        // Set before the suffix is looked at: for "1.5s" Text() gives "1.5" and FloatType() gives
        // "s".
        FEnd = FPos;
        if (FPos < FText.size()) {
            const char T = static_cast<char>(FText[FPos] | 0x20);
            if (T == 's' || T == 'c' || T == 'd') {
                FFloatType = T;
                // A suffix makes a float even of whole digits, so "12d" is no integer token.
                FToken = TToken::Float;
                ++FPos;
                if (FPos < FText.size() && IsIdentChar(FText[FPos]))
                    Error("Invalid number");
            } else if (IsIdentChar(FText[FPos]))
                Error("Invalid number");
        }
    }

    std::string_view FText;
    // Held by reference, so the caller's list must outlive the parser.
    const TSkips& FSkips;
    std::size_t FSkip = 0; // the next of FSkips
    // Null when the caller does not want the list of deletions.
    std::vector<TTextDeletion>* FTaken;
    std::size_t FOwned = 0; // FTaken's entries whose owner is known
    // Where reading goes on, past the current token and its suffix; FLine is the line at this
    // place.
    std::size_t FPos = 0;
    std::size_t FLine = 1;
    std::size_t FStart = 0, FEnd = 0;
    std::size_t FTokenLine = 1;
    TToken FToken = TToken::End;
    std::vector<std::uint32_t> FUnits;
    bool FRawHigh = false;
    char FFloatType = 0;
};

/// Writes the binary stream while the parser reads the text.
class TFormStreamer {
public:
    TFormStreamer(std::string_view Text, const TSkips& Skips, std::vector<TTextDeletion>* Taken, std::string& Out)
        : P(Text, Skips, Taken), FOut(Out)
    {
    }

    /// The whole form; returns the root's class name.
    std::string Form()
    {
        // Written once, before the root; child objects follow without it.
        FOut += "TPF0";
        return Object(true);
    }

private:
    void Byte(unsigned char B) { FOut.push_back(static_cast<char>(B)); }
    void LE(std::uint64_t V, int Count)
    {
        // Low byte first. A negative value arrives in two's complement and is cut to Count bytes:
        // -2 in two bytes is FE FF.
        for (int I = 0; I < Count; ++I)
            Byte(static_cast<unsigned char>(V >> (8 * I)));
    }
    void Short(std::string_view S, const char* What)
    {
        // The length is a single byte. An empty string writes just a 0, which is also how lists of
        // names end; that stays unambiguous because property names and set elements come from
        // symbols, which are not empty.
        if (S.size() > 255)
            P.Error(std::string(What) + " longer than 255 bytes");
        Byte(static_cast<unsigned char>(S.size()));
        FOut.append(S);
    }
    /// The smallest of the widths that holds V, as the designer writes integers.
    void Integer(std::int64_t V)
    {
        // The type byte comes first: 127 is written as 02 7F, 128 as 03 80 00 and -129 as 03 7F
        // FF.
        if (V >= INT8_MIN && V <= INT8_MAX) {
            Byte(vaInt8);
            LE(static_cast<std::uint64_t>(V), 1);
        } else if (V >= INT16_MIN && V <= INT16_MAX) {
            Byte(vaInt16);
            LE(static_cast<std::uint64_t>(V), 2);
        } else if (V >= INT32_MIN && V <= INT32_MAX) {
            Byte(vaInt32);
            LE(static_cast<std::uint64_t>(V), 4);
        } else {
            Byte(vaInt64);
            LE(static_cast<std::uint64_t>(V), 8);
        }
    }
    std::int64_t IntegerToken()
    {
        if (P.Token() != TToken::Integer)
            P.Error("Integer expected");
        const std::string_view T = P.Text();
        std::uint64_t V = 0;
        bool Negative = false, Over = false;
        if (T[0] == '$') {
            for (std::size_t I = 1; I < T.size(); ++I) {
                // A bit among the top four would be shifted out by the next digit. Sixteen digits
                // fill all 64 bits, so $FFFFFFFFFFFFFFFF is accepted and comes back as -1.
                Over |= V >> 60 != 0;
                V = V << 4 | static_cast<std::uint64_t>(HexValue(T[I]));
            }
        } else {
            std::size_t I = 0;
            if (T[0] == '-') {
                Negative = true;
                ++I;
            }
            for (; I < T.size(); ++I) {
                const std::uint64_t D = static_cast<std::uint64_t>(T[I] - '0');
                // Tests whether V * 10 + D would pass 64 bits before it is computed.
                Over |= V > (UINT64_MAX - D) / 10;
                V = V * 10 + D;
            }
            // The negative side reaches one further, so -9223372036854775808 is accepted; the ~V +
            // 1 below negates it without signed overflow.
            Over |= V > (Negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1);
        }
        if (Over)
            P.Error("Integer out of range: " + std::string(T));
        P.Next();
        return Negative ? static_cast<std::int64_t>(~V + 1) : static_cast<std::int64_t>(V);
    }

    void Enter()
    {
        // Callers lower FDepth again themselves when they finish. After an error it stays raised,
        // as the streamer is then given up.
        if (++FDepth > MaxDepth)
            P.Error("Nested too deeply");
    }

    std::string Object(bool Root = false)
    {
        // An object is written as an optional flag byte and position, class name, object name,
        // properties, 0, children, 0. The text has name and class the other way round, so both are
        // read before either is written: "object Button1: TButton [2]" begins F2 02 02, then 07
        // TButton and 07 Button1.
        Enter();
        unsigned char Flags = 0;
        if (P.IsSymbol("inherited"))
            Flags = ffInherited;
        else if (P.IsSymbol("inline"))
            Flags = ffInline;
        else if (!P.IsSymbol("object"))
            P.Error("\"object\", \"inherited\" or \"inline\" expected");
        P.Next();
        // Kept because the parser has moved past the class name by the time its length is checked.
        std::size_t ClassLine = P.Line();
        std::string Name, ClassName = P.Symbol();
        // Without a colon the one symbol is the class, and the object's name stays empty.
        if (P.IsChar(':')) {
            P.Next();
            Name = std::move(ClassName);
            ClassLine = P.Line();
            ClassName = P.Symbol();
        }
        std::int64_t Position = 0;
        if (P.IsChar('[')) {
            P.Next();
            Position = IntegerToken();
            P.ExpectChar(']');
            Flags |= ffChildPos;
        }
        // A length byte from 0xF0 up would read as the flags that may come first.
        if (ClassName.size() >= 0xF0)
            P.ErrorAt(ClassLine, "A class name of 240 bytes or more");
        if (Flags)
            Byte(0xF0 | Flags);
        if (Flags & ffChildPos)
            Integer(Position);
        Short(ClassName, "A class name");
        Short(Name, "An object name");
        auto StartsObject = [this] { return P.IsSymbol("object") || P.IsSymbol("inherited") || P.IsSymbol("inline"); };
        P.OwnSkipped(Name);
        // Properties must come before children: once a child has begun, anything but another
        // object or "end" is an error. If the text runs out here, Property reports the missing
        // "end".
        while (!P.IsSymbol("end") && !StartsObject()) {
            Property();
            P.OwnSkipped(Name);
        }
        // A zero where the next property name's length would stand ends the properties; the zero
        // at the end of this method closes the children in the same way.
        Byte(0);
        while (!P.IsSymbol("end")) {
            if (!StartsObject())
                P.Error("\"end\" expected");
            Object();
        }
        // After the root's "end" the ordinary Next would fail on text that is allowed to follow a
        // form, so only LastToken's few checks are made.
        if (Root)
            P.LastToken();
        else
            P.Next();
        Byte(0);
        --FDepth;
        return ClassName;
    }

    void Property()
    {
        // Without this the end of the text would be reported as a missing identifier.
        if (P.Token() == TToken::End)
            P.Error("\"end\" expected");
        std::string Name = P.Symbol();
        // Blanks around the dots are dropped, so "Font . Size" is written as "Font.Size"; a name
        // used as a value is stricter about them.
        while (P.IsChar('.')) {
            P.Next();
            Name += '.' + P.Symbol();
        }
        Short(Name, "A property name");
        P.ExpectChar('=');
        Value();
    }

    void Value()
    {
        // Even a plain value counts as one level while it is read.
        Enter();
        switch (P.Token()) {
        case TToken::Integer: Integer(IntegerToken()); break;
        case TToken::Float: Float(); break;
        case TToken::String: String(); break;
        case TToken::Symbol:
            if (P.IsSymbol("False"))
                Byte(vaFalse);
            else if (P.IsSymbol("True"))
                Byte(vaTrue);
            else if (P.IsSymbol("nil"))
                Byte(vaNil);
            else {
                // A name value may be dotted, as "DM.DS", without blanks around the dots.
                Byte(vaIdent);
                std::string Name(P.Text());
                std::size_t End = P.End();
                P.Next();
                // The offsets show whether the parts touch: in "DM.DS" at offset 0 the first name
                // ends at 2, the dot starts at 2 and the next name must start at 3. With a blank
                // before the dot the value ends there.
                while (P.IsChar('.') && P.Start() == End) {
                    const std::size_t DotLine = P.Line();
                    P.Next();
                    if (P.Token() != TToken::Symbol || P.Start() != End + 1)
                        P.ErrorAt(DotLine, "Identifier expected");
                    Name += '.';
                    Name += P.Text();
                    End = P.End();
                    P.Next();
                }
                Short(Name, "An identifier");
                // The loop already stands on the token after the name, so this leaves before the
                // Next below, which serves the one-word values.
                break;
            }
            P.Next();
            break;
        case TToken::Char:
            if (P.IsChar('['))
                Set();
            else if (P.IsChar('(')) {
                P.Next();
                Byte(vaList);
                // Elements follow each other without separators, each with its own type byte, and
                // vaNull closes the list.
                while (!P.IsChar(')')) {
                    if (P.Token() == TToken::End)
                        P.Error("\")\" expected");
                    Value();
                }
                P.Next();
                Byte(vaNull);
            } else if (P.IsChar('{')) {
                const std::string Data = P.HexData();
                Byte(vaBinary);
                // The count is in bytes, half the number of hex digits.
                LE(Data.size(), 4);
                FOut += Data;
            } else if (P.IsChar('<'))
                Collection();
            else
                P.Error("Value expected");
            break;
        case TToken::End: P.Error("Value expected");
        }
        --FDepth;
    }

    void Float()
    {
        const std::string Number(P.Text());
        // Room for the largest kind, the ten bytes of an extended.
        unsigned char Bytes[10];
        bool Ok = true;
        switch (P.FloatType()) {
        case 's':
            Byte(vaSingle);
            Ok = TextToFloat(Number, TFloatKind::Single, Bytes);
            FOut.append(reinterpret_cast<char*>(Bytes), 4);
            break;
        case 'd':
            Byte(vaDate);
            Ok = TextToFloat(Number, TFloatKind::Double, Bytes);
            FOut.append(reinterpret_cast<char*>(Bytes), 8);
            break;
        case 'c': {
            // The text holds ten-thousandths, as the stream does.
            std::int64_t V = 0;
            // Halves round away from zero, so "1.5c" is stored as 2 ten-thousandths.
            Ok = TextToRoundedInt64(Number, V);
            Byte(vaCurrency);
            LE(static_cast<std::uint64_t>(V), 8);
            break;
        }
        // A float without a suffix becomes an extended; "5.0" comes here, while "5" is written as
        // an integer.
        default:
            Byte(vaExtended);
            Ok = TextToFloat(Number, TFloatKind::Extended, Bytes);
            FOut.append(reinterpret_cast<char*>(Bytes), 10);
        }
        // One check serves all four kinds, and it comes before Next so that the error names the
        // number's own line.
        if (!Ok)
            P.Error("Number out of range: " + Number);
        P.Next();
    }

    void String()
    {
        // The choice of encoding falls after the whole sum has been read, when the parser may be
        // lines further on.
        const std::size_t Line = P.Line();
        // Copied because Next empties the parser's units.
        std::vector<std::uint32_t> Units = P.Units();
        bool RawHigh = P.RawHigh();
        P.Next();
        // Pieces joined by "+" make one value, so length and encoding are judged for all of them
        // together.
        while (P.IsChar('+')) {
            P.Next();
            if (P.Token() != TToken::String)
                P.Error("String expected after \"+\"");
            Units.insert(Units.end(), P.Units().begin(), P.Units().end());
            RawHigh |= P.RawHigh();
            P.Next();
        }
        // One unit above 255 makes the whole string wide; otherwise each unit is written as one
        // byte, so #233 becomes E9.
        bool Wide = false;
        for (std::uint32_t U : Units)
            Wide |= U > 0xFF;
        if (!Wide) {
            // Bytes, never recoded.
            if (Units.size() <= 255) {
                Byte(vaString);
                Byte(static_cast<unsigned char>(Units.size()));
            } else {
                Byte(vaLString);
                LE(Units.size(), 4);
            }
            for (std::uint32_t U : Units)
                Byte(static_cast<unsigned char>(U));
            return;
        }
        // Wide units are UTF-16, while a quoted byte above 127 is kept as it stands in the text,
        // so the two cannot be put into one string without guessing.
        if (RawHigh)
            TFormParser::ErrorAt(Line, "A string with characters above #255 and bytes above 127 has no one encoding");
        // UTF-8 where it is shorter than UTF-16, as the designer chooses.
        std::string Utf8;
        bool Encodable = true;
        for (std::size_t I = 0; I < Units.size(); ++I) {
            std::uint32_t C = Units[I];
            // A high surrogate with a low one after it makes one character: #55357#56832 is D83D
            // DE00 and gives 0x1F600. The index moves past the second unit.
            if (C >= 0xD800 && C < 0xDC00 && I + 1 < Units.size() && Units[I + 1] >= 0xDC00 && Units[I + 1] < 0xE000)
                C = 0x10000 + ((C - 0xD800) << 10) + (Units[++I] - 0xDC00);
            else if (C >= 0xD800 && C < 0xE000)
                Encodable = false;
            if (C < 0x80)
                Utf8 += static_cast<char>(C);
            else if (C < 0x800) {
                Utf8 += static_cast<char>(0xC0 | C >> 6);
                Utf8 += static_cast<char>(0x80 | (C & 0x3F));
            } else if (C < 0x10000) {
                Utf8 += static_cast<char>(0xE0 | C >> 12);
                Utf8 += static_cast<char>(0x80 | (C >> 6 & 0x3F));
                Utf8 += static_cast<char>(0x80 | (C & 0x3F));
            } else {
                Utf8 += static_cast<char>(0xF0 | C >> 18);
                Utf8 += static_cast<char>(0x80 | (C >> 12 & 0x3F));
                Utf8 += static_cast<char>(0x80 | (C >> 6 & 0x3F));
                Utf8 += static_cast<char>(0x80 | (C & 0x3F));
            }
        }
        // A tie goes to UTF-16: 'a'#8364 takes 4 bytes either way and is written wide, while
        // 'ab'#8364 takes 5 against 6 and becomes UTF-8.
        if (Encodable && Utf8.size() < 2 * Units.size()) {
            Byte(vaUTF8String);
            LE(Utf8.size(), 4);
            FOut += Utf8;
        } else {
            Byte(vaWString);
            // This length counts 16-bit units, whereas the one for UTF-8 counts bytes.
            LE(Units.size(), 4);
            for (std::uint32_t U : Units)
                LE(U, 2);
        }
    }

    void Set()
    {
        P.Next();
        Byte(vaSet);
        // "[]" writes no elements, only the closing zero. Otherwise a comma must be followed by
        // another name, so "[akLeft,]" fails.
        if (!P.IsChar(']'))
            for (;;) {
                Short(P.Symbol(), "A set element");
                if (P.IsChar(']'))
                    break;
                P.ExpectChar(',');
            }
        P.Next();
        // An empty name ends the set: [akLeft, akTop] is 0B, 06 akLeft, 05 akTop, 00.
        Byte(0);
    }

    void Collection()
    {
        P.Next();
        Byte(vaCollection);
        while (!P.IsChar('>')) {
            if (!P.IsSymbol("item"))
                P.Error("\"item\" expected");
            P.Next();
            // The optional number in brackets goes before the item's vaList byte, as an integer
            // with its own type byte.
            if (P.IsChar('[')) {
                P.Next();
                Integer(IntegerToken());
                P.ExpectChar(']');
            }
            Byte(vaList);
            // An item is a level of its own, on top of the one its collection took in Value.
            // Deletions inside it are still owned by the component, since only Object hands out
            // owners.
            Enter();
            while (!P.IsSymbol("end"))
                Property();
            --FDepth;
            P.Next();
            // Zero ends one item's properties, and vaNull after the last item ends the collection:
            // "<item end>" is 0E 01 00 00.
            Byte(0);
        }
        P.Next();
        Byte(vaNull);
    }

    // Reads its first token while being constructed, so an error there comes before anything is
    // written to FOut.
    TFormParser P;
    std::string& FOut;
    std::size_t FDepth = 0;
};

} // namespace

void FormTextToBinary(std::string_view Text, bool Resource, std::string& Out)
{
    // The parser keeps a reference to this empty list; the temporary lives until the call returns,
    // which is long enough.
    FormTextToBinary(Text, TSkips(), Resource, Out, nullptr);
}

void FormTextToBinary(std::string_view Text, const TLineFilter& Filter, bool Resource, std::string& Out,
                      std::vector<TTextDeletion>* Deletions)
{
    // The deletions are offsets into this same Text, so both must be passed on together.
    FormTextToBinary(Text, FormTextDeletions(Text, Filter), Resource, Out, Deletions);
}

void FormTextToBinary(std::string_view Text, const TSkips& Skips, bool Resource, std::string& Out,
                      std::vector<TTextDeletion>* Deletions)
{
    // Emptied before Text is read, so Text must not look into Out. If an error is thrown, a bare
    // form may leave a partial stream here and Deletions may be partly filled.
    Out.clear();
    if (Deletions)
        Deletions->clear();
    // The header needs the class name and the stream's size, both known only after the whole form
    // has been read, so the stream is built apart and appended last.
    std::string Stream;
    TFormStreamer Streamer(Text, Skips, Deletions, Resource ? Stream : Out);
    const std::string ClassName = Streamer.Form();
    if (!Resource)
        return;
    // Resource type 10 (RCDATA) by number, the class name upper-cased, flags, size.
    Out = std::string("\xFF\x0A\x00", 3) + rtl::UpperCase(ClassName) + '\0' + "\x30\x10";
    // The size counts the stream alone, without the header, low byte first.
    for (int I = 0; I < 4; ++I)
        Out.push_back(static_cast<char>((Stream.size() >> (8 * I)) & 0xFF));
    Out += Stream;
}
