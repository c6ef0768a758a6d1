// The durable replace alone: groups of one, two and many files across two
// directories, with every call failed in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "durable/ConversionGroup.h"
#include "rtl/Platform.h"
#include "rtl/SysUtils.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

struct TForm {
    std::string Rel, Old, New;
};

const TForm Forms[] = {
    {"d1/A.dfm", "old A", "new A"},
    {"d2/B.dfm", "old B", "new B, longer"},
    {"d1/C.dfm", "old C", ""},
    {"d2/D.dfm", "old D", "new D"},
};

/// Puts every form through a group of MaxFiles as the walk does, stopping at
/// the first failure; Placed gets the forms the group says it put in place.
/// Returns how many forms were handed to it before the failure.
std::size_t Convert(rtl::TFileSystem& FS, const test::TTempDir& Tmp, std::size_t MaxFiles, V& Placed,
                    std::string& Failure)
{
    TConversionGroup Group(FS, MaxFiles);
    V Pending;
    Group.OnCommitted = [&](const TCommitted& Done) {
        EXPECT_EQ(Done.Placed + Done.Abandoned, Pending.size());
        if (Done.Abandoned > 0) {
            EXPECT_NE(Done.Failure, nullptr);
        }
        Placed.insert(Placed.end(), Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(Done.Placed));
        Pending.clear();
    };
    std::size_t Handed = 0;
    try {
        for (const TForm& F : Forms) {
            const std::string Path = Tmp / F.Rel;
            rtl::TFileInfo Info;
            rtl::TOsError Error;
            if (!FS.GetPathInfo(Path, false, Info, Error))
                rtl::RaiseOpenError(Path, Error);
            ++Handed;
            Group.Add(Path, Path, Info, F.New, true, Group.Lock(Path, Path, Info));
            Pending.push_back(Path);
            if (Group.Full())
                Group.Commit();
        }
        Group.Commit();
        Group.Finish();
    } catch (const rtl::Exception& E) {
        Failure = std::string(E.ClassName()) + ": " + E.Message();
    }
    return Handed;
}

TEST(ConversionGroup, EveryFailurePointInGroupsOfOneTwoAndMany)
{
    for (const std::size_t MaxFiles : {std::size_t(1), std::size_t(2), TConversionGroup::DefaultMaxFiles}) {
        for (const bool NoSyncFs : {false, true}) {
            int Trials = 0;
            for (int FailAt = 1;; ++FailAt) {
                SCOPED_TRACE(testing::Message() << "group of " << MaxFiles << " no syncfs " << NoSyncFs << " call "
                                                << FailAt);
                test::TTempDir Tmp;
                for (const TForm& F : Forms)
                    test::WriteFile(Tmp / F.Rel, F.Old);
                test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
                FS.FailAt = FailAt;
                FS.NoSyncFileSystem = NoSyncFs;
                V Placed;
                std::string Failure;
                Convert(FS, Tmp, MaxFiles, Placed, Failure);
                if (!FS.Fired) {
                    EXPECT_EQ(Failure, "");
                    for (const TForm& F : Forms)
                        EXPECT_EQ(test::ReadFile(Tmp / F.Rel), F.New) << F.Rel;
                    EXPECT_GT(Trials, 20);
                    break;
                }
                ++Trials;
                ASSERT_NE(Failure, "") << "a failure is never silent";
                for (const TForm& F : Forms) {
                    const std::string Path = Tmp / F.Rel;
                    const std::string Now = test::ReadFile(Path);
                    const bool Listed = std::count(Placed.begin(), Placed.end(), Path) == 1;
                    EXPECT_EQ(Now, Listed ? F.New : F.Old) << F.Rel << " " << Failure;
                    if (Listed) {
                        EXPECT_EQ(test::ReadFile(Path + ".preconvert"), F.Old) << F.Rel;
                    } else {
                        EXPECT_FALSE(test::Exists(Path + ".preconvert")) << F.Rel << " " << Failure;
                    }
                }
                // Forms are put in place in their order: the listed ones come first.
                std::size_t Done = 0;
                while (Done < std::size(Forms) && test::ReadFile(Tmp / Forms[Done].Rel) == Forms[Done].New)
                    ++Done;
                for (std::size_t I = Done; I < std::size(Forms); ++I)
                    EXPECT_EQ(test::ReadFile(Tmp / Forms[I].Rel), Forms[I].Old) << Forms[I].Rel;
                for (const std::string& Name : test::ListTree(Tmp.Path().string()))
                    EXPECT_EQ(Name.find(TConversionGroup::NamePrefix), std::string::npos) << Name;
            }
        }
    }
}

