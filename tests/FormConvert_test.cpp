#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/FormRead.h"
#include "app/QuovaneMain.h"
#include "forms/TextForm.h"
#include "support/FaultyFileSystem.h"
#include "support/TestConsole.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

const std::string OldA = "object A: TA\n  ExplicitLeft = 1\n  Left = 2\nend\n";
const std::string NewA = test::ConvertedLf("object A: TA\n  Left = 2\nend\n");
const std::string OldB = "object B: TB\r\n  explicitheight = 9\r\nend";
const std::string NewB = "object B: TB\r\nend\r\n";
const std::string Plain = "object C: TC\n  Top = 3\nend\n";

class Converter : public testing::Test {
protected:
    void SetUp() override
    {
        test::WriteFile(Tmp / "A.dfm", OldA);
        test::WriteFile(Tmp / "B.dfm", OldB);
        test::WriteFile(Tmp / "C.dfm", Plain);
    }
    int Run(rtl::TFileSystem& FS, bool NoBackup = false)
    {
        TArgList Args{"quovane", "/filemask", Tmp / "*.dfm", "/verbose", "2"};
        if (NoBackup)
            Args.push_back("/nobackup");
        Console.Lines.clear();
        return RunProgram(Args, FS, Console);
    }
    V Processed() const
    {
        V Paths;
        for (const std::string& Line : Console.Lines)
            if (Line.rfind("Processing: ", 0) == 0)
                Paths.push_back(Line.substr(12));
        return Paths;
    }
    V Temporaries() const { return test::TemporaryFiles(Tmp.Path().string()); }

    test::TTempDir Tmp;
    test::TTestConsole Console;
};

// What it is is asked first (only a regular file is ever opened), then one
// open, one info, one read and one close.
TEST_F(Converter, AnUnchangedFileCostsOneLookOneOpenOneReadOneClose)
{
    test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
    ASSERT_EQ(Run(FS), 0);
    const std::string C = Tmp / "C.dfm";
    auto At = std::find(FS.Log.begin(), FS.Log.end(), "lstat " + C);
    ASSERT_NE(At, FS.Log.end());
    ASSERT_GE(FS.Log.end() - At, 5);
    EXPECT_EQ(V(At, At + 5), (V{"lstat " + C, "open " + C, "info", "read", "close"}));
    for (const std::string& Call : FS.Log)
        EXPECT_TRUE(Call == "open " + C || Call == "lstat " + C || Call.find("C.dfm") == std::string::npos)
            << "nothing else names it: " << Call;

    // A second run finds nothing to do and writes nothing.
    FS.Log.clear();
    ASSERT_EQ(Run(FS), 0);
    for (const std::string& Call : FS.Log)
        EXPECT_TRUE(Call.rfind("open ", 0) == 0 || Call.rfind("lstat ", 0) == 0 || Call == "info" ||
                    Call == "read" || Call == "close" || Call.rfind("find ", 0) == 0)
            << Call;
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm.preconvert"), OldA);
}

TEST_F(Converter, ConvertsWithBackupsAndMessagesInOrder)
{
    ASSERT_EQ(Run(rtl::PlatformFileSystem()), 0);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), NewA);
    EXPECT_EQ(test::ReadFile(Tmp / "B.dfm"), NewB);
    EXPECT_EQ(test::ReadFile(Tmp / "C.dfm"), Plain);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm.preconvert"), OldA);
    EXPECT_EQ(test::ReadFile(Tmp / "B.dfm.preconvert"), OldB);
    EXPECT_FALSE(test::Exists(Tmp / "C.dfm.preconvert"));
    EXPECT_EQ(Temporaries(), V{});
    for (std::size_t I = 0; I < Console.Lines.size(); ++I) {
        const std::string& Line = Console.Lines[I];
        if (Line == Tmp / "A.dfm" || Line == Tmp / "B.dfm") {
            ASSERT_GE(I, 1u);
            EXPECT_EQ(Console.Lines[I - 1], "Processing: " + Line);
            ASSERT_LT(I + 1, Console.Lines.size());
            EXPECT_EQ(Console.Lines[I + 1], "...Modified");
        }
    }
    EXPECT_EQ(Console.Lines.size(), 3u + 3u + 1u);
}

TEST_F(Converter, AnExistingBackupStaysAndTheFileIsStillConverted)
{
    test::WriteFile(Tmp / "A.dfm.preconvert", "older");
    ASSERT_EQ(Run(rtl::PlatformFileSystem()), 0);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), NewA);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm.preconvert"), "older");
}

