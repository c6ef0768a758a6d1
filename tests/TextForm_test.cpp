// The text form filter: bytes in, bytes out.
#include <gtest/gtest.h>

#include "forms/TextForm.h"
#include "rtl/Platform.h"
#include "support/TestFiles.h"

namespace {

using V = std::vector<std::string>;

TEST(FilterFormText, RewritesOnlyWhenALineGoesWithTheLineEndsOfTheRule)
{
    struct {
        std::string In;
        bool Changed;
        std::string CrLf;    // TLineBreakRule::CrLf
        std::string Uniform; // TLineBreakRule::KeepUniform
    } Cases[] = {
        {"object F: TF\n  Left = 1\nend\n", false, "", ""},
        {"object F: TF\n  ExplicitLeft = 1\nend\n", true, "object F: TF\r\nend\r\n", "object F: TF\nend\n"},
        {"object A: TA\nExplicitTop = 1\nend", true, "object A: TA\r\nend\r\n", "object A: TA\nend\n"}, // the last line gets its end
        {"object A: TA\r\nExplicitTop = 2\r\nend", true, "object A: TA\r\nend\r\n", "object A: TA\r\nend\r\n"},
        {"object A: TA\rExplicitTop = 2\rend\r", true, "object A: TA\r\nend\r\n", "object A: TA\r\nend\r\n"}, // lone CRs
        {"object A: TA\n\rExplicitTop = 2\nend", true, "object A: TA\r\n\r\nend\r\n", "object A: TA\r\n\r\nend\r\n"},
        {"object A: TA\r\nExplicitTop = 2\nend\r\n", true, "object A: TA\r\nend\r\n", "object A: TA\r\nend\r\n"}, // mixed
        {std::string("  object X: TX  \nExplicitWidth = 3\nend\n\xFF\0\n", 41), true,
         std::string("  object X: TX  \r\nend\r\n\xFF\0\r\n", 27), std::string("  object X: TX  \nend\n\xFF\0\n", 24)},
        {"", false, "", ""},
        {"\r\n\r\n", false, "", ""},
        {"object A: TA\r\nend ExplicitTop = 2", false, "", ""}, // no property after the last end
        {"object A: TA ExplicitTop = 2\r\nend", false, "", ""}, // nor one that does not begin its line
        {"object A: TA\r\nExplicitTop = 2 end", true, "object A: TA\r\nend\r\n", "object A: TA\r\nend\r\n"},
        {"a\r\nE", false, "", ""}, // one byte left: no match can begin there
    };
    const TLineFilter Filter;
    for (const auto& C : Cases)
        for (const auto Rule : {rtl::TLineBreakRule::CrLf, rtl::TLineBreakRule::KeepUniform}) {
            SCOPED_TRACE(testing::PrintToString(C.In) + (Rule == rtl::TLineBreakRule::CrLf ? " CrLf" : " Uniform"));
            std::string Out = "previous";
            EXPECT_EQ(FilterFormText(C.In, Filter, Out, Rule), C.Changed);
            EXPECT_EQ(Out, !C.Changed ? "previous" : Rule == rtl::TLineBreakRule::CrLf ? C.CrLf : C.Uniform);
        }
}

TEST(FilterFormText, LinesAcrossBlockBoundaries)
{
    // The scan works on 64-byte blocks; put the line end, the blanks and the
    // match at every offset around two boundaries.
    const TLineFilter Filter;
    for (std::size_t Before = 0; Before < 140; Before += 1)
        for (std::size_t Blanks : {0u, 1u, 63u, 64u, 65u}) {
            SCOPED_TRACE(testing::Message() << Before << " bytes, " << Blanks << " blanks");
            const std::string Head = "object F: T" + std::string(Before, 'a');
            const std::string Text = Head + "\r" + std::string(Blanks, ' ') + "ExplicitTop = 1\nend";
            std::string Out;
            ASSERT_TRUE(FilterFormText(Text, Filter, Out));
            EXPECT_EQ(Out, Head + "\r\nend\r\n");
            // Without a line end before it the text is no line start.
            const std::string Inline = Head + std::string(Blanks, ' ') + "xExplicitTop = 1\n";
            EXPECT_FALSE(HasMatchingLine(Inline, Filter));
        }
}

TEST(FilterFormText, LoneCrEndingTheTextAtABlockBoundary)
{
    // A CR in a block's last byte is paired or not by the next block; at the
    // end of the text there is none, and the text is not all CR LF.
    const TLineFilter Filter;
    for (std::size_t Size : {63u, 64u, 65u, 127u, 128u, 129u}) {
        SCOPED_TRACE(Size);
        const std::string Head = "object F: TF\r\n  ExplicitTop = 1\r\nend ";
        const std::string Body(Size - Head.size() - 1, 'a');
        std::string Out;
        ASSERT_TRUE(FilterFormText(Head + Body + "\r", Filter, Out));
        EXPECT_EQ(Out, "object F: TF\r\nend " + Body + "\r\n");
    }
}

TEST(FilterFormText, MoreFirstLettersThanTheScanHasKeysFor)
{
    // The four and ten more names, each with a first letter of its own.
    TLineFilter Filter;
    const std::string Names = "ABCDFGHIJK";
    for (char C : Names)
        Filter.AddProperty(std::string(1, C) + "Prop");
    for (char C : Names + "E")
        for (std::size_t Pad = 0; Pad < 66; ++Pad) { // the line's first byte at every offset of a block
            SCOPED_TRACE(testing::Message() << C << " after " << Pad);
            const std::string Head = "object F: T" + std::string(Pad, 'x') + "\r\n";
            const std::string Line = std::string(1, C) + (C == 'E' ? "xplicitTop" : "Prop") + " = 1";
            std::string Out;
            EXPECT_TRUE(FilterFormText(Head + Line + "\r\nend\r\n", Filter, Out));
            EXPECT_EQ(Out, Head + "end\r\n");
        }
}

TEST(FilterFormText, LoneLineEndsAroundBlockBoundariesAreRewritten)
{
    // Each run holds one line end that is no CR LF pair, at every offset
    // around two block boundaries: the output must end every line in CR LF.
    const TLineFilter Filter;
    for (const std::string Ends : {"\r\n\n", "\r\r\n", "\n\r\n", "\r\n\r"})
        for (std::size_t Before = 45; Before < 125; ++Before) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(Ends) << " after " << Before << " bytes");
            const std::string Text = "object F: T" + std::string(Before, 'a') + Ends + "ExplicitTop = 1\r\nend\r\n";
            std::string Expected;
            for (const std::string& Line : test::SplitLines(Text))
                if (Line != "ExplicitTop = 1")
                    Expected += Line + "\r\n";
            std::string Out;
            ASSERT_TRUE(FilterFormText(Text, Filter, Out));
            EXPECT_EQ(Out, Expected);
        }
}

