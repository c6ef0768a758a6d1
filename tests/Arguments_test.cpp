// How the built program reads its words: switches, their values and the file
// names to work on; what it cannot read runs nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ProgramTest.h"
#include "support/Process.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

const std::string Dirty = "object F: TF\r\n  ExplicitLeft = 8\r\nend\r\n";
const std::string Clean = "object F: TF\r\nend\r\n";

std::string Out(const std::string& Text) { return test::Native(Text); }

class Arguments : public test::TProgramTest {
protected:
    void SetUp() override
    {
        for (const char* Name : {"Form1.dfm", "sub/Form2.dfm", "-Old.dfm"})
            test::WriteFile(Tmp / Name, Dirty);
        test::WriteFile(Tmp / "Form1.dfm.preconvert", "older");
        test::WriteFile(Tmp / "list.txt", "Form1.dfm\n");
    }
    /// Fails unless every form is as SetUp left it, with no backup made.
    void ExpectUntouched()
    {
        EXPECT_EQ(test::ListTree(Tmp.Path().string()),
                  (V{"-Old.dfm", "Form1.dfm", "Form1.dfm.preconvert", "list.txt", "sub/", "sub/Form2.dfm"}));
        for (const char* Name : {"Form1.dfm", "sub/Form2.dfm", "-Old.dfm"})
            EXPECT_EQ(test::ReadFile(Tmp / Name), Dirty) << Name;
        EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm.preconvert"), "older");
    }
};

// One line, exit code 2, nothing read or changed; in check mode too, so that
// a check never passes without reading a file.
TEST_F(Arguments, WhatCannotBeReadIsRefusedBeforeAnyFile)
{
    struct {
        V Args;
        std::string Line; // its start
        std::string Input = {};
    } Cases[] = {
        {{"/chek", "/r", "/filemask", "*.dfm"}, "Unknown switch \"/chek\": did you mean /check?"},
        {{"--dry-rn", "-filemask", "*.dfm"}, "Unknown switch \"--dry-rn\": did you mean --dry-run?"},
        {{"/filemask", "*.dfm", "--frobnicate"}, "Unknown switch \"--frobnicate\": /help lists the switches"},
        {{"/nosuch", "Form1.dfm"}, "Unknown switch \"/nosuch\""}, // names nothing: no path
        {{"-Old.dfm"}, "Unknown switch \"-Old.dfm\": a file whose name begins with - goes after --"},
        {{"--check=yes", "/filemask", "*.dfm"}, "Switch \"--check=yes\": --check takes no value"},
        {{"/check", "/r", "/filemask"}, "Switch /filemask lacks its value: nothing follows it"},
        {{"/check", "/filelist"}, "Switch /filelist lacks its value: nothing follows it"},
        // Windows drops an empty argument: there nothing follows it.
        {{"/check", "/r", "/filemask", ""}, "Switch /filemask lacks its value: "},
        {{"/check", "--filemask=", "Form1.dfm"}, "Switch --filemask lacks its value: the value after \"=\" is empty"},
        {{"/check", "/filemask", "/r"}, "Switch /filemask lacks its value: \"/r\" is a switch; to give it as the value, write /filemask=/r"},
        {{"/filemask", "*.dfm", "/verbose"}, "Switch /verbose lacks its value"},
        {{"/property", "/d7", "Form1.dfm"}, "Switch /property lacks its value: \"/d7\" is a switch"},
        {{"--jobs", "--", "Form1.dfm"}, "Switch --jobs lacks its value: \"--\" is the end of the switches"},
        {{"/jobs", "0", "Form1.dfm"}, "Invalid /jobs value \"0\": give a number of threads from 1 to 256"},
        {{"--jobs=257", "Form1.dfm"}, "Invalid /jobs value \"257\""},
        // Names beside a mask or a list: a mask the shell expanded, or two sources.
        {{"/filemask", "Form1.dfm", "sub/Form2.dfm"}, "Unexpected file name \"sub/Form2.dfm\": the shell expanded an unquoted mask"},
        {{"/filemask", "Form1.dfm", "gone.dfm", "sub/Form2.dfm"}, "Unexpected file name \"sub/Form2.dfm\": the shell expanded"},
        {{"/filemask", "*.dfm", "gone.dfm"}, "Unexpected argument \"gone.dfm\": the files come from /filemask; give either it or the file names, not both"},
        {{"/filelist", "list.txt", "Form1.dfm"}, "Unexpected argument \"Form1.dfm\": the files come from /filelist"},
        // A backup named as a form, as an argument or in a list, even after forms that would change.
        {{"/check", "Form1.dfm", "Form1.dfm.preconvert"}, "\"Form1.dfm.preconvert\" is a backup, not a form: name its form, \"Form1.dfm\""},
        {{"/restore", "sub/x.DFM.PRECONVERT"}, "\"" + Out("sub/x.DFM.PRECONVERT") + "\" is a backup, not a form: name its form, \"" + Out("sub/x.DFM") + "\""},
        {{"/filelist", "-"}, "\"Form1.dfm.preconvert\" is a backup", "Form1.dfm\nForm1.dfm.preconvert\n"},
    };
    for (auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        test::TRunOptions Options;
        if (!C.Input.empty())
            Options.Input = C.Input;
        const test::TRunResult R = Run(C.Args, Options);
        EXPECT_EQ(R.ExitCode, 2);
        const std::string Line = "EArgumentException: " + C.Line;
        EXPECT_EQ(R.Output.substr(0, Line.size()), Line) << R.Output;
        EXPECT_EQ(std::count(R.Output.begin(), R.Output.end(), '\n'), 1) << "one line: " << R.Output;
        ExpectUntouched();
    }
}

