// Deleting properties whose values go on past their first line: the text left,
// the forms refused, and what an independent reader of forms makes of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "forms/BinaryForm.h"
#include "forms/TextForm.h"
#include "rtl/Platform.h"
#include "rtl/SysUtils.h"
#include "support/ProgramTest.h"
#include "support/Process.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace {

using V = std::vector<std::string>;

// The filter starts with the four Explicit names that a default TLineFilter deletes, and
// Properties are added to them. An empty list therefore still deletes ExplicitLeft and the like.
// Names go in as written, so an entry such as "Margins.*" works as a wildcard.
TLineFilter FilterFor(const V& Properties)
{
    TLineFilter Filter;
    for (const std::string& Name : Properties)
        Filter.AddProperty(Name);
    return Filter;
}

// One conversion. In is filtered with the four and Properties, and the result must equal Out byte
// for byte, line ends included. The same rows feed the comparison with the independent reader and
// the mutation test, so In must be a form that reads, and the filter must find something to delete
// in it.
struct TValueCase {
    const char* Name;
    V Properties; // besides the four
    std::string In;
    std::string Out;
};

// Every input is a whole form, for the reader below.
const TValueCase ValueCases[] = {
    {"string list", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a'\n    'b')\n  Left = 1\nend\n",
     "object F: TF\n  Left = 1\nend\n"},
    {"brackets and quotes inside the strings", {"Lines.Strings"},
     "object F: TF\n  Lines.Strings = (\n    '(('\n    'it''s )>'\n    '}'#13#10'{'\n    #$41'<'\n"
     "    'a' + 'b]'\n    '''')\n  Tag = 2\nend\n",
     "object F: TF\n  Tag = 2\nend\n"},
    {"binary data", {"Glyph.Data"},
     "object F: TF\n  Glyph.Data = {\n    0A0B0C\n    0D0E}\n  Tag = 1\nend\n",
     "object F: TF\n  Tag = 1\nend\n"},
    {"nested collections", {"Columns"},
     "object F: TF\n  Columns = <\n    item\n      Width = 1\n      Sub = <\n        item\n"
     "          Caption = 'x>'\n        end\n        item\n        end>\n    end\n    item\n"
     "      Items.Strings = (\n        'end>')\n    end>\n  Tag = 1\nend\n",
     "object F: TF\n  Tag = 1\nend\n"},
    {"string continued with +", {"Caption"},
     "object F: TF\n  Caption = 'a' +\n    'b'#13#10 +\n    'c'\n  Tag = 1\nend\n",
     "object F: TF\n  Tag = 1\nend\n"},
    {"a + that begins the next line", {"Caption"},
     "object F: TF\n  Caption = 'a'\n    + 'b'\n  Tag = 1\nend\n",
     "object F: TF\n  Tag = 1\nend\n"},
    {"set over two lines", {"Anchors"},
     "object F: TF\n  Anchors = [akLeft,\n    akTop]\n  Tag = 1\nend\n",
     "object F: TF\n  Tag = 1\nend\n"},
    {"values that end on their line", {"Items.Strings", "Caption", "Anchors"},
     "object F: TF\n  Items.Strings = ('a' 'b')\n  Caption = 'it''s (' + '<'\n  Anchors = [akLeft]\n"
     "  Tag = 1\n  ExplicitLeft = 8\nend\n",
     "object F: TF\n  Tag = 1\nend\n"},
    {"a property of collection items, the collection kept", {"Title.Caption"},
     "object F: TF\n  Columns = <\n    item\n      Title.Caption = 'a' +\n        'b'\n      Width = 1\n"
     "    end\n    item\n      Title.Caption = 'c'\n    end>\nend\n",
     "object F: TF\n  Columns = <\n    item\n      Width = 1\n    end\n    item\n    end>\nend\n"},
    {"a match inside a deleted value, and one after it", {"Columns"},
     "object F: TF\n  Columns = <\n    item\n      ExplicitTop = 3\n    end>\n  ExplicitLeft = 2\n  Tag = 1\nend\n",
     "object F: TF\n  Tag = 1\nend\n"},
    {"a list inside an item that ends with end>", {"Items.Strings"},
     "object F: TF\n  Columns = <\n    item\n      Items.Strings = (\n        'x')\n    end>\nend\n",
     "object F: TF\n  Columns = <\n    item\n    end>\nend\n"},
    {"child objects and a wildcard", {"Margins.*"},
     "object F: TF\n  object P: TPanel\n    Margins.Data = {\n      00}\n    Margins.Left = 1\n  end\n"
     "  inherited Q: TPanel [1]\n    Margins.List = (\n      1\n      2)\n  end\nend\n",
     "object F: TF\n  object P: TPanel\n  end\n  inherited Q: TPanel [1]\n  end\nend\n"},
    {"CR LF line ends", {"Items.Strings"},
     "object F: TF\r\n  Items.Strings = (\r\n    'a'\r\n    'b')\r\n  Left = 1\r\nend\r\n",
     "object F: TF\r\n  Left = 1\r\nend\r\n"},
    {"mixed line ends", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\r\n    'a'\r    'b')\n  Left = 1\r\nend",
     "object F: TF\r\n  Left = 1\r\nend\r\n"},
    // Values that begin on the line after "=", as the designer writes long ones.
    {"a string on the next lines", {"Caption"},
     "object F: TF\n  Caption =\n    'aaaa' +\n    'bbbb'\n  Top = 2\nend\n", "object F: TF\n  Top = 2\nend\n"},
    {"character codes after = and a blank", {"Hint"},
     "object F: TF\n  Hint = \n    #1040#1041 +\n    'x'#13#10 +\n    #1042\n  Top = 2\nend\n",
     "object F: TF\n  Top = 2\nend\n"},
    {"a list on the next line", {"SQL.Strings"},
     "object F: TF\n  SQL.Strings =\n    (\n      'select *'\n      'from t')\n  Top = 2\nend\n",
     "object F: TF\n  Top = 2\nend\n"},
    {"in collection items, and by a wildcard", {"Title.Caption", "Footer.*"},
     "object F: TF\n  Columns = <\n    item\n      Title.Caption =\n        'a' +\n        'b'\n      Width = 1\n"
     "      Footer.Text =\n        'c'\n    end>\nend\n",
     "object F: TF\n  Columns = <\n    item\n      Width = 1\n    end>\nend\n"},
    // Words spelled as keywords, read by their place.
    {"items with properties named as keywords", {"Columns"},
     "object F: TF\n  Columns = <\n    item\n      Item = 1\n      Object = 'o'\n      Inherited = True\n"
     "      Inline = 2\n      List = (\n        end\n        item\n        object)\n    end>\n  Tag = 1\nend\n",
     "object F: TF\n  Tag = 1\nend\n"},
    {"keyword-named properties deleted, their collection kept", {"Object", "Item", "Names"},
     "object F: TF\n  Item = 3\n  Columns = <\n    item\n      Object = 'o'\n      Inherited = end\n    end\n"
     "    item\n      Item = item\n      Names = (\n        end\n        object)\n    end>\nend\n",
     "object F: TF\n  Columns = <\n    item\n      Inherited = end\n    end\n    item\n    end>\nend\n"},
};

