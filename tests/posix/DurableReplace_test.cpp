// How converted forms are put in place: the order of the durable steps, names
// already in use, forms changed meanwhile and backup names held by other
// entries, through the program with a logging file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/resource.h>

#include "app/QuovaneMain.h"
#include "support/FaultyFileSystem.h"
#include "support/TestConsole.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

const std::string Old = "object A: TA\r\n  ExplicitLeft = 1\r\nend\r\n";
const std::string New = "object A: TA\r\nend\r\n";

/// The logging file system, refusing the first names it is offered for
/// temporary files as taken; with Named, temporary files get their name at
/// once, as where the platform cannot make them without one.
class TTakenNames : public test::TFaultyFileSystem {
public:
    using TFaultyFileSystem::TFaultyFileSystem;

    bool Named = false;
    int Taken = 0; // names refused before one is accepted
    rtl::TOsError::TKind Refusal = rtl::TOsError::AlreadyExists;
    V Offered; // each name a temporary file was to get

    std::unique_ptr<rtl::TFile> CreateTemp(const std::string& Dir, const std::string& Name, const rtl::TFileInfo& Like,
                                           bool& Anonymous, rtl::TOsError& Error) override
    {
        if (!Named) {
            auto File = TFaultyFileSystem::CreateTemp(Dir, Name, Like, Anonymous, Error);
            return File ? std::make_unique<TLinkRefusing>(*this, std::move(File)) : nullptr;
        }
        Offered.push_back(Name);
        if (Refused(Error))
            return nullptr;
        Anonymous = false;
        return CreateNew(Dir + Name, Like.Permissions, Error);
    }

private:
    bool Refused(rtl::TOsError& Error)
    {
        if (FRefusals == Taken)
            return false;
        ++FRefusals;
        Error = rtl::TOsError{Refusal, Refusal == rtl::TOsError::AlreadyExists ? EEXIST : EPERM};
        return true;
    }
    int FRefusals = 0;

    /// Refuses LinkAs while names are taken.
    class TLinkRefusing : public rtl::TFile {
    public:
        TLinkRefusing(TTakenNames& Owner, std::unique_ptr<rtl::TFile> Inner) : FOwner(Owner), FInner(std::move(Inner)) {}
        bool Read(char* B, std::size_t C, std::size_t& D, rtl::TOsError& E) override { return FInner->Read(B, C, D, E); }
        bool Write(const char* B, std::size_t C, std::size_t& D, rtl::TOsError& E) override
        {
            return FInner->Write(B, C, D, E);
        }
        bool Flush(rtl::TOsError& E) override { return FInner->Flush(E); }
        bool GetInfo(rtl::TFileInfo& I, rtl::TOsError& E) override { return FInner->GetInfo(I, E); }
        bool Close(rtl::TOsError& E) override { return FInner->Close(E); }
        bool LinkAs(const std::string& Path, rtl::TOsError& E) override
        {
            FOwner.Offered.push_back(Path.substr(Path.rfind('/') + 1));
            return !FOwner.Refused(E) && FInner->LinkAs(Path, E);
        }

    private:
        TTakenNames& FOwner;
        std::unique_ptr<rtl::TFile> FInner;
    };
};

class DurableReplace : public testing::Test {
protected:
    int Run(rtl::TFileSystem& FS, V Extra = {})
    {
        TArgList Args{"quovane", "/filemask", Tmp / "*.dfm", "/verbose", "2", "/r"};
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        Console.Lines.clear();
        return RunProgram(Args, FS, Console);
    }
    V Temporaries() const { return test::TemporaryFiles(Tmp.Path().string()); }
    std::string Failure(const std::string& Class, const std::string& Path, const std::string& Reason) const
    {
        return Class + ": Cannot create file \"" + Path + "\". " + Reason;
    }

    test::TTempDir Tmp;
    test::TTestConsole Console;
};