// The filter writes as it scans; a line end that breaks the rule seen so far,
// anywhere, must give the output of a filter that knew it from the start.
TEST(FilterFormText, ALineEndThatBreaksTheRuleLateChangesEveryLine)
{
    const TLineFilter Filter;
    auto Expected = [&Filter](const std::string& Text, rtl::TLineBreakRule Rule) {
        bool Unpaired = false;
        for (std::size_t I = 0; I < Text.size(); ++I)
            Unpaired |= (Text[I] == '\r' && (I + 1 == Text.size() || Text[I + 1] != '\n')) ||
                        (Text[I] == '\n' && (I == 0 || Text[I - 1] != '\r'));
        const bool Lf = Unpaired && Rule == rtl::TLineBreakRule::KeepUniform && Text.find('\r') == std::string::npos;
        std::string Out;
        for (const std::string& Line : test::SplitLines(Text))
            if (!Filter.Matches(Line.data(), Line.data() + Line.size()))
                Out += Line + (Lf ? "\n" : "\r\n");
        return Out;
    };
    for (const std::string Eol : {"\r\n", "\n"})
        for (const std::string Odd : {"\n", "\r", "\r\n", "\r\r\n", "\n\r"})
            for (std::size_t At : {0u, 1u, 2u, 7u, 60u, 61u, 150u, 198u, 199u}) {
                // Two kept lines, then two to delete, 200 lines in all; line At ends in Odd.
                std::string Text = "object F: TF" + Eol;
                for (std::size_t L = 0; L < 200; ++L)
                    Text += (L % 4 < 2 ? "  Tag = " : "  ExplicitTop = ") + std::to_string(L) + (L == At ? Odd : Eol);
                Text += "end" + Eol;
                for (const auto Rule : {rtl::TLineBreakRule::CrLf, rtl::TLineBreakRule::KeepUniform}) {
                    SCOPED_TRACE(testing::PrintToString(Eol) + " with " + testing::PrintToString(Odd) +
                                 " ending line " + std::to_string(At) +
                                 (Rule == rtl::TLineBreakRule::CrLf ? ", CrLf" : ", Uniform"));
                    std::string Out = "previous";
                    ASSERT_TRUE(FilterFormText(Text, Filter, Out, Rule));
                    EXPECT_EQ(Out, Expected(Text, Rule));
                }
            }
    // Inside a value that goes: the other lines keep CR LF, as they had it.
    TLineFilter Caption;
    Caption.AddProperty("Caption");
    std::string Out;
    ASSERT_TRUE(FilterFormText("object F: TF\r\n  Caption = (\r\n    'x'\n    'y')\r\n  Tag = 1\r\n  Caption = 'z'\r\nend",
                               Caption, Out, rtl::TLineBreakRule::KeepUniform));
    EXPECT_EQ(Out, "object F: TF\r\n  Tag = 1\r\nend\r\n");
    ASSERT_TRUE(FilterFormText("object F: TF\n  Caption = (\r\n    'x')\n  Tag = 1\n  Caption = 'z'\nend", Caption, Out,
                               rtl::TLineBreakRule::KeepUniform));
    EXPECT_EQ(Out, "object F: TF\r\n  Tag = 1\r\nend\r\n");
}

