// The way back: backups put in place of the forms converted from them, and
// forms edited since left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/QuovaneMain.h"
#include "support/FaultyFileSystem.h"
#include "support/TestConsole.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

const std::string OldA = "object A: TA\n  ExplicitLeft = 1\n  Left = 2\nend\n";
const std::string OldB = "object B: TB\r\n  explicitheight = 9\r\n  Margins.Left = 4\r\nend";
const std::string Plain = "object C: TC\r\n  Top = 3\r\nend\r\n";

class FormRestore : public testing::Test {
protected:
    void SetUp() override
    {
        test::WriteFile(Tmp / "A.dfm", OldA);
        test::WriteFile(Tmp / "B.dfm", OldB);
        test::WriteFile(Tmp / "C.dfm", Plain);
    }
    void Reset()
    {
        for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
            fs::remove_all(Entry.path());
        SetUp();
    }
    int Run(V Switches, rtl::TFileSystem& FS = rtl::PlatformFileSystem())
    {
        TArgList Args{"quovane", "/filemask", Tmp / Mask, "/verbose", "2"};
        Args.insert(Args.end(), Switches.begin(), Switches.end());
        Console.Lines.clear();
        return RunProgram(Args, FS, Console);
    }
    /// Every entry with its bytes.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> Result;
        for (const std::string& Name : test::ListTree(Tmp.Path().string()))
            Result[Name] = fs::is_directory(Tmp.Path() / Name) ? "/" : test::ReadFile(Tmp / Name);
        return Result;
    }
    /// The lines written after "Processing: " of each form, by its name;
    /// a failure line stays with the form it stopped.
    std::map<std::string, V> Outcomes() const
    {
        std::map<std::string, V> Result;
        V* Current = nullptr;
        for (const std::string& Line : Console.Lines)
            if (Line.rfind("Processing: ", 0) == 0)
                Current = &Result[fs::path(Line.substr(12)).filename().string()];
            else if (Current)
                Current->push_back(Line);
            else
                ADD_FAILURE() << "a line before the first form: " << Line;
        return Result;
    }

    std::string Mask = "*.dfm";
    test::TTempDir Tmp;
    test::TTestConsole Console;
};

TEST_F(FormRestore, PutsBackEveryBackupWhoseFormWasNotEditedSince)
{
    ASSERT_EQ(Run({}), 0);
    const std::string NewB = test::ReadFile(Tmp / "B.dfm");
    test::WriteFile(Tmp / "B.dfm", NewB + "  Caption = 'edited'\r\n");

    EXPECT_EQ(Run({"/restore"}), 1);
    EXPECT_EQ(Outcomes(), (std::map<std::string, V>{
                              {"A.dfm", {Tmp / "A.dfm", "...Restored"}}, {"B.dfm", {Tmp / "B.dfm", "...Not restored"}}, {"C.dfm", {}}}));
    EXPECT_EQ(Snapshot(), (std::map<std::string, std::string>{{"A.dfm", OldA},
                                                               {"B.dfm", NewB + "  Caption = 'edited'\r\n"},
                                                               {"B.dfm.preconvert", OldB},
                                                               {"C.dfm", Plain}}));
    // Level 1 lists the forms that change: one not restored is not, and only
    // the exit code (and level 2) tells of it.
    Console.Lines.clear();
    EXPECT_EQ(RunProgram({"quovane", "/restore", "/filemask", Tmp / "*.dfm"}, rtl::PlatformFileSystem(), Console), 1);
    EXPECT_EQ(Console.Lines, V{});
    for (const bool Check : {true, false}) {
        SCOPED_TRACE(Check ? "/check" : "a restore");
        Reset();
        ASSERT_EQ(Run({}), 0);
        test::WriteFile(Tmp / "B.dfm", test::ReadFile(Tmp / "B.dfm") + "  Caption = 'edited'\r\n");
        Console.Lines.clear();
        TArgList Args{"quovane", "/restore", "/filemask", Tmp / "*.dfm"};
        if (Check)
            Args.push_back("/check");
        EXPECT_EQ(RunProgram(Args, rtl::PlatformFileSystem(), Console), 1);
        EXPECT_EQ(Console.Lines, V{Tmp / "A.dfm"});
    }

    // Once no form has a backup that is not restored, the run is a success.
    fs::remove(Tmp / "B.dfm.preconvert");
    EXPECT_EQ(Run({"/restore"}), 0);
    EXPECT_EQ(Outcomes(), (std::map<std::string, V>{{"A.dfm", {}}, {"B.dfm", {}}, {"C.dfm", {}}}));
}