TEST_F(DurableReplace, TheStepsComeInTheirDurableOrder)
{
    // Two forms in two directories of one file system: the new bytes and the
    // backups' names are made durable before any form is replaced, and the
    // replacements last; by one flush of the file system, or, without that
    // call, by a flush of each file and of each directory.
    for (bool Whole : {true, false})
        for (bool Backup : {true, false}) {
            SCOPED_TRACE(testing::Message() << (Whole ? "whole file system, " : "each file, ")
                                            << (Backup ? "backups" : "no backups"));
            fs::remove_all(Tmp / "a");
            fs::remove_all(Tmp / "b");
            test::WriteFile(Tmp / "a/A.dfm", Old);
            test::WriteFile(Tmp / "b/B.dfm", Old);
            test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
            if (Whole && !FS.CanSyncFileSystem())
                continue; // not on this system
            FS.NoSyncFileSystem = !Whole;
            ASSERT_EQ(Run(FS, Backup ? V{} : V{"/nobackup"}), 0);
            // The walk's order of the two directories is the directory read's.
            V Forms;
            for (const std::string& Line : Console.Lines)
                if (Line.rfind("Processing: ", 0) == 0)
                    Forms.push_back(Line.substr(12));
            ASSERT_EQ(Forms.size(), 2u);
            const std::string A = Forms[0], B = Forms[1];
            const std::string DirA = A.substr(0, A.rfind('/') + 1), DirB = B.substr(0, B.rfind('/') + 1);
            V Expected;
            if (!Whole)
                Expected = {"flush", "flush"};
            if (Backup)
                Expected.insert(Expected.end(), {"link " + A + " " + A + ".preconvert", "link " + B + " " + B + ".preconvert"});
            if (Whole)
                Expected.push_back("syncfs " + DirA);
            else if (Backup)
                Expected.insert(Expected.end(), {"syncdir " + DirA, "syncdir " + DirB});
            Expected.insert(Expected.end(), {"rename " + A, "rename " + B});
            if (Whole)
                Expected.push_back("syncfs " + DirA);
            else
                Expected.insert(Expected.end(), {"syncdir " + DirA, "syncdir " + DirB});
            V Steps;
            for (const std::string& Call : FS.Log)
                if (Call == "flush" || Call.rfind("link ", 0) == 0 || Call.rfind("syncdir ", 0) == 0 ||
                    Call.rfind("syncfs ", 0) == 0)
                    Steps.push_back(Call);
                else if (Call.rfind("rename ", 0) == 0)
                    Steps.push_back("rename " + Call.substr(Call.rfind(' ') + 1)); // the temporary name varies
            EXPECT_EQ(Steps, Expected);
            EXPECT_EQ(test::ReadFile(A), New);
            EXPECT_EQ(test::ReadFile(B), New);
            EXPECT_EQ(Temporaries(), V{});
        }
}

TEST_F(DurableReplace, TemporaryNamesInUseAreSkippedUpToAHundred)
{
    const std::string A = Tmp / "A.dfm";
    struct {
        bool Named;
        int Taken;
        bool Converted;
    } Cases[] = {
        {true, 0, true}, {true, 3, true}, {true, 99, true}, {true, 100, false},
        {false, 0, true}, {false, 3, true}, {false, 99, true}, {false, 100, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << (C.Named ? "named, " : "unnamed, ") << C.Taken << " taken");
        fs::remove_all(Tmp.Path() / "A.dfm.preconvert");
        test::WriteFile(A, Old);
        TTakenNames FS(rtl::PlatformFileSystem());
        FS.Named = C.Named;
        FS.Taken = C.Taken;
        const int Code = Run(FS);
        EXPECT_EQ(Code, C.Converted ? 0 : 2);
        EXPECT_EQ(test::ReadFile(A), C.Converted ? New : Old);
        EXPECT_EQ(Temporaries(), V{});
        if (!C.Converted) {
            EXPECT_EQ(Console.Lines.back(), Failure("EFCreateError", A, std::strerror(EEXIST)));
            EXPECT_FALSE(test::Exists(A + ".preconvert"));
        }
        // Hidden, of one length, never like a form's, and each one new.
        ASSERT_EQ(FS.Offered.size(), static_cast<std::size_t>(std::min(C.Taken, 99) + 1));
        for (const std::string& Name : FS.Offered) {
            EXPECT_EQ(Name.size(), TConversionGroup::NamePrefix.size() + 8 + TConversionGroup::NameSuffix.size()) << Name;
            EXPECT_EQ(Name.rfind(TConversionGroup::NamePrefix, 0), 0u) << Name;
            EXPECT_EQ(Name.substr(Name.size() - TConversionGroup::NameSuffix.size()), TConversionGroup::NameSuffix);
        }
        V Sorted = FS.Offered;
        std::sort(Sorted.begin(), Sorted.end());
        EXPECT_EQ(std::adjacent_find(Sorted.begin(), Sorted.end()), Sorted.end()) << "a name offered twice";
    }
}