// Every call that can fail is failed in turn, once and from then on, with and
// without backups and with a backup left from before; after each run every
// form holds its old or its new bytes and every backup the old ones, and a
// failure is never reported as success.
TEST_F(Converter, EveryFailurePointLosesNothing)
{
    // NoSyncFs: each file and directory flushed alone, as where the system
    // cannot flush a whole file system.
    struct {
        bool NoBackup, ExistingBackup, Persistent, ShortWrite, NoSyncFs;
    } Modes[] = {
        {false, false, false, false, false}, {true, false, false, false, false}, {false, true, false, false, false},
        {false, false, true, false, false},  {true, false, true, false, false},  {false, false, false, true, false},
        {false, false, false, false, true},  {true, false, false, false, true},  {false, false, true, false, true},
    };
    const std::string Failures[] = {
        "EFOpenError: Cannot open file \"", "EReadError: Stream read error: \"",
        "EFCreateError: Cannot create file \"", "EWriteError: Stream write error: \""};
    int Trials = 0;
    std::set<std::string> Kinds;
    for (const auto& M : Modes) {
        for (int FailAt = 1;; ++FailAt) {
            SCOPED_TRACE(testing::Message() << "NoBackup " << M.NoBackup << " existing " << M.ExistingBackup
                                            << " persistent " << M.Persistent << " short " << M.ShortWrite
                                            << " no syncfs " << M.NoSyncFs << " call " << FailAt);
            for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
                fs::remove_all(Entry.path());
            SetUp();
            if (M.ExistingBackup)
                test::WriteFile(Tmp / "A.dfm.preconvert", "older");
            test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
            FS.FailAt = FailAt;
            FS.Persistent = M.Persistent;
            FS.ShortWrite = M.ShortWrite;
            FS.NoSyncFileSystem = M.NoSyncFs;
            const int Code = Run(FS, M.NoBackup);
            if (!FS.Fired)
                break;
            ++Trials;
            const std::string Failed = *std::find_if(FS.Log.begin(), FS.Log.end(), [](const std::string& Call) {
                return Call.find(" FAILED") != std::string::npos;
            });
            const std::string Kind = Failed.substr(0, Failed.find(' '));
            Kinds.insert(Kind);
            SCOPED_TRACE("failed: " + Failed + "\n" + testing::PrintToString(Console.Lines));
            // Only the close of a file that was read may fail unseen (nothing was
            // written), and a short write is no failure: the rest follows.
            const std::size_t At = static_cast<std::size_t>(
                std::find(FS.Log.begin(), FS.Log.end(), Failed) - FS.Log.begin());
            const bool Harmless =
                (Kind == "close" && At > 0 && FS.Log[At - 1] == "read") || (M.ShortWrite && Kind == "write");
            if (Harmless && !M.Persistent) {
                EXPECT_EQ(Code, 0);
            }
            if (!Harmless) {
                ASSERT_EQ(Code, 2);
            }
            // The failure line names the file: a form, its backup or its directory.
            std::string Named;
            if (Code != 0) {
                ASSERT_EQ(Code, 2);
                const std::string& Last = Console.Lines.back();
                EXPECT_TRUE(std::any_of(std::begin(Failures), std::end(Failures),
                                        [&](const std::string& F) { return Last.rfind(F, 0) == 0; }))
                    << Last;
                if (!M.ShortWrite) {
                    const std::string Text = ". " + rtl::SysErrorMessage(FS.Error());
                    EXPECT_EQ(Last.substr(Last.size() - std::min(Last.size(), Text.size())), Text) << Last;
                }
                const std::size_t Open = Last.find('"'), Close = Last.find('"', Open + 1);
                ASSERT_NE(Close, std::string::npos) << Last;
                Named = Last.substr(Open + 1, Close - Open - 1);
                if (IsBackupName(Named))
                    Named.resize(Named.size() - std::string(".preconvert").size());
            }
            const V Seen = Processed();
            for (const auto& [Name, Old, New] : {std::tuple{"A.dfm", OldA, NewA}, std::tuple{"B.dfm", OldB, NewB},
                                                  std::tuple{"C.dfm", Plain, Plain}}) {
                const std::string Path = Tmp / Name;
                const std::string Now = test::ReadFile(Path);
                const bool Reached = std::find(Seen.begin(), Seen.end(), Path) != Seen.end();
                // The form that failed: the one the line names, or the last one
                // reached when it names their directory and this form was not listed.
                const bool Listed = std::count(Console.Lines.begin(), Console.Lines.end(), Path) > 0;
                const bool FailedHere = Named == Path || (Code != 0 && Seen.back() == Path && !Listed);
                EXPECT_EQ(Now, (Reached && !FailedHere) ? New : Old) << Name;
                const std::string Backup = Path + ".preconvert";
                if (M.ExistingBackup && std::string(Name) == "A.dfm") {
                    EXPECT_EQ(test::ReadFile(Backup), "older");
                } else if (!M.NoBackup && Now != Old) {
                    EXPECT_EQ(test::ReadFile(Backup), Old) << Name;
                } else if (M.Persistent && test::Exists(Backup)) {
                    // The removal of the backup just made was refused as well.
                    EXPECT_EQ(test::ReadFile(Backup), Old) << Name;
                } else {
                    EXPECT_FALSE(test::Exists(Backup)) << Name;
                }
                // Only a form that was put in place is listed as changed.
                EXPECT_EQ(Listed, Now != Old) << Name;
            }
            // A persistent fault also refuses the clean-up; the name still keeps
            // the leftover out of the mask.
            if (!M.Persistent) {
                EXPECT_EQ(Temporaries(), V{});
            }
        }
    }
    EXPECT_GT(Trials, 30) << "the fault points were reached";
    std::vector<std::string> Expected{"open", "read", "write", "flush", "link", "syncdir", "rename", "lstat", "create"};
    if (rtl::PlatformFileSystem().CanSyncFileSystem())
        Expected.push_back("syncfs");
    for (const std::string& Kind : Expected)
        EXPECT_EQ(Kinds.count(Kind), 1u) << "no fault was injected into " << Kind;
}

