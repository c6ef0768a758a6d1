// How a run is told, end to end: /diff taken by patch and git apply, /json
// read by a JSON parser, the summary's counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "forms/FormToBinary.h"
#include "support/ProgramTest.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// The shell's own "command -v" looks the name up without starting the tool, and both output
// streams are thrown away, so only the status counts. Tool goes into the command unquoted and must
// be a plain word.
bool Have(const std::string& Tool) { return std::system(("command -v " + Tool + " >/dev/null 2>&1").c_str()) == 0; }

/// Runs a shell command in Dir, its output to Out; its exit code.
int Shell(const std::string& Dir, const std::string& Command, const std::string& Out = "/dev/null")
{
    // The cd comes first, so relative names in Command, such as "< ../out.diff", and in Out are
    // resolved from Dir. Command is left unquoted so that its redirections work, while Dir and Out
    // stand in single quotes and must hold none themselves. The value is what std::system returns,
    // where on POSIX an exit code of 1 appears as 256, so callers compare it with 0 and nothing
    // else.
    return std::system(("cd '" + Dir + "' && " + Command + " >'" + Out + "' 2>&1").c_str());
}

/// Every file below Dir with its bytes; backups left out.
std::map<std::string, std::string> Files(const std::string& Dir, bool WithBackups = false)
{
    std::map<std::string, std::string> Out;
    // Names are relative to Dir, which lets the maps of two trees in different places compare
    // equal. Names ending in a slash are passed over, as they have no bytes to read.
    for (const std::string& Name : test::ListTree(Dir))
        if (Name.back() != '/' && (WithBackups || Name.find(".preconvert") == std::string::npos))
            Out[Name] = test::ReadFile(Dir + "/" + Name);
    return Out;
}

// Tmp holds the forms as written, and the copies made by CopyOf are what patch, git apply or a
// real run may change. This keeps one untouched tree to compare against and to copy again.
class Report : public test::TProgramTest {
protected:
    /// A fresh copy of Tmp's tree under Tmp/../Name.
    std::string CopyOf(const std::string& Name)
    {
        // The copy goes under Copies and not inside Tmp, so a recursive run over Tmp can't meet it
        // and the copy can't take in itself. The name must be free: fs::copy without an overwrite
        // option throws on a file that is already there.
        const fs::path To = Copies.Path() / Name;
        fs::copy(Tmp.Path(), To, fs::copy_options::recursive);
        return To.string();
    }
    // Also holds out.diff and the captured output beside the copied trees, which is why a command
    // run inside a copy reaches the diff as ../out.diff and why these files don't show up in Files
    // of a copy.
    test::TTempDir Copies;
};