// A group never holds more files than asked, so that it stays within the
// descriptors the process has.
TEST(ConversionGroup, IsFullAtItsBound)
{
    test::TTempDir Tmp;
    TConversionGroup Group(rtl::PlatformFileSystem(), 2);
    EXPECT_EQ(Group.MaxFiles(), 2u);
    for (int I = 0; I < 2; ++I) {
        EXPECT_FALSE(Group.Full());
        const std::string Path = Tmp / ("F" + std::to_string(I) + ".dfm");
        test::WriteFile(Path, "old");
        rtl::TFileInfo Info;
        rtl::TOsError Error;
        ASSERT_TRUE(rtl::PlatformFileSystem().GetPathInfo(Path, false, Info, Error));
        Group.Add(Path, Path, Info, "new", false);
    }
    EXPECT_TRUE(Group.Full());
    Group.Commit();
    EXPECT_FALSE(Group.Full());
    EXPECT_LE(TConversionGroup(rtl::PlatformFileSystem()).MaxFiles(), rtl::OpenFileBudget());
}

// A lock is the file's, not its name's, and another holder's keeps a second
// taker off until it is let go; the taker learns what it locked.
TEST(ConversionGroup, ALockKeepsAnotherTakerOffUntilItIsLetGo)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "A.dfm", "old A");
    test::WriteFile(Tmp / "B.dfm", "old B");
    rtl::TFileSystem& FS = rtl::PlatformFileSystem();
    // Tried on a thread of its own, as another run would: on Windows a lock
    // belongs to the thread that took it.
    auto TryElsewhere = [&](const std::string& Path, bool& Busy, rtl::TFileInfo& Info) {
        bool Got = false;
        std::thread([&] {
            rtl::TOsError Error;
            Got = FS.TryLockFile(Path, Info, Busy, Error) != nullptr;
        }).join();
        return Got;
    };
    rtl::TFileInfo Held, Named, Info;
    rtl::TOsError Error;
    bool Busy = false;
    auto Lock = FS.TryLockFile(Tmp / "A.dfm", Held, Busy, Error);
    ASSERT_TRUE(Lock) << rtl::SysErrorMessage(Error);
    ASSERT_TRUE(FS.GetPathInfo(Tmp / "A.dfm", false, Named, Error));
    EXPECT_TRUE(rtl::SameVersion(Named, Held));
    EXPECT_FALSE(TryElsewhere(Tmp / "A.dfm", Busy, Info));
    EXPECT_TRUE(Busy);
    EXPECT_TRUE(TryElsewhere(Tmp / "B.dfm", Busy, Info)) << "another file is free";
    // Still the file's after a new file took its name.
    fs::rename(Tmp.Path() / "A.dfm", Tmp.Path() / "A.old");
    test::WriteFile(Tmp / "A.dfm", "new A");
    EXPECT_FALSE(TryElsewhere(Tmp / "A.old", Busy, Info));
    EXPECT_TRUE(TryElsewhere(Tmp / "A.dfm", Busy, Info));
    Lock.reset();
    EXPECT_TRUE(TryElsewhere(Tmp / "A.old", Busy, Info));
    EXPECT_FALSE(TryElsewhere(Tmp / "gone.dfm", Busy, Info));
    EXPECT_FALSE(Busy) << "nothing to lock is no lock held elsewhere";
}