TEST_F(DurableReplace, AnOwnerThatCannotBeKeptStopsTheForm)
{
    const std::string A = Tmp / "A.dfm";
    test::WriteFile(A, Old);
    TTakenNames FS(rtl::PlatformFileSystem());
    FS.Named = true;
    FS.Taken = 1;
    FS.Refusal = rtl::TOsError::OwnerNotKept;
    EXPECT_EQ(Run(FS), 2);
    EXPECT_EQ(Console.Lines.back(),
              Failure("EFCreateError", A, std::string("Its owner and group cannot be kept: ") + std::strerror(EPERM)));
    EXPECT_EQ(FS.Offered.size(), 1u) << "no other name is tried";
    EXPECT_EQ(test::ReadFile(A), Old);
}

TEST_F(DurableReplace, AFailedWriteRemovesANamedTemporaryFile)
{
    const std::string A = Tmp / "A.dfm";
    for (bool Named : {true, false}) {
        SCOPED_TRACE(Named ? "named" : "unnamed");
        test::WriteFile(A, Old);
        TTakenNames Probe(rtl::PlatformFileSystem());
        Probe.Named = Named;
        ASSERT_EQ(Run(Probe, {"/nobackup"}), 0);
        const auto Write = std::find(Probe.Log.begin(), Probe.Log.end(), "write");
        ASSERT_NE(Write, Probe.Log.end());

        test::WriteFile(A, Old);
        TTakenNames FS(rtl::PlatformFileSystem());
        FS.Named = Named;
        // Searches are logged but are no fault points.
        FS.FailAt = static_cast<int>(std::count_if(Probe.Log.begin(), Write + 1, [](const std::string& Call) {
            return Call.rfind("find ", 0) != 0;
        }));
        EXPECT_EQ(Run(FS, {"/nobackup"}), 2);
        EXPECT_EQ(test::ReadFile(A), Old);
        EXPECT_EQ(Temporaries(), V{});
        const bool Removed = std::any_of(FS.Log.begin(), FS.Log.end(),
                                         [](const std::string& Call) { return Call.rfind("remove ", 0) == 0; });
        EXPECT_EQ(Removed, Named) << "only a file with a name is removed";
    }
}

TEST_F(DurableReplace, AFormChangedDuringTheRunIsLeftAsItIs)
{
    // Each form is looked at when it is found, when it is locked, before its
    // backup is made and before it is replaced; a change at any later look
    // leaves it alone. The second form of the walk is changed, while the
    // first one waits in the same group and is still put in place.
    const std::string Moved = Tmp / "Moved.txt";
    enum TChange { Edit, Remove, ToLink };
    for (int Look : {2, 3, 4})
        for (TChange Change : {Edit, Remove, ToLink}) {
            SCOPED_TRACE(testing::Message() << "change " << Change << " before look " << Look);
            for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
                fs::remove_all(Entry.path());
            test::WriteFile(Tmp / "A.dfm", Old);
            test::WriteFile(Tmp / "B.dfm", Old);
            test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
            V Forms; // in the order the walk finds them
            int Looks = 0;
            FS.BeforePathInfo = [&](const std::string& Path) {
                if (Path.find(".dfm") + 4 != Path.size())
                    return;
                if (std::find(Forms.begin(), Forms.end(), Path) == Forms.end())
                    Forms.push_back(Path);
                if (Forms.size() < 2 || Path != Forms[1] || ++Looks != Look)
                    return;
                if (Change == Edit)
                    test::WriteFile(Path, Old + "  edited\r\n");
                if (Change == Remove)
                    fs::remove(Path);
                if (Change == ToLink) {
                    // The same file, now behind a link: still not the form that was read.
                    fs::rename(Path, Moved);
                    fs::create_symlink(Moved, Path);
                }
            };
            EXPECT_EQ(Run(FS), 2);
            ASSERT_EQ(Forms.size(), 2u);
            const std::string& First = Forms[0];
            const std::string& Changed = Forms[1];
            EXPECT_EQ(Console.Lines,
                      (V{"Processing: " + First, First, "...Modified", "Processing: " + Changed,
                         Failure("EFCreateError", Changed,
                                 "It was changed by another program during the run and is left as it is")}));
            EXPECT_EQ(test::ReadFile(First), New);
            EXPECT_EQ(test::ReadFile(First + ".preconvert"), Old);
            if (Change == Edit) {
                EXPECT_EQ(test::ReadFile(Changed), Old + "  edited\r\n");
            }
            EXPECT_EQ(fs::exists(fs::symlink_status(Changed)), Change != Remove);
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(Changed)), Change == ToLink);
            if (Change == ToLink) {
                EXPECT_EQ(test::ReadFile(Moved), Old);
            }
            EXPECT_FALSE(fs::exists(fs::symlink_status(Changed + ".preconvert")));
            EXPECT_EQ(Temporaries(), V{});
        }
}