// A form is restored only when converting its backup with the same switches
// gives its bytes: a conversion with more properties is not undone by a
// restore that knows fewer.
TEST_F(FormRestore, TheBackupIsConvertedWithTheRunsProperties)
{
    struct {
        V ConvertWith, RestoreWith;
        bool BRestored;
    } Cases[] = {
        {{"/property", "Margins.*"}, {"/property", "Margins.*"}, true},
        {{"/property", "Margins.*"}, {"/d7"}, true},
        {{"/d7"}, {"/d7"}, true},
        {{"/property", "Margins.*"}, {}, false},
        {{}, {"/property", "Margins.Left"}, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.ConvertWith) + " then " + testing::PrintToString(C.RestoreWith));
        Reset();
        ASSERT_EQ(Run(C.ConvertWith), 0);
        const std::string NewB = test::ReadFile(Tmp / "B.dfm");
        V Switches = C.RestoreWith;
        Switches.push_back("/restore");
        EXPECT_EQ(Run(Switches), C.BRestored ? 0 : 1);
        EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), OldA);
        EXPECT_EQ(test::ReadFile(Tmp / "B.dfm"), C.BRestored ? OldB : NewB);
        EXPECT_EQ(test::Exists(Tmp / "B.dfm.preconvert"), !C.BRestored);
    }
}

TEST_F(FormRestore, CheckModeListsAndChangesNothing)
{
    ASSERT_EQ(Run({}), 0);
    const auto Converted = Snapshot();
    EXPECT_EQ(Run({"/check", "/restore"}), 0);
    EXPECT_EQ(Outcomes(), (std::map<std::string, V>{{"A.dfm", {Tmp / "A.dfm", "...Would be restored"}},
                                                     {"B.dfm", {Tmp / "B.dfm", "...Would be restored"}},
                                                     {"C.dfm", {}}}));
    EXPECT_EQ(Snapshot(), Converted);

    test::WriteFile(Tmp / "A.dfm", "edited");
    const auto Edited = Snapshot();
    EXPECT_EQ(Run({"/restore", "/check"}), 1) << "the run would leave one";
    EXPECT_EQ(Outcomes(), (std::map<std::string, V>{{"A.dfm", {Tmp / "A.dfm", "...Not restored"}},
                                                     {"B.dfm", {Tmp / "B.dfm", "...Would be restored"}},
                                                     {"C.dfm", {}}}));
    EXPECT_EQ(Snapshot(), Edited);
}

TEST_F(FormRestore, NoBackupIsRefused)
{
    ASSERT_EQ(Run({}), 0);
    const auto Converted = Snapshot();
    for (const V& Switches : {V{"/restore", "/nobackup"}, V{"-NoBackup", "-RESTORE", "/check"}}) {
        SCOPED_TRACE(testing::PrintToString(Switches));
        EXPECT_EQ(Run(Switches), 2);
        EXPECT_EQ(Console.Lines,
                  V{"EArgumentException: /nobackup cannot be given with /restore, which puts the backups back"});
        EXPECT_EQ(Snapshot(), Converted);
    }
}

// A binary form is restored as a text form is; a backup whose stream does not
// read is restored only over the same bytes. A backup that is a second name of
// its form loses that name.
TEST_F(FormRestore, BinaryFormsAndBackupsThatAreTheFormItself)
{
    using namespace std::string_literals;
    const std::string Binary = "TPF0\x06TForm1\x05" "Form1\x0C" "ExplicitLeft\x02\x08\x04Left\x02\x00\0\0"s;
    const std::string Cut = Binary.substr(0, 20);
    test::WriteFile(Tmp / "Bin.dfm", Binary);
    test::WriteFile(Tmp / "Same.dfm", Cut);
    test::WriteFile(Tmp / "Same.dfm.preconvert", Cut);
    test::WriteFile(Tmp / "Other.dfm", Cut + "x");
    test::WriteFile(Tmp / "Other.dfm.preconvert", Cut);
    Mask = "Bin.dfm";
    ASSERT_EQ(Run({}), 0);
    ASSERT_EQ(test::ReadFile(Tmp / "Bin.dfm"), "TPF0\x06TForm1\x05" "Form1\x04Left\x02\x00\0\0"s);
    fs::create_hard_link(Tmp.Path() / "C.dfm", Tmp.Path() / "C.dfm.preconvert");
    // As a kill between the backup's link and the rename leaves it: the form unconverted.
    test::WriteFile(Tmp / "Killed.dfm", OldA);
    fs::create_hard_link(Tmp.Path() / "Killed.dfm", Tmp.Path() / "Killed.dfm.preconvert");

    Mask = "*.dfm";
    const auto Before = Snapshot();
    EXPECT_EQ(Run({"/restore", "/check"}), 1);
    EXPECT_EQ(Outcomes().at("Killed.dfm"), (V{Tmp / "Killed.dfm", "...Would be restored"}));
    EXPECT_EQ(Snapshot(), Before);
    EXPECT_EQ(Run({"/restore"}), 1);
    const auto Now = Outcomes();
    EXPECT_EQ(Now.at("Killed.dfm"), (V{Tmp / "Killed.dfm", "...Restored"}));
    EXPECT_EQ(Now.at("Bin.dfm"), (V{Tmp / "Bin.dfm", "...Restored"}));
    EXPECT_EQ(Now.at("Same.dfm"), (V{Tmp / "Same.dfm", "...Restored"}));
    EXPECT_EQ(Now.at("Other.dfm"), (V{Tmp / "Other.dfm", "...Not restored"}));
    EXPECT_EQ(Now.at("C.dfm"), (V{Tmp / "C.dfm", "...Restored"}));
    EXPECT_EQ(Snapshot(), (std::map<std::string, std::string>{{"A.dfm", OldA},
                                                               {"B.dfm", OldB},
                                                               {"Bin.dfm", Binary},
                                                               {"C.dfm", Plain},
                                                               {"Killed.dfm", OldA},
                                                               {"Other.dfm", Cut + "x"},
                                                               {"Other.dfm.preconvert", Cut},
                                                               {"Same.dfm", Cut}}));
}