// The words that are neither switches nor values are the forms, in their
// order, as a list names them: checked, converted or restored.
TEST_F(Arguments, FileNamesAreWorkedOnAsAListNamesThem)
{
    struct {
        V Args;
        int Code;
        std::string Output;
        bool Converted; // Form1.dfm and sub/Form2.dfm
    } Cases[] = {
        {{"/check", "sub/Form2.dfm", "Form1.dfm"}, 1, "sub/Form2.dfm\nForm1.dfm\n", false},
        {{"--dry-run", "Form1.dfm"}, 1, "Form1.dfm\n", false},
        {{"Form1.dfm", "-n"}, 1, "Form1.dfm\n", false},
        {{"--check", "--r", "--filemask=Form*.dfm"}, 1, "./Form1.dfm\n./sub/Form2.dfm\n", false},
        {{"/check", "--", "-Old.dfm", "/verbose"}, 2, "-Old.dfm\n", false}, // after --, a name; "/verbose" does not exist
        {{"--verbose=2", "--nobackup", "Form1.dfm", "sub/Form2.dfm", "Form1.dfm"}, 0,
         "Processing: Form1.dfm\nForm1.dfm\n...Modified\nProcessing: sub/Form2.dfm\nsub/Form2.dfm\n...Modified\n", true},
    };
    for (auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        SetUp();
        fs::remove(Tmp / "Form1.dfm.preconvert");
        const test::TRunResult R = Run(C.Args);
        EXPECT_EQ(R.ExitCode, C.Code);
        EXPECT_EQ(R.Output.substr(0, Out(C.Output).size()), Out(C.Output));
        EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), C.Converted ? Clean : Dirty);
        EXPECT_EQ(test::ReadFile(Tmp / "sub/Form2.dfm"), C.Converted ? Clean : Dirty);
        EXPECT_EQ(test::ReadFile(Tmp / "-Old.dfm"), Dirty);
        EXPECT_FALSE(test::Exists(Tmp / "Form1.dfm.preconvert"));
    }

    // Converted with backups, then restored by name.
    SetUp();
    fs::remove(Tmp / "Form1.dfm.preconvert");
    test::TRunResult R = Run({"--", "-Old.dfm", "Form1.dfm"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output, Out("-Old.dfm\nForm1.dfm\n"));
    EXPECT_EQ(test::ReadFile(Tmp / "-Old.dfm.preconvert"), Dirty);
    R = Run({"/restore", "Form1.dfm"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Dirty);
    EXPECT_FALSE(test::Exists(Tmp / "Form1.dfm.preconvert"));
    EXPECT_EQ(test::ReadFile(Tmp / "-Old.dfm"), Clean);
}

// A name that is missing or a directory fails as in a list: what came before
// it is done, what comes after it is untouched.
TEST_F(Arguments, AMissingNameOrADirectoryStopsTheRun)
{
    for (const std::string& Bad : {std::string("missing.dfm"), std::string("sub")}) {
        SCOPED_TRACE(Bad);
        SetUp();
        const test::TRunResult R = Run({"Form1.dfm", Bad, "sub/Form2.dfm"});
        EXPECT_EQ(R.ExitCode, 2);
        const std::string Expected = Out("Form1.dfm\n") + "EFOpenError: Cannot open file \"" +
                                     test::MessagePath(Tmp.Path() / Bad) + "\". ";
        EXPECT_EQ(R.Output.substr(0, Expected.size()), Expected);
        EXPECT_EQ(test::ReadFile(Tmp / "Form1.dfm"), Clean);
        EXPECT_EQ(test::ReadFile(Tmp / "sub/Form2.dfm"), Dirty);
    }
}

// Help and the version touch nothing and win over what cannot be read.
TEST_F(Arguments, HelpAndVersionWinOverAFault)
{
    for (const V& Args : {V{"/chek", "/help", "Form1.dfm"}, V{"/filemask", "--help"}, V{"-?", "--check=yes"}}) {
        SCOPED_TRACE(testing::PrintToString(Args));
        const test::TRunResult R = Run(Args);
        EXPECT_EQ(R.ExitCode, 0);
        const std::string Head = Out("Quovane\n\nUsage:\n");
        EXPECT_EQ(R.Output.substr(0, Head.size()), Head);
    }
    const test::TRunResult R = Run({"/filemask", "/version", "/chek"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output.substr(0, 8), "quovane ");
    ExpectUntouched();
}

} // namespace