// A new file in the form's place before its lock (as another run leaves
// it) is read again under the lock and converted; one more new file while it
// is read again is another program's doing: the form is left to it.
TEST_F(DurableReplace, AFormReplacedBeforeItsLockIsReadAgainUnderIt)
{
    const std::string Second = "object B: TB\r\n  ExplicitTop = 2\r\nend\r\n";
    const std::string Third = "object C: TC\r\n  ExplicitTop = 3\r\nend\r\n";
    struct {
        const char* Name;
        std::vector<int> ReplacedAt; // looks at the form before which a new file takes its name
        int Exit;
    } Cases[] = {
        {"before the lock", {2}, 0},
        {"before the lock and while read again", {2, 4}, 2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string A = Tmp / "A.dfm";
        fs::remove(A + ".preconvert");
        test::WriteFile(A, Old);
        test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
        int Looks = 0;
        std::size_t Replaced = 0;
        FS.BeforePathInfo = [&](const std::string& Path) {
            if (Path != A || Replaced == C.ReplacedAt.size() || ++Looks != C.ReplacedAt[Replaced])
                return;
            test::WriteFile(Tmp / "new", ++Replaced == 1 ? Second : Third);
            fs::rename(Tmp.Path() / "new", A);
        };
        EXPECT_EQ(Run(FS, {"/jobs", "1"}), C.Exit);
        EXPECT_EQ(Replaced, C.ReplacedAt.size());
        if (C.Exit == 0) {
            EXPECT_EQ(test::ReadFile(A), "object B: TB\r\nend\r\n");
            EXPECT_EQ(test::ReadFile(A + ".preconvert"), Second);
        } else {
            EXPECT_EQ(Console.Lines.back(), Failure("EFCreateError", A,
                                                    "It was changed by another program during the run and is "
                                                    "left as it is"));
            EXPECT_EQ(test::ReadFile(A), Third);
            EXPECT_FALSE(test::Exists(A + ".preconvert"));
        }
        EXPECT_EQ(Temporaries(), V{});
    }
}

TEST_F(DurableReplace, ABackupNameHeldByOtherThanAFileStopsTheForm)
{
    const std::string A = Tmp / "A.dfm", Backup = A + ".preconvert", Other = Tmp / "other.txt";
    const std::string NotAFile = "It exists and is not a regular file, so it cannot be the backup";
    struct {
        const char* What;
        std::function<void()> Make;
    } Cases[] = {
        {"a directory", [&] { fs::create_directory(Backup); }},
        {"a link to a file", [&] { fs::create_symlink(Other, Backup); }},
        {"a link to nothing", [&] { fs::create_symlink(Tmp / "gone", Backup); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
            fs::remove_all(Entry.path());
        test::WriteFile(A, Old);
        test::WriteFile(Other, "other");
        C.Make();
        EXPECT_EQ(Run(rtl::PlatformFileSystem()), 2);
        EXPECT_EQ(Console.Lines.back(), Failure("EFCreateError", Backup, NotAFile));
        EXPECT_EQ(test::ReadFile(A), Old);
        EXPECT_EQ(test::ReadFile(Other), "other");
        EXPECT_EQ(Temporaries(), V{});
    }
}

TEST_F(DurableReplace, AGroupHoldsAtLeastOneFileAndIsFullByFilesOrBytes)
{
    const std::string A = Tmp / "A.dfm";
    test::WriteFile(A, Old);
    rtl::TFileInfo Info;
    rtl::TOsError Error;
    ASSERT_TRUE(rtl::PlatformFileSystem().GetPathInfo(A, false, Info, Error));
    struct {
        std::size_t MaxFiles;
        std::uint64_t MaxBytes;
        std::size_t FullAfter; // files added
    } Cases[] = {{0, 1000, 1}, {1, 1000, 1}, {2, 1000, 2}, {3, 1000, 3}, {3, 2 * New.size(), 2}, {3, New.size(), 1}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.MaxFiles << " files, " << C.MaxBytes << " bytes");
        TConversionGroup Group(rtl::PlatformFileSystem(), C.MaxFiles, C.MaxBytes);
        EXPECT_FALSE(Group.Full());
        std::size_t Added = 0;
        while (!Group.Full() && Added < 3) {
            Group.Add(A, A, Info, New, false);
            ++Added;
        }
        EXPECT_EQ(Added, C.FullAfter);
    } // abandoned: nothing is left behind
    EXPECT_EQ(Temporaries(), V{});
    EXPECT_EQ(test::ReadFile(A), Old);
}

// Each file waiting in a group holds two descriptors, its temporary file and
// its lock: under a low limit the group holds half of what is left.
TEST_F(DurableReplace, AGroupLeavesTwoDescriptorsForEachOfItsFiles)
{
    rlimit Saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Saved), 0);
    // The platform keeps 12 for the standard streams, a form, a directory and the libraries.
    const rlimit Low{12 + 20, Saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Low), 0);
    std::vector<std::pair<std::size_t, std::size_t>> Seen; // descriptors left to others, files
    {
        TConversionGroup Group(rtl::PlatformFileSystem());
        Seen.emplace_back(0, Group.MaxFiles());
        for (const std::size_t Others : {4u, 18u, 19u, 25u}) {
            Group.LeaveDescriptors(Others);
            Seen.emplace_back(Others, Group.MaxFiles());
        }
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Saved), 0);
    EXPECT_EQ(Seen, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 10}, {4, 8}, {18, 1}, {19, 1}, {25, 1}}));
}