// The same run taking a form it holds already finds it busy, as another run
// would: a second open's flock and a named mutex its own thread holds both
// let a second taker in unless the platform layer stops it.
TEST(ConversionGroup, AFormHeldByThisRunIsBusyUntilLetGo)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "A.dfm", "object F: TF\nend\n");
    rtl::TFileSystem& FS = rtl::PlatformFileSystem();
    rtl::TFileInfo Info;
    rtl::TOsError Error;
    bool Busy = false;
    auto First = FS.TryLockFile(Tmp / "A.dfm", Info, Busy, Error);
    ASSERT_TRUE(First) << rtl::SysErrorMessage(Error);
    EXPECT_FALSE(FS.TryLockFile(Tmp / "A.dfm", Info, Busy, Error));
    EXPECT_TRUE(Busy);
    First.reset();
    auto Again = FS.TryLockFile(Tmp / "A.dfm", Info, Busy, Error);
    EXPECT_TRUE(Again) << "the refused try left it held: " << rtl::SysErrorMessage(Error);
}

// A run that must wait for another's lock puts what it holds in place first,
// so that two runs never wait for each other, and looks for interrupts meanwhile.
TEST(ConversionGroup, WaitingForALockHeldElsewhereHoldsNothing)
{
    test::TTempDir Tmp;
    test::WriteFile(Tmp / "A.dfm", "old A");
    test::WriteFile(Tmp / "B.dfm", "old B");
    test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
    TConversionGroup Group(FS);
    std::size_t Placed = 0;
    Group.OnCommitted = [&](const TCommitted& Done) { Placed += Done.Placed; };
    std::vector<std::string> SeenWhileWaiting;
    Group.Waiting = [&] { SeenWhileWaiting.push_back(test::ReadFile(Tmp / "A.dfm")); };
    rtl::TFileInfo Info;
    Group.Add(Tmp / "A.dfm", Tmp / "A.dfm", Info, "new A", true, Group.Lock(Tmp / "A.dfm", Tmp / "A.dfm", Info));
    EXPECT_EQ(Placed, 0u);
    FS.BusyLocks = 2;
    auto Lock = Group.Lock(Tmp / "B.dfm", Tmp / "B.dfm", Info);
    EXPECT_TRUE(Lock);
    EXPECT_EQ(SeenWhileWaiting, (V{"new A", "new A"}));
    EXPECT_EQ(Placed, 1u);
    EXPECT_EQ(test::ReadFile(Tmp / "A.dfm.preconvert"), "old A");

    Lock.reset();
    // Gone, or a link in its place, while it was waited for or when it is
    // locked: changed meanwhile.
    fs::remove(Tmp.Path() / "B.dfm");
    const bool Links = test::MakeLink(Tmp.Path() / "A.dfm", Tmp.Path() / "L.dfm", false);
    for (const int Busy : {1, 0})
        for (const char* Name : {"B.dfm", "L.dfm"}) {
            if (!Links && std::string(Name) == "L.dfm")
                continue;
            SCOPED_TRACE(testing::Message() << Name << (Busy ? " after a wait" : ""));
            FS.BusyLocks = Busy;
            try {
                Group.Lock(Tmp / Name, Tmp / Name, Info);
                ADD_FAILURE() << "locked what is no form";
            } catch (const rtl::EFCreateError& E) {
                EXPECT_NE(E.Message().find("changed by another program"), std::string::npos) << E.Message();
            }
        }
}

// What a run's temporary file is called, so that no walk takes it for a form.
TEST(ConversionGroup, TellsATemporaryFileByItsName)
{
    const std::string Sep(1, rtl::PlatformPathStyle().Separator);
    struct {
        std::string Path;
        bool Temp;
    } Cases[] = {
        {".quovane-0123abcd.tmp", true},
        {"sub" + Sep + ".quovane-89ef0123.tmp", true},
        {"x.quovane-0123abcd.tmp", false},
        {".quovane-0123ABCD.tmp", false},
        {".quovane-0123abc.tmp", false},
        {".quovane-0123abcd.tmp.dfm", false},
        {".quovane-0123abcdx.tmp", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Path);
        EXPECT_EQ(TConversionGroup::IsTempName(C.Path), C.Temp);
    }
}

} // namespace
