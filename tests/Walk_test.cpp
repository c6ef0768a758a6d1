// The walk over the tree: each directory read once, and none passed over in
// silence when it cannot be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "app/QuovaneMain.h"
#include "support/FaultyFileSystem.h"
#include "support/Process.h"
#include "support/TestConsole.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

const std::string Changing = "object A: TA\r\n  ExplicitLeft = 1\r\nend\r\n";
const std::string Changed = "object A: TA\r\nend\r\n";

// Tmp holding A.dfm, notes.txt, sub/B.dfm, sub/deeper/C.dfm, sub/deeper/x.pas,
// other/ (empty) and .hidden/H.dfm.
class Walk : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* Name : {"A.dfm", "sub/B.dfm", "sub/deeper/C.dfm", ".hidden/H.dfm"})
            test::WriteFile(Tmp / test::Native(Name), Changing);
        test::WriteFile(Tmp / "notes.txt", "ExplicitLeft = 1\r\n");
        test::WriteFile(Tmp / test::Native("sub/deeper/x.pas"), "ExplicitLeft = 1\r\n");
        fs::create_directory(Tmp.Path() / "other");
        test::MakeHidden(Tmp.Path() / ".hidden");
    }
    std::string Dir(const std::string& Rel) const
    {
        return Rel.empty() ? Tmp.Path().string() : Tmp / test::Native(Rel);
    }

    test::TTempDir Tmp;
    test::TTestConsole Console;
};

/// How often each directory was read, by the searches the log shows.
std::map<std::string, int> ListingsByDirectory(const V& Log)
{
    std::map<std::string, int> Listings;
    for (const std::string& Call : Log) {
        const bool All = Call.rfind("find all ", 0) == 0;
        if (!All && Call.rfind("find ", 0) != 0)
            continue;
        const std::string Pattern = Call.substr(All ? 9 : 5);
        std::string Dir = Pattern.substr(0, Pattern.rfind(test::Sep));
        ++Listings[Dir];
    }
    return Listings;
}

TEST_F(Walk, EachDirectoryIsListedOnceAndWithoutRecursionOnlyTheStart)
{
    struct {
        V Switches;
        V Listed; // relative; "" is the start
    } Cases[] = {
        {{}, {""}},
        {{"/check"}, {""}},
        {{"/r"}, {"", "other", "sub", "sub/deeper"}},
        {{"/r", "/check", "/verbose", "2"}, {"", "other", "sub", "sub/deeper"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Switches));
        test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
        TArgList Args{"quovane", "/filemask", Tmp / "*.dfm", "/nobackup"};
        Args.insert(Args.end(), C.Switches.begin(), C.Switches.end());
        ASSERT_LE(RunProgram(Args, FS, Console), 1);
        const auto Listings = ListingsByDirectory(FS.Log);
        V Listed;
        for (const auto& [Path, Count] : Listings) {
            Listed.push_back(Path);
            EXPECT_EQ(Count, 1) << Path << " was read more often than the platform needs";
        }
        V Expected;
        for (const std::string& Rel : C.Listed)
            Expected.push_back(Dir(Rel));
        EXPECT_EQ(Listed, Expected) << "no other directory is opened, none twice";
        for (const char* Name : {"A.dfm", "sub/B.dfm"})
            test::WriteFile(Tmp / test::Native(Name), Changing);
    }
}

// Through the seam: a listing that cannot start or fails half-way, for any
// reason the system gives, stops the walk with a line that names the
// directory; what came before it is done as always.
TEST_F(Walk, ADirectoryThatCannotBeReadStopsTheRunWithItsNameAndTheReason)
{
    for (const int Code : {EACCES, ENAMETOOLONG, EMFILE, EIO})
        for (const bool Reading : {false, true})
            for (const bool Check : {false, true}) {
                SCOPED_TRACE(testing::Message() << "code " << Code << " reading " << Reading << " check " << Check);
                test::WriteFile(Tmp / "A.dfm", Changing);
                fs::remove(Tmp / "A.dfm.preconvert");
                test::TFaultyFileSystem FS(rtl::PlatformFileSystem());
                FS.FailFindIn = Dir("sub") + test::Sep;
                FS.FindErrorCode = Code;
                FS.FailFindReading = Reading;
                TArgList Args{"quovane", "/filemask", Tmp / "*.dfm", "/r"};
                if (Check)
                    Args.push_back("/check");
                Console.Lines.clear();
                EXPECT_EQ(RunProgram(Args, FS, Console), 2);
                const std::string Line = std::string("EInOutError: Cannot ") + (Reading ? "read" : "open") +
                                         " directory \"" + test::MessagePath(Dir("sub")) + "\". " +
                                         rtl::SysErrorMessage(rtl::TOsError{rtl::TOsError::Other, Code});
                EXPECT_EQ(Console.Lines, (V{Tmp / "A.dfm", Line}));
                EXPECT_EQ(test::ReadFile(Tmp / "A.dfm"), Check ? Changing : Changed);
                EXPECT_EQ(test::ReadFile(Tmp / test::Native("sub/B.dfm")), Changing);
            }
}

// End to end: what was passed over in silence, exit code 0, "/check" calling the
// tree clean, is a failure naming the directory; a mask that matches nothing
// in a directory that exists still is no failure.
TEST_F(Walk, AMissingStartDirectoryOrAMaskNamingADirectoryIsAFailure)
{
    auto Missing = [&](const std::string& Rel) {
        return "EInOutError: Cannot open directory \"" + test::MessagePath(Dir(Rel)) + "\". ";
    };
    const std::string IsDir = "EFOpenError: Cannot open file \"" + test::MessagePath(Dir("sub")) + "\". Is a directory";
    struct {
        std::string Mask;
        std::string Line; // the start of the only line; empty for none
    } Cases[] = {
        {test::Native("missing/*.dfm"), Missing("missing")},
        {test::Native("missing/sub/A.dfm"), Missing("missing/sub")},
        {"sub", IsDir},
        {test::Native("sub/"), IsDir},
        {test::Native("sub/*.txt"), ""},
        {"none.dfm", ""},
    };
    for (const auto& C : Cases)
        for (const V& Switches : {V{}, V{"/r"}, V{"/check"}}) {
            SCOPED_TRACE(C.Mask + " " + testing::PrintToString(Switches));
            V Args{"/filemask", C.Mask};
            Args.insert(Args.end(), Switches.begin(), Switches.end());
            const test::TRunResult R = test::RunExe(QUOVANE_EXE, Args, test::TRunOptions{Tmp.Path().string()});
            if (C.Line.empty()) {
                EXPECT_EQ(R.ExitCode, 0);
                EXPECT_EQ(R.Output, "");
                continue;
            }
            EXPECT_EQ(R.ExitCode, 2);
            EXPECT_EQ(R.Output.rfind(C.Line, 0), 0u) << R.Output;
            EXPECT_EQ(std::count(R.Output.begin(), R.Output.end(), '\n'), 1) << R.Output;
        }
    EXPECT_EQ(test::ReadFile(Tmp / test::Native("sub/B.dfm")), Changing);
}

} // namespace