TEST_F(DurableReplace, ACommitStartsTheCountOfBytesAgain)
{
    const std::string A = Tmp / "A.dfm";
    test::WriteFile(A, Old);
    TConversionGroup Group(rtl::PlatformFileSystem(), 10, New.size() + 1);
    for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round);
        rtl::TFileInfo Info;
        rtl::TOsError Error;
        ASSERT_TRUE(rtl::PlatformFileSystem().GetPathInfo(A, false, Info, Error));
        Group.Add(A, A, Info, New, false);
        EXPECT_FALSE(Group.Full());
        Group.Commit();
    }
    EXPECT_EQ(test::ReadFile(A), New);
}

TEST_F(DurableReplace, AStopBeforeTheSecondFileIsFlushedPutsTheFirstInPlace)
{
    const std::string A = Tmp / "A.dfm", B = Tmp / "B.dfm";
    TConversionGroup Group(rtl::PlatformFileSystem());
    for (const std::string& Path : {A, B}) {
        test::WriteFile(Path, Old);
        rtl::TFileInfo Info;
        rtl::TOsError Error;
        ASSERT_TRUE(rtl::PlatformFileSystem().GetPathInfo(Path, false, Info, Error));
        Group.Add(Path, Path, Info, New, false);
    }
    struct TStop {};
    int Calls = 0;
    Group.BeforeFlush = [&] {
        if (++Calls == 2)
            throw TStop{};
    };
    EXPECT_THROW(Group.Commit(), TStop);
    EXPECT_EQ(test::ReadFile(A), New);
    EXPECT_EQ(test::ReadFile(B), Old);
    EXPECT_EQ(Temporaries(), V{});
}

