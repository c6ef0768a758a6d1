// Forms between text and binary: the floats, the designer's notation on
// streams built here byte by byte (both ways, to the byte), the text reader's
// errors, round trips against Free Pascal's own reader and writer, and the
// built program's /totext, /tobinary and /resource.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "forms/BinaryForm.h"
#include "forms/FormFloat.h"
#include "forms/FormToBinary.h"
#include "forms/FormToText.h"
#include "forms/TextForm.h"
#include "rtl/SysUtils.h"
#include "support/FormStreamTest.h"
#include "support/ProgramTest.h"
#include "support/Process.h"
#include "support/TestFiles.h"
#include "support/StreamBytes.h"
#include "support/TestPlatform.h"

namespace {

// --- Streams byte by byte ---

using namespace test::bytes;
using namespace std::string_literals;
// A name value: type 7, then the name with its length in front. Values built this way are joined
// by Prop with a property name and end up in Form or Component.
std::string Ident(std::string_view S) { return Type(7) + Short(S); }
// The zero after Props ends the properties and the last zero ends the children, so both are there
// even when the parts are empty. Prefix goes before the class name: a byte from 0xF0 up whose low
// bits are flags, 1 for inherited, 2 for a child position that follows as an integer, 4 for
// inline. "\xF3" + Int8(2) is thus an inherited object at position 2.
std::string Component(std::string_view Class, std::string_view Name, const std::string& Props,
                      const std::string& Children = "", const std::string& Prefix = "")
{
    return Prefix + Short(Class) + Short(Name) + Props + '\0' + Children + '\0';
}
// The signature stands once, before the root; children are plain components without it. With no
// properties the form has 4 + 7 + 6 + 2 = 19 bytes, a number that a size check further down relies
// on.
std::string Form(const std::string& Props, const std::string& Children = "")
{
    return "TPF0" + Component("TForm1", "Form1", Props, Children);
}
// The ten bytes come from TextToFloat itself. The FormFloat tests compare that function with bytes
// written out by hand, so the stream tests can build on it.
std::string Extended(const char* Text)
{
    unsigned char B[10];
    EXPECT_TRUE(TextToFloat(Text, TFloatKind::Extended, B)) << Text;
    return Type(5) + std::string(reinterpret_cast<char*>(B), 10);
}

// A failed conversion is reported with its reason and offset but does not stop the test, so the
// caller's comparison still runs on what Out holds.
std::string ToText(const std::string& Bytes)
{
    TFormToText W;
    std::string Out;
    EXPECT_TRUE(W.Convert(Bytes, "\r\n", Out)) << W.ErrorReason() << " at " << W.ErrorOffset();
    return Out;
}
// No filter is applied here, so every property of the text is written. A text that cannot be read
// leaves this function as rtl::EParserError, which the error tests catch.
std::string ToBinary(const std::string& Text, bool Resource = false)
{
    std::string Out;
    FormTextToBinary(Text, Resource, Out);
    return Out;
}
/// Lines joined with CR LF, each ended by it.
std::string Lines(std::initializer_list<std::string> L)
{
    std::string S;
    for (const std::string& Line : L)
        S += Line + "\r\n";
    return S;
}

// --- Floats ---

TEST(FormFloat, DecimalsBecomeTheNearestValueOfEachKind)
{
    // An extended stores its leading one, so 1.5 has the mantissa 0xC000000000000000 and the
    // exponent 0x3FFF; -2 has exponent 0x4000 with the sign bit set, 0xC000. Doubles near 2^116
    // are 2^64 apart, so 2^116 + 2^63 lies exactly between two of them and goes to the even one.
    // Likewise 2^53 + 1 falls to 2^53, until a 1 after 900 zeros lifts it to 2^53 + 2.
    const struct {
        std::string Text;
        TFloatKind Kind;
        std::string Bytes; // little-endian
    } Cases[] = {
        {"1.5", TFloatKind::Extended, LE(0xC000000000000000u, 8) + LE(0x3FFF, 2)},
        {"-2", TFloatKind::Extended, LE(0x8000000000000000u, 8) + LE(0xC000, 2)},
        {"0.1", TFloatKind::Extended, LE(0xCCCCCCCCCCCCCCCDu, 8) + LE(0x3FFB, 2)},
        {"0.1", TFloatKind::Double, LE(0x3FB999999999999Au, 8)},
        {"0.1", TFloatKind::Single, LE(0x3DCCCCCD, 4)},
        {"1E-45", TFloatKind::Single, LE(1, 4)},            // the smallest subnormal
        {"5E-324", TFloatKind::Double, LE(1, 8)},
        {"2E-324", TFloatKind::Double, LE(0, 8)},           // below half the smallest: zero
        {"1E-4951", TFloatKind::Extended, LE(0, 8) + LE(0, 2)},
        {"3.4028235E38", TFloatKind::Single, LE(0x7F7FFFFF, 4)},
        {"-0", TFloatKind::Double, LE(0x8000000000000000u, 8)},
        {"9007199254740993", TFloatKind::Double, LE(0x4340000000000000u, 8)}, // 2^53 + 1: ties to even
        {"83076749736557251279859978122297344", TFloatKind::Double, LE(0x4730000000000000u, 8)}, // 2^116 + 2^63
        {"1.18973149535723176502E4932", TFloatKind::Extended, LE(0xFFFFFFFFFFFFFFFFu, 8) + LE(0x7FFE, 2)},
        // Beyond 800 digits only whether any is not 0 counts: here it breaks the tie upwards.
        {"9007199254740993." + std::string(900, '0') + "1", TFloatKind::Double, LE(0x4340000000000001u, 8)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // The buffer has exactly the size of the kind, so the comparison below covers all the
        // bytes of the value and nothing else.
        std::string Out(FloatSize(C.Kind), '\0');
        ASSERT_TRUE(TextToFloat(C.Text, C.Kind, reinterpret_cast<unsigned char*>(Out.data())));
        EXPECT_EQ(Out, C.Bytes);
    }
    // Digits past 800 before the point scale the value as an exponent does.
    unsigned char Digits[10], Exponent[10];
    // A 1 with 900 zeros and 1E900 must give the same ten bytes. Extended is used because the
    // value is far beyond the range of a double.
    ASSERT_TRUE(TextToFloat("1" + std::string(900, '0'), TFloatKind::Extended, Digits));
    ASSERT_TRUE(TextToFloat("1E900", TFloatKind::Extended, Exponent));
    EXPECT_EQ(std::memcmp(Digits, Exponent, 10), 0);
    unsigned char B[10];
    // "3.5E38" is asked for as a single, whose largest value is about 3.4028235E38; as an extended
    // it would be in range. The comparison with a std::string is by content, where two const char*
    // would be compared by address.
    for (const char* Bad : {"", "-", "1e", "1x", "1E5000", "3.5E38"})
        EXPECT_FALSE(TextToFloat(Bad, Bad == std::string("3.5E38") ? TFloatKind::Single : TFloatKind::Extended, B))
            << Bad;
}

TEST(FormFloat, TheNotationIsTheDesignersAndGivesEveryValueBack)
{
    // Values of ordinary size get 18 digits after the point, filled up with zeros. Very large and
    // very small ones get an exponent and no filling, and so does the integer of 19 digits.
    const std::pair<const char*, const char*> Notations[] = {
        {"1.5", "1.500000000000000000"},
        {"-0.25", "-0.250000000000000000"},
        {"0", "0.000000000000000000"},
        {"100", "100.000000000000000000"},
        {"38353.68135859954", "38353.681358599540000000"},
        {"0.1", "0.100000000000000000"},
        {"1E300", "1E300"},
        {"-1.5E-20", "-1.5E-20"},
        {"1234567890123456789", "1.234567890123456789E18"}, // more digits than 16 where they are needed
    };
    for (const auto& [Text, Expected] : Notations) {
        unsigned char B[10];
        ASSERT_TRUE(TextToFloat(Text, TFloatKind::Extended, B));
        std::string Out;
        ASSERT_TRUE(FloatToText(B, TFloatKind::Extended, Out));
        EXPECT_EQ(Out, Expected) << Text;
    }
    // Any value of any kind comes back from its text, bit for bit.
    std::mt19937_64 Random(25);
    // The generator has a fixed seed, so each run tries the same values. They are random bit
    // patterns rather than random numbers, which brings in subnormals, both signs and infinities.
    for (int I = 0; I < 400; ++I) {
        for (const TFloatKind Kind : {TFloatKind::Single, TFloatKind::Double, TFloatKind::Extended}) {
            unsigned char B[10], Back[10];
            // Ten bytes are filled whatever the kind. A single uses the first four and a double
            // the first eight.
            const std::uint64_t R = Random();
            std::memcpy(B, &R, 8);
            B[8] = static_cast<unsigned char>(Random());
            B[9] = static_cast<unsigned char>(Random());
            // The leading one of an extended is bit 7 of B[7], and it has to agree with the
            // exponent. Left random it would often be clear under a non-zero exponent; FloatToText
            // refuses such a value, and the loop would skip it untested.
            if (Kind == TFloatKind::Extended) {
                // Most near 1, where forms' values are; the far ends cost more to convert.
                if (I % 4 != 0) {
                    // 129 exponents from 0x3FBF to 0x403F, that is values from 2^-64 to just under
                    // 2^65.
                    const unsigned Exponent = 0x3FFF - 64 + static_cast<unsigned>(Random() % 129);
                    B[8] = static_cast<unsigned char>(Exponent);
                    // The exponent has 15 bits: its low byte is B[8] and the other seven bits
                    // share B[9] with the sign, which keeps its random value.
                    B[9] = static_cast<unsigned char>((B[9] & 0x80) | Exponent >> 8);
                }
                // The leading one is set exactly for normal numbers.
                B[7] = static_cast<unsigned char>((B[8] | (B[9] & 0x7F)) ? B[7] | 0x80 : B[7] & 0x7F);
            }
            std::string Text;
            if (!FloatToText(B, Kind, Text))
                continue; // an infinity or NaN
            ASSERT_TRUE(TextToFloat(Text, Kind, Back)) << Text;
            // Only the bytes of the kind are compared; those behind them in B are random and were
            // never part of the value.
            ASSERT_EQ(std::memcmp(B, Back, FloatSize(Kind)), 0) << Text;
        }
    }
    // Little-endian for 0x7FF0000000000000, the positive infinity of a double.
    const unsigned char Infinity[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x7F};
    std::string Text;
    EXPECT_FALSE(FloatToText(Infinity, TFloatKind::Double, Text));
}

TEST(FormFloat, CurrencyIsItsTenThousandthsRounded)
{
    // The text shows the stored integer as it is, without dividing by 10000: an amount of 1.5 is
    // stored as 15000 and written as 15000 with 18 zeros after the point.
    EXPECT_EQ(CurrencyToText(15000), "15000.000000000000000000");
    EXPECT_EQ(CurrencyToText(0), "0.000000000000000000");
    EXPECT_EQ(CurrencyToText(-1), "-1.000000000000000000");
    EXPECT_EQ(CurrencyToText(INT64_MIN), "-9.223372036854775808E18");
    // Halves are rounded away from zero, so 2.5 gives 3 and -2.5 gives -3. The range is not
    // symmetric: -2^63 fits, while 2^63 is refused below.
    const std::pair<const char*, std::int64_t> Cases[] = {
        {"15000.000000000000000000", 15000}, {"2.5", 3}, {"-2.5", -3}, {"2.49", 2},
        {"-9.223372036854775808E18", INT64_MIN}, {"9223372036854775807", INT64_MAX}};
    for (const auto& [Text, Expected] : Cases) {
        std::int64_t V = 0;
        EXPECT_TRUE(TextToRoundedInt64(Text, V)) << Text;
        EXPECT_EQ(V, Expected) << Text;
    }
    std::int64_t V = 0;
    EXPECT_FALSE(TextToRoundedInt64("9223372036854775808", V));
    EXPECT_FALSE(TextToRoundedInt64("1E30", V));
}

// --- The designer's notation, both ways ---

// Each pair is how the designer writes the stream as text: converting either
// gives the other, to the byte.
struct TPair {
    const char* Label;
    std::string Binary;
    std::string Text;
};

std::vector<TPair> DesignerPairs()
{
    // A line takes at most 64 characters of a string. Exactly 64 stay beside the property name;
    // one more moves the whole string to lines of its own.
    const std::string L64(64, 'L');
    const std::string Data = [] {
        std::string D;
        // The bytes are taken modulo 256: the first line ends with 31 * 7 = 217 = D9, and the last
        // byte, 39 * 7 = 273, becomes 11. Forty bytes fill one line of 32 and leave 8 for a
        // second.
        for (int I = 0; I < 40; ++I)
            D += static_cast<char>(I * 7);
        return D;
    }();
    // Only streams that survive both ways belong here, so each value has the type that the text
    // reader picks: the narrowest integer, an extended for a number without a suffix. Splitting
    // counts the characters of the string and not those written. The doubled quote in L is
    // therefore one character with 63 more behind it. In a list, an element starts on a new line
    // and a long string breaks once more, which leaves the line of blanks before it.
    return {
        {"integers in their smallest width",
         Form(Prop("A", Int8(-128)) + Prop("B", Int16(300)) + Prop("C", Int32(-100000)) +
              Prop("D", Int64(12345678901234))),
         Lines({"object Form1: TForm1", "  A = -128", "  B = 300", "  C = -100000", "  D = 12345678901234", "end"})},
        {"floats with the suffixes of single, currency and date, double as plain",
         Form(Prop("E", Extended("1.5")) + Prop("S", Type(15) + LE(0x3FC00000, 4)) +
              Prop("C", Type(16) + LE(15000, 8)) + Prop("D", Type(17) + LE(0x40E3880000000000u, 8))),
         Lines({"object Form1: TForm1", "  E = 1.500000000000000000", "  S = 1.500000000000000000s",
                "  C = 15000.000000000000000000c", "  D = 40000.000000000000000000d", "end"})},
        {"strings: quotes doubled, the rest as #n, long ones split",
         Form(Prop("A", Str("it's")) + Prop("B", Str("\tx\x7F\xE9")) + Prop("E", Str("")) +
              Prop("L", Str(L64 + "'" + L64 + "#")) + Prop("M", Str(L64))),
         Lines({"object Form1: TForm1", "  A = 'it''s'", "  B = #9'x'#127#233", "  E = ''", "  L = ",
                "    '" + L64 + "' +", "    '''" + std::string(63, 'L') + "' +", "    'L#'",
                "  M = '" + L64 + "'", "end"})},
        {"long and wide strings",
         Form(Prop("L", Type(12) + LE(300, 4) + std::string(300, 'a')) +
              Prop("U", Type(20) + LE(4, 4) + "x\xD3\x92y") + Prop("W", Type(18) + LE(1, 4) + "\x34\x12") +
              Prop("V", Type(20) + LE(16, 4) + "abcd\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x9F\x98\x80") +
              Prop("H", Type(18) + LE(7, 4) + std::string("a\0b\0c\0d\0e\0f\0\x3D\xD8", 14))),
         [] {
             // 300 characters are 4 * 64 + 44: four full lines ended by " +" and a last one
             // without it.
             std::string T = "object Form1: TForm1\r\n  L = \r\n";
             for (int I = 0; I < 4; ++I)
                 T += "    '" + std::string(64, 'a') + "' +\r\n";
             T += "    '" + std::string(44, 'a') + "'\r\n";
             // Text with characters above #255 gets the shorter of two encodings. U takes 4 bytes
             // as UTF-8 (type 20) against 6 as UTF-16; W takes 2 as UTF-16 (type 18) against 3. V
             // takes 16 against 18, and its last character, above #65535, is written as the two
             // halves #55357#56832. H would be shorter as UTF-8 too, but has to stay type 18.
             return T + Lines({"  U = 'x'#1234'y'", "  W = #4660", "  V = 'abcd'#2047#2048#65535#55357#56832",
                               "  H = 'abcdef'#55357", "end"}); // half a pair has no UTF-8
         }()},
        {"identifiers, dotted names, booleans, nil and sets",
         Form(Prop("Align", Ident("alClient")) + Prop("DataSource", Ident("DM.dsOrders")) +
              Prop("N", Ident("A.B.C")) + Prop("V", Type(8)) + Prop("T", Type(9)) + Prop("P", Type(13)) +
              Prop("S", Type(11) + Short("akLeft") + Short("akTop") + '\0') + Prop("E", Type(11) + '\0')),
         Lines({"object Form1: TForm1", "  Align = alClient", "  DataSource = DM.dsOrders", "  N = A.B.C",
                "  V = False", "  T = True", "  P = nil",
                "  S = [akLeft, akTop]", "  E = []", "end"})},
        {"lists, nested, and empty",
         Form(Prop("Lines.Strings", Type(1) + Str("a") + Type(1) + Int8(1) + '\0' + Str(L64 + "x") + '\0') +
              Prop("E", Type(1) + '\0')),
         Lines({"object Form1: TForm1", "  Lines.Strings = (", "    'a'", "    (", "      1)", "    ",
                "      '" + L64 + "' +", "      'x')", "  E = ()", "end"})},
        {"binary data, 32 bytes a line",
         Form(Prop("Picture.Data", Type(10) + LE(Data.size(), 4) + Data) + Prop("E", Type(10) + LE(0, 4))),
         Lines({"object Form1: TForm1", "  Picture.Data = {",
                "    00070E151C232A31383F464D545B626970777E858C939AA1A8AFB6BDC4CBD2D9",
                "    E0E7EEF5FC030A11}", "  E = {}", "end"})},
        {"collections, with order values, and empty",
         Form(Prop("Columns", Type(14) + Type(1) + Prop("Caption", Str("x")) + '\0' + Int8(3) + Type(1) + '\0' +
                                  Type(1) + Prop("Sub", Type(14) + Type(1) + '\0' + '\0') + '\0' + '\0') +
              Prop("E", Type(14) + '\0')),
         Lines({"object Form1: TForm1", "  Columns = <", "    item", "      Caption = 'x'", "    end",
                "    item [3]", "    end", "    item", "      Sub = <", "        item", "        end>",
                "    end>", "  E = <>", "end"})},
        {"an item's properties named as the words that end an object's",
         Form(Prop("Columns", Type(14) + Type(1) + Prop("Object", Int8(1)) + Prop("Inherited", Int8(2)) +
                                  Prop("Inline", Int8(3)) + Prop("Item", Int8(4)) + '\0' + '\0')),
         Lines({"object Form1: TForm1", "  Columns = <", "    item", "      Object = 1", "      Inherited = 2",
                "      Inline = 3", "      Item = 4", "    end>", "end"})},
        {"inherited and inline objects, child positions, no name",
         "TPF0" + Component("TForm2", "Form2", "",
                            Component("TButton", "Button1", "", "", "\xF3" + Int8(2)) +
                                Component("TFrame1", "Frame1", Prop("Tag", Int8(1)),
                                          Component("TLabel", "Label1", "", "", "\xF1") +
                                              Component("TPanel", "", "", "", "\xF2" + Int32(70000)),
                                          "\xF4"),
                            "\xF1"),
         Lines({"inherited Form2: TForm2", "  inherited Button1: TButton [2]", "  end", "  inline Frame1: TFrame1",
                "    Tag = 1", "    inherited Label1: TLabel", "    end", "    object TPanel [70000]", "    end",
                "  end", "end"})},
    };
}

TEST(FormNotation, EachStreamAndItsDesignerTextConvertIntoOneAnother)
{
    // Both directions start from the table and not from one another's output, so two mistakes that
    // cancel out would still show.
    for (const TPair& P : DesignerPairs()) {
        SCOPED_TRACE(P.Label);
        EXPECT_EQ(ToText(P.Binary), P.Text);
        EXPECT_EQ(ToBinary(P.Text), P.Binary);
        // With an empty-handed reader the streams would only be known to suit this test's own
        // converters. TBinaryFormReader reads them independently of the text.
        ASSERT_TRUE(TBinaryFormReader().Read(P.Binary, TLineFilter())); // the form the filter reads too
    }
}

TEST(FormNotation, TheResourceHeaderIsNamedAfterTheClassAndSizedToTheStream)
{
    // The mixed case of TMainForm shows that the header takes the class in capitals, while the
    // object's name, Form1, does not appear in it.
    const std::string Text = "object Form1: TMainForm\r\n  Tag = 1\r\nend\r\n";
    const std::string Bare = ToBinary(Text);
    // The header is FF 0A 00, the name ended by a NUL, 30 10, and the length of the stream in four
    // bytes. The length 3 is given because the third byte is a NUL.
    EXPECT_EQ(ToBinary(Text, true),
              std::string("\xFF\x0A\x00", 3) + "TMAINFORM" + '\0' + "\x30\x10" + LE(Bare.size(), 4) + Bare);
    EXPECT_EQ(ToText(ToBinary(Text, true)), Text); // the header has no place in the text
}

TEST(FormNotation, TheReaderTakesWhatHandsAndOtherWritersWrite)
{
    // These go one way only, since writing the binary form back gives the designer's notation and
    // not the text here. $FF becomes an Int16 because 255 is above 127, the most a signed byte
    // holds. The hex digits "01 0 2" are two bytes, as blanks between digits are passed over, even
    // within a pair.
    const std::pair<std::string, std::string> Cases[] = {
        {"object Form1: TForm1\n  A = $FF\n  B = $7fffffffffffffff\n end",
         Form(Prop("A", Int16(255)) + Prop("B", Int64(INT64_MAX)))},
        {"OBJECT Form1: TForm1\n  V = TRUE\n  N = NIL\nEND", Form(Prop("V", Type(9)) + Prop("N", Type(13)))},
        {"object Form1: TForm1\n  F = 1.50000000000000000000E+0000\n  G = 2e3\nend",
         Form(Prop("F", Extended("1.5")) + Prop("G", Extended("2000")))},
        {"object Form1: TForm1\n  S = 'a' +\n'b'#$41 + #66\n  L = (\n  )\n  C = <  \n  item\n  end  >\nend",
         Form(Prop("S", Str("abAB")) + Prop("L", Type(1) + '\0') + Prop("C", Type(14) + Type(1) + '\0' + '\0'))},
        {"object Form1: TForm1\r  D = {\r  01 0 2\r  }\rend", Form(Prop("D", Type(10) + LE(2, 4) + "\x01\x02"))},
        {"object Form1: TForm1\n  Font.Name = 'T'\n  object P: TPanel[2]\n  end\nend",
         "TPF0" + Component("TForm1", "Form1", Prop("Font.Name", Str("T")), Component("TPanel", "P", "", "", "\xF2" + Int8(2)))},
        {"object Form1: TForm1\n  C = 'caf\xE9'\nend", Form(Prop("C", Str("caf\xE9")))}, // bytes never recoded
        // As Free Pascal reads: one token after the last end and nothing more, a
        // byte order mark before the form, a NUL as the end of the text.
        {"object Form1: TForm1\r\nend\r\nend\r\n", Form("")},
        {"object Form1: TForm1\r\nend\r\n12abc 'open", Form("")},
        {"object Form1: TForm1\r\nend #655360'open", Form("")}, // #65536 ends the string token
        {"object Form1: TForm1\r\nend\x01'open", Form("")},   // a control byte is a token
        {"object Form1: TForm1\r\nend 1e5e", Form("")},
        {"\xEF\xBB\xBFobject Form1: TForm1\r\nend\r\n", Form("")},
        {"object Form1: TForm1\r\nend\r\n\0'open"s, Form("")},
    };
    for (const auto& [Text, Binary] : Cases)
        EXPECT_EQ(ToBinary(Text), Binary) << Text;
    // An inherited frame, inline as well: the text has one word for it.
    const std::string Both = "TPF0" + Component("TForm1", "Form1", "", Component("TFrame1", "F", "", "", "\xF5"));
    EXPECT_EQ(ToText(Both), Lines({"object Form1: TForm1", "  inherited F: TFrame1", "  end", "end"}));
}

TEST(FormNotation, TextThatIsNoFormFailsNamingItsLine)
{
    const std::pair<std::string, const char*> Cases[] = {
        {"", "\"object\", \"inherited\" or \"inline\" expected at line 1"},
        {"object Form1: TForm1\n  Left = 1\n", "\"end\" expected at line 3"},
        {"object Form1: TForm1\n  Left 1\nend", "\"=\" expected at line 2"},
        {"object Form1: TForm1\n  Left = )\nend", "Value expected at line 2"},
        {"object Form1: TForm1\n  Left = -$10\nend", "Value expected at line 2"},
        {"object Form1: TForm1\n  Left = $10000000000000000\nend", "Integer out of range: $10000000000000000 at line 2"},
        {"object Form1: TForm1\n  S = 'abc\nend", "Unterminated string at line 2"},
        {"object Form1: TForm1\n  S = #70000\nend", "Character code above 65535 at line 2"},
        {"object Form1: TForm1\n  S = 'a' +\n  1\nend", "String expected after \"+\" at line 3"},
        {"object Form1: TForm1\n  S = 'x'#300'\xE9'\nend",
         "A string with characters above #255 and bytes above 127 has no one encoding at line 2"},
        {"object Form1: TForm1\n  I = 9223372036854775808\nend",
         "Integer out of range: 9223372036854775808 at line 2"},
        {"object Form1: TForm1\n  F = 1E5000\nend", "Number out of range: 1E5000 at line 2"},
        {"object Form1: TForm1\n  N = 12abc\nend", "Invalid number at line 2"},
        {"object Form1: TForm1\n  D = {\n  0G}\nend", "Hex digit expected in binary data at line 3"},
        {"object Form1: TForm1\n  D = {012}\nend", "Binary data with an odd number of hex digits at line 2"},
        {"object Form1: TForm1\n  D = {01\n", "\"}\" expected at line 3"},
        {"object Form1: TForm1\n  L = (1 2\nend", "\")\" expected at line 3"},
        {"object Form1: TForm1\n  S = [a b]\nend", "\",\" expected at line 2"},
        {"object Form1: TForm1\n  C = <thing>\nend", "\"item\" expected at line 2"},
        {"object Form1: TForm1\n  object P: TPanel\n  end\n  Left = 1\nend", "\"end\" expected at line 4"},
        // The one token read after the last end must be one.
        {"object Form1: TForm1\nend\n\n'open", "Unterminated string at line 4"},
        {"object Form1: TForm1\nend $", "Hex digit expected after \"$\" at line 2"},
        {"object Form1: TForm1\nend\n1.5e+", "Invalid number at line 3"},
        {"object Form1: TForm1\n  S = 'a\0'\nend"s, "Unterminated string at line 2"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFobject Form1: TForm1\nend", "\"object\", \"inherited\" or \"inline\" expected at line 1"},
        {"object Form1: TForm1 [x]\nend", "Integer expected at line 1"},
        {"object Form1: TForm1\n  X = DM. DS\nend", "Identifier expected at line 2"},
        {"object Form1: TForm1\n  X = DM .DS\nend", "Identifier expected at line 2"},
        {"object Form1: TForm1\n  X = DM.1\nend", "Identifier expected at line 2"},
        {"object Form1: TForm1\n  X = DM.\nend", "Identifier expected at line 2"},
    };
    for (const auto& [Text, Message] : Cases) {
        // ADD_FAILURE is reached only if nothing was thrown. An exception of another type is not
        // caught here and fails the test by itself.
        try {
            ToBinary(Text);
            ADD_FAILURE() << "no error for " << Text;
        } catch (const rtl::EParserError& E) {
            EXPECT_EQ(E.Message(), Message) << Text;
        }
    }
    // A class name's length byte must not read as the flags that may come first.
    try {
        // 240 is 0xF0, the first value that a reader would take for the flags byte in front of a
        // class name.
        ToBinary("object " + std::string(240, 'T') + "\nend");
        ADD_FAILURE() << "no error for a class name of 240 bytes";
    } catch (const rtl::EParserError& E) {
        EXPECT_EQ(E.Message(), "A class name of 240 bytes or more at line 1");
    }
    // 239 is 0xEF, the longest name whose length cannot be read as flags. The reader must accept
    // the result, so the limit is checked from both sides.
    EXPECT_TRUE(TBinaryFormReader().Read(ToBinary("object " + std::string(239, 'T') + "\nend"), TLineFilter()));
    // Three hundred lists opened inside one another and none closed must end in the parser's own
    // exception; its message is left open here.
    std::string Deep = "object A: TA\n  L = ";
    for (int I = 0; I < 300; ++I)
        Deep += "(";
    EXPECT_THROW(ToBinary(Deep), rtl::EParserError);
    // A set element is stored with its length in one byte, so 255 is the most it can hold and 256
    // has to be refused.
    const std::string Long = "object Form1: TForm1\n  S = [" + std::string(256, 'a') + "]\nend";
    EXPECT_THROW(ToBinary(Long), rtl::EParserError);
}

// The properties that go are passed over, and a failure names the line of
// the form as it is, not as it is without them.
TEST(FormNotation, AFilteredTextFailsNamingTheLineOfTheFormAsItIs)
{
    // The filter takes out the Explicit lines without being told; Items.Strings is added so that a
    // value over several lines goes as well.
    TLineFilter Filter;
    Filter.AddProperty("Items.Strings");
    const std::string Head = "object Form1: TForm1\r\n  ExplicitLeft = 1\r\n  Items.Strings = (\r\n    'a'\r\n"
                             "    'b')\r\n  ExplicitTop = 2\r\n";
    const std::pair<std::string, const char*> Cases[] = {
        {Head + "  I = 9223372036854775808\r\nend\r\n", "Integer out of range: 9223372036854775808 at line 7"},
        {Head + "  S = 'x'#300'\xE9'\r\nend\r\n",
         "A string with characters above #255 and bytes above 127 has no one encoding at line 7"},
        {Head + "  object " + std::string(240, 'T') + "\r\n  end\r\nend\r\n", "A class name of 240 bytes or more at line 7"},
        {Head + "  D = {01\r\n  02}\r\n  F = 1E5000\r\nend\r\n", "Number out of range: 1E5000 at line 9"},
        {Head + "end\r\n\r\n'open", "Invalid form at line 9"}, // the filter's reader finds it
        // Lone CRs and LFs count as they do in the text.
        {"object Form1: TForm1\r  ExplicitLeft = 1\n  ExplicitTop = 2\r\n  N = 9223372036854775808\nend",
         "Integer out of range: 9223372036854775808 at line 4"},
    };
    for (const auto& [Text, Message] : Cases) {
        std::string Out;
        try {
            FormTextToBinary(Text, Filter, false, Out);
            ADD_FAILURE() << "no error for " << Text;
        } catch (const rtl::EParserError& E) {
            EXPECT_EQ(E.Message(), Message) << Text;
        }
    }
    // What goes is what the filter takes out of the text, with its object's name.
    const std::string Text = "object Form1: TForm1\r\n  Left = 1\r\n  ExplicitLeft = 1\r\n  object B: TB\r\n"
                             "    Items.Strings = (\r\n      'a')\r\n    C = <\r\n      item\r\n"
                             "        ExplicitTop = 2\r\n      end>\r\n  end\r\n  inline TF\r\n"
                             "    ExplicitWidth = 3 Tag = 4\r\n  end\r\nend\r\n";
    std::string Filtered, Out;
    // The text filter is the yardstick: converting the unfiltered text with the filter must give
    // the same bytes as filtering first and converting then.
    ASSERT_TRUE(FilterFormText(Text, Filter, Filtered));
    std::vector<TTextDeletion> Gone;
    FormTextToBinary(Text, Filter, true, Out, &Gone);
    EXPECT_EQ(Out, ToBinary(Filtered, true));
    std::vector<std::pair<std::string, std::string>> Parts;
    // From and To are offsets into the text as it was given, with To just behind the last removed
    // byte.
    for (const TTextDeletion& D : Gone)
        Parts.emplace_back(D.Owner, Text.substr(D.From, D.To - D.From));
    // A collection item has no name of its own, so its removals count for the object around it, B.
    // Whole lines go with their indentation and line end. ExplicitWidth shares its line with Tag,
    // so the indentation stays and the part runs up to the T of Tag.
    const std::vector<std::pair<std::string, std::string>> Expected = {
        {"Form1", "  ExplicitLeft = 1\r\n"},
        {"B", "    Items.Strings = (\r\n      'a')\r\n"},
        {"B", "        ExplicitTop = 2\r\n"},
        {"", "ExplicitWidth = 3 "},
    };
    EXPECT_EQ(Parts, Expected);
}

TEST(FormNotation, StreamsWithoutATextFailWithTheirReason)
{
    // "End" is refused in objects and items alike, since it would close them when read back.
    // "Object" is refused only in an object, where it would open a child; the pairs above have it
    // in an item. Cutting the form at 12 bytes leaves the length byte of "Form1" without its
    // letters. A third byte of 01 instead of 00 is no resource header, so the signature is
    // expected at once.
    const std::pair<std::string, const char*> Cases[] = {
        {Form(Prop("N", Type(0))), "A property without a value cannot be written as text"},
        {Form(Prop("F", Type(21) + LE(0x7FF8000000000000u, 8))), "An infinity, a NaN or an unnormal float cannot be written as text"},
        // An extended whose integer bit is clear under a non-zero exponent.
        {Form(Prop("F", Type(5) + LE(0x0131656D61000000u, 8) + LE(0x0046, 2))),
         "An infinity, a NaN or an unnormal float cannot be written as text"},
        {Form(Prop("U", Type(20) + LE(1, 4) + "\xFF")), "A UTF-8 string that is not UTF-8 cannot be written as text"},
        {Form(Prop("U", Type(20) + LE(3, 4) + "\xE0\x9F\xBF")), // #2047 in three bytes
         "A UTF-8 string that is not UTF-8 cannot be written as text"},
        {Form(Prop("U", Type(20) + LE(3, 4) + "\xED\xA0\x80")), // half a pair
         "A UTF-8 string that is not UTF-8 cannot be written as text"},
        {Form(Prop("U", Type(20) + LE(2, 4) + "\xC3x")), "A UTF-8 string that is not UTF-8 cannot be written as text"},
        {Form(Prop("X", Type(22))), "Unknown value type 22"},
        {Form(Prop("Exp=Left", Int8(1))), "A property name that is no identifier cannot be written as text"},
        {Form(Prop("Font..Name", Int8(1))), "A property name that is no identifier cannot be written as text"},
        {Form(Prop("End", Int8(1))), "A property named \"End\" cannot be written as text"},
        {Form(Prop("Object", Int8(1))), "A property named \"Object\" cannot be written as text"},
        {Form(Prop("C", Type(14) + Type(1) + Prop("end", Int8(1)) + '\0' + '\0')),
         "A property named \"end\" cannot be written as text"},
        {Form(Prop("A", Ident("1x"))), "A name value that is no identifier cannot be written as text"},
        {Form(Prop("A", Ident("DM..DS"))), "A name value that is no identifier cannot be written as text"},
        {Form(Prop("A", Ident("DM."))), "A name value that is no identifier cannot be written as text"},
        {Form(Prop("A", Ident("true"))), "A name value \"true\" cannot be written as text"},
        {Form(Prop("A", Ident("NIL.X"))), "A name value \"NIL.X\" cannot be written as text"},
        {Form(Prop("A", Type(11) + Short("a b") + '\0')), "A set element that is no identifier cannot be written as text"},
        {"TPF0" + Component("T Form", "F", ""), "A class name that is no identifier cannot be written as text"},
        {Form("").substr(0, 12), "Unexpected end of the stream"},
        {Form("") + "x", "Bytes after the end of the form"},
        {std::string("\xFF\x0A\x01", 3) + Form(""), "Signature TPF0 expected"},
        {std::string("\xFF\x0A\x00", 3) + "X" + '\0' + "\x30\x10" + LE(99, 4) + Form(""),
         "The size field says 99 bytes, the stream has 19"},
    };
    for (const auto& [Bytes, Reason] : Cases) {
        TFormToText W;
        std::string Out;
        // Unlike the way to binary, this direction throws nothing: it returns false and keeps the
        // reason and the offset in the converter.
        EXPECT_FALSE(W.Convert(Bytes, "\r\n", Out));
        EXPECT_EQ(W.ErrorReason(), Reason);
    }
    // Where: at the byte that is not an item.
    const std::string Item = Form(Prop("C", Type(14) + Int8(1) + Type(6)));
    // Int8(1) is a valid order value, so the reader goes on to the byte behind it, where the start
    // of an item should be and a 6 stands.
    TFormToText W;
    std::string Out;
    EXPECT_FALSE(W.Convert(Item, "\r\n", Out));
    EXPECT_EQ(W.ErrorReason(), "Collection item expected");
    // The search starts at 20 because the length byte of "TForm1" near the front is a 6 as well.
    EXPECT_EQ(W.ErrorOffset(), Item.find('\x06', 20));
}

// --- Against Free Pascal's reader and writer ---

class FormFormatFpc : public test::TFormStreamTest {};

/// A random form of the values that Free Pascal writes as the designer does:
/// integers of each width, floats, ASCII strings (short and long), names,
/// booleans, nil, sets, lists, collections, binary data, and children.
class TFormGenerator {
public:
    // The seed is the only source of chance, and the tests put it into their trace, which tells
    // which form to generate again after a failure.
    explicit TFormGenerator(unsigned Seed) : FRandom(Seed) {}

    std::string Form() { return "TPF0" + Object(0); }

private:
    unsigned Pick(unsigned N) { return static_cast<unsigned>(FRandom() % N); }
    std::string Name(const char* Stem) { return Stem + std::to_string(Pick(1000)); }
    // About one character in eight is a control character, NUL included; the others run from the
    // blank to 0x7E. Strings thus switch often between quoted text and #n, and nothing is above
    // 127, where encodings would matter.
    std::string Ascii(std::size_t Size)
    {
        std::string S;
        for (std::size_t I = 0; I < Size; ++I)
            S += static_cast<char>(Pick(8) == 0 ? Pick(0x20) : 0x20 + Pick(0x5F));
        return S;
    }
    std::string Value(int Depth)
    {
        // Below depth 2 the cases for lists, collections and binary data are out of reach. Lists
        // and collections are the ones that call back into Value, so this is what ends the
        // recursion.
        switch (Pick(Depth > 2 ? 10 : 13)) {
        case 0: return Int8(static_cast<int>(Pick(256)) - 128);
        case 1: return Int16(static_cast<int>(Pick(65536)) - 32768);
        // The bit that is set keeps a positive value at 0x10000000 or more, too large for 16 bits.
        // The text does not record a width, so a small value would come back in a narrower type
        // and the bytes would differ.
        case 2: return Int32(static_cast<std::int32_t>(FRandom()) | 0x10000000);
        case 3: return Int64(static_cast<std::int64_t>(FRandom() | 0x100000000000u));
        case 4: {
            static const char* Floats[] = {"1.5", "-0.25", "0.1", "1234.5678", "1E300", "-3.3E-20", "0", "100"};
            return Extended(Floats[Pick(8)]);
        }
        case 5: return Str(Ascii(Pick(100)));
        case 6: {
            // 256 to 555 characters, more than a single length byte can count, which is why these
            // use type 12 with a length of four bytes.
            const std::string S = Ascii(256 + Pick(300));
            return Type(12) + LE(S.size(), 4) + S;
        }
        case 7: return Ident(Name("al"));
        case 8: return Type(8 + static_cast<int>(Pick(2)));
        case 9: {
            // Zero to three names, each with its length; an empty name ends the set, which is the
            // single zero byte added at the end.
            std::string Set = Type(11);
            for (unsigned I = Pick(4); I > 0; --I)
                Set += Short(Name("ak"));
            return Set + '\0';
        }
        case 10: {
            // List elements are bare values without names, each one level deeper. The zero that
            // ends the list stands where the type of a next value would be.
            std::string List = Type(1);
            for (unsigned I = Pick(4); I > 0; --I)
                List += Value(Depth + 1);
            return List + '\0';
        }
        case 11: {
            // Each item has its own properties and its own zero, then one more zero ends the
            // collection. No order values are generated.
            std::string C = Type(14);
            for (unsigned I = Pick(3); I > 0; --I)
                C += Type(1) + Properties(Depth + 1, 3) + '\0';
            return C + '\0';
        }
        default: {
            // Half of the values have no data, and Pick(80) can be 0 too, so the notation {} comes
            // up regularly beside data that needs several lines.
            const std::string D = Pick(2) ? Ascii(Pick(80)) : std::string();
            return Type(10) + LE(D.size(), 4) + D;
        }
        }
    }
    std::string Properties(int Depth, unsigned Most)
    {
        // Pick(Most) stays below Most, so an object gets at most 7 properties and an item at most
        // 2. One name in three, on average, is dotted.
        std::string P;
        for (unsigned I = Pick(Most); I > 0; --I)
            P += Prop(Name(Pick(3) ? "Prop" : "Font.Name"), Value(Depth));
        return P;
    }
    std::string Object(int Depth)
    {
        // Children stop at depth 3, so the tree has at most four levels with up to three children
        // for each object.
        std::string Children;
        for (unsigned I = Depth < 3 ? Pick(4) : 0; I > 0; --I)
            Children += Object(Depth + 1);
        // The root gets no flags. The last of the four prefixes also announces a child position,
        // so an integer must follow it at once; without it the reader would take the class name
        // for the position.
        const char* Prefixes[] = {"", "\xF1", "\xF4", "\xF3"};
        std::string Prefix = Depth ? Prefixes[Pick(4)] : "";
        if (Prefix == "\xF3")
            Prefix += Int8(static_cast<int>(Pick(100)));
        return Component(Name("T"), Name("C"), Properties(Depth, 8), Children, Prefix);
    }

    std::mt19937 FRandom;
};

TEST_F(FormFormatFpc, BinaryToTextToBinaryGivesTheStartingBytes)
{
    // The project's binary forms, bare and behind a resource header.
    for (const char* Name : {"bare", "resource"}) {
        SCOPED_TRACE(Name);
        const std::string Binary = test::ReadFile(std::string(QUOVANE_SOURCE_DIR) + "/fuzz/corpus/binary/" + Name);
        // A bare form begins with the T of its signature, a resource with 0xFF, so the first byte
        // tells which conversion gives the file back.
        const bool Resource = Binary[0] != 'T';
        const std::string Text = ToText(Binary);
        // The file's bytes are expected from Free Pascal's converter and not from this one, whose
        // choice of encoding for the wide string differs.
        EXPECT_EQ(Fpc(Resource ? "text2res" : "text2bin", Text), Binary);
        // Free Pascal made its wide string UTF-16 where the designer takes the shorter UTF-8.
        EXPECT_EQ(ToText(ToBinary(Text, Resource)), Text);
    }
    for (unsigned Seed = 1; Seed <= 25; ++Seed) {
        SCOPED_TRACE("seed " + std::to_string(Seed));
        // The generator holds only values whose type and width can be told from the text, so here
        // the bytes can be compared in all directions.
        const std::string Binary = TFormGenerator(Seed).Form();
        const std::string Text = ToText(Binary);
        EXPECT_EQ(Fpc("text2bin", Text), Binary); // Free Pascal reads the text as the same form
        EXPECT_EQ(ToBinary(Text), Binary);
        EXPECT_EQ(ToBinary(Fpc("bin2text", Binary)), Binary); // and this reads Free Pascal's text
    }
}

TEST_F(FormFormatFpc, TextToBinaryToTextGivesTheStartingText)
{
    // The examples, and the text Free Pascal writes of the generated forms: as
    // the designer writes them, and in Free Pascal's own notation.
    std::vector<std::string> Texts;
    // Files made by hand or by a designer, beside the generated ones, bring in property names and
    // nestings that the generator does not think of.
    for (const char* Name : {"MainForm.dfm", "DataModule1.dfm", "sub/AboutBox.dfm"})
        Texts.push_back(test::ReadFile(std::string(QUOVANE_SOURCE_DIR) + "/examples/" + Name));
    // Other seeds than in the test above, so these are further forms and not the same ones again.
    for (unsigned Seed = 100; Seed < 110; ++Seed)
        Texts.push_back(Fpc("bin2text", TFormGenerator(Seed).Form()));
    // Dotted names, and the words that are values of their own.
    Texts.push_back("object Form1: TForm1\r\n  DataSource = DM.DS\r\n  N = A.B.C\r\n  Color = clBtnFace\r\n"
                    "  T = True\r\n  F = false\r\n  P = NIL\r\nend\r\n");
    for (const std::string& Text : Texts) {
        const std::string Binary = ToBinary(Text);
        EXPECT_EQ(Binary, Fpc("text2bin", Text)) << Text;
        const std::string Mine = ToText(Binary);
        EXPECT_EQ(Fpc("text2bin", Mine), Binary);
        // Mine is compared and not Text: some of the texts are in Free Pascal's notation, which
        // this writer does not reproduce. Its own notation has to come back unchanged.
        EXPECT_EQ(ToText(ToBinary(Mine)), Mine);
        EXPECT_EQ(ToBinary(Text, true), Fpc("text2res", Text));
    }
}

// After the last end Free Pascal reads one token, which must be one, and no
// more; the binary form holds the object alone.
TEST_F(FormFormatFpc, TextAfterTheLastEndIsReadAsFreePascalReadsIt)
{
    // The body ends right after "end" without a line end, so each tail decides for itself what
    // follows the word.
    const std::string Body = "object Form1: TForm1\r\n  Left = 1\r\nend";
    // The grouping is for the reader; the test takes the verdict from Free Pascal. " 1.x" is read
    // and " 1.e" is not, because an e after the number starts an exponent that then has no digits.
    // "\r\n{01" is read, as the brace alone is the one token.
    const std::string Tails[] = {"", "\r\n", "\r\nend\r\n", " 12abc", "\r\n$1G", " #", " #x", " 'a'#", " 1.x", " -",
                                 " 1.5e3x", " 1e5e5", "\r\n{01", "\x01'open", std::string("\0'open", 6), " #655360'open",
                                 " 99999999999999999999999", "\r\nobject Form2: TForm2\r\nend\r\n",
                                 // refused:
                                 "\r\n'open", " $", " $G", " 1e", " 1e+", " 1.5ex", " 1.e", " -1E-"};
    for (const std::string& Tail : Tails) {
        SCOPED_TRACE(testing::PrintToString(Tail));
        test::WriteFile(Tmp / "in", Body + Tail);
        // The tool is run directly and its exit code kept, since a refusal is one of the expected
        // results here.
        const test::TRunResult R = test::RunExe(QUOVANE_FORMSTREAM, {"text2bin", Tmp / "in", Tmp / "out"}, {});
        std::string Mine;
        bool Read = true;
        try {
            FormTextToBinary(Body + Tail, false, Mine);
        } catch (const rtl::EParserError&) {
            Read = false;
        }
        // Both must accept or both refuse. This is an ASSERT because the bytes below can be
        // compared only when the two agree.
        ASSERT_EQ(Read, R.ExitCode == 0) << R.Output;
        if (Read) {
            EXPECT_EQ(Mine, test::ReadFile(Tmp / "out"));
        }
    }
}

// --- The built program ---

class EndToEndFormat : public test::TProgramTest {};

TEST_F(EndToEndFormat, EachFormatSwitchWritesTheOtherFormatAfterTheRemovals)
{
    const std::string Text = "object Form1: TForm1\r\n  Left = 1\r\n  ExplicitLeft = 2\r\nend\r\n";
    const std::string Kept = "object Form1: TForm1\r\n  Left = 1\r\nend\r\n";
    const std::string Binary = Form(Prop("Left", Int8(1)) + Prop("ExplicitLeft", Int8(2)));
    const std::string KeptBinary = Form(Prop("Left", Int8(1)));
    // The resource header up to the size field. The size is added in the table, since it has to be
    // that of the stream after the removals.
    const std::string Header = std::string("\xFF\x0A\x00", 3) + "TFORM1" + '\0' + "\x30\x10";
    // Reformats tells whether the form changes between text and binary; a run that only deletes
    // properties has false there, though the file changes too. The last row shows that /resource
    // does not put a header on a form that is binary already.
    const struct {
        std::vector<std::string> Switches;
        std::string Before, After;
        bool Reformats;
    } Cases[] = {
        {{"/totext"}, Binary, Kept, true},
        {{"/totext"}, KeptBinary, Kept, true},
        {{"/totext"}, Text, Kept, false}, // a text form is only filtered
        {{"/tobinary"}, Text, KeptBinary, true},
        {{"/tobinary"}, Kept, KeptBinary, true},
        {{"/tobinary", "/resource"}, Text, Header + LE(KeptBinary.size(), 4) + KeptBinary, true},
        {{"/tobinary"}, Binary, KeptBinary, false}, // a binary form is only filtered
        {{"/tobinary", "/resource"}, KeptBinary, KeptBinary, false},
    };
    int Index = 0;
    for (const auto& C : Cases) {
        SCOPED_TRACE("case " + std::to_string(Index++));
        const bool Changes = C.Before != C.After;
        test::WriteFile(Tmp / "a.dfm", C.Before);
        std::vector<std::string> Args = C.Switches;
        // /check goes in third from the end so that the erase below takes out exactly this switch
        // and leaves the same arguments for the real run.
        Args.insert(Args.end(), {"/check", "/filemask", "*.dfm"});
        // Code 1 says that something would change, and the file must still hold its old bytes
        // afterwards.
        EXPECT_EQ(Run(Args).ExitCode, Changes ? 1 : 0);
        EXPECT_EQ(test::ReadFile(Tmp / "a.dfm"), C.Before);
        Args.erase(Args.end() - 3);
        const test::TRunResult R = Run(Args);
        EXPECT_EQ(R.ExitCode, 0) << R.Output;
        EXPECT_EQ(test::ReadFile(Tmp / "a.dfm"), C.After);
        // A backup is made exactly when the file changes; a form that needs nothing leaves no
        // trace.
        EXPECT_EQ(test::Exists(Tmp / "a.dfm.preconvert"), Changes);
        if (!Changes)
            continue;
        EXPECT_EQ(test::ReadFile(Tmp / "a.dfm.preconvert"), C.Before);
        // Back with the same switches; without them the backup does not give the form.
        std::vector<std::string> Restore = {"/restore", "/filemask", "*.dfm"};
        // A restore converts the backup again and puts it back only if that gives the present
        // form. Without /totext or /tobinary this gives the old format, so a reformatted form is
        // refused with code 1, while one that was only filtered is restored right here.
        EXPECT_EQ(Run(Restore).ExitCode, C.Reformats ? 1 : 0);
        if (!C.Reformats)
            continue;
        // With the switches of the first run the backup gives the present form, so the restore
        // succeeds and removes the backup.
        Restore.insert(Restore.end(), C.Switches.begin(), C.Switches.end());
        EXPECT_EQ(Run(Restore).ExitCode, 0);
        EXPECT_EQ(test::ReadFile(Tmp / "a.dfm"), C.Before);
        EXPECT_FALSE(test::Exists(Tmp / "a.dfm.preconvert"));
    }
}

TEST_F(EndToEndFormat, AFormWithTextAfterItsLastEndIsWrittenAndAFailureNamesTheFilesLine)
{
    // The second "end" is the one token that is read after the form. It is no error, and nothing
    // of it reaches the binary file.
    const std::string Text = "object Form1: TForm1\r\n  Left = 1\r\n  ExplicitLeft = 2\r\nend\r\nend\r\n";
    test::WriteFile(Tmp / "a.dfm", Text);
    test::TRunResult R = Run({"/tobinary", "/nobackup", "/filemask", "*.dfm"});
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    EXPECT_EQ(test::ReadFile(Tmp / "a.dfm"), Form(Prop("Left", Int8(1))));

    const std::string Bad = "object Form1: TForm1\r\n  ExplicitLeft = 2\r\n  ExplicitTop = 3\r\n  F = 1E5000\r\nend\r\n";
    test::WriteFile(Tmp / "a.dfm", Bad);
    R = Run({"/tobinary", "/filemask", "*.dfm"});
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_EQ(R.Output, "EParserError: Number out of range: 1E5000 at line 4: \"" + test::MessagePath(Tmp.Path() / "a.dfm") + "\"" +
                            test::Nl);
    EXPECT_EQ(test::ReadFile(Tmp / "a.dfm"), Bad);
}

TEST_F(EndToEndFormat, AFormThatCannotBeWrittenStaysAndSwitchesThatClashFail)
{
    const std::string Bad = "object Form1: TForm1\r\n  S = 'open\r\nend\r\n";
    test::WriteFile(Tmp / "a.dfm", Bad);
    // /check has to find the same error with the same message, so that a clean check can be relied
    // on before a real run. It comes first and the real run follows on the same unchanged file.
    for (const bool Check : {true, false}) {
        std::vector<std::string> Args = {"/tobinary", "/filemask", "*.dfm"};
        if (Check)
            Args.push_back("/check");
        const test::TRunResult R = Run(Args);
        EXPECT_EQ(R.ExitCode, 2);
        EXPECT_EQ(R.Output, "EParserError: Unterminated string at line 2: \"" + test::MessagePath(Tmp.Path() / "a.dfm") +
                                "\"" + test::Nl);
        EXPECT_EQ(test::ReadFile(Tmp / "a.dfm"), Bad);
    }
    // A quiet NaN in a double, type 21: a form that can be read, but for which the text has no
    // notation.
    const std::string NaN = Form(Prop("F", Type(21) + LE(0x7FF8000000000000u, 8)));
    test::WriteFile(Tmp / "a.dfm", NaN);
    const test::TRunResult R = Run({"/totext", "/filemask", "*.dfm"});
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_EQ(R.Output, "EParserError: Cannot write the binary form as text: \"" +
                            test::MessagePath(Tmp.Path() / "a.dfm") +
                            "\". An infinity, a NaN or an unnormal float cannot be written as text" + test::Nl);
    EXPECT_EQ(test::ReadFile(Tmp / "a.dfm"), NaN);
    // Neither the two failed runs above nor this one may leave a backup or a temporary file beside
    // the form.
    EXPECT_EQ(test::ListTree(Tmp.Path().string()), std::vector<std::string>{"a.dfm"});

    // Both formats at once, then /resource without /tobinary, alone and with /totext. All three
    // must be refused as arguments, with code 2.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"/totext", "/tobinary"}, std::vector<std::string>{"/resource"},
          std::vector<std::string>{"/totext", "/resource"}}) {
        std::vector<std::string> All = Args;
        All.insert(All.end(), {"/filemask", "*.dfm"});
        const test::TRunResult C = Run(All);
        EXPECT_EQ(C.ExitCode, 2) << C.Output;
        // Just the kind of error and the slash of the switch it names are compared; the wording
        // behind them is free to change.
        EXPECT_NE(C.Output.find("EArgumentException: /"), std::string::npos) << C.Output;
    }
}

} // namespace