TEST_F(Report, TheDiffAppliedByPatchOrGitApplyGivesTheConvertedTree)
{
    if (!Have("patch") || !Have("git"))
        GTEST_SKIP() << "patch or git is not installed";
    struct TForm {
        std::string Rel, Bytes;
    };
    const TForm Forms[] = {
        {"CrLf.dfm", "object A: TA\r\n  Left = 1\r\n  ExplicitLeft = 8\r\n  Top = 2\r\nend\r\n"},
        {"Lf.dfm", "object A: TA\n  ExplicitTop = 1\n  Left = 1\nend\n"},
        // Mixed ends: every kept line is written with CR LF here.
        {"Mixed.dfm", "object A: TA\r\n  Left = 1\n  ExplicitWidth = 3\r\n  Top = 2\nend"},
        {"LoneCr.dfm", "object A: TA\r  ExplicitHeight = 4\r  Left = 1\rend\r"},
        {"sub/Values.dfm", "object A: TA\r\n  Items.Strings = (\r\n    'a'\r\n    'b')\r\n  Margins.Left = 4\r\n"
                           "  Caption = 'x' +\r\n    'y'\r\n  Tag = 1\r\nend\r\n"},
        {"sub/my form.dfm", "object A: TA\n  AlignWithMargins = True\n  Margins.Top = 0\n  Tag = 1\nend\n"},
        {"sub/NoLastEnd.dfm", "object A: TA\r\n  Left = 1\r\n  ExplicitLeft = 1\r\nend"},
        {"sub/AllGo.dfm", "object A: TA\n  ExplicitLeft = 1\n  ExplicitTop = 2\nend\n"},
        // Far apart: two hunks; close together: one.
        {"Far.dfm", "object A: TA\n  ExplicitLeft = 1\n  a = 1\n  b = 1\n  c = 1\n  d = 1\n  e = 1\n  f = 1\n"
                    "  g = 1\n  ExplicitTop = 2\nend\n"},
        {"Near.dfm", "object A: TA\n  ExplicitLeft = 1\n  a = 1\n  b = 1\n  ExplicitTop = 2\nend\n"},
        {"Plain.dfm", "object A: TA\r\n  Left = 1\r\nend\r\n"},
    };
    for (const TForm& F : Forms)
        test::WriteFile(Tmp / F.Rel, F.Bytes);
    // Each set of switches removes different lines from the same forms. Tmp serves all three
    // rounds because the diff is asked for with /check and the real conversion works on a copy.
    for (const V& Switches : {V{}, V{"/property", "Items.Strings", "/property", "Caption"}, V{"/d7"}}) {
        SCOPED_TRACE(testing::PrintToString(Switches));
        // Level 0 leaves the diff alone in the output, which is needed because the whole output is
        // saved as the patch file.
        V Check{"/check", "/diff", "/r", "/filemask", "*.dfm", "/verbose", "0"};
        Check.insert(Check.end(), Switches.begin(), Switches.end());
        const test::TRunResult Diff = Run(Check);
        // With /check, exit code 1 tells that there are forms to convert; 0 would mean there was
        // nothing to do, and the comparisons below would have no diff to work on.
        ASSERT_EQ(Diff.ExitCode, 1) << Diff.Output;

        const std::string Patched = CopyOf("patched"), Applied = CopyOf("applied"), Converted = CopyOf("converted");
        test::WriteFile(Copies / "out.diff", Diff.Output);
        // -p1 strips the first part of each path, which git apply does by default. Without
        // --no-backup-if-mismatch, patch could leave .orig files after an inexact match, and Files
        // would count them as a difference in the tree.
        EXPECT_EQ(Shell(Patched, "patch -p1 --no-backup-if-mismatch < ../out.diff"), 0);
        EXPECT_EQ(Shell(Applied, "git apply ../out.diff"), 0);
        // This command passes through a shell, so the mask has its own single quotes; bare, it
        // would be expanded to the form names at the top of the copy, and those below sub would be
        // lost. No /nobackup is given, so backups may appear, and Files leaves them out.
        V Convert{QUOVANE_EXE, "/r", "/filemask", "'*.dfm'", "/diff"};
        Convert.insert(Convert.end(), Switches.begin(), Switches.end());
        std::string Command;
        for (const std::string& A : Convert)
            Command += A + " ";
        ASSERT_EQ(Shell(Converted, Command, Copies / "real.out"), 0);

        const auto Expected = Files(Converted);
        // Guards the two comparisons below: if neither the run nor the diff changed anything, all
        // the trees would be equal and the test would pass for nothing.
        EXPECT_NE(Expected, Files(Tmp.Path().string())) << "the conversion changed something";
        EXPECT_EQ(Files(Patched), Expected);
        EXPECT_EQ(Files(Applied), Expected);
        // A real run tells the same diff after each form's line.
        std::string RealDiff;
        // Lines that begin with "./" name the forms and are dropped; the rest is the diff. Both
        // outputs are split and joined again in the same way, so the comparison doesn't hang on
        // how SplitLines treats line ends.
        for (const std::string& Line : test::SplitLines(test::ReadFile(Copies / "real.out")))
            if (Line.rfind("./", 0) != 0)
                RealDiff += Line + "\n";
        std::string CheckDiff;
        for (const std::string& Line : test::SplitLines(Diff.Output))
            CheckDiff += Line + "\n";
        EXPECT_EQ(RealDiff, CheckDiff);
        // Clears the names for the next round, as CopyOf can't copy over files that exist. The
        // saved outputs stay and are written anew.
        for (const char* Dir : {"patched", "applied", "converted"})
            fs::remove_all(Copies.Path() / Dir);
    }
}