// Another program saves the form while it waits in the group: at the check
// before its backup is linked, or at the one before the rename.
TEST_F(Converter, AnEditMadeDuringTheRunIsNeverOverwritten)
{
    for (const int EditAtLook : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "edited before look " << EditAtLook);
        for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
            fs::remove_all(Entry.path());
        SetUp();
        const std::string A = Tmp / "A.dfm", Edited = OldA + "  Caption = 'saved meanwhile'\n";
        test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
        int Looks = 0;
        FS.BeforePathInfo = [&](const std::string& Path) {
            if (Path == A && ++Looks == EditAtLook)
                test::WriteFile(A, Edited);
        };
        ASSERT_EQ(Run(FS), 2);
        EXPECT_EQ(Console.Lines.back(), "EFCreateError: Cannot create file \"" + A +
                                            "\". It was changed by another program during the run and is left as it is");
        EXPECT_EQ(test::ReadFile(A), Edited);
        EXPECT_FALSE(test::Exists(A + ".preconvert"));
        EXPECT_EQ(std::count(Console.Lines.begin(), Console.Lines.end(), A), 0) << "never listed as converted";
        EXPECT_EQ(Temporaries(), V{});
    }
}

// Every new byte and backup is flushed before the first rename, and the
// renames themselves before the run ends: by one flush of the file system, or
// file by file and directory by directory.
TEST_F(Converter, EveryRenameWaitsForItsFlush)
{
    for (const bool NoSyncFs : {false, true}) {
        SCOPED_TRACE(NoSyncFs ? "file by file" : "whole file system");
        for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
            fs::remove_all(Entry.path());
        SetUp();
        test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
        FS.NoSyncFileSystem = NoSyncFs;
        ASSERT_EQ(Run(FS), 0);
        const bool Whole = FS.CanSyncFileSystem();
        auto First = [&](const std::string& Kind) {
            return std::find_if(FS.Log.begin(), FS.Log.end(), [&](const std::string& C) { return C.rfind(Kind, 0) == 0; });
        };
        auto Count = [&](auto From, auto To, const std::string& Kind) {
            return std::count_if(From, To, [&](const std::string& C) { return C.rfind(Kind, 0) == 0; });
        };
        const auto FirstRename = First("rename ");
        ASSERT_NE(FirstRename, FS.Log.end());
        EXPECT_EQ(Count(FirstRename, FS.Log.end(), "rename "), 2) << "A and B";
        EXPECT_EQ(Count(FS.Log.begin(), FirstRename, "link "), 2);
        if (Whole) {
            const auto LastLink = std::find_if(FS.Log.rbegin(), FS.Log.rend(), [](const std::string& C) {
                return C.rfind("link ", 0) == 0;
            });
            EXPECT_EQ(Count(LastLink.base(), FirstRename, "syncfs "), 1);
            EXPECT_EQ(Count(FirstRename, FS.Log.end(), "syncfs "), 1);
            EXPECT_EQ(Count(FS.Log.begin(), FS.Log.end(), "flush"), 0);
        } else {
            EXPECT_EQ(Count(FS.Log.begin(), First("link "), "flush"), 2);
            EXPECT_EQ(Count(First("link "), FirstRename, "syncdir "), 1);
            EXPECT_EQ(Count(FirstRename, FS.Log.end(), "syncdir "), 1);
        }
    }
}

// Reads that give less than asked are repeated to the end of the file.
TEST_F(Converter, AFormIsReadToItsEndThroughShortReads)
{
    std::string Long = "object A: TA\n";
    while (Long.size() < 100'000)
        Long += "  Caption = 'a line of some length'\n";
    const std::string Original = Long + "  ExplicitLeft = 1\nend\n";
    test::WriteFile(Tmp / "A.dfm", Original);
    test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
    FS.MaxRead = 4096;
    ASSERT_EQ(Run(FS), 0);
    std::string Expected;
    ASSERT_TRUE(FilterFormText(Original, TLineFilter(), Expected, rtl::PlatformLineBreakRule()));
    EXPECT_EQ(Expected.find("ExplicitLeft"), std::string::npos);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), Expected);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm.preconvert"), Original);
}

