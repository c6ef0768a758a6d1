// The durable replace alone: groups of one, two and many files across two
// directories, with every call failed in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "durable/ConversionGroup.h"
#include "rtl/Platform.h"
#include "rtl/SysUtils.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFiles.h"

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
            Group.Add(Path, Path, Info, F.New, true);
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

} // namespace
