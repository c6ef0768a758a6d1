// The property set: which lines a conversion deletes.
#include <gtest/gtest.h>

#include "forms/PropertySet.h"
#include "forms/TextForm.h"
#include "rtl/SysUtils.h"
#include "rtl/Platform.h"
#include "support/TestFiles.h"

namespace {

using V = std::vector<std::string>;

TEST(LineFilter, DeletesOnlyLinesThatSetTheFourProperties)
{
    // A line matches when, after leading blanks, it has the name in any case, then exactly " = ",
    // then a value. NULs at both ends count as blanks, and the length 21 includes them. 0xC5 is
    // 'E' (0x45) with the top bit set, so a comparison that ignores this bit would wrongly match.
    // That literal is split because "f" would otherwise be read as another hex digit.
    struct {
        std::string Line;
        bool Deleted;
    } Cases[] = {
        {"ExplicitLeft = 8", true},
        {"    ExplicitTop = 8", true},
        {"\t\tExplicitWidth = 100", true},
        {"explicitwidth = 100", true},
        {"EXPLICITHEIGHT = 1  ", true},
        {std::string("\0 ExplicitHeight = 2\0", 21), true},
        {"ExplicitLeft=8", false},
        {"ExplicitLeft  = 8", false},
        {"ExplicitLeftMargin = 8", false},
        {"ExplicitTop = ", false}, // trimming takes its last blank
        {"ExplicitTop =   \t", false},
        {"Left = 8", false},
        {"Top = 8", false},
        {"Width = 8", false},
        {"Height = 8", false},
        {"Explicit = 8", false},
        {"'ExplicitLeft = 8'", false}, // a string list item holding the text
        {"x ExplicitLeft = 8", false},
        {"ExplicitL\xC5" "ft = 8", false},
        {"", false},
    };
    // A filter with nothing added already knows the four Explicit properties.
    const TLineFilter Filter;
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Line));
        // The line is passed as a pair of pointers, so its end is given by the second one and a
        // NUL inside does not cut it short.
        EXPECT_EQ(Filter.Matches(C.Line.data(), C.Line.data() + C.Line.size()), C.Deleted);
    }
}

TEST(LineFilter, FurtherPropertiesExactAndWithSubProperties)
{
    TLineFilter Filter;
    Filter.AddProperty("AlignWithMargins");
    Filter.AddProperty("Margins.*");
    Filter.AddProperty("Padding.Left");
    // "Margins.*" needs the dot and at least one character after it, at any depth:
    // Margins.Sub.Deeper matches, Margins and "Margins." do not. Unlike the four, an added name
    // also matches when no value follows on the line.
    struct {
        std::string Line;
        bool Deleted;
    } Cases[] = {
        {"AlignWithMargins = True", true},
        {"  alignwithmargins = True", true},
        {"AlignWithMarginsX = True", false},
        {"Margins.Left = 5", true},
        {"\tMARGINS.top = 0", true},
        {"Margins.Sub.Deeper = 1", true},
        {"Margins = 5", false},
        {"MarginsLeft = 5", false},
        {"Margins. = 5", false},
        {"Margins.Left=5", false},
        {"Margins.Left  = 5", false},
        {"Margins.Left = ", true}, // the value on the next line
        {"Margins.Left =10", false}, // the test is the name and " = "
        {"'Margins.Left = 5'", false}, // a string list item holding the text
        {"Padding.Left = 1", true},
        {"Padding.Top = 1", false},     // only the name given
        {"ExplicitLeft = 8", true},     // the four stay
        {"Pargins.Left = 5", false},    // only the first letter differs
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Line);
        EXPECT_EQ(Filter.Matches(C.Line.data(), C.Line.data() + C.Line.size()), C.Deleted);
    }
}

TEST(LineFilter, PropertyNamesThatAreRefused)
{
    // Besides blanks, quotes and '=', every empty part is refused: before the first dot, between
    // two dots or after the last one.
    for (const char* Bad : {"", "Margins Left", "A=B", "'A'", "\"A\"", "\tA", ".*", "T1.x.", ".Left",
                            "Margins..Left", "Margins..*", "..*"}) {
        SCOPED_TRACE(Bad);
        EXPECT_FALSE(TLineFilter::IsValidProperty(Bad));
    }
    // An asterisk is accepted as the last part, behind a name.
    for (const char* Good : {"A", "Margins.Left", "Margins.*", "GlassFrame.*"}) {
        SCOPED_TRACE(Good);
        EXPECT_TRUE(TLineFilter::IsValidProperty(Good));
    }
}