// Forms outside the current directory, by a relative or an absolute name: the
// diff applies in the directory that holds them and this one.
TEST_F(Report, TheDiffOfFormsOutsideHereAppliesWhereBothAre)
{
    if (!Have("patch") || !Have("git"))
        GTEST_SKIP() << "patch or git is not installed";
    const std::string Form = "object A: TA\n  ExplicitLeft = 1\n  Left = 2\nend\n";
    for (const char* Name : {"x/F.dfm", "y/z/G.dfm", "proj/H.dfm"})
        test::WriteFile(Tmp / Name, Form);
    // One name climbs out of the working directory and the other is absolute. proj/H.dfm is not
    // named, so it has to stay as it was in every tree, though it lies in the directory the run
    // starts from.
    const V Names = {"../x/F.dfm", (Tmp / "y/z/G.dfm")};
    test::TRunOptions Options;
    Options.WorkingDir = (Tmp.Path() / "proj").string();
    V Args{"/check", "/diff", "/verbose", "0"};
    Args.insert(Args.end(), Names.begin(), Names.end());
    const test::TRunResult Diff = test::RunExe(QUOVANE_EXE, Args, Options);
    ASSERT_EQ(Diff.ExitCode, 1) << Diff.Output;
    // The paths in the diff must start from the directory that holds x, y and proj. git apply
    // refuses paths that climb out with "..", and the patch is applied at the top of each copy.
    EXPECT_EQ(Diff.Output.find(".."), std::string::npos) << Diff.Output;
    test::WriteFile(Copies / "out.diff", Diff.Output);
    const std::string Patched = CopyOf("patched"), Applied = CopyOf("applied"), Converted = CopyOf("converted");
    EXPECT_EQ(Shell(Patched, "patch -p1 --no-backup-if-mismatch < ../out.diff"), 0);
    EXPECT_EQ(Shell(Applied, "git apply ../out.diff"), 0);
    // Both names are relative here, unlike in the /check run: the absolute one would lead back to
    // Tmp and convert the original instead of the copy.
    ASSERT_EQ(Shell(Converted + "/proj", std::string(QUOVANE_EXE) + " /nobackup ../x/F.dfm ../y/z/G.dfm"), 0);
    const auto Expected = Files(Converted);
    EXPECT_NE(Expected, Files(Tmp.Path().string()));
    EXPECT_EQ(Files(Patched), Expected);
    EXPECT_EQ(Files(Applied), Expected);
}