TEST(FilterFormText, ValuesOverSeveralLinesByEachRuleOfTheirSyntax)
{
    struct {
        const char* Name;
        std::string Value; // after "  Caption = ", up to the line that follows the value
    } Cases[] = {
        {"a character code with a 9", "'x'#39 +\n    'y'"},
        {"a value on the lines after its =", "\n    'x' +\n    'y'"},
        {"after = and a blank", " \n    #13#10"},
        {"a character code with no digits", "'x'# +\n    #'y'"},
        {"binary data in lower case hex", "{\n    0aff\n    bcde}"},
        {"words like the keywords, one letter off", "(\n    Exd\n    Oxject\n    Inheriter\n    Inlinx\n    And\n"
                                                   "    Abject\n    Xnherited\n    Xnline)"},
        {"a collection item whose name is one letter off", "<\n    item\n      Name = 'itex'\n    end>"},
        {"numbers with exponents", "(\n    1.5E+3\n    1.5e+3\n    -1.5E+3\n    -2)"},
        {"lone CR line ends without indentation", "(\r'a'\r'b')"},
        {"keywords inside a line of a list", "(\n    a end object inline\n    'b')"},
        {"a + before a character code", "'x' +\n    #13'y'"},
        {"the word item inside a list", "(\n    item\n    'b')"},
    };
    TLineFilter Filter;
    Filter.AddProperty("Caption");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Out;
        ASSERT_TRUE(FilterFormText("object F: TF\n  Caption = " + C.Value + "\n  Tag = 1\nend\n", Filter, Out,
                                   rtl::TLineBreakRule::KeepUniform));
        const bool Mixed = C.Value.find('\r') != std::string::npos; // then every line ends in CR LF
        EXPECT_EQ(Out, Mixed ? "object F: TF\r\n  Tag = 1\r\nend\r\n" : "object F: TF\n  Tag = 1\nend\n");
    }
}

