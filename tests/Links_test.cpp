// A form reached twice, by its name and through a link, is one form: the
// readers ahead change nothing but speed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "support/ProgramTest.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

std::string Form(int I)
{
    return "object F" + std::to_string(I) + ": TForm\r\n  Left = 1\r\n  ExplicitLeft = " + std::to_string(I) +
           "\r\nend\r\n";
}

class Links : public test::TProgramTest {
protected:
    struct TOutcome {
        int ExitCode;
        std::string Output;
        std::map<std::string, std::string> Tree;
    };
    /// Makes the tree afresh in one place, runs Args with /jobs Jobs, and
    /// gives what came of it.
    TOutcome RunWith(const std::function<void(const fs::path&)>& Make, V Args, unsigned Jobs)
    {
        for (const auto& Entry : fs::directory_iterator(Tmp.Path()))
            fs::remove_all(Entry.path());
        Make(Tmp.Path());
        Args.insert(Args.end(), {"/jobs", std::to_string(Jobs)});
        const test::TRunResult R = Run(Args);
        TOutcome O{R.ExitCode, R.Output, {}};
        for (const std::string& Name : test::ListTree(Tmp.Path().string()))
            O.Tree[Name] = fs::is_directory(Tmp.Path() / Name) ? "/" : test::ReadFile(Tmp / Name);
        return O;
    }
    /// The run under /jobs 2 and 8 must be the run under /jobs 1, which
    /// converts everything.
    void ExpectSameUnderEveryJobs(const std::function<void(const fs::path&)>& Make, const V& Args)
    {
        const TOutcome One = RunWith(Make, Args, 1);
        ASSERT_EQ(One.ExitCode, 0) << One.Output;
        for (const auto& [Name, Bytes] : One.Tree)
            if (Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".dfm") == 0) {
                EXPECT_EQ(Bytes.find("Explicit"), std::string::npos) << Name;
            }
        for (unsigned Jobs : {2u, 8u}) {
            SCOPED_TRACE(testing::Message() << "/jobs " << Jobs);
            const TOutcome N = RunWith(Make, Args, Jobs);
            EXPECT_EQ(N.ExitCode, One.ExitCode);
            EXPECT_EQ(N.Output, One.Output);
            EXPECT_EQ(N.Tree, One.Tree);
        }
    }
    bool LinksWork()
    {
        const bool Made = test::MakeLink(Tmp.Path() / "probe.dfm", Tmp.Path() / "probe-link", false);
        fs::remove(Tmp.Path() / "probe-link");
        return Made;
    }
};

TEST_F(Links, ListedThroughLinksBeforeTheirNames)
{
    if (!LinksWork())
        GTEST_SKIP() << "no links here";
    ExpectSameUnderEveryJobs(
        [](const fs::path& Dir) {
            test::WriteFile((Dir / "a.dfm").string(), Form(1));
            test::WriteFile((Dir / "b.dfm").string(), Form(2));
            test::MakeLink(Dir / "a.dfm", Dir / "l1.dfm", false);
            test::MakeLink(Dir / "b.dfm", Dir / "l2.dfm", false);
            test::WriteFile((Dir / "list").string(), "l1.dfm\nl2.dfm\nb.dfm\na.dfm\n");
        },
        {"/filelist", "list", "/verbose", "2"});
}

// Past the first group of 256: a link to a form already put in place, and
// one to a form not yet reached.
TEST_F(Links, ALinkRightAfterAFullGroup)
{
    if (!LinksWork())
        GTEST_SKIP() << "no links here";
    ExpectSameUnderEveryJobs(
        [](const fs::path& Dir) {
            std::string List;
            for (int I = 0; I < 300; ++I) {
                const std::string Name = "f" + std::to_string(1000 + I) + ".dfm";
                test::WriteFile((Dir / Name).string(), Form(I));
                List += Name + "\n";
                if (I == 255)
                    List += "early.dfm\nlate.dfm\n";
            }
            test::MakeLink(Dir / "f1003.dfm", Dir / "early.dfm", false);
            test::MakeLink(Dir / "f1290.dfm", Dir / "late.dfm", false);
            test::WriteFile((Dir / "list").string(), List);
        },
        {"/filelist", "list"});
}