// Many forms of random lines, ends and deletions: hunks that meet, that
// nearly meet, at the start and the end, line ends that change.
TEST_F(Report, TheDiffOfRandomFormsAppliesAsTheRunConverts)
{
    if (!Have("patch") || !Have("git"))
        GTEST_SKIP() << "patch or git is not installed";
    // The seed is fixed, so a given build makes the same 200 forms on every run and a failure can
    // be repeated.
    std::mt19937 Random(29);
    const char* const Lines[] = {"  ExplicitLeft = 1", "  Left = 2", "  Top = 3", "",
                                 "  Margins.Left = 4", "  Caption = 'a'", "  ExplicitTop = 5"};
    // Repeated entries set the odds: CR LF and LF each come up two times in five, a lone CR once
    // in five. The first two entries differ, which the choice of a uniform end relies on.
    const char* const Ends[] = {"\r\n", "\n", "\r\n", "\n", "\r"};
    for (int F = 0; F < 200; ++F) {
        const int Count = static_cast<int>(Random() % 30);
        const bool Uniform = Random() % 2 == 0; // one line end throughout, as most forms
        // Drawn from the first two entries only, so a uniform form uses CR LF or LF; a lone CR
        // turns up in mixed forms alone.
        const char* End = Ends[Random() % 2];
        auto NextEnd = [&] { return Uniform ? End : Ends[Random() % std::size(Ends)]; };
        std::string Form = std::string("object A: TA") + NextEnd();
        for (int L = 0; L < Count; ++L)
            Form += std::string(Lines[Random() % std::size(Lines)]) + NextEnd();
        // Children after the properties, each with one of its own.
        for (int C = static_cast<int>(Random() % 3); C > 0; --C)
            Form += std::string("  object B: TB") + NextEnd() + (Random() % 2 ? "    ExplicitLeft = 6" : "    Tag = 7") +
                    NextEnd() + "  end" + NextEnd();
        Form += "end";
        // One form in three on average stops right after "end", which covers a last line without a
        // line end, a case that diffs have to mark specially.
        if (Random() % 3 != 0)
            Form += NextEnd();
        // Spreads the forms over seven directories, d0 to d6: form 9 becomes d2/F9.dfm. The number
        // in the name keeps any two from colliding.
        test::WriteFile(Tmp / ("d" + std::to_string(F % 7) + "/F" + std::to_string(F) + ".dfm"), Form);
    }
    const test::TRunResult Diff = Run({"/check", "/diff", "/d7", "/r", "/filemask", "*.dfm", "/verbose", "0"});
    // Shows just the last 300 bytes on failure, as the diff of 200 forms is long. The min keeps
    // the subtraction from wrapping below zero when the output is shorter.
    ASSERT_EQ(Diff.ExitCode, 1) << Diff.Output.substr(Diff.Output.size() - std::min<std::size_t>(Diff.Output.size(), 300));
    test::WriteFile(Copies / "out.diff", Diff.Output);
    const std::string Patched = CopyOf("patched"), Applied = CopyOf("applied"), Converted = CopyOf("converted");
    EXPECT_EQ(Shell(Patched, "patch -p1 --no-backup-if-mismatch < ../out.diff"), 0);
    EXPECT_EQ(Shell(Applied, "git apply ../out.diff"), 0);
    ASSERT_EQ(Shell(Converted, std::string(QUOVANE_EXE) + " /d7 /nobackup /r /filemask '*.dfm'"), 0);
    const auto Expected = Files(Converted);
    EXPECT_EQ(Files(Patched), Expected);
    EXPECT_EQ(Files(Applied), Expected);
}