// Runs each row under KeepUniform. A form with one kind of line end keeps it, while the "mixed
// line ends" row comes out with CR LF throughout, even after the last "end", which had no line end
// at all.
TEST(FormValues, AValueThatGoesOnIsDeletedWhole)
{
    for (const TValueCase& C : ValueCases) {
        SCOPED_TRACE(C.Name);
        const TLineFilter Filter = FilterFor(C.Properties);
        std::string Out;
        // True means that something was deleted. HasMatchingLine, called below with the same form
        // and filter, has to agree, or a check would report something other than what a conversion
        // does.
        ASSERT_TRUE(FilterFormText(C.In, Filter, Out, rtl::TLineBreakRule::KeepUniform));
        EXPECT_EQ(Out, C.Out);
        EXPECT_TRUE(HasMatchingLine(C.In, Filter));
    }
}

// A property named by the caller is deleted together with a value on the next line, but the
// built-in four are not. One form that holds both shapes shows the difference.
TEST(FormValues, TheFourGoOnlyWithTheirValueOnTheirLine)
{
    // "ExplicitTop =" alone on its line is no line of the four; another name's is.
    const std::string In = "object F: TF\n  ExplicitTop =\n    8\n  Tag =\n    1\nend\n";
    // The marker text shows that a call which deletes nothing returns false and leaves the
    // caller's string alone, so a caller must look at the result before using Out.
    std::string Out = "previous";
    EXPECT_FALSE(FilterFormText(In, TLineFilter(), Out));
    EXPECT_EQ(Out, "previous");
    // With Tag in the filter, both "Tag =" and the "1" below it go. "ExplicitTop =" and its 8
    // stay, although the same filter still holds the four.
    ASSERT_TRUE(FilterFormText(In, FilterFor({"Tag"}), Out, rtl::TLineBreakRule::KeepUniform));
    EXPECT_EQ(Out, "object F: TF\n  ExplicitTop =\n    8\nend\n");
}

struct TFaultCase {
    const char* Name;
    V Properties;
    std::string In;
    std::string Message;
};