// A walk of a few directories with links to forms before and after them.
TEST_F(Links, SeededWalksWithLinksAcrossDirectories)
{
    if (!LinksWork())
        GTEST_SKIP() << "no links here";
    for (unsigned Seed = 1; Seed <= 4; ++Seed) {
        SCOPED_TRACE(testing::Message() << "seed " << Seed);
        ExpectSameUnderEveryJobs(
            [Seed](const fs::path& Dir) {
                std::mt19937 Random(Seed);
                std::vector<fs::path> Forms;
                for (int I = 0; I < 400; ++I) {
                    Forms.push_back(Dir / ("d" + std::to_string(I % 5)) / ("f" + std::to_string(I) + ".dfm"));
                    test::WriteFile(Forms.back().string(), Form(I));
                }
                for (int L = 0; L < 6; ++L) {
                    const fs::path& Target = Forms[Random() % Forms.size()];
                    const fs::path Link = Dir / ("d" + std::to_string(Random() % 5)) / ("l" + std::to_string(L) + ".dfm");
                    test::MakeLink(fs::relative(Target, Link.parent_path()), Link, false);
                }
            },
            {"/r", "/filemask", "*.dfm"});
    }
}

// A check tells what the run would do: a form reached a second time under
// its name is found converted (or restored) by then, and is unchanged at that
// meeting; under another hard link it is not.
TEST_F(Links, ACheckTellsAFormReachedTwiceAsTheRunDoes)
{
    if (!LinksWork())
        GTEST_SKIP() << "no links here";
    auto Make = [](const fs::path& Dir) {
        test::WriteFile((Dir / "a.dfm").string(), Form(1));
        test::WriteFile((Dir / "sub/b.dfm").string(), Form(2));
        test::MakeLink(Dir / "a.dfm", Dir / "l1.dfm", false);
        test::MakeLink(Dir / "a.dfm", Dir / "sub/l2.dfm", false);
        test::MakeLink(Dir / "sub/b.dfm", Dir / "sub/l3.dfm", false);
        // Another hard link keeps the old text when the form is replaced.
        fs::create_hard_link(Dir / "a.dfm", Dir / "h.dfm");
        test::WriteFile((Dir / "list").string(), "l1.dfm\na.dfm\nsub/l2.dfm\nsub/b.dfm\nsub/l3.dfm\nh.dfm\n");
    };
    auto Converted = [&](const fs::path& Dir) {
        Make(Dir);
        ASSERT_EQ(Run({"/filelist", "list"}).ExitCode, 0);
    };
    auto AsRun = [](std::string S) {
        for (const auto& [From, To] : {std::pair<std::string, std::string>{"Would be modified", "Modified"},
                                       {"Would be restored", "Restored"},
                                       {"would convert", "converted"},
                                       {"would restore", "restored"}})
            for (std::size_t At; (At = S.find(From)) != std::string::npos;)
                S.replace(At, From.size(), To);
        return S;
    };
    const struct {
        std::function<void(const fs::path&)> Make;
        V Args;
        int CheckExitCode;
    } Cases[] = {{Make, {}, 1}, {Converted, {"/restore"}, 0}};
    for (const auto& C : Cases) {
        V Args{"/filelist", "list", "/verbose", "2", "/summary"};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        SCOPED_TRACE(testing::PrintToString(Args));
        V Check = Args;
        Check.push_back("/check");
        const TOutcome Real = RunWith(C.Make, Args, 1);
        ASSERT_EQ(Real.ExitCode, 0) << Real.Output;
        EXPECT_NE(Real.Output.find("3 unchanged, 3 "), std::string::npos) << Real.Output;
        for (unsigned Jobs : {1u, 8u}) {
            SCOPED_TRACE(testing::Message() << "/jobs " << Jobs);
            const TOutcome Checked = RunWith(C.Make, Check, Jobs);
            EXPECT_EQ(Checked.ExitCode, C.CheckExitCode);
            EXPECT_EQ(AsRun(Checked.Output), Real.Output);
        }
    }
}

} // namespace
