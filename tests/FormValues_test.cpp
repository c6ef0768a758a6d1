// Deleting properties whose values go on past their first line: the text left,
// the forms refused, and what an independent reader of forms makes of both.
#include <gtest/gtest.h>

#include <sstream>

#include "forms/TextForm.h"
#include "rtl/SysUtils.h"
#include "support/ProgramTest.h"
#include "support/Process.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace {

using V = std::vector<std::string>;

TLineFilter FilterFor(const V& Properties)
{
    TLineFilter Filter;
    for (const std::string& Name : Properties)
        Filter.AddProperty(Name);
    return Filter;
}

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
};

TEST(FormValues, AValueThatGoesOnIsDeletedWhole)
{
    for (const TValueCase& C : ValueCases) {
        SCOPED_TRACE(C.Name);
        const TLineFilter Filter = FilterFor(C.Properties);
        std::string Out;
        ASSERT_TRUE(FilterFormText(C.In, Filter, Out, rtl::TLineBreakRule::KeepUniform));
        EXPECT_EQ(Out, C.Out);
        EXPECT_TRUE(HasMatchingLine(C.In, Filter));
    }
}

TEST(FormValues, AValueThatEndsOnItsLineTakesOnlyThatLine)
{
    // Odd values that close, or cannot be read, on their own line go with it, as any line does.
    struct {
        std::string In;
        std::string Out;
    } Cases[] = {
        {"a\n  Caption = 'never closed\nb\n", "a\nb\n"},
        {"a\n  Caption = x)\nb\n", "a\nb\n"},
        {"a\n  Caption = 'x' 'y'\nb\n", "a\nb\n"},
        {"a\n  Caption = ('x') y\nb\n", "a\nb\n"},
        {"a\n  Caption = + 'x'\nb\n", "a\nb\n"},
        {"a\n  Caption = (\n    'x')", "a\n"}, // the text ends with the value
        {"a\n  Caption = 'x' +\n    'y'", "a\n"},
    };
    const TLineFilter Filter = FilterFor({"Caption"});
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.In));
        std::string Out;
        ASSERT_TRUE(FilterFormText(C.In, Filter, Out, rtl::TLineBreakRule::KeepUniform));
        EXPECT_EQ(Out, C.Out);
    }
}

struct TFaultCase {
    const char* Name;
    V Properties;
    std::string In;
    std::string Message;
    bool Readable; // whether the reader takes the form all the same
};