const TFaultCase FaultCases[] = {
    {"the text ends inside a list", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a'\n", "Unterminated value at line 2"},
    {"the object ends inside a list", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a'\nend\n", "Unterminated value at line 2"},
    {"a list runs into the next property", {"Items.Strings"},
     "object F: TF\n  Tag = 1\n  Items.Strings = (\n    'a'\n  Left = 1\nend\n", "Unterminated value at line 3"},
    {"binary data that never closes", {"Glyph.Data"},
     "object F: TF\n  Glyph.Data = {\n    0A0B\nend\n", "Invalid value at line 2"},
    {"a collection item that never ends", {"Columns"},
     "object F: TF\n  Columns = <\n    item\n      Width = 1\nend\n", "Unterminated value at line 2"},
    {"a list closed by >", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a'>\nend\n", "Wrong closing bracket in the value at line 2"},
    {"a collection closed by )", {"Columns"},
     "object F: TF\n  Columns = <\n    item\n    end)\nend\n", "Wrong closing bracket in the value at line 2"},
    {"a collection closed inside an item", {"Columns"},
     "object F: TF\n  Columns = <\n    item\n      Width = 1>\nend\n",
     "Wrong closing bracket in the value at line 2"},
    {"a list closed by }", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a'}\nend\n", "Wrong closing bracket in the value at line 2"},
    {"a wrong bracket on the first line", {"Items.Strings"},
     "object F: TF\n  Items.Strings = ('a']\nend\n", "Wrong closing bracket in the value at line 2"},
    {"a + with no string after it", {"Caption"},
     "object F: TF\n  Caption = 'a' +\n  Tag = 1\nend\n", "Invalid value at line 2"},
    {"a quote that does not close inside a list", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a\n    'b')\nend\n", "Invalid value at line 2"},
    {"a line number after CR LF, CR and LF", {"Items.Strings"},
     "object F: TF\r\n  Tag = 1\r  Left = 2\n\n  Items.Strings = (\r\n", "Unterminated value at line 5"},
    // Forms that do not read, wherever the fault lies: nothing is deleted from them.
    {"cut short", {}, "object F: TF\n  ExplicitLeft = 1\n  object G: TG\n  end\n", "Unterminated object at line 1"},
    {"a kept list that never closes", {}, "object F: TF\n  ExplicitLeft = 1\n  Items.Strings = (\n    'a'\nend\n",
     "Unterminated value at line 3"},
    {"a string that never closes after the last end", {}, "object F: TF\n  ExplicitLeft = 1\nend\n'x\n",
     "Invalid form at line 4"},
    {"a raw CR inside a quoted string", {}, "object F: TF\r\n  Caption = 'a\rb'\r\n  ExplicitLeft = 1\r\nend\r\n",
     "Invalid value at line 2"},
    {"a property without a value", {}, "object F: TF\n  ExplicitLeft = 1\n  Tag\nend\n", "Invalid form at line 4"},
    {"an object line without a class: end is one", {}, "object F: TF\n  ExplicitLeft = 1\n  object G:\n  end\nend\n",
     "Unterminated object at line 1"},
    {"a number too large", {}, "object F: TF\n  ExplicitLeft = 1\n  Tag = 18446744073709551616\nend\n",
     "Invalid value at line 3"},
    {"an object keyword as a property at object level", {}, "object F: TF\n  ExplicitLeft = 1\n  Object = 1\nend\n",
     "Invalid form at line 3"},
    {"a set that holds a number", {}, "object F: TF\n  ExplicitLeft = 1\n  Anchors = [akLeft, 1]\nend\n",
     "Invalid value at line 3"},
};

// Filtering and checking must refuse each form with the same message. An exception of another type
// is not caught here and fails the test as well.
TEST(FormValues, AValueThatCannotBeFollowedIsRefused)
{
    for (const TFaultCase& C : FaultCases) {
        SCOPED_TRACE(C.Name);
        const TLineFilter Filter = FilterFor(C.Properties);
        std::string Out = "previous";
        // The line break rule must not affect whether a form is refused or what the message says,
        // so each form is tried under two rules with the same Out.
        for (const auto Rule : {rtl::TLineBreakRule::CrLf, rtl::TLineBreakRule::KeepUniform}) {
            try {
                FilterFormText(C.In, Filter, Out, Rule);
                ADD_FAILURE() << "no failure";
            } catch (const rtl::EParserError& E) {
                EXPECT_EQ(E.Message(), C.Message);
            }
        }
        // A refused form gives no partial result: after both failed calls Out still holds its old
        // text.
        EXPECT_EQ(Out, "previous");
        try {
            HasMatchingLine(C.In, Filter);
            ADD_FAILURE() << "no failure in the check";
        } catch (const rtl::EParserError& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}

// A form and whether it reads at all, with no filter involved. The table is used twice: against
// ReadTextForm, and against Free Pascal's reader where that is available. A row changed for one
// must therefore hold for the other too.
struct TReadingCase {
    std::string Form;
    bool Reads;
};

// What reads and what does not, down to the tokens, as Free Pascal reads it.
const TReadingCase ReadingCases[] = {
    {"object F: TF\nend\n", true},
    {"object TF end", true}, // no name, all on one line
    {"inherited F: TF [2]\n  inline G: TG [-1]\n  end\n  object H: TH [$1F]\n  end\nend", true},
    {"object F: TF [x1F]\nend", true},  // the child position is read from any token that is a number
    {"object F: TF [15d]\nend", true},
    {"object F: TF ['5']\nend", true},
    {"object F: TF [-15d]\n  object G: TG ['-5']\n  end\nend", true},
    {"object F: TF [1.5]\nend", false},
    {"object F: TF [a]\nend", false},
    {"object F: TF [18446744073709551616]\nend", false},
    {"object F: TF\n  Font . Name = 1\nend", true}, // a property name is tokens
    {"object F: TF\n  A = b.c.d\nend", true},      // a dotted name value is one
    {"object F: TF\n  A = b .c\nend", false},
    {"object F: TF\n  A = b.\nend", false},
    {"object F: TF\n  A = b.1\nend", false},
    {"object F: TF\n  A = True.x\nend", false},
    {"object F: TF\n  A = 18446744073709551615\n  B = -9223372036854775808\n  C = $FFFFFFFFFFFFFFFF\nend", true},
    {"object F: TF\n  A = -9223372036854775809\nend", false},
    {"object F: TF\n  A = $10000000000000000\nend", false},
    {"object F: TF\n  A = $\nend", false},
    {"object F: TF\n  A = 1.\n  B = 1.e5\n  C = 1E+5s\n  D = 12c\nend", true},
    {"object F: TF\n  A = 1e+\nend", false},
    {"object F: TF\n  A = 1.5.3\nend", false},
    {"object F: TF\n  A = #654321 + #\nend", true},
    {"object F: TF\n  A = #700000\nend", false}, // digits only while the code is below 65536
    {"object F: TF\n  A = (#700000)\nend", true},  // the rest is a number of its own
    {"object F: TF\n  A = 'a' + #1040\nend", true},
    {"object F: TF\n  A = 'a' +\nend", false},
    {"object F: TF\n  A = {0A x\nend", true}, // the token after binary data closes it, whatever it is
    {"object F: TF\n  A = {0A -\n  B = 1\nend", true}, // and what follows it is read
    // Lone CR line ends, lines read a few bytes a step: the next line begins right after the CR.
    {"object F: TF\r  B = 2\r1A = 1\r  C = 3\r  D = 4\rend\r", false},
    {"object F: TF\n  A = {0 A}\nend", false},
    {"object F: TF\n  A = []\n  B = [a,b]\nend", true},
    {"object F: TF\n  A = [a,]\nend", false},
    {"object F: TF\n  A = <item end item Item = 1 Object = 2 end>\nend", true},
    {"object F: TF\n  A = <item [1] end>\nend", false},
    {"object F: TF\n  A = <item end\nend", false},
    {"object F: TF\n  A = (end item object inherited ())\nend", true},
    {"object F: TF\nend\nfoo 'bar", true},  // after the last end only one token is read
    {"object F: TF\nend\n'bar", false},
    {"object F: TF\nend\n$", false},
    {std::string("object F: TF\nend\n\0'", 19), true}, // a NUL ends the text
    {std::string("object F: TF\n  A = 'a\0'\nend\n", 24), false},
    {"\xEF\xBB\xBFobject F: TF\nend", true}, // one byte order mark first
    {" \xEF\xBB\xBFobject F: TF\nend", false},
    {"object F: TF\n  A = 1\x0B\nend", false},
    {"", false},
    // Lines of the common shapes, each with enough after it to be read a few bytes a step.
    {"object F: TF\n  A = 'x'\n  + 'y'\n  B = 1\nend\n", true}, // the string goes on
    {"object F: TF\n  object G: TG\n  [1]\n    A = 1\n  end\nend\n", true}, // the child position too
    {"object F: TF\n  object G: TG\n  end\n  A = 1\nend\nfoo bar baz\n", false}, // a property after a child
    {"object F: TF\n  A = <\n    item\n      object G: TG\n      end\n    end>\nend\n", false},
    {"object F: TF\n  A = <\n    item\n      Object = 1\n      Inherited = 2\n    end>\nend\n", true},
    {"object F: TF\n  A = 18446744073709551616\n  B = 1\nend\n", false},
    {"object F: TF\n  A = 999999999999999999\n  B = -999999999999999999\n  C = 1\nend\n", true},
    {"object F: TF\n  A = 1\n\x0B  B = 2\n  C = 3\nend\n", false},
    {"object F: TF\r\tA\t=\t1\r\tB = 'x'\r\tC = 2\rend\r", true},
    {"object F: TF\n  A = 'a#1''b'\n  B = 'x'#13\n  C = 1\nend\n", true},
    {std::string("object F: TF\n  A = 1\n  B = 2\0\nend\n  C = 1\n", 42), false}, // the text ends at the NUL
    {"object F: TF\n  A = 1\n  B = 2\nend", true},
};

// Splits at LF only. A final LF adds no empty line, so "a\nb\n" gives two lines and an empty text
// gives none. A CR before the LF would stay in the line.
V SplitLines(const std::string& Text)
{
    V Lines;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(Line);
    return Lines;
}

// The independent reader: Free Pascal's classes unit (tests/FormList.pas).
class FormReader : public testing::Test {
protected:
    // The reader's path is a string literal set by the build, and it is empty when there is no
    // reader to run. Skipping in SetUp keeps googletest from running the test body, so the tests
    // below need no check of their own.
    void SetUp() override
    {
        if (std::string(QUOVANE_FORMLIST).empty())
            GTEST_SKIP() << "no form reader: Free Pascal (fpc) was not found when the build was configured, "
                            "or the build is for another system";
    }
    /// The reader's lines for Form; its exit code is 3 when it cannot read it.
    test::TRunResult Read(const std::string& Form)
    {
        // Each call overwrites the same form.dfm. That is harmless because the run is over, and
        // its output held in the result, before the next call.
        test::WriteFile(Tmp / "form.dfm", Form);
        return test::RunExe(QUOVANE_FORMLIST, {Tmp / "form.dfm"}, test::TRunOptions{});
    }
    /// The same for many forms in one run: each one's lines and exit code.
    std::vector<std::pair<std::string, int>> ReadAll(const V& Forms)
    {
        // Writes each form to a file of its own and hands the reader a list of the paths, one a
        // line. The order of the list is the order of the results, so a caller can pair them by
        // index.
        std::string Names;
        for (std::size_t I = 0; I < Forms.size(); ++I) {
            const std::string Name = Tmp / ("m" + std::to_string(I) + ".dfm");
            test::WriteFile(Name, Forms[I]);
            Names += Name + "\n";
        }
        test::WriteFile(Tmp / "names", Names);
        // The "/" binds tighter than the "+", so the argument is "@" followed by the full path of
        // the list file. The "@" is what tells this call from the one in Read, which passes a form
        // itself.
        const test::TRunResult R = test::RunExe(QUOVANE_FORMLIST, {"@" + Tmp / "names"}, test::TRunOptions{});
        std::vector<std::pair<std::string, int>> Results;
        std::string Lines;
        for (const std::string& Line : SplitLines(R.Output)) {
            // A line that begins with a dot and a tab ends one form's part of the output, and the
            // number after the tab is its exit code. For ".\t3" the substring from 2 is "3", so
            // the lines gathered so far are stored with 3 and the gathering starts anew.
            if (Line.rfind(".\t", 0) == 0) {
                Results.emplace_back(Lines, std::stoi(Line.substr(2)));
                Lines.clear();
            } else {
                Lines += Line + "\n";
            }
        }
        // Lines after the last closing line are dropped. If the reader stops early there are fewer
        // results than forms, so callers compare the two sizes before they index.
        return Results;
    }
    /// Free Pascal's converter between text and binary forms.
    std::string Stream(const std::string& Mode, const std::string& In)
    {
        // Mode is "text2bin" or "bin2text". The converted form comes back as a string, not a path,
        // so calls can be chained and use the same two files again.
        test::WriteFile(Tmp / "stream.in", In);
        const test::TRunResult R =
            test::RunExe(QUOVANE_FORMSTREAM, {Mode, Tmp / "stream.in", Tmp / "stream.out"}, test::TRunOptions{});
        EXPECT_EQ(R.ExitCode, 0) << R.Output;
        return test::ReadFile(Tmp / "stream.out");
    }
    test::TTempDir Tmp;
};


/// Whether the reader's property path (Columns[0].Title.Caption) names, at any
/// level, a property that the filter deletes.
bool IsDeleted(const std::string& Path, const V& Properties)
{
    // The test works out by itself which properties should go, without asking TLineFilter, so that
    // a mistake in the filter does not also hide in the expectation. The four are added here
    // because the reader's listing is compared with what a filter from FilterFor leaves.
    V Names = Properties;
    for (const char* Four : {"ExplicitLeft", "ExplicitTop", "ExplicitWidth", "ExplicitHeight"})
        Names.push_back(Four);
    // Takes the path apart at its indexes and tests each level by itself. For
    // "Columns[0].Title.Caption" the bracket is at 7, so the first part is "COLUMNS"; the "]." at
    // 9 moves From to 11, and the second part is "TITLE.CAPTION". A match at an outer level
    // counts, since a deleted collection takes its items along.
    for (std::size_t From = 0;;) {
        const std::size_t Bracket = Path.find('[', From);
        const std::string Part = rtl::UpperCase(Path.substr(From, Bracket - From));
        for (const std::string& Name : Names) {
            const std::string N = rtl::UpperCase(Name);
            // Only the "*" is cut from a wildcard and the dot stays. "Margins.*" becomes the
            // prefix "MARGINS.", which matches Margins.Left but neither Margins alone nor a longer
            // name such as MarginsX.
            const bool Wildcard = N.size() > 2 && N.substr(N.size() - 2) == ".*";
            if (Wildcard ? Part.rfind(N.substr(0, N.size() - 1), 0) == 0 : Part == N)
                return true;
        }
        if (Bracket == std::string::npos)
            return false;
        // Steps over "]." to the name inside the item. This needs a path in which a property name
        // follows each index.
        From = Path.find("].", Bracket) + 2;
    }
}

// The reader lists the form before and after. Taking the deletable property lines out of the first
// listing must give the second exactly, so a lost neighbour, a changed value or a damaged object
// shows up even where the text looks right.
TEST_F(FormReader, AConvertedFormHoldsEverythingButTheDeletedProperties)
{
    for (const TValueCase& C : ValueCases) {
        SCOPED_TRACE(C.Name);
        const test::TRunResult Before = Read(C.In);
        ASSERT_EQ(Before.ExitCode, 0) << Before.Output;
        V Expected;
        for (const std::string& Line : SplitLines(Before.Output)) {
            const V Fields = [&] {
                V F;
                std::istringstream In(Line);
                for (std::string Field; std::getline(In, Field, '\t');)
                    F.push_back(Field);
                return F;
            }();
            // A line has at least a kind, an object path and a property path, parted by tabs. The
            // assertion guards the use of Fields[2] just below.
            ASSERT_GE(Fields.size(), 3u) << Line;
            // Only lines of kind "P" can disappear. Any other line must stay, because the filter
            // deletes properties and not objects.
            if (Fields[0] != "P" || !IsDeleted(Fields[2], C.Properties))
                Expected.push_back(Line);
        }
        // Without this, a case that deletes nothing would compare two equal listings and prove
        // nothing.
        ASSERT_LT(Expected.size(), SplitLines(Before.Output).size()) << "the case deletes something";
        std::string Out;
        ASSERT_TRUE(FilterFormText(C.In, FilterFor(C.Properties), Out, rtl::TLineBreakRule::KeepUniform));
        const test::TRunResult After = Read(Out);
        ASSERT_EQ(After.ExitCode, 0) << After.Output;
        EXPECT_EQ(SplitLines(After.Output), Expected);

        // The binary copy of the form loses the same.
        const std::string Binary = Stream("text2bin", C.In);
        TBinaryFormReader Reader;
        // Read has to come first and gets the filter; Filtered is then given the same bytes but no
        // filter, so it depends on what Read has found.
        ASSERT_TRUE(Reader.Read(Binary, FilterFor(C.Properties))) << Reader.ErrorReason();
        std::string BinaryOut;
        ASSERT_TRUE(Reader.Filtered(Binary, BinaryOut));
        // The filtered binary form is turned back into text and listed by the same reader. It is
        // held against the list worked out from the text form, so both formats must lose the same
        // properties.
        EXPECT_EQ(SplitLines(Read(Stream("bin2text", BinaryOut)).Output), Expected) << "binary";
    }
}

/// Whether After is Before less some properties that the filter may delete.
bool LosesOnlyDeletable(const V& Before, const V& After, const V& Properties)
{
    // Walks both listings once, with A as the next line of After still to be met. Each line of
    // Before either equals that line, and A moves on, or must be a deletable property. With Before
    // holding Left, ExplicitTop and Tag, and After holding Left and Tag, ExplicitTop is passed
    // over and A ends at 2.
    std::size_t A = 0;
    for (const std::string& Line : Before) {
        if (A < After.size() && After[A] == Line) {
            ++A;
            continue;
        }
        // The search starts at 2 to skip the "P" and its tab, so it finds the tab after the object
        // path. The property path runs from there to the next tab, or to the end of the line if
        // there is none.
        const std::size_t Tab = Line.find('\t', 2);
        if (Line.rfind("P\t", 0) != 0 || Tab == std::string::npos ||
            !IsDeleted(Line.substr(Tab + 1, Line.find('\t', Tab + 1) - Tab - 1), Properties))
            return false;
    }
    // Lines left over in After were not in Before in that order, so something was added, changed
    // or moved.
    return A == After.size();
}

/// A few random edits of Form, with the bytes and words of the form's syntax.
std::string Mutate(std::string Form, std::mt19937& Random)
{
    static const char* const Pieces[] = {"'", "#", "+", "-", "(", ")", "[", "]", "{", "}", "<", ">", "=", ",",
                                         ".", ":", "$", " ", "\t", "\r", "\n", "\r\n", "0", "1.5", "e", "_",
                                         "end", "item", "object", "inherited", "inline", "x", "''", "#13", "= 1"};
    // Makes one or two edits, so that many mutants stay close to a readable form. Plain remainders
    // of the generator's numbers are used because the standard fixes the output of mt19937 but not
    // that of its distributions.
    for (std::size_t Edits = 1 + Random() % 2; Edits > 0; --Edits) {
        // The added 1 allows a position at the very end, where an insert appends and an erase
        // removes nothing. It also keeps the divisor above zero when an earlier edit has cut the
        // form down to nothing.
        const std::size_t At = Random() % (Form.size() + 1);
        switch (Random() % 10) {
        case 0:
            Form.erase(At, 1);
            break;
        case 1:
            // Removes 0 to 11 bytes, and fewer near the end, where erase stops at the last byte.
            Form.erase(At, Random() % 12); // a few bytes, maybe a line end among them
            break;
        case 2:
            Form.resize(At); // cut short
            break;
        default:
            // Seven of the ten draws come here, so most edits insert a piece of syntax; the other
            // three kinds get one draw each.
            Form.insert(At, Pieces[Random() % std::size(Pieces)]);
            break;
        }
    }
    return Form;
}

// Compares the two readers on many damaged forms in two rounds: first whether each mutant reads,
// then whether what the filter makes of the readable ones still reads and has lost only what it
// may.
TEST_F(FormReader, MutatedFormsReadAsFreePascalReadsThem)
{
    // Whether a form reads is decided as Free Pascal decides it, and a form
    // that reads still reads after the filter, less deletable properties only.
    V Seeds, Properties;
    for (const TValueCase& C : ValueCases) {
        Seeds.push_back(C.In);
        Properties.insert(Properties.end(), C.Properties.begin(), C.Properties.end());
    }
    for (const TFaultCase& C : FaultCases)
        Seeds.push_back(C.In);
    // Adds shapes that the tables' whole forms lack, among them a negative number, a fraction, a
    // hexadecimal number and an inline child with a position.
    Seeds.push_back("inherited Form2: TForm2\r\n  Caption = 'a'#13'b'\r\n  Anchors = [akLeft, akTop]\r\n"
                    "  Font.Height = -11\r\n  Scale = 1.5\r\n  Glyph.Data = {\r\n    0A0B}\r\n"
                    "  ExplicitWidth = 3\r\n  inline Frame1: TFrame1 [2]\r\n    Tag = $1F\r\n  end\r\nend\r\n");
    const TLineFilter Filter = FilterFor(Properties);
    // The fixed seed gives the same mutants on each run, so a failure can be repeated. A row added
    // to either table shifts the sequence and changes the mutants made after it.
    std::mt19937 Random(28);
    V Mutants;
    for (int Round = 0; Round < 60; ++Round)
        for (const std::string& Seed : Seeds)
            Mutants.push_back(Mutate(Seed, Random));
    // All mutants go through one run of the reader instead of one process for each. With 20 value
    // cases, 22 fault cases and the extra seed, 60 rounds make 2580 forms.
    const auto Verdicts = ReadAll(Mutants);
    ASSERT_EQ(Verdicts.size(), Mutants.size());
    V Converted, ConvertedFrom;
    std::size_t Readable = 0, Disagree = 0;
    for (std::size_t I = 0; I < Mutants.size(); ++I) {
        std::string Ours = "reads";
        try {
            ReadTextForm(Mutants[I]);
        } catch (const rtl::EParserError& E) {
            Ours = E.Message();
        }
        const bool Reads = Verdicts[I].second == 0;
        Readable += Reads;
        // The increment stands behind the comparison, so only disagreements are counted. All of
        // them count, but only the first five are printed: at the sixth, 6 <= 5 is false and the
        // report is skipped.
        if ((Ours == "reads") != Reads && ++Disagree <= 5)
            ADD_FAILURE() << testing::PrintToString(Mutants[I]) << "\nours: " << Ours
                          << "\nFree Pascal: " << Verdicts[I].first;
        std::string Out;
        // The order of the conditions matters: the filter is called only for a form that
        // ReadTextForm accepted, so a mutant that does not read cannot throw here. A false result
        // means there was nothing to delete, and the form is left out of the second round.
        if (Reads && Ours == "reads" && FilterFormText(Mutants[I], Filter, Out, rtl::TLineBreakRule::KeepUniform)) {
            Converted.push_back(Out);
            // Both lists grow together, so one index finds a converted form and the listing of the
            // mutant it came from.
            ConvertedFrom.push_back(Verdicts[I].first);
        }
    }
    EXPECT_EQ(Disagree, 0u);
    // Both verdicts are common, and many readable forms change.
    EXPECT_GT(Readable, Mutants.size() / 10);
    // These bounds keep the comparison meaningful. If nearly all mutants read, or nearly none,
    // agreement would say little; for 2580 mutants the readable ones must number more than 258 and
    // fewer than 2322.
    EXPECT_LT(Readable, Mutants.size() * 9 / 10);
    EXPECT_GT(Converted.size(), Readable / 4);
    const auto After = ReadAll(Converted);
    ASSERT_EQ(After.size(), Converted.size());
    for (std::size_t I = 0; I < Converted.size(); ++I) {
        SCOPED_TRACE(testing::PrintToString(Converted[I]));
        ASSERT_EQ(After[I].second, 0) << After[I].first;
        // The listing from before the filter comes from the first round. An exact list of losses
        // is not demanded, only that each missing line is a property the filter may delete.
        EXPECT_TRUE(LosesOnlyDeletable(SplitLines(ConvertedFrom[I]), SplitLines(After[I].first), Properties))
            << ConvertedFrom[I] << "\nafter:\n" << After[I].first;
    }
}

// Needs no Free Pascal, so the table is checked against ReadTextForm in each build. The test below
// holds the same table against Free Pascal itself and shows that the expected verdicts are right.
TEST(FormValues, AFormReadsAsFreePascalReadsIt)
{
    for (const TReadingCase& C : ReadingCases) {
        SCOPED_TRACE(testing::PrintToString(C.Form));
        if (C.Reads)
            EXPECT_NO_THROW(ReadTextForm(C.Form));
        else
            EXPECT_THROW(ReadTextForm(C.Form), rtl::EParserError);
    }
}

TEST_F(FormReader, ReadsWhatTheFilterReads)
{
    V Forms;
    for (const TReadingCase& C : ReadingCases)
        Forms.push_back(C.Form);
    const auto Verdicts = ReadAll(Forms);
    ASSERT_EQ(Verdicts.size(), Forms.size());
    // Any exit code other than 0 counts as not reading here; the reader's own lines are printed to
    // show its reason.
    for (std::size_t I = 0; I < Forms.size(); ++I)
        EXPECT_EQ(Verdicts[I].second == 0, ReadingCases[I].Reads)
            << testing::PrintToString(Forms[I]) << "\n" << Verdicts[I].first;
}

TEST_F(FormReader, RefusesTheFormsThatTheFilterRefuses)
{
    for (const TFaultCase& C : FaultCases) {
        SCOPED_TRACE(C.Name);
        // Exactly 3 is demanded, the code for a form that cannot be read. A reader that fails in
        // some other way does not pass for a refusal.
        EXPECT_EQ(Read(C.In).ExitCode, 3);
    }
}

// Skip list entries by class, on objects, inherited and inline ones, and collection items.
const std::string ClassForm = "object Form1: TForm1\r\n  TabIndex = 1\r\n  PopupMode = pmAuto\r\n"
                              "  object Pages: TPageControl\r\n    TabIndex = 2\r\n    PopupMode = pmExplicit\r\n"
                              "    Margins.Left = 3\r\n  end\r\n  inherited Panel1: TPanel\r\n    Margins.Left = 4\r\n"
                              "    Margins.Top =\r\n      5\r\n    TabIndex = 6\r\n  end\r\n"
                              "  inline Frame1: TPageControl [1]\r\n    TabIndex = 7\r\n    Columns = <\r\n      item\r\n"
                              "        TabIndex = 8\r\n        PopupMode = pmNone\r\n      end>\r\n  end\r\nend\r\n";

// Gone names each property that should disappear from ClassForm, spelled as in the reader's
// listing, since the strings are compared exactly. Letter case in Entries does not matter.
struct TSkipCase {
    V Entries;
    V Gone; // "object path<TAB>property" as the reader lists them
};

// The rows fix how far a class entry reaches. "TPageControl.TabIndex" takes the TabIndex of Pages
// and Frame1 but not that of the item in Frame1's Columns, whereas "*.PopupMode" goes into the
// item too. Deleting Columns removes its own line as well as those of its item's properties.
const TSkipCase SkipCases[] = {
    {{"*.PopupMode"}, {"/Form1\tPopupMode", "/Form1/Pages\tPopupMode", "/Form1/Frame1\tColumns[0].PopupMode"}},
    {{"TPageControl.TabIndex"}, {"/Form1/Pages\tTabIndex", "/Form1/Frame1\tTabIndex"}},
    {{"tpanel.margins.*"}, {"/Form1/Panel1\tMargins.Left", "/Form1/Panel1\tMargins.Top"}},
    {{"TForm1.TabIndex", "TPanel.TabIndex", "TPageControl.Columns"},
     {"/Form1\tTabIndex", "/Form1/Panel1\tTabIndex", "/Form1/Frame1\tColumns[0].TabIndex",
      "/Form1/Frame1\tColumns[0].PopupMode", "/Form1/Frame1\tColumns"}},
};

TLineFilter SkipFilter(const V& Entries)
{
    TLineFilter Filter;
    for (const std::string& Entry : Entries) {
        std::string Class, Property;
        EXPECT_TRUE(TLineFilter::ParseSkipEntry(Entry, Class, Property)) << Entry;
        // ParseSkipEntry gives the class first, but AddProperty takes the property first and the
        // class last. Both are strings, so a swap would still compile.
        Filter.AddProperty(Property, false, Class);
    }
    return Filter;
}

TEST_F(FormReader, ASkipListDeletesByClassInTextAndBinaryForms)
{
    const test::TRunResult Before = Read(ClassForm);
    ASSERT_EQ(Before.ExitCode, 0) << Before.Output;
    for (const TSkipCase& C : SkipCases) {
        SCOPED_TRACE(testing::PrintToString(C.Entries));
        V Expected;
        std::size_t Deleted = 0;
        for (const std::string& Line : SplitLines(Before.Output)) {
            const std::size_t Tab = Line.find('\t', 2);
            // For a line "P", "/Form1", "PopupMode" and a value, parted by tabs, the substring
            // from 2 to the third tab is "/Form1\tPopupMode", the form in which Gone lists it.
            const bool Gone = Line.rfind("P\t", 0) == 0 &&
                              std::find(C.Gone.begin(), C.Gone.end(), Line.substr(2, Line.find('\t', Tab + 1) - 2)) !=
                                  C.Gone.end();
            Deleted += Gone;
            if (!Gone)
                Expected.push_back(Line);
        }
        // A misspelled or doubled entry in Gone would otherwise go unnoticed, as it would simply
        // take nothing out of Expected.
        ASSERT_EQ(Deleted, C.Gone.size()) << "every property the case names is in the form";
        const TLineFilter Filter = SkipFilter(C.Entries);
        std::string Out;
        ASSERT_TRUE(FilterFormText(ClassForm, Filter, Out));
        // The listings are compared, not the texts, so the line ends that the default rule writes
        // play no part.
        EXPECT_EQ(SplitLines(Read(Out).Output), Expected) << Out;

        const std::string Binary = Stream("text2bin", ClassForm);
        TBinaryFormReader Reader;
        ASSERT_TRUE(Reader.Read(Binary, Filter)) << Reader.ErrorReason();
        std::string BinaryOut;
        ASSERT_TRUE(Reader.Filtered(Binary, BinaryOut));
        EXPECT_EQ(SplitLines(Read(Stream("bin2text", BinaryOut)).Output), Expected) << "binary";
    }
}

class EndToEndValues : public test::TProgramTest {};

TEST_F(EndToEndValues, SkipListsAreReadBeforeAnyFormAndRefuseWhatIsNoEntry)
{
    test::WriteFile(Tmp / "F.dfm", ClassForm);
    // Holds just one entry. The "#" and ";" lines are comments, the empty line is passed over, and
    // the blanks around the entry and its CR LF must not become part of the name.
    test::WriteFile(Tmp / "d7.txt", "# for the older version\r\n\r\n; PopupMode too\r\n  *.PopupMode  \r\n");
    // The byte order mark must not end up in the class name. In the literal, the "T" also ends the
    // last hexadecimal escape; a name that began with a letter from A to F would be read as part
    // of it.
    test::WriteFile(Tmp / "pages.txt", "\xEF\xBB\xBFTPageControl.TabIndex\n"); // saved in UTF-8 on Windows
    test::TRunResult R = Run({"/check", "/skiplist", "d7.txt", "/skiplist", "pages.txt", "/filemask", "F.dfm"});
    // With /check, 1 tells that the form holds something to delete. The run after it converts the
    // same file and gives 0.
    EXPECT_EQ(R.ExitCode, 1);
    R = Run({"/skiplist", "d7.txt", "/skiplist", "pages.txt", "/filemask", "F.dfm", "/nobackup"});
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    std::string Expected;
    // The program writes line ends by the platform's rule, so the expected text is made with that
    // rule too. Both lists are joined in one filter because /skiplist may be given more than once.
    ASSERT_TRUE(FilterFormText(ClassForm, SkipFilter({"*.PopupMode", "TPageControl.TabIndex"}), Expected,
                               rtl::PlatformLineBreakRule()));
    EXPECT_EQ(test::ReadFile(Tmp / "F.dfm"), Expected);

    test::WriteFile(Tmp / "G.dfm", ClassForm);
    test::WriteFile(Tmp / "bad.txt", "*.PopupMode\n# fine\nTabIndex\n");
    for (const V& Args : {V{"/skiplist", "bad.txt", "/filemask", "G.dfm"}, V{"/check", "/skiplist", "bad.txt", "/filemask", "G.dfm"}}) {
        R = Run(Args);
        EXPECT_EQ(R.ExitCode, 2);
        // The whole output is compared, so nothing about G.dfm may be printed before the refusal.
        EXPECT_EQ(R.Output, "EParserError: Invalid skip list entry at line 3: \"" + test::MessagePath(Tmp.Path() / "bad.txt") +
                                "\". Give CLASS.PROPERTY, * for any class" + test::Nl);
        EXPECT_EQ(test::ReadFile(Tmp / "G.dfm"), ClassForm);
    }
    R = Run({"/skiplist", "missing.txt", "/filemask", "G.dfm"});
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_EQ(R.Output.rfind("EFOpenError: ", 0), 0u) << R.Output;
    EXPECT_EQ(test::ReadFile(Tmp / "G.dfm"), ClassForm);
}

TEST_F(EndToEndValues, AFormThatDoesNotReadIsLeftAsItIsInEveryMode)
{
    for (const TFaultCase& C : FaultCases) {
        if (!C.Properties.empty())
            continue; // the forms that hold one of the four
        SCOPED_TRACE(C.Name);
        test::WriteFile(Tmp / "F.dfm", C.In);
        // No property is named in these runs, so only the four are to be deleted. Each form does
        // hold one, and the fault elsewhere must still stop both the conversion and the check.
        for (const V& Args : {V{"/filemask", "F.dfm"}, V{"/check", "/filemask", "F.dfm"}}) {
            const test::TRunResult R = Run(Args);
            EXPECT_EQ(R.ExitCode, 2);
            EXPECT_EQ(R.Output, "EParserError: " + C.Message + ": \"" + test::MessagePath(Tmp.Path() / "F.dfm") +
                                    "\"" + test::Nl);
            EXPECT_EQ(test::ReadFile(Tmp / "F.dfm"), C.In);
            // The form must be the only file left, which rules out a backup or a temporary file
            // made before the fault was found.
            EXPECT_EQ(test::ListTree(Tmp.Path().string()), V{"F.dfm"});
        }
    }
}

TEST_F(EndToEndValues, AWholeValueGoesAndOneThatNeverClosesStopsTheRun)
{
    const std::string Good = "object F: TF\n  Items.Strings = (\n    'a'\n    'b')\n  Left = 1\nend\n";
    const std::string Bad = "object F: TF\n  Items.Strings = (\n    'a'\n    'b'\n  Left = 1\nend\n";
    test::WriteFile(Tmp / "Good.dfm", Good);
    test::WriteFile(Tmp / "Bad.dfm", Bad);

    test::TRunResult R = Run({"/property", "Items.Strings", "/filemask", "Good.dfm"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output, test::Native("./Good.dfm\n"));
    EXPECT_EQ(test::ReadFile(Tmp / "Good.dfm"), test::ConvertedLf("object F: TF\n  Left = 1\nend\n"));
    // The run had no /nobackup, so the text from before the conversion is kept beside the form
    // under the added ending.
    EXPECT_EQ(test::ReadFile(Tmp / "Good.dfm.preconvert"), Good);

    const std::string Failure = "EParserError: Unterminated value at line 2: \"" +
                                test::MessagePath(Tmp.Path() / "Bad.dfm") + "\"" + test::Nl;
    for (const V& Args : {V{"/property", "Items.Strings", "/filemask", "Bad.dfm", "/verbose", "2"},
                          V{"/check", "/property", "Items.Strings", "/filemask", "Bad.dfm", "/verbose", "2"}}) {
        SCOPED_TRACE(testing::PrintToString(Args));
        R = Run(Args);
        EXPECT_EQ(R.ExitCode, 2);
        // At this verbosity the file is announced before it is read, so its name comes out ahead
        // of the failure.
        EXPECT_EQ(R.Output, test::Native("Processing: ./Bad.dfm\n") + Failure);
        EXPECT_EQ(test::ReadFile(Tmp / "Bad.dfm"), Bad);
        // Good.dfm and its backup are left from the first run. Nothing may have been added for
        // Bad.dfm in either mode.
        EXPECT_EQ(test::ListTree(Tmp.Path().string()), (V{"Bad.dfm", "Good.dfm", "Good.dfm.preconvert"}))
            << "no backup, no temporary file";
    }
}

} // namespace