// A name that is not a regular file cannot be an old backup; the form waits.
TEST_F(Converter, ABackupNameThatIsADirectoryStopsTheRun)
{
    fs::create_directory(Tmp / "A.dfm.preconvert");
    ASSERT_EQ(Run(rtl::PlatformFileSystem()), 2);
    EXPECT_EQ(Console.Lines.back(), "EFCreateError: Cannot create file \"" + Tmp / "A.dfm.preconvert" +
                                        "\". It exists and is not a regular file, so it cannot be the backup");
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), OldA);
    EXPECT_EQ(Temporaries(), V{});
}

// Masks that also match the backups: a second run over a converted tree
// touches nothing; a mask that names backups still reaches them.
TEST_F(Converter, BackupsAreNeverTakenForForms)
{
    ASSERT_EQ(Run(rtl::PlatformFileSystem()), 0);
    const V Before = test::ListTree(Tmp.Path().string());
    for (const char* Mask : {"*", "*.*", "*.dfm*", "A.dfm?preconvert"}) {
        SCOPED_TRACE(Mask);
        Console.Lines.clear();
        ASSERT_EQ(RunProgram({"quovane", "/filemask", Tmp / Mask, "/verbose", "2"}, rtl::PlatformFileSystem(), Console), 0);
        EXPECT_EQ(test::ListTree(Tmp.Path().string()), Before);
        for (const std::string& Line : Console.Lines)
            EXPECT_EQ(Line.find(".preconvert"), std::string::npos) << Line;
    }
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm.preconvert"), OldA);
    Console.Lines.clear();
    ASSERT_EQ(RunProgram({"quovane", "/filemask", Tmp / "*.preconvert", "/check"}, rtl::PlatformFileSystem(), Console), 1);
    EXPECT_EQ(Console.Lines.size(), 2u) << "both backups hold lines to delete";
}

TEST_F(Converter, AnInterruptAtAnyPointLeavesEveryFileWhole)
{
    // Enough forms for several polls, with converted ones pending at each.
    const int Extra = 40;
    for (int At = 1;; ++At) {
        SCOPED_TRACE(testing::Message() << "interrupt at poll " << At);
        for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
            fs::remove_all(Entry.path());
        SetUp();
        for (int I = 0; I < Extra; ++I)
            test::WriteFile(Tmp / ("X" + std::to_string(I) + ".dfm"), OldA);
        int Polls = 0;
        Console.Lines.clear();
        const int Code = RunProgram({"quovane", "/filemask", Tmp / "*.dfm", "/verbose", "1"},
                                    rtl::PlatformFileSystem(), Console, [&] { return ++Polls == At ? 15 : 0; });
        if (Polls < At) {
            EXPECT_EQ(Code, 0);
            EXPECT_GE(At, 3) << "the walk polled more than once";
            break;
        }
        EXPECT_EQ(Code, 128 + 15);
        // Each form is whole, has a backup exactly when converted, and is listed
        // exactly when converted.
        for (const auto& Entry : fs::directory_iterator(Tmp.Path())) {
            const std::string Name = Entry.path().filename().string();
            if (Name.size() < 4 || Name.substr(Name.size() - 4) != ".dfm")
                continue;
            const std::string Now = test::ReadFile(Entry.path().string());
            const std::string Old = Name == "B.dfm" ? OldB : Name == "C.dfm" ? Plain : OldA;
            const std::string New = Name == "B.dfm" ? NewB : Name == "C.dfm" ? Plain : NewA;
            EXPECT_TRUE(Now == Old || Now == New) << Name;
            const bool Converted = Now == New && New != Old;
            EXPECT_EQ(test::Exists(Entry.path().string() + ".preconvert"), Converted) << Name;
            EXPECT_EQ(std::count(Console.Lines.begin(), Console.Lines.end(), Entry.path().string()), Converted ? 1 : 0)
                << Name;
        }
        EXPECT_EQ(Temporaries(), V{});
    }
}

} // namespace

namespace {

TEST(IsBackupName, EndsInTheSuffixInAnyCase)
{
    for (const char* Name : {".preconvert", "A.dfm.preconvert", "A.DFM.PreConvert"})
        EXPECT_TRUE(IsBackupName(Name)) << Name;
    for (const char* Name : {"preconvert", "A.dfm", "A.preconverted", ""})
        EXPECT_FALSE(IsBackupName(Name)) << Name;
}

} // namespace