TEST_F(DurableReplace, AFailedLastDirectoryFlushFailsTheRunAfterTheRenames)
{
    // Without one flush of the whole file system: each directory is flushed
    // after the renames, and a failure there cannot undo them.
    test::WriteFile(Tmp / "a/A.dfm", Old);
    test::WriteFile(Tmp / "b/B.dfm", Old);
    test::TFaultyFileSystem Probe(rtl::PlatformFileSystem());
    Probe.NoSyncFileSystem = true;
    ASSERT_EQ(Run(Probe, {"/nobackup"}), 0);
    const auto Last = std::find_if(Probe.Log.rbegin(), Probe.Log.rend(),
                                   [](const std::string& Call) { return Call.rfind("syncdir ", 0) == 0; });
    ASSERT_NE(Last, Probe.Log.rend());
    const std::string Dir = Last->substr(8, Last->size() - 9); // named without its trailing separator
    for (const std::string& Path : {Tmp / "a/A.dfm", Tmp / "b/B.dfm"})
        test::WriteFile(Path, Old);
    test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
    FS.NoSyncFileSystem = true;
    FS.FailAt = static_cast<int>(std::count_if(Probe.Log.begin(), Last.base(), [](const std::string& Call) {
        return Call.rfind("find ", 0) != 0; // searches are no fault points
    }));
    EXPECT_EQ(Run(FS, {"/nobackup"}), 2);
    EXPECT_EQ(Console.Lines.back(), "EWriteError: Stream write error: \"" + Dir + "\". " + rtl::SysErrorMessage(FS.Error()));
    EXPECT_EQ(test::ReadFile(Tmp / "a/A.dfm"), New);
    EXPECT_EQ(test::ReadFile(Tmp / "b/B.dfm"), New);
}

TEST_F(DurableReplace, AStopBeforeTheLastDirectoryFlushComesAfterTheRenames)
{
    const std::string A = Tmp / "A.dfm";
    test::WriteFile(A, Old);
    test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
    FS.NoSyncFileSystem = true; // so that the directory is flushed after the rename
    TConversionGroup Group(FS);
    rtl::TFileInfo Info;
    rtl::TOsError Error;
    ASSERT_TRUE(FS.GetPathInfo(A, false, Info, Error));
    Group.Add(A, A, Info, New, false);
    struct TStop {};
    int Calls = 0;
    Group.BeforeFlush = [&] {
        if (++Calls == 2) // the file's flush, then the directory's
            throw TStop{};
    };
    EXPECT_THROW(Group.Commit(), TStop);
    EXPECT_EQ(Calls, 2);
    EXPECT_EQ(test::ReadFile(A), New);
}

TEST_F(DurableReplace, AnAbandonedGroupLeavesNoTemporaryFile)
{
    const std::string A = Tmp / "A.dfm", B = Tmp / "B.dfm";
    test::WriteFile(A, Old);
    test::WriteFile(B, Old);
    TTakenNames FS(rtl::PlatformFileSystem());
    FS.Named = true; // so that each pending file has a name to be removed by
    {
        TConversionGroup Group(FS);
        for (const std::string& Path : {A, B}) {
            rtl::TFileInfo Info;
            rtl::TOsError Error;
            ASSERT_TRUE(FS.GetPathInfo(Path, false, Info, Error));
            Group.Add(Path, Path, Info, New, true);
        }
        EXPECT_EQ(Temporaries().size(), 2u);
    }
    EXPECT_EQ(Temporaries(), V{});
    EXPECT_EQ(test::ReadFile(A), Old);
    EXPECT_EQ(test::ReadFile(B), Old);
}

TEST_F(DurableReplace, AFailedCommitLeavesNothingForTheNextOne)
{
    // The walk commits once more after a failure; the files that failed are
    // no longer part of the group by then.
    const std::string A = Tmp / "A.dfm";
    test::WriteFile(A, Old);
    fs::create_directory(A + ".preconvert");
    rtl::TFileInfo Info;
    rtl::TOsError Error;
    ASSERT_TRUE(rtl::PlatformFileSystem().GetPathInfo(A, false, Info, Error));
    TConversionGroup Group(rtl::PlatformFileSystem());
    Group.Add(A, A, Info, New, true);
    EXPECT_THROW(Group.Commit(), rtl::EFCreateError);
    EXPECT_FALSE(Group.Full());
    EXPECT_NO_THROW(Group.Commit());
    EXPECT_EQ(test::ReadFile(A), Old);
    EXPECT_EQ(Temporaries(), V{});
}

} // namespace
