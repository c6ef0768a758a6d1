// Binary forms: the reader on streams built here byte by byte, the conversion
// against Free Pascal's own reader and writer of form streams, and the built
// program on a tree of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>

#include "forms/BinaryForm.h"
#include "forms/TextForm.h"
#include "support/FormStreamTest.h"
#include "support/ProgramTest.h"
#include "support/Process.h"
#include "support/TestFiles.h"
#include "support/StreamBytes.h"
#include "support/TestPlatform.h"

namespace {

// What follows the first bytes does not matter here: the first string goes on like text and still
// counts as binary. Three of the signature's four bytes, or two of the three that open a resource
// header, are not enough.
TEST(IsBinaryForm, RecognisesBothHeaders)
{
    EXPECT_TRUE(IsBinaryForm("TPF0\x06TForm1\nExplicitLeft = 1\n"));
    // The length is explicit because the literal holds a NUL, where a plain C string would end.
    // The 11 bytes are 3 + 6 + 1 written ones and the literal's own terminator.
    EXPECT_TRUE(IsBinaryForm(std::string("\xFF\x0A\x00TFORM1\x00", 11)));
    EXPECT_FALSE(IsBinaryForm("object Form1: TForm1\r\n"));
    EXPECT_FALSE(IsBinaryForm("TPF"));
    EXPECT_FALSE(IsBinaryForm(std::string("\xFF\x0A", 2)));
}

// --- Streams byte by byte ---

using namespace test::bytes;
// An item opens with the same type byte as a list, 1, but holds named properties up to its zero
// byte. Empty Props still give a valid item, of two bytes.
std::string Item(const std::string& Props) { return Type(1) + Props + '\0'; }
// Items are joined as they come, so an order number such as Int8(7) is put before its item by the
// caller. The last zero ends the collection and is separate from the zero that ends each item.
std::string Collection(const std::string& Items) { return Type(14) + Items + '\0'; }
// Nest components by passing one result, or several joined, as the Children of another. Class and
// Name go through Short, which adds a length byte: TForm1 takes 7 bytes, an empty name 1.
std::string Component(std::string_view Class, std::string_view Name, const std::string& Props,
                      const std::string& Children = "", const std::string& Prefix = "")
{
    // Two zeros close a component: the first ends its properties, the second its children. Both
    // are needed even when there are none, or the bytes that follow would be read as part of this
    // component. Prefix, a flag byte with its position if it has one, must stand before the class
    // name.
    return Prefix + Short(Class) + Short(Name) + Props + '\0' + Children + '\0';
}
// The signature stands once, before the root. Children carry none, which is why Component leaves
// it out.
std::string Bare(const std::string& Root) { return "TPF0" + Root; }
// Size is a parameter of its own so that a test can declare a length the stream does not have; the
// overload below passes the true one.
std::string Wrapped(const std::string& Stream, std::uint64_t Size)
{
    // The header takes 3 + 6 + 1 + 2 + 4 = 16 bytes, so the size field is at offset 12 and the
    // stream starts at 16. The malformed cases count on both offsets. The first piece needs its
    // explicit length because its third byte is NUL.
    return std::string("\xFF\x0A\x00", 3) + "TFORM1" + '\0' + "\x30\x10" + LE(Size, 4) + Stream;
}
std::string Wrapped(const std::string& Stream) { return Wrapped(Stream, Stream.size()); }

// What one conversion gave. Changed and Out count only when Read is true, Offset and Reason only
// when it is false; the other pair keeps its defaults.
struct TOutcome {
    bool Read = false;
    bool Changed = false;
    std::string Out;
    std::size_t Offset = 0;
    std::string Reason;
};

// Reads with a fresh reader, so no state passes from one call to the next. The filter is applied
// in Read; Filtered then gets the same bytes again to build the output, and is asked only after a
// successful Read.
TOutcome Convert(const std::string& Bytes, const TLineFilter& Filter = TLineFilter())
{
    TOutcome R;
    TBinaryFormReader Reader;
    R.Read = Reader.Read(Bytes, Filter);
    if (R.Read)
        R.Changed = Reader.Filtered(Bytes, R.Out);
    else {
        R.Offset = Reader.ErrorOffset();
        R.Reason = Reader.ErrorReason();
    }
    return R;
}

/// Expects Bytes to lose exactly what Expected lacks.
void ExpectConverted(const std::string& Bytes, const std::string& Expected, const TLineFilter& Filter = TLineFilter())
{
    // A failed ASSERT here leaves this helper but not the test that called it, so loops over cases
    // go on to the next one.
    const TOutcome R = Convert(Bytes, Filter);
    ASSERT_TRUE(R.Read) << R.Reason << " at " << R.Offset;
    EXPECT_TRUE(R.Changed);
    EXPECT_EQ(R.Out, Expected);
    // Converting the expected bytes again must find nothing left to delete. This also proves that
    // Expected is itself a readable form and not just equal bytes.
    const TOutcome Again = Convert(Expected, Filter);
    EXPECT_TRUE(Again.Read) << Again.Reason << " at " << Again.Offset;
    EXPECT_FALSE(Again.Changed);
}

// Every value type, with contents that look like types and list ends.
const std::pair<const char*, std::string> Values[] = {
    {"Null", Type(0)},
    {"Int8", Int8(-1)},
    {"Int16", Int16(-300)},
    {"Int32", Int32(100000)},
    {"Int64", Type(19) + LE(12345678901234u, 8)},
    {"Extended", Type(5) + std::string("\0\0\0\0\0\0\0\xC0\xFF\x3F", 10)},
    {"Single", Type(15) + LE(0x3FC00000u, 4)},
    {"Double", Type(21) + LE(0x4004000000000000u, 8)},
    {"Currency", Type(16) + LE(15000, 8)},
    {"Date", Type(17) + LE(0x40E5F90800000000u, 8)},
    {"String", Type(6) + Short(std::string("a\0\x01z", 4))},
    {"Ident", Type(7) + Short("alClient")},
    {"LString", Type(12) + LE(300, 4) + std::string(300, '\0')},
    {"WString", Type(18) + LE(3, 4) + std::string("a\0\xD2\x04\0\0", 6)},
    {"UTF8String", Type(20) + LE(5, 4) + "h\xC3\xA9\xC3\xA9"},
    {"False", Type(8)},
    {"True", Type(9)},
    {"Nil", Type(13)},
    {"EmptySet", Type(11) + '\0'},
    {"Set", Type(11) + Short("akLeft") + Short("akTop") + '\0'},
    {"Binary", Type(10) + LE(4, 4) + std::string("\0\x01\xFF\0", 4)},
    {"EmptyList", Type(1) + '\0'},
    {"List", Type(1) + Int8(1) + Type(6) + Short("x") + Type(1) + Int16(2) + Type(1) + '\0' + '\0' + Type(9) + '\0'},
    {"EmptyCollection", Collection("")},
    {"Collection", Collection(Item(Prop("Caption", Type(6) + Short("x")) + Prop("Width", Int8(3))) + Item("") +
                              Int8(7) + Item(Prop("A", Int8(1))) + Int16(1000) + Item("") +
                              Int32(-5) + Item(Prop("Sub", Collection(Item(Prop("B", Type(8)))))))},
};

// Each value stands before, in and after the deleted property. If the reader took one byte too
// many or too few for a type, the names after it would be misread and the output would differ.
TEST(BinaryForm, EveryValueTypeIsReadAndADeletedPropertyTakesAllOfIt)
{
    for (const auto& [Label, Value] : Values) {
        SCOPED_TRACE(Label);
        const std::string Kept = Prop("Before", Value);
        // Tail gives the last value under test a known property behind it, so a wrong length shows
        // there too and not only at the end of the component.
        const std::string After = Prop("After", Value) + Prop("Tail", Int8(1));
        ExpectConverted(Bare(Component("TForm1", "Form1", Kept + Prop("ExplicitLeft", Value) + After)),
                        Bare(Component("TForm1", "Form1", Kept + After)));
        // Inside a list the value is an element, and in a collection item a property.
        if (Value != Type(0)) {
            // Null is left out because its type byte is 0, which inside a list is the end mark:
            // the list would close at the first Value. Two copies in a row show that the reader
            // finds the start of the next element.
            const std::string InList = Prop("L", Type(1) + Value + Value + '\0');
            const TOutcome R = Convert(Bare(Component("TForm1", "Form1", InList)));
            EXPECT_TRUE(R.Read && !R.Changed) << R.Reason << " at " << R.Offset;
        }
        // The same deletion one level down, in a collection item. The lower-case name shows that
        // case does not matter, and no property is added to the filter, so the Explicit names are
        // deleted by default.
        ExpectConverted(
            Bare(Component("TForm1", "Form1", Prop("C", Collection(Item(Prop("explicittop", Value) + After))))),
            Bare(Component("TForm1", "Form1", Prop("C", Collection(Item(After))))));
    }
}

// Puts each prefix on the root and on all its descendants, with deletions at every level, and
// expects the prefix bytes to come through unchanged.
TEST(BinaryForm, ComponentsOfEveryKindAtAnyDepth)
{
    const std::string E = Prop("ExplicitWidth", Int16(640)) + Prop("ExplicitHeight", Int8(5));
    const std::string P = Prop("Left", Int8(1));
    // The flag bits combine: F1 is inherited and F4 inline, so F5 is both, and F3 and F6 are F2,
    // the child position, with one of them added. With F2 set, an integer value of any width
    // follows the flag byte.
    const struct {
        const char* Label;
        std::string Prefix;
    } Prefixes[] = {
        {"plain", ""},
        {"inherited", "\xF1"},
        {"inline", "\xF4"},
        {"inherited, inline", "\xF5"},
        {"child position Int8", "\xF2" + Int8(2)},
        {"child position Int16", "\xF3" + Int16(300)},
        {"child position Int32", "\xF6" + Int32(70000)},
    };
    for (const auto& [Label, Prefix] : Prefixes) {
        SCOPED_TRACE(Label);
        // Own occurs eight times in the tree: in the root, in Panel2, and in each of two copies of
        // Panel once for itself and once for each of its two leaves. Its place varies, first, last
        // or alone, so deletions touch both ends of a property list.
        auto Tree = [&](const std::string& Own) {
            const std::string Leaf = Component("TButton", "Button1", P + Own, "", Prefix);
            const std::string Panel = Component("TPanel", "", Own + P, Leaf + Leaf, Prefix);
            return Bare(Component("TForm1", "Form1", Own, Panel + Component("TPanel", "Panel2", Own, Panel), Prefix));
        };
        // E + P + E must shrink to P wherever Own stands. With two properties in E that makes 8 x
        // 4 = 32 deletions in one stream, some of them next to each other.
        ExpectConverted(Tree(E + P + E), Tree(P));
    }
}

// Binary property names are matched whole and without regard to case. Added properties join the
// default ones, so ExplicitLeft still goes. The mask Margins.* wants the dot and an identifier
// after it: Margins, MarginsLeft, "Margins." and "Margins.A B" stay.
TEST(BinaryForm, DeletesTheFiltersPropertiesByTheirTextRules)
{
    TLineFilter Filter;
    Filter.AddProperty("AlignWithMargins");
    Filter.AddProperty("Margins.*");
    const struct {
        const char* Name;
        bool Deleted;
    } Cases[] = {
        {"ExplicitLeft", true},      {"EXPLICITtop", true},        {"AlignWithMargins", true},
        {"Margins.Left", true},      {"margins.Bottom", true},     {"ExplicitLeftX", false},
        {"Explicit", false},         {"Font.ExplicitLeft", false}, {"Margins", false},
        {"MarginsLeft", false},      {"Margins.", false},          {"Margins.A B", false},
        {"AlignWithMargins2", false}, {"Left", false},
    };
    for (const auto& [Name, Deleted] : Cases) {
        SCOPED_TRACE(Name);
        // The same property on both sides of the tested one shows that a deletion takes neither
        // neighbour.
        const std::string Kept = Prop("Left", Int8(1));
        const std::string Form = Bare(Component("TForm1", "Form1", Kept + Prop(Name, Int8(5)) + Kept));
        if (Deleted)
            ExpectConverted(Form, Bare(Component("TForm1", "Form1", Kept + Kept)), Filter);
        else {
            // Read is checked along with Changed because a stream that fails to read also leaves
            // Changed false and would pass for an untouched one.
            const TOutcome R = Convert(Form, Filter);
            EXPECT_TRUE(R.Read && !R.Changed);
        }
    }
}

// After the deletion the size field must hold the new length, or the second conversion in
// ExpectConverted would fail on it. The rest of the header is compared byte for byte.
TEST(BinaryForm, ResourceHeaderKeepsItsBytesAndGetsTheNewSize)
{
    // The long caption takes the size past one byte: the new stream has 4 + 7 + 6 + 8 + 405 + 2 =
    // 432 bytes, so the field must become B0 01 00 00.
    const std::string Kept = Prop("Caption", Type(12) + LE(400, 4) + std::string(400, 'c'));
    const std::string Old = Bare(Component("TForm1", "Form1", Prop("ExplicitTop", Int32(-1)) + Kept));
    const std::string New = Bare(Component("TForm1", "Form1", Kept));
    ExpectConverted(Wrapped(Old), Wrapped(New));
    const TOutcome Clean = Convert(Wrapped(New));
    EXPECT_TRUE(Clean.Read);
    EXPECT_FALSE(Clean.Changed);
}

// A reader that called itself for each level would risk running out of stack here. Both kinds of
// nesting are tried: lists in lists, and components in components.
TEST(BinaryForm, DepthCostsNoStack)
{
    constexpr std::size_t Depth = 200000;
    std::string Lists = Type(1);
    for (std::size_t I = 0; I < Depth; ++I)
        Lists += Type(1);
    // One more zero than Depth, for the outer list opened before the loop: 200001 lists are opened
    // and 200001 closed.
    Lists += std::string(Depth + 1, '\0');
    const std::string Own = Prop("L", Lists);
    std::string Open, Close;
    // Component would build the tree from the inside out and copy it at each level, so the opening
    // and closing halves are collected apart. Each of the 100000 panels ends its properties in
    // Open and its children with one zero in Close.
    for (std::size_t I = 0; I < Depth / 2; ++I) {
        Open += Short("TPanel") + Short("") + Prop("Left", Int8(1)) + '\0'; // its children follow
        Close += '\0';
    }
    // The deep list is once the value of a deleted property and once of a kept one, at the bottom
    // of all the panels, so skipping and keeping both meet the full depth.
    const std::string Deepest = Component("TButton", "B", Prop("ExplicitLeft", Lists) + Own);
    ExpectConverted(Bare(Open + Deepest + Close), Bare(Open + Component("TButton", "B", Own) + Close));
}

// Every value type, in the form and in a child that has a position.
std::string EveryValueForm()
{
    // The labels of Values serve as property names. The default filter matches none of them, so
    // the form holds nothing to delete.
    std::string Props;
    for (const auto& [Label, Value] : Values)
        Props += Prop(Label, Value);
    return Bare(Component("TForm1", "Form1", Props, Component("TButton", "B", Props, "", "\xF3" + Int16(9))));
}

// Cuts the stream after each possible number of bytes, so that the end falls inside every kind of
// value, name and count at least once.
TEST(BinaryForm, EveryShortenedStreamIsRefusedAtItsEnd)
{
    const std::string Form = EveryValueForm();
    // The whole form must be readable, or the refusals below would prove nothing about the cuts.
    ASSERT_TRUE(Convert(Form).Read);
    for (std::size_t Size = 0; Size < Form.size(); ++Size) {
        const TOutcome R = Convert(Form.substr(0, Size));
        ASSERT_FALSE(R.Read) << Size;
        // With fewer than 4 bytes the signature is incomplete and the error is at 0. From there on
        // the offset is where the bytes ran out, not where the unfinished value began: a stream
        // cut to 50 bytes reports 50.
        EXPECT_EQ(R.Offset, Size < 4 ? 0 : Size) << R.Reason;
    }
    const std::string Res = Wrapped(Form);
    // Starts at 3, where the opening bytes of the header are complete. The message is compared
    // from 20 on, which is 16 header bytes and the 4 of the signature; shorter streams may fail
    // for another reason.
    for (std::size_t Size = 3; Size < Res.size(); ++Size) {
        const TOutcome R = Convert(Res.substr(0, Size));
        ASSERT_FALSE(R.Read) << Size;
        // Past the header the stream is cut short before its size is weighed.
        if (Size >= 20) {
            EXPECT_EQ(R.Reason, "Unexpected end of the stream");
        }
    }
}

// Builds the reader's message for a wrong size field. Actual counts the bytes after the 16-byte
// header, not the whole input.
std::string SizeSays(std::size_t Declared, std::size_t Actual)
{
    return "The size field says " + std::to_string(Declared) + " bytes, the stream has " + std::to_string(Actual);
}

TEST(BinaryForm, MalformedStreamsNameTheOffset)
{
    const std::string Good = Bare(Component("TForm1", "Form1", Prop("Left", Int8(1))));
    // This is 22, the offset of the type byte of Left's value. Each name counts its length byte: 1
    // + 6, 1 + 5 and 1 + 4. In the list case below, the list type is at 22 and Int8(1) at 23 and
    // 24, so the unknown type is at 25, ValueAt + 3.
    const std::size_t ValueAt = 4 + 7 + 6 + 5; // signature, class, name, "Left"
    const struct {
        const char* Label;
        std::string Bytes;
        std::size_t Offset;
        std::string Reason;
    } Cases[] = {
        {"unknown value type", Bare(Component("TForm1", "Form1", Prop("Left", Type(22)))), ValueAt,
         "Unknown value type 22"},
        {"unknown value type 255", Bare(Component("TForm1", "Form1", Prop("Left", Type(255)))), ValueAt,
         "Unknown value type 255"},
        {"unknown type in a list", Bare(Component("TForm1", "Form1", Prop("Left", Type(1) + Int8(1) + Type(42)))),
         ValueAt + 3, "Unknown value type 42"},
        {"trailing bytes", Good + '\0', Good.size(), "Bytes after the end of the form"},
        {"a second form", Good + Good, Good.size(), "Bytes after the end of the form"},
        {"collection item without its list", Bare(Component("TForm1", "Form1", Prop("Left", Type(14) + Type(6)))),
         ValueAt + 1, "Collection item expected"},
        {"order number without its item",
         Bare(Component("TForm1", "Form1", Prop("Left", Type(14) + Int8(1) + Type(6)))), ValueAt + 3,
         "Collection item expected"},
        {"child position not an integer", Bare(Component("TForm1", "Form1", "", "", "\xF2" + Type(6))), 5,
         "Integer expected"},
        {"empty class name", Bare(Component("", "Form1", "")), 4, "Class name expected"},
        {"no signature after the header", Wrapped("TPF" + Good.substr(4)), 16, "Signature TPF0 expected"},
        {"header without NUL", std::string("\xFF\x0A\x00TFORM1", 9), 9,
         "Resource name without its terminating NUL"},
        {"size too large", Wrapped(Good, Good.size() + 1), 12, SizeSays(Good.size() + 1, Good.size())},
        {"size too small", Wrapped(Good, Good.size() - 1), 12, SizeSays(Good.size() - 1, Good.size())},
        {"size and stream too long", Wrapped(Good + '\0', Good.size() + 1), 16 + Good.size(),
         "Bytes after the end of the form"},
    };
    for (const auto& [Label, Bytes, Offset, Reason] : Cases) {
        SCOPED_TRACE(Label);
        // Broken streams must still be recognised as binary, since recognition looks at the
        // opening bytes and leaves the faults to the reader.
        ASSERT_TRUE(IsBinaryForm(Bytes));
        const TOutcome R = Convert(Bytes);
        EXPECT_FALSE(R.Read);
        EXPECT_EQ(R.Offset, Offset);
        EXPECT_EQ(R.Reason, Reason);
    }
}

// --- Against Free Pascal's reader and writer ---

class BinaryFormFpc : public test::TFormStreamTest {};

// Each text form deletes its properties on lines of their own, as the text
// filter wants them; the conversions must then agree.
const std::pair<const char*, std::string> TextForms[] = {
    {"integers of each width",
     "object Form1: TForm1\n  Left = 10\n  ExplicitLeft = 5\n  Top = -300\n  ExplicitTop = -300\n"
     "  Width = 100000\n  ExplicitWidth = 100000\n  Big = 12345678901234\n  ExplicitHeight = -12345678901234\n"
     "  Tag = 0\nend\n"},
    {"floats",
     "object Form1: TForm1\n  F = 1.5\n  ExplicitLeft = 2.25\n  G = -1E300\nend\n"},
    {"strings of each kind",
     "object Form1: TForm1\n  Caption = 'Hello'\n  ExplicitLeft = 'abc'\n"
     "  Hint = 'x'#1234'y'\n  ExplicitTop = 'wide'#1234#9'text'\n"
     "  Long = '" + std::string(300, 'L') + "'\n  ExplicitWidth = '" + std::string(70000, 'w') + "'\n"
     "  Empty = ''\n  ExplicitHeight = ''\nend\n"},
    {"identifiers, booleans, nil and sets",
     "object Form1: TForm1\n  Align = alClient\n  ExplicitLeft = alTop\n  Visible = False\n"
     "  ExplicitTop = True\n  Enabled = True\n  ExplicitWidth = nil\n  PopupMenu = nil\n"
     "  Anchors = [akLeft, akTop]\n  ExplicitHeight = [akRight, akBottom]\n  BorderIcons = []\n"
     "  Margins.Left = []\nend\n"},
    {"lists and binary data",
     "object Form1: TForm1\n  Lines.Strings = (\n    'a'\n    'b')\n  ExplicitLeft = (1 'x' (2 300) [akLeft] True)\n"
     "  Empty = ()\n  ExplicitTop = ()\n  Picture.Data = {\n    0102FF00\n    0A0D}\n  ExplicitWidth = {00FF0D0A}\n"
     "end\n"},
    {"collections",
     "object Form1: TForm1\n  Columns = <\n    item\n      Caption = 'x'\n      ExplicitWidth = 3\n    end\n"
     "    item\n      Sub = <\n        item\n          ExplicitLeft = 1\n          Margins.Top = 2\n        end>\n"
     "      ExplicitTop = 4\n    end\n    item\n    end>\n"
     "  ExplicitHeight = <item A = 1 ExplicitLeft = 2 end item end>\n  Empty = <>\nend\n"},
    {"nested children",
     "object Form1: TForm1\n  ExplicitLeft = 1\n  object Panel1: TPanel\n    ExplicitTop = 2\n"
     "    object Panel2: TPanel\n      Left = 3\n      object Panel3: TPanel\n        ExplicitWidth = 4\n"
     "        object Button1: TButton\n          ExplicitHeight = 5\n          Caption = 'Go'\n        end\n"
     "      end\n      object Edit1: TEdit\n      end\n    end\n  end\n  object Label1: TLabel\n"
     "    ExplicitLeft = 6\n  end\nend\n"},
    {"inherited and inline components",
     "inherited Form2: TForm2\n  ExplicitLeft = 1\n  inherited Button1: TButton [2]\n    ExplicitTop = 2\n"
     "  end\n  inline Frame1: TFrame1 [300]\n    ExplicitWidth = 3\n    inherited Label1: TLabel\n"
     "      ExplicitHeight = 4\n    end\n    object Extra: TPanel [70000]\n    end\n  end\nend\n"},
    {"more properties",
     "object Form1: TForm1\n  AlignWithMargins = True\n  Margins.Left = 5\n  Margins.Top = 0\n  Margins = 5\n"
     "  MarginsLeft = 5\n  Padding.Bottom = 2\n  PopupMode = pmAuto\n  PopupParent = Form2\n"
     "  GlassFrame.Enabled = True\n  Font.Name = 'Tahoma'\n  Font.Style = [fsBold]\n  Hint = 'h'\nend\n"},
};

// Takes two ways from one text to a binary form: write it as binary and convert that, or filter
// the text and write the result as binary. Both must end in the same bytes, so the binary reader
// and the text filter are held to the same rules.
TEST_F(BinaryFormFpc, ConvertingTheBinaryFormEqualsConvertingTheText)
{
    TLineFilter Filter;
    for (const char* Name : D7Properties)
        Filter.AddProperty(Name);
    Filter.AddProperty("Font.Name");
    for (const auto& [Label, Text] : TextForms) {
        std::string Filtered;
        ASSERT_TRUE(FilterFormText(Text, Filter, Filtered)) << Label;
        // The resource shape also checks the rewritten size field against the one Free Pascal
        // writes.
        for (const bool Resource : {false, true}) {
            SCOPED_TRACE(std::string(Label) + (Resource ? ", resource" : ", bare"));
            const std::string ToBinary = Resource ? "text2res" : "text2bin";
            const std::string ToText = Resource ? "res2text" : "bin2text";
            const std::string Binary = Fpc(ToBinary, Text);
            ASSERT_TRUE(IsBinaryForm(Binary));
            const TOutcome R = Convert(Binary, Filter);
            ASSERT_TRUE(R.Read) << R.Reason << " at " << R.Offset;
            ASSERT_TRUE(R.Changed);
            const std::string Expected = Fpc(ToBinary, Filtered);
            // Compared as text first, so that a difference shows up as form lines; the byte
            // comparison after it is the stricter one.
            EXPECT_EQ(Fpc(ToText, R.Out), Fpc(ToText, Expected));
            EXPECT_EQ(R.Out, Expected); // the same writer made both, so even the bytes agree
        }
    }
}

TEST_F(BinaryFormFpc, AFormWithNothingToDeleteStaysAsItIs)
{
    // Font.Name and Margins.Left, the latter inside an item, are deleted only when added to the
    // filter. Here Convert runs with the default one, so they stay.
    const std::string Text = "object Form1: TForm1\n  Left = 1\n  Font.Name = 'Tahoma'\n  Items = <\n    item\n"
                             "      Margins.Left = 2\n    end>\n  object B: TButton\n  end\nend\n";
    for (const char* Mode : {"text2bin", "text2res"}) {
        SCOPED_TRACE(Mode);
        const TOutcome R = Convert(Fpc(Mode, Text));
        EXPECT_TRUE(R.Read) << R.Reason;
        EXPECT_FALSE(R.Changed);
    }
}

// --- The built program ---

class EndToEndBinary : public test::TProgramTest {
protected:
    // Makes output comparable whatever the order of the files and the line ends of the platform.
    static std::vector<std::string> SortedLines(const std::string& Text)
    {
        std::vector<std::string> Lines;
        std::istringstream In(Text);
        // An empty line, or one of carriage returns alone, gives npos, and npos + 1 wraps to 0, so
        // it becomes an empty string. "a.dfm\r" has its last other character at 4 and keeps 5.
        for (std::string Line; std::getline(In, Line);)
            Lines.push_back(Line.substr(0, Line.find_last_not_of('\r') + 1));
        std::sort(Lines.begin(), Lines.end());
        return Lines;
    }

};

TEST_F(EndToEndBinary, CheckListsAndARunConvertsBothShapesWithBackups)
{
    const std::string Own = Prop("Caption", Type(6) + Short("Main")) + Prop("Lines", Type(1) + Int8(1) + '\0');
    // One deletion in the form and one in its child, so that the program is seen to go below the
    // root.
    const std::string Old = Bare(Component("TForm1", "Form1", Prop("ExplicitLeft", Int8(8)) + Own,
                                           Component("TPanel", "P", Prop("ExplicitTop", Int16(400)))));
    const std::string New = Bare(Component("TForm1", "Form1", Own, Component("TPanel", "P", "")));
    const std::string Clean = Wrapped(New);
    const std::string Files[][3] = {
        // name, before, after
        {"Bare.dfm", Old, New},
        {"Res.dfm", Wrapped(Old), Wrapped(New)},
        {"Clean.dfm", Clean, Clean},
        {"Text.dfm", "object Form1: TForm1\r\n  ExplicitLeft = 1\r\nend\r\n", "object Form1: TForm1\r\nend\r\n"},
    };
    for (const auto& F : Files)
        test::WriteFile(Tmp / F[0], F[1]);
    // Must be written in sorted order, as it is compared with SortedLines. Clean.dfm is missing
    // because the program names only files that change.
    const std::vector<std::string> Changed = {
        test::Native("./Bare.dfm"), test::Native("./Res.dfm"), test::Native("./Text.dfm")};

    // Must come before the converting run: it expects the files as written, and exit code 1 says
    // that some of them would change.
    const test::TRunResult Check = Run({"/check", "/filemask", "*.dfm"});
    EXPECT_EQ(Check.ExitCode, 1);
    EXPECT_EQ(SortedLines(Check.Output), Changed);
    for (const auto& F : Files)
        EXPECT_EQ(test::ReadFile(Tmp / F[0]), F[1]) << F[0];
    // Four entries are the four forms, so the check left no backup or other file behind.
    EXPECT_EQ(test::ListTree(Tmp.Path().string()).size(), 4u);

    // This result hides the function Convert for the rest of the test.
    const test::TRunResult Convert = Run({"/filemask", "*.dfm"});
    EXPECT_EQ(Convert.ExitCode, 0) << Convert.Output;
    EXPECT_EQ(SortedLines(Convert.Output), Changed);
    for (const auto& F : Files) {
        EXPECT_EQ(test::ReadFile(Tmp / F[0]), F[2]) << F[0];
        // A backup with the old bytes belongs to each changed file; an unchanged one must get
        // none.
        if (F[1] != F[2])
            EXPECT_EQ(test::ReadFile(Tmp / (F[0] + ".preconvert")), F[1]) << F[0];
        else
            EXPECT_FALSE(test::Exists(Tmp / (F[0] + ".preconvert"))) << F[0];
    }
}

TEST_F(EndToEndBinary, AnUnreadableStreamStopsTheRunAndStaysAsItIs)
{
    const std::string Good = Bare(Component("TForm1", "Form1", Prop("ExplicitLeft", Int8(8))));
    // Good has 34 bytes. Cut by one it fails at 33, its new end; wrapped with a declared 36 it
    // fails at the size field, 12; with an extra byte it fails at 34, just past the form.
    const struct {
        std::string Bytes;
        std::size_t Offset;
        std::string Reason;
    } Cases[] = {
        {Good.substr(0, Good.size() - 1), Good.size() - 1, "Unexpected end of the stream"},
        {Wrapped(Good, Good.size() + 2), 12, SizeSays(Good.size() + 2, Good.size())},
        {Good + "x", Good.size(), "Bytes after the end of the form"},
    };
    for (const auto& [Bytes, Offset, Reason] : Cases) {
        SCOPED_TRACE(Reason);
        // Each case overwrites the same file, so the directory holds one entry throughout.
        test::WriteFile(Tmp / "Broken.dfm", Bytes);
        const std::string Line = "EParserError: Invalid binary form at offset " + std::to_string(Offset) + ": \"" +
                                 test::MessagePath(Tmp.Path() / "Broken.dfm") + "\". " + Reason + test::Nl;
        // Checking and converting must give the same refusal, with the same exit code and this
        // single line as the whole output.
        for (const bool Check : {true, false}) {
            const test::TRunResult R =
                Check ? Run({"/check", "/filemask", "*.dfm"}) : Run({"/filemask", "*.dfm", "/verbose", "0"});
            EXPECT_EQ(R.ExitCode, 2);
            EXPECT_EQ(R.Output, Line);
            EXPECT_EQ(test::ReadFile(Tmp / "Broken.dfm"), Bytes);
            // The lone entry shows that the failed run made no backup and left no partly written
            // file.
            EXPECT_EQ(test::ListTree(Tmp.Path().string()), std::vector<std::string>{"Broken.dfm"});
        }
    }
}

} // namespace