TEST_F(Report, ABinaryFormOrAFormChangingFormatIsListedByItsRemovedProperties)
{
    // TPF0, class TForm1, object Form1, Left = 8 (int8), ExplicitLeft = 300
    // (int16), Caption = 'Hi', end of properties, end of children.
    std::string Bin = "TPF0";
    // Writes a string as one length byte followed by its characters, so S must stay below 256
    // bytes. "Left" becomes 04 and then its four letters.
    auto Short = [&](const std::string& S) { Bin += static_cast<char>(S.size()) + S; };
    Short("TForm1");
    Short("Form1");
    Short("Left");
    Bin += std::string("\x02\x08", 2);
    Short("ExplicitLeft");
    // The type byte 3 is followed by the value with its low byte first: 2C 01 is 0x012C, or 300,
    // the number expected in the listing.
    Bin += std::string("\x03\x2C\x01", 3);
    Short("Caption");
    Bin += "\x06";
    // The quote is doubled in the listing and the bytes outside printable ASCII turn into numbers:
    // 0D, 0A, 1B and E9 come out as #13, #10, #27 and #233, giving 'H''i'#13#10#27'[2J'#233.
    Short("H'i\r\n\x1B[2J\xE9"); // control bytes and one that is no UTF-8: as the text writes them
    // The length is passed explicitly because a plain literal would end at its first zero byte and
    // add nothing.
    Bin += std::string("\0\0", 2);
    test::WriteFile(Tmp / "Bin.dfm", Bin);
    test::WriteFile(Tmp / "Text.dfm", "object A: TA\r\n  ExplicitLeft = 1\r\n  Left = 2\r\nend\r\n");
    // A form written in the other format is listed the same way.
    struct {
        V Args;
        std::string Output;
    } Cases[] = {
        {{"/filemask", "Bin.dfm"}, "Binary form Bin.dfm: properties removed\n-Form1.ExplicitLeft = 300\n"},
        {{"/filemask", "Bin.dfm", "/totext"},
         "Binary form Bin.dfm, written as text: properties removed\n-Form1.ExplicitLeft = 300\n"},
        {{"/filemask", "Bin.dfm", "/property", "Caption"},
         "Binary form Bin.dfm: properties removed\n-Form1.ExplicitLeft = 300\n-Form1.Caption = 'H''i'#13#10#27'[2J'#233\n"},
        {{"/filemask", "Text.dfm", "/tobinary"},
         "Text form Text.dfm, written as binary: properties removed\n-A.ExplicitLeft = 1\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        V Args{"/check", "/diff", "/verbose", "0"};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        const test::TRunResult R = Run(Args);
        EXPECT_EQ(R.ExitCode, 1);
        // The whole output is compared, so a stray line or a kept property in the listing fails
        // too. The cases can share the two files since /check doesn't write them.
        EXPECT_EQ(R.Output, C.Output);
    }
}

// A text form written as binary names the objects of what goes as the same
// form read in binary does: children, collection items, an object without a name.
TEST_F(Report, AFormWrittenAsBinaryNamesItsObjectsAsABinaryFormDoes)
{
    // The expected lines follow the order of the form. The collection item has no name of its own,
    // so its ExplicitWidth is listed under Button1, and the nameless TFrame1 leaves an empty name
    // before the dot.
    const std::string Text = "object Form1: TForm1\r\n  ExplicitTop = 3\r\n  Caption = 'x'\r\n"
                             "  object Button1: TButton\r\n    ExplicitLeft = 8\r\n    Cols = <\r\n      item\r\n"
                             "        ExplicitWidth = 5\r\n      end>\r\n    object Inner: TPanel\r\n"
                             "      Margins.Left = 2\r\n    end\r\n  end\r\n  inherited TFrame1\r\n"
                             "    ExplicitHeight = 9\r\n  end\r\nend\r\n";
    test::WriteFile(Tmp / "Text.dfm", Text);
    std::string Binary;
    // Makes the binary twin from the very same text, so both runs see the same objects and just
    // the heading of their listings may differ.
    FormTextToBinary(Text, false, Binary);
    test::WriteFile(Tmp / "Bin.dfm", Binary);
    const test::TRunResult FromText = Run({"/check", "/diff", "/d7", "/tobinary", "/verbose", "0", "/filemask", "Text.dfm"});
    const test::TRunResult FromBinary = Run({"/check", "/diff", "/d7", "/verbose", "0", "/filemask", "Bin.dfm"});
    const std::string Lines = "-Form1.ExplicitTop = 3\n-Button1.ExplicitLeft = 8\n-Button1.ExplicitWidth = 5\n"
                              "-Inner.Margins.Left = 2\n-.ExplicitHeight = 9\n";
    EXPECT_EQ(FromText.Output, "Text form Text.dfm, written as binary: properties removed\n" + Lines);
    EXPECT_EQ(FromBinary.Output, "Binary form Bin.dfm: properties removed\n" + Lines);
}

/// The lines of a /json run as the JSON module reads them: action, the path's
/// bytes in hex, the removed names and the error, tab-separated.
V ParsedJson(const std::string& Output, const std::string& Dir)
{
    test::WriteFile(Dir + "/out.json", Output);
    // The script decodes strictly as UTF-8 and ends with an error on a bad byte, a line that isn't
    // JSON or a missing key. It splits at '\n' alone, since splitlines would also break at other
    // separators. os.fsencode turns a lone surrogate such as U+DCFF back into the byte FF, so
    // names that are no UTF-8 can be compared; the hex keeps a tab in a name from passing for a
    // field separator.
    test::WriteFile(Dir + "/read.py",
                    "import json, os, sys\n"
                    "for line in open(sys.argv[1], 'rb').read().decode('utf-8').split('\\n')[:-1]:\n"
                    "    o = json.loads(line)\n"
                    "    if 'summary' in o:\n"
                    "        print('summary', o['summary']['would_convert'], o['summary']['unchanged'],\n"
                    "              o['summary']['failed'], sep='\\t'); continue\n"
                    "    assert set(o) >= {'path', 'action', 'removed', 'lines', 'bytes'}, o\n"
                    "    p = '' if o['path'] is None else os.fsencode(o['path']).hex()\n"
                    "    e = o['error']['class'] + ': ' + o['error']['message'] if 'error' in o else ''\n"
                    "    print(o['action'], p, ','.join(o['removed']), e, sep='\\t')\n");
    // Any error in the script gives one marker line, which can't equal the expected rows, so the
    // caller's comparison fails and prints the JSON.
    if (std::system(("python3 '" + Dir + "/read.py' '" + Dir + "/out.json' > '" + Dir + "/parsed.txt'").c_str()) != 0)
        return {"(does not parse)"};
    return test::SplitLines(test::ReadFile(Dir + "/parsed.txt"));
}

std::string Hex(const std::string& S)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Out;
    for (const char C : S) {
        // Where char is signed, a byte such as 0xD0 would be negative and the shift would give an
        // index before the table. As unsigned it gives 13 and 0, hence "d0", in lower case like
        // Python's hex().
        const auto U = static_cast<unsigned char>(C);
        Out += Digits[U >> 4];
        Out += Digits[U & 15];
    }
    return Out;
}