// Only a regular file is a backup, and a form or backup saved by another
// program after it was read is never replaced or lost.
TEST_F(FormRestore, GuardsStopTheRunAndLeaveBothFiles)
{
    Mask = "A.dfm";
    ASSERT_EQ(Run({}), 0);
    const auto Converted = Snapshot();
    const std::string A = Tmp / "A.dfm", Backup = A + ".preconvert";
    const std::string Changed = "\". It was changed by another program during the run and is left as it is";
    // Each look at A and at its backup: the first finds them, the lock looks
    // at A, both are looked at once more under the lock, and the last look
    // comes just before the rename.
    struct {
        std::string Edited;
        int AtLook;
        std::string Failure;
    } Cases[] = {
        {A, 4, "EFCreateError: Cannot create file \"" + A + Changed},
        {Backup, 3, "EFCreateError: Cannot create file \"" + Backup + Changed},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Edited);
        test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
        int Looks = 0;
        FS.BeforePathInfo = [&](const std::string& Path) {
            if (Path == C.Edited && ++Looks == C.AtLook)
                test::WriteFile(C.Edited, "saved meanwhile");
        };
        EXPECT_EQ(Run({"/restore"}, FS), 2);
        EXPECT_EQ(Console.Lines.back(), C.Failure);
        EXPECT_EQ(std::count(Console.Lines.begin(), Console.Lines.end(), A), 0) << "never listed as restored";
        auto Expected = Converted;
        Expected[fs::path(C.Edited).filename().string()] = "saved meanwhile";
        EXPECT_EQ(Snapshot(), Expected);
        test::WriteFile(A, Converted.at("A.dfm"));
        test::WriteFile(Backup, OldA);
    }

    fs::remove(Backup);
    fs::create_directory(Backup);
    EXPECT_EQ(Run({"/restore"}), 2);
    EXPECT_EQ(Console.Lines.back(),
              "EFOpenError: Cannot open file \"" + Backup + "\". Not a regular file, so it cannot be the backup");
    EXPECT_EQ(test::ReadFile(A), Converted.at("A.dfm"));
    fs::remove(Backup);
    if (test::MakeLink(Tmp.Path() / "B.dfm.preconvert", Backup, false)) {
        EXPECT_EQ(Run({"/restore"}), 2);
        EXPECT_EQ(Console.Lines.back(),
                  "EFOpenError: Cannot open file \"" + Backup + "\". Not a regular file, so it cannot be the backup");
        EXPECT_EQ(test::ReadFile(A), Converted.at("A.dfm"));
    }
}

// A form that is a link is restored where its target lies: the link stays.
TEST_F(FormRestore, AFormThatIsALinkIsRestoredAtItsTarget)
{
    fs::create_directory(Tmp.Path() / "elsewhere");
    fs::rename(Tmp.Path() / "A.dfm", Tmp.Path() / "elsewhere/Real.dfm");
    if (!test::MakeLink(Tmp.Path() / "elsewhere/Real.dfm", Tmp.Path() / "A.dfm", false))
        GTEST_SKIP() << "no links here";
    ASSERT_EQ(Run({}), 0);
    ASSERT_TRUE(test::Exists(Tmp / "elsewhere/Real.dfm.preconvert"));
    EXPECT_EQ(Run({"/restore"}), 0);
    EXPECT_EQ(std::count(Console.Lines.begin(), Console.Lines.end(), Tmp / "A.dfm"), 1);
    EXPECT_TRUE(fs::is_symlink(Tmp.Path() / "A.dfm"));
    EXPECT_EQ(test::ReadFile(Tmp / "elsewhere/Real.dfm"), OldA);
    EXPECT_FALSE(test::Exists(Tmp / "elsewhere/Real.dfm.preconvert"));
}

