/*
 * Turns a binary form stream into its text form in one recursive descent, writing text as it reads
 * bytes. Convert sets up the shared state (data, position, depth, output), passes an optional
 * resource header and the signature, then calls Object. Object writes a heading, has Properties
 * write the name and value pairs, then recurses for its children. Value writes one value, calling
 * itself for lists and Properties for collection items, so the read position must sit exactly
 * behind each part when a method returns. What cannot be written goes to Fail, whose throw ends in
 * Convert.
 */
#include "FormToText.h"

#include <cstring>

#include "FormChars.h"
#include "FormFloat.h"
#include "rtl/SysUtils.h"

namespace {

// The order is the stream format: each enumerator's position is the type byte read from the
// stream, from vaNull = 0 to vaDouble = 21. Inserting or moving one changes the meaning of those
// after it.
enum : unsigned char {
    vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue, vaBinary,
    vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString, vaInt64, vaUTF8String,
    vaDouble
};

// Bits of the low half of the prefix byte that may stand before an object's class name.
constexpr unsigned char ffInherited = 0x01, ffChildPos = 0x02, ffInline = 0x04;

// A string longer than this goes on lines of its own, this many characters a line.
constexpr std::size_t LineLength = 64;
// Binary data: bytes a line.
constexpr std::size_t BytesPerLine = 32;
// Objects, lists and collections inside one another; no designer goes near it.
constexpr std::size_t MaxDepth = 256;

// Least significant byte first, for N up to 8. The result is not sign-extended, so callers narrow
// it to the signed type they need: FE FF gives 0xFFFE, which as a 16-bit integer is -2.
std::uint64_t LoadLE(const unsigned char* P, std::size_t N)
{
    std::uint64_t V = 0;
    for (std::size_t I = 0; I < N; ++I)
        V |= std::uint64_t(P[I]) << (8 * I);
    return V;
}

/// One code unit of a string as the text writes it: printable ASCII within
/// quotes, opened or closed as needed, the rest as #n.
void AppendUnit(std::string& Out, char16_t C, bool& Quoted)
{
    // Quoted carries over from one unit to the next, and the caller closes a quote still open at
    // the end. The units a, line feed, b come out as 'a'#10'b'.
    if (C >= 0x20 && C < 0x7F) {
        if (!Quoted)
            Out += '\'';
        Quoted = true;
        Out += static_cast<char>(C);
        // A quote within quotes is doubled, so a lone quote character ends up as four quotes.
        if (C == '\'')
            Out += '\'';
    } else {
        if (Quoted)
            Out += '\'';
        Quoted = false;
        Out += '#' + rtl::IntToStr(C);
    }
}

} // namespace