TEST_F(Report, EveryJsonLineParsesAndAgreesWithTheTextReport)
{
    if (!Have("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::string Changing = "object A: TA\r\n  ExplicitLeft = 1\r\n  Margins.Left = 2\r\nend\r\n";
    // Names that are no UTF-8, or need escaping in JSON.
    const V Names = {"plain.dfm", "\xff\xfe.dfm", "quote\"back\\slash.dfm", "tab\tand\x01.dfm", "\xd0\x96uk.dfm",
                     "half\xe2\x82.dfm"};
    for (const std::string& Name : Names)
        test::WriteFile(Tmp / ("a/" + Name), Changing);
    test::WriteFile(Tmp / "a/same.dfm", "object A: TA\r\nend\r\n");
    // A failure stops the run: each directory is run on its own.
    test::WriteFile(Tmp / "b/bad.dfm", "object A: TA\r\n  ExplicitLeft = (\r\nend\r\n");

    for (const char* Dir : {"a", "b"}) {
        SCOPED_TRACE(Dir);
        const std::string Mask = std::string(Dir) + "/*.dfm";
        // The text run supplies the expected rows, so the test checks that the two reports agree
        // instead of holding a fixed list in some order.
        const test::TRunResult Text = Run({"/check", "/d7", "/filemask", Mask, "/verbose", "2"});
        const test::TRunResult Json =
            Run({"/check", "/d7", "/filemask", Mask, "/json", "/summary", "/verbose", "2"});
        EXPECT_EQ(Json.ExitCode, Text.ExitCode);
        const V Parsed = ParsedJson(Json.Output, Copies.Path().string());
        // The text report at level 2: every form, and "...Would be modified" after a changing one.
        V Expected;
        std::size_t WouldConvert = 0, Unchanged = 0, Failed = 0;
        const V Lines = test::SplitLines(Text.Output);
        std::string Path;
        for (std::size_t I = 0; I < Lines.size(); ++I) {
            // A form opens with its "Processing: " line. Of the lines that follow, those starting
            // with "..." and one that just repeats the path carry no result of their own here;
            // what is left is taken as the failure text.
            if (Lines[I].rfind("Processing: ", 0) != 0) {
                if (Lines[I].rfind("...", 0) != 0 && Lines[I] != Path) {
                    // The failure line belongs to the form before it.
                    Expected.back() = "failed\t" + Expected.back().substr(Expected.back().find('\t') + 1) + Lines[I];
                    // The form was first counted as unchanged, because no "...Would be modified"
                    // followed it. Its row has been turned from "unchanged" to "failed" with the
                    // message at the end, and the counts must move along with it.
                    --Unchanged;
                    ++Failed;
                }
                continue;
            }
            // 12 is the length of "Processing: ", so the path is kept with its bytes as printed.
            Path = Lines[I].substr(12);
            // The verdict stands two lines below the opening one, with a line between them. The
            // bound keeps the look ahead inside the list for the last form.
            const bool Changes = I + 2 < Lines.size() && Lines[I + 2] == "...Would be modified";
            Expected.push_back(std::string(Changes ? "would_convert" : "unchanged") + "\t" + Hex(Path) + "\t" +
                               (Changes ? "ExplicitLeft,Margins.Left" : "") + "\t");
            ++(Changes ? WouldConvert : Unchanged);
        }
        // The fields follow the order in which the script prints the summary object: would
        // convert, unchanged, failed.
        Expected.push_back("summary\t" + std::to_string(WouldConvert) + "\t" + std::to_string(Unchanged) + "\t" +
                           std::to_string(Failed));
        EXPECT_EQ(Parsed, Expected) << Json.Output;
    }
}

TEST_F(Report, TheSummaryCountsWhatHappenedAtLevelTwoAndUpOnly)
{
    for (const char* Name : {"A.dfm", "B.dfm", "sub/C.dfm"})
        test::WriteFile(Tmp / Name, "object A: TA\n  ExplicitLeft = 1\nend\n");
    test::WriteFile(Tmp / "sub/D.dfm", "object A: TA\nend\n");
    // A count of zero is left out of the summary, except for unchanged and failed: a second
    // conversion says "4 forms: 4 unchanged, 0 failed". /check gives 1 when forms would be
    // converted, but 0 together with /restore, even with three forms to restore.
    struct {
        V Args;
        bool Converted; // run on the tree after a conversion
        int ExitCode;
        std::string Last; // the summary; empty where there is none
    } Cases[] = {
        {{"/check"}, false, 1, "4 forms: 1 unchanged, 3 would convert, 0 failed"},
        {{"/check", "/verbose", "1"}, false, 1, ""},
        {{"/check", "/verbose", "0"}, false, 1, ""},
        {{}, false, 0, "4 forms: 1 unchanged, 3 converted, 0 failed"},
        {{}, true, 0, "4 forms: 4 unchanged, 0 failed"},
        {{"/restore", "/check"}, true, 0, "4 forms: 1 unchanged, 3 would restore, 0 failed"},
        {{"/restore"}, true, 0, "4 forms: 1 unchanged, 3 restored, 0 failed"},
        {{"/restore"}, false, 0, "4 forms: 4 unchanged, 0 failed"},
    };
    // Taken before the first run, so it holds the unconverted bytes and no backups; Reset brings
    // the tree back to this state.
    const auto Fresh = Files(Tmp.Path().string());
    // Backups go first, as one left from an earlier case would give /restore something to bring
    // back where the case expects nothing. A failed ASSERT inside leaves the lambda alone, not the
    // test.
    auto Reset = [&](bool Converted) {
        for (const std::string& Name : test::ListTree(Tmp.Path().string()))
            if (Name.find(".preconvert") != std::string::npos)
                fs::remove(Tmp.Path() / Name);
        for (const auto& [Name, Bytes] : Fresh)
            test::WriteFile(Tmp / Name, Bytes);
        if (Converted) {
            // Runs without /nobackup, because the /restore cases need the backups this conversion
            // leaves.
            ASSERT_EQ(Run({"/r", "/filemask", "*.dfm"}).ExitCode, 0);
        }
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        V Args{"/r", "/filemask", "*.dfm", "/verbose", "2"};
        // The case's switches go in front of the common ones. A case with "/verbose 1" therefore
        // has a second "/verbose 2" behind it, and its empty Last expects its own level to count.
        Args.insert(Args.begin(), C.Args.begin(), C.Args.end());
        Reset(C.Converted);
        const test::TRunResult Without = Run(Args);
        Args.push_back("/summary");
        // The first run may have converted or restored the tree, so it is set up again; otherwise
        // the second run would find other work to do and the outputs couldn't be compared.
        Reset(C.Converted);
        const test::TRunResult With = Run(Args);
        EXPECT_EQ(With.ExitCode, C.ExitCode);
        // Asking for the summary may add one last line and change nothing before it; at levels 0
        // and 1 the two outputs must be the same.
        EXPECT_EQ(With.Output, Without.Output + (C.Last.empty() ? "" : C.Last + "\n"));
    }
}

} // namespace