// Every call that can fail is failed in turn, once and from then on: each form
// then holds its converted bytes with its backup beside it, or its old bytes
// without one, and is listed as restored exactly when it was.
TEST_F(FormRestore, EveryFailurePointLosesNothing)
{
    int Trials = 0;
    std::set<std::string> Kinds;
    for (const bool Persistent : {false, true})
        for (const bool NoSyncFs : {false, true})
            for (int FailAt = 1;; ++FailAt) {
                SCOPED_TRACE(testing::Message() << "persistent " << Persistent << " no syncfs " << NoSyncFs
                                                << " call " << FailAt);
                Reset();
                ASSERT_EQ(Run({}), 0);
                const std::string NewA = test::ReadFile(Tmp / "A.dfm"), NewB = test::ReadFile(Tmp / "B.dfm");
                test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
                FS.FailAt = FailAt;
                FS.Persistent = Persistent;
                FS.NoSyncFileSystem = NoSyncFs;
                const int Code = Run({"/restore"}, FS);
                if (!FS.Fired)
                    break;
                ++Trials;
                const std::string Failed = *std::find_if(FS.Log.begin(), FS.Log.end(), [](const std::string& Call) {
                    return Call.find(" FAILED") != std::string::npos;
                });
                Kinds.insert(Failed.substr(0, Failed.find(' ')));
                SCOPED_TRACE("failed: " + Failed + "\n" + testing::PrintToString(Console.Lines));
                // Only the close of a file that was read may fail unseen: nothing was written.
                const bool Harmless = Failed.rfind("close", 0) == 0;
                if (!Harmless || Persistent) {
                    EXPECT_EQ(Code, 2);
                }
                for (const auto& [Name, Old, New] :
                     {std::tuple{"A.dfm", OldA, NewA}, std::tuple{"B.dfm", OldB, NewB}}) {
                    const std::string Path = Tmp / Name, Now = test::ReadFile(Path);
                    EXPECT_TRUE(Now == Old || Now == New) << Name;
                    EXPECT_EQ(test::Exists(Path + ".preconvert"), Now == New) << Name;
                    if (Now == New) {
                        EXPECT_EQ(test::ReadFile(Path + ".preconvert"), Old) << Name;
                    }
                    EXPECT_EQ(std::count(Console.Lines.begin(), Console.Lines.end(), Path), Now == Old ? 1 : 0)
                        << Name << " is listed exactly when restored";
                }
                EXPECT_EQ(test::ReadFile(Tmp / "C.dfm"), Plain);
            }
    EXPECT_GT(Trials, 20) << "the fault points were reached";
    std::vector<std::string> Expected{"lstat", "open", "info", "read", "rename", "syncdir"};
    if (rtl::PlatformFileSystem().CanSyncFileSystem())
        Expected.push_back("syncfs");
    for (const std::string& Kind : Expected)
        EXPECT_EQ(Kinds.count(Kind), 1u) << "no fault was injected into " << Kind;
}

// The renames are made durable before the run ends: by one flush of the file
// system, or of each directory.
TEST_F(FormRestore, TheRenamesAreFlushedBeforeTheRunEnds)
{
    for (const bool NoSyncFs : {false, true}) {
        SCOPED_TRACE(NoSyncFs ? "each directory" : "whole file system");
        Reset();
        test::WriteFile(Tmp / "sub/D.dfm", OldA);
        ASSERT_EQ(Run({"/r"}), 0);
        test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
        FS.NoSyncFileSystem = NoSyncFs;
        ASSERT_EQ(Run({"/restore", "/r"}, FS), 0);
        const auto LastRename = std::find_if(FS.Log.rbegin(), FS.Log.rend(), [](const std::string& C) {
            return C.rfind("rename ", 0) == 0;
        });
        ASSERT_NE(LastRename, FS.Log.rend());
        EXPECT_EQ(std::count_if(FS.Log.begin(), FS.Log.end(), [](const std::string& C) { return C.rfind("rename ", 0) == 0; }), 3);
        const V After(LastRename.base(), FS.Log.end());
        if (!NoSyncFs && FS.CanSyncFileSystem()) {
            EXPECT_EQ(After, V{"syncfs " + Tmp / ""}) << "one flush for the one file system";
        } else {
            EXPECT_EQ(After, (V{"syncdir " + Tmp / "", "syncdir " + Tmp / "sub" + test::Sep}));
        }
    }
}

} // namespace