TEST(LineFilter, FirstBytesAreTheNamesFirstLettersInBothCases)
{
    // Only ASCII letters have a second case here; '_' and bytes from 0x80 up are marked just as
    // they are. They are listed as unsigned char because a plain char may be negative.
    struct {
        const char* Name;
        std::vector<unsigned char> Added;
    } Cases[] = {
        {"Zoom", {'Z', 'z'}},
        {"alpha", {'A', 'a'}},
        {"_Tag", {'_'}},
        {"\xE9t\xE9", {0xE9}},
        {"\xFFx", {0xFF}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TLineFilter Filter;
        Filter.AddProperty(C.Name);
        std::vector<unsigned char> Marked;
        // E and e are left out because the four built-in names mark them in every filter. The
        // counter is an int, as an unsigned char would wrap from 255 to 0 and the loop would never
        // end.
        for (int B = 0; B < 256; ++B)
            if (Filter.FirstBytes()[static_cast<std::size_t>(B)] && B != 'E' && B != 'e')
                Marked.push_back(static_cast<unsigned char>(B));
        EXPECT_EQ(Marked, C.Added);
        std::string Line = std::string("object F: TF\n  ") + C.Name + " = 1\nend\n";
        // Lowers ASCII letters only: 'Z' (90) becomes 'z' (122), while 0xE9 and 0xFF stay. "Zoom"
        // must therefore be found as "zoom", which fails if its first byte is marked in one case
        // alone.
        for (char& Ch : Line)
            Ch = Ch >= 'A' && Ch <= 'Z' ? static_cast<char>(Ch + 32) : Ch;
        // A line found makes the form be read: one whose names are no names of its syntax fails.
        const auto Found = [&] {
            try {
                return HasMatchingLine(Line, Filter);
            } catch (const rtl::EParserError&) {
                return true;
            }
        };
        EXPECT_TRUE(Found()) << "in lower case too";
    }
}

TEST(LineFilter, SkipListEntries)
{
    // The class ends at the first dot and the rest is the property: "_T1.Font.Name" gives "_T1"
    // and "Font.Name". A lone asterisk as class comes back as an empty string, meaning any class.
    struct {
        const char* Entry;
        bool Valid;
        const char* Class;
        const char* Property;
    } Cases[] = {
        {"*.PopupMode", true, "", "PopupMode"},
        {"TPageControl.TabIndex", true, "TPageControl", "TabIndex"},
        {"TPanel.Margins.*", true, "TPanel", "Margins.*"},
        {"_T1.Font.Name", true, "_T1", "Font.Name"},
        {"PopupMode", false, "", ""},    // no class
        {".PopupMode", false, "", ""},
        {"*.", false, "", ""},
        {"*.*", false, "", ""},
        {"T.Mar*", false, "", ""},
        {"T.*.A", false, "", ""},
        {"**.A", false, "", ""},
        {"1T.A", false, "", ""},
        {"T-1.A", false, "", ""},
        {"T.A B", false, "", ""},
        {"T.A=1", false, "", ""},
        // Shapes no property of a form can have: they would never match.
        {"T1.x.", false, "", ""},
        {"T1..x", false, "", ""},
        {"T1.x..y", false, "", ""},
        {"T1.x..*", false, "", ""},
        {"T1..*", false, "", ""},
        {"T1.x.*.y", false, "", ""},
        {"T1.1x", false, "", ""},
        {"T1.Font.2", false, "", ""},
        {"T1.Le-ft", false, "", ""},
        {"T1.Left;", false, "", ""},
        {"T1.Caf\xC3\xA9", false, "", ""}, // the text form's names are ASCII
        {"T1.Margins.Left2.*", true, "T1", "Margins.Left2.*"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Entry);
        // Starting from "unset" shows that the empty class of "*.PopupMode" was really written.
        // After a refused entry neither string is checked.
        std::string Class = "unset", Property = "unset";
        ASSERT_EQ(TLineFilter::ParseSkipEntry(C.Entry, Class, Property), C.Valid);
        if (C.Valid) {
            EXPECT_EQ(Class, C.Class);
            EXPECT_EQ(Property, C.Property);
        }
    }
}

TEST(LineFilter, AClassEntryMatchesInObjectsOfThatClassOnly)
{
    TLineFilter Filter;
    Filter.AddProperty("TabIndex", false, "TPageControl");
    Filter.AddProperty("Margins.*", false, "TPanel");
    // "tpagecontrol" shows that class names are compared without regard to case, "TPageControl2"
    // that the whole name counts and not its beginning. The cases hold pointers to these views, so
    // a null class (any will do) stays distinct from Item, the empty one, which matches no entry
    // made for a class.
    const std::string_view Page = "tpagecontrol", Panel = "TPanel", Item, Other = "TPageControl2";
    struct {
        std::string Line;
        const std::string_view* Class;
        bool Deleted;
    } Cases[] = {
        {"TabIndex = 1", &Page, true},  {"TabIndex = 1", &Panel, false}, {"TabIndex = 1", &Item, false},
        {"TabIndex = 1", &Other, false}, {"TabIndex = 1", nullptr, true}, // any class: the quick scan
        {"Margins.Top = 2", &Panel, true}, {"Margins.Top = 2", &Page, false},
        {"ExplicitLeft = 3", &Item, true}, // the four in any
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Line + " in " + (C.Class ? std::string(*C.Class) : "any"));
        EXPECT_EQ(Filter.Matches(C.Line.data(), C.Line.data() + C.Line.size(), C.Class), C.Deleted);
    }
}

TEST(LineFilter, NothingBeyondTheEndOfTheLineIsRead)
{
    const TLineFilter Filter;
    // The second line would match, so reading too far turns a wrong result into a visible one. In
    // the first call, skipping blanks past offset 2 would run over the line end into ExplicitLeft.
    // In the second, the range from 3 to 17 holds "ExplicitLeft =", and the blank and the value
    // lie just behind it.
    const std::string Text = "  \nExplicitLeft = 1";
    EXPECT_FALSE(Filter.Matches(Text.data(), Text.data() + 2)) << "the blank line alone";
    EXPECT_FALSE(Filter.Matches(Text.data() + 3, Text.data() + 17)) << "the line cut before its value";
}

} // namespace