TEST(FilterFormText, AValueFollowedOnItsLastLineGoesUpToWhatFollows)
{
    TLineFilter Filter;
    Filter.AddProperty("Caption");
    struct {
        std::string In;
        std::string Out;
    } Cases[] = {
        {"object F: TF\n  Caption = 'x' Tag = 1\nend\n", "object F: TF\n  Tag = 1\nend\n"},
        {"object F: TF\n  Caption = (\n    'a') Tag = 1\nend\n", "object F: TF\n  Tag = 1\nend\n"},
        {"object F: TF\n  Caption = {\n    0A} Tag = 1\nend\n", "object F: TF\n  Tag = 1\nend\n"},
        {"object F: TF\n  Caption = 1 end\n", "object F: TF\n  end\n"},
        // What follows begins the line then: it may go too, whole lines with it.
        {"object F: TF\n  Caption = 1 Caption = 2\n  Tag = 3\nend\n", "object F: TF\n  Tag = 3\nend\n"},
        {"object F: TF\n  Caption = 1 Caption = 2 Tag = 3\nend\n", "object F: TF\n  Tag = 3\nend\n"},
        {"object F: TF\n  Caption = 1 Caption = 2 Caption = 3\nend\n", "object F: TF\nend\n"},
        // Binary data ends with the next token, whatever it is.
        {"object F: TF\n  Caption = {00 zz\nend\n", "object F: TF\nend\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.In));
        std::string Out;
        ASSERT_TRUE(FilterFormText(C.In, Filter, Out, rtl::TLineBreakRule::KeepUniform));
        EXPECT_EQ(Out, C.Out);
    }
}

TEST(FilterFormText, AValueThatRunsIntoTheObjectIsRefusedWhereItBegan)
{
    // The object goes on or ends inside the value, even when a closing
    // bracket comes later; the line is counted by every kind of line end.
    struct {
        std::string In;
        std::string Message;
    } Cases[] = {
        // In a list, end is a word: the object never ends.
        {"object F: TF\n  Caption = (\n    'a'\nend\n)\n", "Unterminated object at line 1"},
        {"object F: TF\n  Caption = (\n  object G: TG\n  end\n)\nend\n", "Invalid value at line 2"},
        {"object F: TF\n  Caption = (\n  inherited G: TG\n  end\n)\nend\n", "Invalid value at line 2"},
        {"object F: TF\n  Caption = (\n  inline G: TG\n  end\n)\nend\n", "Invalid value at line 2"},
        {"object A: TA\r\nb = 1\r\n  Caption = (\r\n", "Unterminated value at line 3"},
        {"object A: TA\rb = 1\r  Caption = (\r", "Unterminated value at line 3"},
        {"object F: TF\n  Caption = {0}\nend\n", "Invalid value at line 2"},
        {"object F: TF\n  Caption = {zz}\nend\n", "Invalid form at line 2"},
        {"object F: TF\n  Caption = {00\n  zz}\nend\n", "Invalid form at line 3"},
        {"object F: TF\n  Caption = +\n    'x'\nend\n", "Invalid value at line 2"}, // "+" continues a string only
        {"object F: TF\n  Caption = 'x' 'y' +\n    'z'\nend\n", "Invalid form at line 2"},
        {"object F: TF\n  Caption = 'x'#$af\nend\n", "Invalid form at line 2"}, // # takes decimal digits only
        {"object F: TF\n  Caption = x (\n    'y')\nend\n", "Invalid form at line 2"},
        {"object F: TF\n  Caption = (\n    1+2)\nend\n", "Invalid value at line 2"}, // "+" joins strings only
        {"object F: TF\n  Caption = (\n    x1E+2)\nend\n", "Invalid value at line 2"}, // no number
        {"object F: TF\n  Caption = (\n    'a' x + 'b')\nend\n", "Invalid value at line 2"},
        {"object F: TF\n  Caption = <\n    'x'>\nend\n", "Invalid value at line 2"},
        {"object F: TF\n  Caption = (\n    'a')x\nend\n", "Invalid form at line 4"},
        {"object F: TF\n  Caption = (\n    a, b)\nend\n", "Invalid value at line 2"},
        {"object F: TF\n  Caption = (\n    'a'\n  Left = 1)\nend\n", "Unterminated value at line 2"},
        {"object F: TF\n  Caption = <\n    item\n    end end>\nend\n", "Invalid value at line 2"},
        {"object F: TF\n  Caption = <\n    x>\nend\n", "Invalid value at line 2"},
        {"object F: TF\n  Caption = <\n    item\n    item\nend\n", "Invalid value at line 2"},
        // After values that went: what was written for them goes too.
        {"object F: TF\n  Caption = 'a'\n  Tag = 1\n  Caption = (\n    'a'\nend\n", "Unterminated value at line 4"},
        {"object F: TF\r\n  Caption = 'a'\r\n  Tag = 1\n  Caption = (\n    'a'\nend\n",
         "Unterminated value at line 4"},
    };
    TLineFilter Filter;
    Filter.AddProperty("Caption");
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.In));
        std::string Out = "previous";
        try {
            FilterFormText(C.In, Filter, Out);
            ADD_FAILURE() << "no failure";
        } catch (const rtl::EParserError& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
        EXPECT_EQ(Out, "previous");
    }
}

} // namespace
