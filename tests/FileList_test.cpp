// Names from a list another tool made: how the list is split, and the built
// program converting, checking and restoring what a list names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/FileList.h"
#include "rtl/Platform.h"
#include "support/ProgramTest.h"
#include "support/Process.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// Both styles are fixed here rather than taken from the platform, so the splitting tests expect
// the same names wherever they run. The first member is the separator that the names end up with.
const rtl::TPathStyle Posix{'/', 0, nullptr};
const rtl::TPathStyle Windows{'\\', ':', nullptr};

TEST(FileList, SplitsAtNulOrAtLineEnds)
{
    // A single NUL anywhere makes NUL the separator for the whole list, and CR and LF then stay
    // inside names. Rows with NUL give their length, since a string built from a plain literal
    // would stop at the first one: "a.dfm", NUL, "sub/b.dfm", NUL is 5 + 1 + 9 + 1 = 16 bytes.
    struct {
        const char* Name;
        std::string Bytes;
        V Names;
    } Cases[] = {
        {"LF", "a.dfm\nsub/b.dfm\n", {"a.dfm", "sub/b.dfm"}},
        {"CR LF", "a.dfm\r\nsub/b.dfm\r\n", {"a.dfm", "sub/b.dfm"}},
        {"no end after the last", "a.dfm\nb.dfm", {"a.dfm", "b.dfm"}},
        {"empty entries", "\n\na.dfm\r\n\r\n\nb.dfm\n\n", {"a.dfm", "b.dfm"}},
        {"blanks belong to the name", " a.dfm\nb .dfm \n", {" a.dfm", "b .dfm "}},
        {"a lone CR belongs to the name", "a\rb.dfm\n", {"a\rb.dfm"}},
        {"NUL", std::string("a.dfm\0sub/b.dfm\0", 16), {"a.dfm", "sub/b.dfm"}},
        {"NUL: line ends belong to names", std::string("a\nb.dfm\0c.dfm\r\n\0\0", 18), {"a\nb.dfm", "c.dfm\r\n"}},
        {"a name given twice", "a.dfm\n./a.dfm\nsub/../a.dfm\nb.dfm\na.dfm\n", {"a.dfm", "b.dfm"}},
        {"names differing in case", "A.dfm\na.dfm\n", {"A.dfm", "a.dfm"}},
        {"nothing", "", {}},
        {"only separators", "\r\n\n", {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFileList List;
        List.SetText(C.Bytes, Posix);
        // Names() gives the whole list and does not use it up: Next() below still starts at the
        // first name.
        EXPECT_EQ(List.Names(), C.Names);
        for (const std::string& Name : C.Names)
            EXPECT_EQ(List.Next(), Name);
        // The empty string can mark the end because empty entries are dropped while splitting, so
        // no name is ever empty.
        EXPECT_EQ(List.Next(), "") << "the end";
    }
}

TEST(FileList, SlashesAreTheSeparatorWhereItIsAnother)
{
    TFileList List;
    // The same list is filled twice. The second SetText replaces the names of the first, so one
    // name is expected at the end and not three.
    List.SetText("src/forms/a.dfm\nsrc\\b.dfm\n", Windows);
    EXPECT_EQ(List.Names(), (V{"src\\forms\\a.dfm", "src\\b.dfm"}));
    List.SetText("src/forms/a.dfm\n", Posix);
    EXPECT_EQ(List.Names(), V{"src/forms/a.dfm"});
}

// The New texts are the same bytes without the Explicit line, so a form left alone and a form
// converted can be told apart by comparing whole files.
const std::string Form1 = "object Form1: TForm1\r\n  ExplicitLeft = 8\r\n  Left = 0\r\nend\r\n";
const std::string Form1New = "object Form1: TForm1\r\n  Left = 0\r\nend\r\n";
const std::string Form2 = "object Form2: TForm2\r\n  ExplicitTop = 8\r\nend\r\n";
const std::string Form2New = "object Form2: TForm2\r\nend\r\n";

// Expected output is written in these tests with "/" and LF, and goes through this before it is
// compared with what the program printed.
std::string Out(const std::string& Text) { return test::Native(Text); }

class FileListRun : public test::TProgramTest {
protected:
    using TProgramTest::Run;
    /// With Input on standard input.
    test::TRunResult Run(const V& Args, std::string Input)
    {
        // The using-declaration above keeps the base's overloads visible. Without it this Run
        // would hide them, and the call below with options would not compile.
        test::TRunOptions Options;
        Options.Input = std::move(Input);
        return Run(Args, Options);
    }
    void SetUp() override
    {
        test::WriteFile(Tmp / "Form1.dfm", Form1);
        test::WriteFile(Tmp / "sub/Form2.dfm", Form2);
        test::WriteFile(Tmp / "Other.dfm", Form1); // never listed
    }
    // A run leaves converted forms and backups behind, so a test that loops over cases has to
    // start each one from an empty directory and fresh forms.
    void Reset()
    {
        for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
            fs::remove_all(Entry.path());
        SetUp();
    }
};

// In the list's order, from a file or from standard input, at each separator.
TEST_F(FileListRun, ConvertsTheNamedFilesInTheListsOrder)
{
    // The lists name sub/Form2.dfm before Form1.dfm, so the order of the output shows that the
    // list's order was kept and the names were not sorted.
    struct {
        const char* Name;
        std::string List;
    } Cases[] = {
        {"LF", "sub/Form2.dfm\nForm1.dfm\n"},
        {"CR LF", "\r\nsub/Form2.dfm\r\n\r\nForm1.dfm\r\n"},
        {"NUL", std::string("sub/Form2.dfm\0\0Form1.dfm\0", 25)},
        {"UTF-8 byte order mark", "\xEF\xBB\xBFsub/Form2.dfm\nForm1.dfm\n"},
    };
    for (const auto& C : Cases)
        for (const bool FromStdin : {false, true}) {
            SCOPED_TRACE(std::string(C.Name) + (FromStdin ? " on standard input" : " in a file"));
            Reset();
            // Form1.dfm starts with a backup and sub/Form2.dfm without one. The run has to keep
            // the first as it is and make the second, and both forms are converted all the same.
            test::WriteFile(Tmp / "Form1.dfm.preconvert", "older");
            test::WriteFile(Tmp / "list.txt", C.List);
            const test::TRunResult R = FromStdin ? Run({"/filelist", "-", "/verbose", "2"}, C.List)
                                                 : Run({"/filelist", "list.txt", "/verbose", "2"});
            EXPECT_EQ(R.ExitCode, 0);
            EXPECT_EQ(R.Output, Out("Processing: sub/Form2.dfm\nsub/Form2.dfm\n...Modified\n"
                                    "Processing: Form1.dfm\nForm1.dfm\n...Modified\n"));
            EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1New);
            EXPECT_EQ(test::ReadFile(Tmp / "sub/Form2.dfm"), Form2New);
            EXPECT_EQ(test::ReadFile(Tmp / "sub/Form2.dfm.preconvert"), Form2);
            EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm.preconvert"), "older");
            // Other.dfm holds a line that would be deleted, so its unchanged bytes prove that the
            // run went by the list and did not walk the directory.
            EXPECT_EQ(test::ReadFile(Tmp / "Other.dfm"), Form1);
        }
}

// The other switches work on the list's names as on the walk's.
TEST_F(FileListRun, CheckRestoreAndNoBackupWorkOnTheList)
{
    const std::string List = "Form1.dfm\nsub/Form2.dfm\n";
    test::TRunResult R = Run({"/check", "/filelist", "-"}, List);
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(R.Output, Out("Form1.dfm\nsub/Form2.dfm\n"));
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1);

    // This conversion makes the backups that the restore below depends on; /check before it wrote
    // nothing.
    ASSERT_EQ(Run({"/filelist", "-"}, List).ExitCode, 0);
    // An edited form is no longer what its backup converts to. The restore refuses it, keeps its
    // backup and ends with code 1, while Form1.dfm is still restored and its backup removed.
    test::WriteFile(Tmp / "sub/Form2.dfm", Form2New + "edited\r\n");
    R = Run({"/restore", "/filelist", "-", "/verbose", "2"}, List);
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(R.Output, Out("Processing: Form1.dfm\nForm1.dfm\n...Restored\n"
                            "Processing: sub/Form2.dfm\nsub/Form2.dfm\n...Not restored\n"));
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1);
    EXPECT_FALSE(test::Exists(Tmp / "Form1.dfm.preconvert"));
    EXPECT_EQ(test::ReadFile(Tmp / "sub/Form2.dfm.preconvert"), Form2);

    // Form1.dfm holds its old bytes again after the restore, so there is something to convert, and
    // its backup is gone, so one found afterwards could only come from this run.
    ASSERT_EQ(Run({"/filelist", "-", "/nobackup"}, "Form1.dfm\n").ExitCode, 0);
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1New);
    EXPECT_FALSE(test::Exists(Tmp / "Form1.dfm.preconvert"));
}