const TFaultCase FaultCases[] = {
    {"the text ends inside a list", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a'\n", "Unterminated value at line 2", false},
    {"the object ends inside a list", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a'\nend\n", "Unterminated value at line 2", false},
    {"a list runs into the next property", {"Items.Strings"},
     "object F: TF\n  Tag = 1\n  Items.Strings = (\n    'a'\n  Left = 1\nend\n", "Unterminated value at line 3",
     false},
    {"binary data that never closes", {"Glyph.Data"},
     "object F: TF\n  Glyph.Data = {\n    0A0B\nend\n", "Unterminated value at line 2", false},
    {"a collection item that never ends", {"Columns"},
     "object F: TF\n  Columns = <\n    item\n      Width = 1\nend\n", "Unterminated value at line 2", false},
    {"a list closed by >", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a'>\nend\n", "Wrong closing bracket in the value at line 2", false},
    {"a collection closed by )", {"Columns"},
     "object F: TF\n  Columns = <\n    item\n    end)\nend\n", "Wrong closing bracket in the value at line 2",
     false},
    {"a collection closed inside an item", {"Columns"},
     "object F: TF\n  Columns = <\n    item\n      Width = 1>\nend\n",
     "Wrong closing bracket in the value at line 2", false},
    {"a list closed by }", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a'}\nend\n", "Wrong closing bracket in the value at line 2", false},
    {"a wrong bracket on the first line", {"Items.Strings"},
     "object F: TF\n  Items.Strings = ('a']\nend\n", "Wrong closing bracket in the value at line 2", false},
    {"more after the value on its last line", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a') Tag = 1\nend\n", "Invalid value at line 2", true},
    {"more after binary data on its last line", {"Glyph.Data"},
     "object F: TF\n  Glyph.Data = {\n    0A} Tag = 1\nend\n", "Invalid value at line 2", true},
    {"a + with no string after it", {"Caption"},
     "object F: TF\n  Caption = 'a' +\n  Tag = 1\nend\n", "Invalid value at line 2", false},
    {"a quote that does not close inside a list", {"Items.Strings"},
     "object F: TF\n  Items.Strings = (\n    'a\n    'b')\nend\n", "Invalid value at line 2", false},
    {"a line number after CR LF, CR and LF", {"Items.Strings"},
     "object F: TF\r\n  Tag = 1\r  Left = 2\n\n  Items.Strings = (\r\n", "Unterminated value at line 5", false},
};

TEST(FormValues, AValueThatCannotBeFollowedIsRefused)
{
    for (const TFaultCase& C : FaultCases) {
        SCOPED_TRACE(C.Name);
        const TLineFilter Filter = FilterFor(C.Properties);
        std::string Out = "previous";
        for (const auto Rule : {rtl::TLineBreakRule::CrLf, rtl::TLineBreakRule::KeepUniform}) {
            try {
                FilterFormText(C.In, Filter, Out, Rule);
                ADD_FAILURE() << "no failure";
            } catch (const rtl::EParserError& E) {
                EXPECT_EQ(E.Message(), C.Message);
            }
        }
        EXPECT_EQ(Out, "previous");
        try {
            HasMatchingLine(C.In, Filter);
            ADD_FAILURE() << "no failure in the check";
        } catch (const rtl::EParserError& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}

// The independent reader: Free Pascal's classes unit (tests/FormList.pas).
class FormReader : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(QUOVANE_FORMLIST).empty())
            GTEST_SKIP() << "no form reader: Free Pascal (fpc) was not found when the build was configured, "
                            "or the build is for another system";
    }
    /// The reader's lines for Form; its exit code is 3 when it cannot read it.
    test::TRunResult Read(const std::string& Form)
    {
        test::WriteFile(Tmp / "form.dfm", Form);
        return test::RunExe(QUOVANE_FORMLIST, {Tmp / "form.dfm"}, test::TRunOptions{});
    }
    test::TTempDir Tmp;
};

V SplitLines(const std::string& Text)
{
    V Lines;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(Line);
    return Lines;
}

/// Whether the reader's property path (Columns[0].Title.Caption) names, at any
/// level, a property that the filter deletes.
bool IsDeleted(const std::string& Path, const V& Properties)
{
    V Names = Properties;
    for (const char* Four : {"ExplicitLeft", "ExplicitTop", "ExplicitWidth", "ExplicitHeight"})
        Names.push_back(Four);
    for (std::size_t From = 0;;) {
        const std::size_t Bracket = Path.find('[', From);
        const std::string Part = rtl::UpperCase(Path.substr(From, Bracket - From));
        for (const std::string& Name : Names) {
            const std::string N = rtl::UpperCase(Name);
            const bool Wildcard = N.size() > 2 && N.substr(N.size() - 2) == ".*";
            if (Wildcard ? Part.rfind(N.substr(0, N.size() - 1), 0) == 0 : Part == N)
                return true;
        }
        if (Bracket == std::string::npos)
            return false;
        From = Path.find("].", Bracket) + 2;
    }
}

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
            ASSERT_GE(Fields.size(), 3u) << Line;
            if (Fields[0] != "P" || !IsDeleted(Fields[2], C.Properties))
                Expected.push_back(Line);
        }
        ASSERT_LT(Expected.size(), SplitLines(Before.Output).size()) << "the case deletes something";
        std::string Out;
        ASSERT_TRUE(FilterFormText(C.In, FilterFor(C.Properties), Out, rtl::TLineBreakRule::KeepUniform));
        const test::TRunResult After = Read(Out);
        ASSERT_EQ(After.ExitCode, 0) << After.Output;
        EXPECT_EQ(SplitLines(After.Output), Expected);
    }
}

TEST_F(FormReader, RefusesTheFormsThatTheFilterRefuses)
{
    for (const TFaultCase& C : FaultCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Read(C.In).ExitCode, C.Readable ? 0 : 3);
    }
}

class EndToEndValues : public test::TProgramTest {};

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
    EXPECT_EQ(test::ReadFile(Tmp / "Good.dfm.preconvert"), Good);

    const std::string Failure = "EParserError: Unterminated value at line 2: \"" +
                                test::MessagePath(Tmp.Path() / "Bad.dfm") + "\"" + test::Nl;
    for (const V& Args : {V{"/property", "Items.Strings", "/filemask", "Bad.dfm", "/verbose", "2"},
                          V{"/check", "/property", "Items.Strings", "/filemask", "Bad.dfm", "/verbose", "2"}}) {
        SCOPED_TRACE(testing::PrintToString(Args));
        R = Run(Args);
        EXPECT_EQ(R.ExitCode, 2);
        EXPECT_EQ(R.Output, test::Native("Processing: ./Bad.dfm\n") + Failure);
        EXPECT_EQ(test::ReadFile(Tmp / "Bad.dfm"), Bad);
        EXPECT_EQ(test::ListTree(Tmp.Path().string()), (V{"Bad.dfm", "Good.dfm", "Good.dfm.preconvert"}))
            << "no backup, no temporary file";
    }
}

} // namespace