std::size_t Utf8Length(std::string_view S, std::size_t I)
{
    const unsigned char C = static_cast<unsigned char>(S[I]);
    if (C < 0x80)
        return 1;
    // C0 and C1 could start only overlong forms, and F5 and up would pass U+10FFFF, so they get 0
    // like a stray continuation byte.
    const std::size_t N = C >= 0xC2 && C <= 0xDF ? 2 : C >= 0xE0 && C <= 0xEF ? 3 : C >= 0xF0 && C <= 0xF4 ? 4 : 0;
    // This must come before the second byte is read, which may lie beyond the end.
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

// Appends to Out as UTF-16. On false, Out keeps the units decoded before the bad sequence.
bool DecodeUtf8(const unsigned char* P, std::size_t N, std::u16string& Out)
{
    const std::string_view S(reinterpret_cast<const char*>(P), N);
    for (std::size_t I = 0; I < N;) {
        const std::size_t Length = Utf8Length(S, I);
        if (Length == 0)
            return false;
        // The lead byte's bits that remain for the code point, then six a byte.
        std::uint32_t C = P[I] & (Length == 1 ? 0x7Fu : 0x7Fu >> Length);
        // For example E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
        for (std::size_t K = 1; K < Length; ++K)
            C = C << 6 | (P[I + K] & 0x3F);
        I += Length;
        // Code points beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // giving D83D and DE00.
        if (C >= 0x10000) {
            C -= 0x10000;
            Out.push_back(static_cast<char16_t>(0xD800 + (C >> 10)));
            Out.push_back(static_cast<char16_t>(0xDC00 + (C & 0x3FF)));
        } else
            Out.push_back(static_cast<char16_t>(C));
    }
    return true;
}

// Writes the string on one line whatever its length, unlike TFormToText::String, which splits long
// ones.
std::string FormStringText(std::u16string_view Units)
{
    if (Units.empty())
        return "''";
    std::string Out;
    bool Quoted = false;
    for (const char16_t C : Units)
        AppendUnit(Out, C, Quoted);
    if (Quoted)
        Out += '\'';
    return Out;
}

namespace {

/// Whether the text reader reads S back as one name: identifiers, with Dotted
/// joined by dots.
bool IsName(std::string_view S, bool Dotted)
{
    // Start means that an identifier's first character is due. It still holds at the end for an
    // empty text or one ending in a dot, so both are refused, and "A..B" fails at the second dot.
    bool Start = true;
    for (const char C : S) {
        if (Dotted && C == '.' && !Start)
            Start = true;
        else if (IsIdentStart(C) || (!Start && IsDigit(C)))
            Start = false;
        else
            return false;
    }
    return !Start;
}

} // namespace

// An empty name is returned, not refused, because it ends a property list or a set; callers for
// whom it is an error check for it themselves. The view points into the input bytes.
std::string_view TFormToText::Name(bool Dotted, const char* What)
{
    const std::size_t At = FPos;
    const std::string_view S = ShortString();
    if (!S.empty() && !IsName(S, Dotted))
        Fail(At, std::string(What) + " that is no identifier cannot be written as text");
    return S;
}

// Never returns: it records the place and reason, then throws to Convert. Callers rely on this and
// go on as if the check had passed.
void TFormToText::Fail(std::size_t Offset, std::string Reason)
{
    FErrorOffset = Offset;
    FErrorReason = std::move(Reason);
    throw TStop{};
}

// Bounds check for the reads that advance through it. As FPos never exceeds FSize, the subtraction
// cannot wrap, whereas FPos + Count could for a huge Count.
const unsigned char* TFormToText::Take(std::size_t Count)
{
    if (FSize - FPos < Count)
        Fail(FSize, "Unexpected end of the stream");
    const unsigned char* P = FData + FPos;
    FPos += Count;
    return P;
}

std::uint32_t TFormToText::Length32() { return static_cast<std::uint32_t>(LoadLE(Take(4), 4)); }

// One length byte, then up to 255 characters, returned as a view into the input.
std::string_view TFormToText::ShortString()
{
    const unsigned char N = Byte();
    return {reinterpret_cast<const char*>(Take(N)), N};
}

// Expects the type byte to be consumed already, which is why the error points at FPos - 1. The
// casts restore the sign: a vaInt8 byte of FF is -1.
std::int64_t TFormToText::Integer(unsigned char Type)
{
    switch (Type) {
    case vaInt8: return static_cast<std::int8_t>(Byte());
    case vaInt16: return static_cast<std::int16_t>(LoadLE(Take(2), 2));
    case vaInt32: return static_cast<std::int32_t>(LoadLE(Take(4), 4));
    default: Fail(FPos - 1, "Integer expected");
    }
}

void TFormToText::Indent(std::size_t Level) { FOut->append(2 * Level, ' '); }

void TFormToText::NewLine(std::size_t Level)
{
    FOut->append(FLineBreak);
    Indent(Level);
}

// Resets the whole state, so one object can convert again after a failure, which leaves FDepth
// raised. On false, Out holds the text written so far.
bool TFormToText::Convert(std::string_view Bytes, std::string_view LineBreak, std::string& Out)
{
    FData = reinterpret_cast<const unsigned char*>(Bytes.data());
    FSize = Bytes.size();
    FPos = 0;
    FDepth = 0;
    FLineBreak = LineBreak;
    FOut = &Out;
    FErrorOffset = 0;
    FErrorReason.clear();
    Out.clear();
    try {
        // The resource header is optional: these three bytes, a name ended by NUL, two bytes
        // passed over unchecked, and a four-byte size.
        if (FSize >= 3 && std::memcmp(FData, "\xFF\x0A\x00", 3) == 0) {
            const void* Nul = std::memchr(FData + 3, 0, FSize - 3);
            if (!Nul)
                Fail(FSize, "Resource name without its terminating NUL");
            FPos = static_cast<std::size_t>(static_cast<const unsigned char*>(Nul) - FData) + 1;
            Take(2);
            const std::uint32_t Size = Length32();
            // The size must match what is left exactly; the error points back at the field, four
            // bytes before the current position.
            if (Size != FSize - FPos)
                Fail(FPos - 4, "The size field says " + rtl::IntToStr(Size) + " bytes, the stream has " +
                                   rtl::IntToStr(static_cast<std::int64_t>(FSize - FPos)));
        }
        if (FSize - FPos < 4 || std::memcmp(FData + FPos, "TPF0", 4) != 0)
            Fail(FPos, "Signature TPF0 expected");
        FPos += 4;
        Object(0);
        if (FPos != FSize)
            Fail(FPos, "Bytes after the end of the form");
    } catch (const TStop&) {
        return false;
    }
    return true;
}

// Writes one object with its children, from its heading to "end" and a line break.
void TFormToText::Object(std::size_t Level)
{
    // Objects and values share this count, which bounds the recursion on hostile or damaged input.
    if (++FDepth > MaxDepth)
        Fail(FPos, "Nested too deeply to be written as text");
    if (FPos >= FSize)
        Fail(FSize, "Unexpected end of the stream");
    unsigned char Flags = 0;
    bool HasPosition = false;
    std::int64_t Position = 0;
    // The prefix is optional and known by its high half being F; any other byte is already the
    // class name's length. F2 02 03 means ffChildPos with a vaInt8 position of 3, written as "
    // [3]" after the class name.
    if ((FData[FPos] & 0xF0) == 0xF0) {
        Flags = Byte() & 0x0F;
        if (Flags & ffChildPos) {
            HasPosition = true;
            Position = Integer(Byte());
        }
    }
    const std::size_t ClassAt = FPos;
    const std::string_view ClassName = Name(false, "A class name");
    if (ClassName.empty())
        Fail(ClassAt, "Class name expected");
    const std::string_view ObjectName = Name(false, "An object name");
    // If both flags are set, "inherited" wins over "inline".
    Indent(Level);
    *FOut += Flags & ffInherited ? "inherited " : Flags & ffInline ? "inline " : "object ";
    if (!ObjectName.empty()) {
        FOut->append(ObjectName);
        *FOut += ": ";
    }
    FOut->append(ClassName);
    if (HasPosition)
        *FOut += " [" + rtl::IntToStr(Position) + "]";
    FOut->append(FLineBreak);
    Properties(Level + 1);
    for (;;) {
        if (FPos >= FSize)
            Fail(FSize, "Unexpected end of the stream");
        // A zero byte where a child would begin ends the children. It is looked at without being
        // consumed, as otherwise it is the first byte of the child that Object reads.
        if (FData[FPos] == 0)
            break;
        Object(Level + 1);
    }
    Byte(); // the end of the children
    Indent(Level);
    *FOut += "end";
    FOut->append(FLineBreak);
    --FDepth;
}

// Reads pairs until an empty name, consuming that zero byte. InItem tells a collection item from
// an object, which differ in the names they must refuse.
void TFormToText::Properties(std::size_t Level, bool InItem)
{
    for (;;) {
        const std::size_t NameAt = FPos;
        const std::string_view Name = this->Name(true, "A property name");
        if (Name.empty())
            return;
        // These words end the properties in the text: an item's only at "end",
        // an object's also where a child begins.
        for (const char* Word : {"end", "object", "inherited", "inline"})
            if (rtl::SameText(Name, Word) && (!InItem || Word == std::string_view("end")))
                Fail(NameAt, "A property named \"" + std::string(Name) + "\" cannot be written as text");
        Indent(Level);
        FOut->append(Name);
        *FOut += " = ";
        const std::size_t TypeAt = FPos;
        const unsigned char Type = Byte();
        if (Type == vaNull)
            Fail(TypeAt, "A property without a value cannot be written as text");
        Value(Type, Level);
        FOut->append(FLineBreak);
    }
}

// Writes the value whose type byte was just read, without a line break after it; Level is that of
// the line it begins on.
void TFormToText::Value(unsigned char Type, std::size_t Level)
{
    const std::size_t TypeAt = FPos - 1;
    if (++FDepth > MaxDepth)
        Fail(TypeAt, "Nested too deeply to be written as text");
    std::u16string Units;
    switch (Type) {
    case vaList:
        *FOut += '(';
        // Elements carry their own type bytes and vaNull ends the list. Each goes on its own line,
        // with the closing parenthesis right behind the last, so an empty list is "()".
        for (unsigned char T; (T = Byte()) != vaNull;) {
            NewLine(Level + 1);
            Value(T, Level + 1);
        }
        *FOut += ')';
        break;
    case vaInt8:
    case vaInt16:
    case vaInt32: *FOut += rtl::IntToStr(Integer(Type)); break;
    case vaInt64: *FOut += rtl::IntToStr(static_cast<std::int64_t>(LoadLE(Take(8), 8))); break;
    case vaExtended:
    case vaDouble:
    case vaSingle:
    case vaDate: {
        // A vaDate is stored as a Double and differs in the text by its suffix d, as a Single does
        // by s; Extended and Double get none.
        const TFloatKind Kind = Type == vaExtended ? TFloatKind::Extended
                                : Type == vaSingle ? TFloatKind::Single
                                                   : TFloatKind::Double;
        std::string Text;
        if (!FloatToText(Take(FloatSize(Kind)), Kind, Text))
            Fail(TypeAt, "An infinity, a NaN or an unnormal float cannot be written as text");
        *FOut += Text;
        if (Type == vaSingle)
            *FOut += 's';
        else if (Type == vaDate)
            *FOut += 'd';
        break;
    }
    case vaCurrency:
        *FOut += CurrencyToText(static_cast<std::int64_t>(LoadLE(Take(8), 8))) + "c";
        break;
    case vaString:
    case vaLString: {
        // The two types differ in the width of the length: one byte or four.
        const std::size_t N = Type == vaString ? Byte() : Length32();
        // Each byte becomes one unit with no code page applied, so E9 is written as #233. Units
        // starts empty and its size serves as the loop counter.
        for (const unsigned char* P = Take(N); Units.size() < N; ++P)
            Units.push_back(*P);
        String(Units, Level);
        break;
    }
    case vaWString: {
        const std::uint32_t N = Length32();
        // Widened before doubling: in 32 bits a count of 0x80000000 would wrap to 0 and pass the
        // bounds check.
        const unsigned char* P = Take(2 * std::size_t(N));
        for (std::uint32_t I = 0; I < N; ++I)
            Units.push_back(static_cast<char16_t>(P[2 * I] | P[2 * I + 1] << 8));
        String(Units, Level);
        break;
    }
    case vaUTF8String: {
        const std::uint32_t N = Length32();
        if (!DecodeUtf8(Take(N), N, Units))
            Fail(TypeAt, "A UTF-8 string that is not UTF-8 cannot be written as text");
        String(Units, Level);
        break;
    }
    case vaIdent: {
        const std::size_t At = FPos;
        const std::string_view S = Name(true, "A name value");
        if (S.empty())
            Fail(At, "An empty identifier cannot be written as text");
        // The text reader takes these words, even before a dot, as the values themselves.
        const std::string_view First = S.substr(0, S.find('.'));
        // SameText ignores case, so "TRUE.X" is refused as well, its part before the dot being
        // "TRUE".
        for (const char* Word : {"True", "False", "nil"})
            if (rtl::SameText(First, Word))
                Fail(At, "A name value \"" + std::string(S) + "\" cannot be written as text");
        FOut->append(S);
        break;
    }
    case vaFalse: *FOut += "False"; break;
    case vaTrue: *FOut += "True"; break;
    case vaNil: *FOut += "nil"; break;
    case vaBinary: {
        static const char Hex[] = "0123456789ABCDEF";
        const std::uint32_t N = Length32();
        const unsigned char* P = Take(N);
        *FOut += '{';
        for (std::uint32_t I = 0; I < N; ++I) {
            // Breaks before bytes 0, 32, 64 and so on: 40 bytes take a line of 32 and one of 8,
            // while no bytes give "{}".
            if (I % BytesPerLine == 0)
                NewLine(Level + 1);
            *FOut += Hex[P[I] >> 4];
            *FOut += Hex[P[I] & 15];
        }
        *FOut += '}';
        break;
    }
    case vaSet: {
        *FOut += '[';
        bool First = true;
        // An empty name ends the set, so two elements A and B come out as "[A, B]" and none as
        // "[]".
        for (std::string_view E; !(E = Name(false, "A set element")).empty(); First = false) {
            if (!First)
                *FOut += ", ";
            FOut->append(E);
        }
        *FOut += ']';
        break;
    }
    case vaCollection:
        *FOut += '<';
        for (unsigned char T; (T = Byte()) != vaNull;) {
            NewLine(Level + 1);
            *FOut += "item";
            // An item may have an index before its vaList byte: 02 05 01 begins "item [5]". The
            // next type byte must then be read for the check below.
            if (T == vaInt8 || T == vaInt16 || T == vaInt32) {
                *FOut += " [" + rtl::IntToStr(Integer(T)) + "]";
                T = Byte();
            }
            if (T != vaList)
                Fail(FPos - 1, "Collection item expected");
            FOut->append(FLineBreak);
            // Two levels deeper than the collection's line, as "item" and its "end" stand at one
            // level deeper.
            Properties(Level + 2, true);
            Indent(Level + 1);
            *FOut += "end";
        }
        *FOut += '>';
        break;
    // Also reached for vaNull, though the callers here handle that byte before calling.
    default: Fail(TypeAt, "Unknown value type " + rtl::IntToStr(Type));
    }
    --FDepth;
}

void TFormToText::String(const std::u16string& Units, std::size_t Level)
{
    if (Units.empty()) {
        *FOut += "''";
        return;
    }
    // Exactly 64 units stay on the property's line; 130 go on three lines of their own, of 64, 64
    // and 2.
    const bool Long = Units.size() > LineLength;
    if (Long)
        NewLine(Level + 1);
    bool Quoted = false;
    for (std::size_t I = 0; I < Units.size(); ++I) {
        if (I > 0 && I % LineLength == 0) {
            // The quote must be closed before the plus sign, so that each line is a complete
            // literal; AppendUnit reopens it on the next line if needed.
            if (Quoted)
                *FOut += '\'';
            Quoted = false;
            *FOut += " +";
            NewLine(Level + 1);
        }
        AppendUnit(*FOut, Units[I], Quoted);
    }
    if (Quoted)
        *FOut += '\'';
}