// A name that does not exist fails like a file that cannot be opened: what
// the list named before it is converted, what it names after it is untouched.
TEST_F(FileListRun, ANameThatDoesNotExistStopsTheRun)
{
    const test::TRunResult R = Run({"/filelist", "-"}, "Form1.dfm\nmissing.dfm\nsub/Form2.dfm\n");
    EXPECT_EQ(R.ExitCode, 2);
    // The system's text is the platform's (wine's differs from Windows'); the rest is ours.
    const std::string Expected = Out("Form1.dfm\n") + "EFOpenError: Cannot open file \"" +
                                 test::MessagePath(Tmp.Path() / "missing.dfm") + "\". ";
    EXPECT_EQ(R.Output.substr(0, Expected.size()), Expected);
    // Two line ends: one after the converted Form1.dfm, one after the error. More would mean that
    // the run went on or that the message was split.
    EXPECT_EQ(std::count(R.Output.begin(), R.Output.end(), '\n'), 2) << R.Output;
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1New);
    EXPECT_EQ(test::ReadFile(Tmp / "sub/Form2.dfm"), Form2);
}

TEST_F(FileListRun, RefusedOrUnreadableListsChangeNothing)
{
    const std::string Together =
        "EArgumentException: /filemask and /filelist cannot be given together: the files come from one of them";
    struct {
        V Args;
        std::string Line; // its start
    } Cases[] = {
        {{"/filelist", "list.txt", "/filemask", "*.dfm"}, Together},
        {{"-FILEMASK", "*.dfm", "-FileList", "list.txt", "/check"}, Together},
        {{"/filelist", "missing.txt"}, "EFOpenError: Cannot open file \"" + test::MessagePath(Tmp.Path() / "missing.txt")},
        // Windows refuses to open a directory before it is asked what it is.
        {{"/filelist", "sub"}, "EFOpenError: Cannot open file \"" + test::MessagePath(Tmp.Path() / "sub") + "\". "},
    };
    // The list exists and names a form that would change. The refusal of the two switches together
    // therefore cannot come from a missing list, and a run that went on would show in Form1.dfm.
    test::WriteFile(Tmp / "list.txt", "Form1.dfm\n");
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        const test::TRunResult R = Run(C.Args);
        EXPECT_EQ(R.ExitCode, 2);
        EXPECT_EQ(R.Output.substr(0, C.Line.size()), C.Line);
        EXPECT_EQ(std::count(R.Output.begin(), R.Output.end(), '\n'), 1) << "one line: " << R.Output;
        EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Form1);
    }
}

} // namespace
