#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "app/ReadAhead.h"

namespace {

struct TItem {
    int Number = -1;
    int Result = 0;
    std::thread::id Worker;
};

// Whatever the number of threads and however long each item takes, items
// come back in the order pushed, each worked on once.
TEST(ReadAhead, HandsItemsBackInTheirOrder)
{
    for (const unsigned Jobs : {1u, 2u, 8u}) {
        SCOPED_TRACE(Jobs);
        std::atomic<int> Calls{0};
        TReadAhead<TItem> Ahead(Jobs, [&](TItem& I) {
            ++Calls;
            std::this_thread::sleep_for(std::chrono::microseconds((I.Number * 7919) % 300));
            I.Result = I.Number * I.Number;
            I.Worker = std::this_thread::get_id();
        });
        std::set<std::thread::id> Workers;
        int Next = 0, Expected = 0;
        TItem Out;
        // Keep a few ahead, as the walk does.
        while (Expected < 200) {
            while (Next < 200 && Ahead.Pending() < 2 * Jobs)
                Ahead.Push(TItem{Next++, 0, {}});
            ASSERT_TRUE(Ahead.Pop(Out));
            EXPECT_EQ(Out.Number, Expected);
            EXPECT_EQ(Out.Result, Expected * Expected);
            Workers.insert(Out.Worker);
            ++Expected;
        }
        EXPECT_FALSE(Ahead.Pop(Out));
        EXPECT_EQ(Calls, 200);
        if (Jobs == 1) {
            EXPECT_EQ(Workers, std::set<std::thread::id>{std::this_thread::get_id()}) << "no thread of its own";
        }
    }
}

// Bursts larger than all that is pending make room while threads work on
// earlier items; popping between bursts hands back what is done in runs.
TEST(ReadAhead, KeepsTheOrderAcrossBurstsOfAnySize)
{
    for (const unsigned Jobs : {1u, 8u}) {
        SCOPED_TRACE(Jobs);
        TReadAhead<TItem> Ahead(Jobs, [](TItem& I) {
            std::this_thread::sleep_for(std::chrono::microseconds(I.Number % 5 * 50));
            I.Result = I.Number + 1;
        });
        int Next = 0, Expected = 0;
        TItem Out;
        for (const int Burst : {1, 40, 3, 100, 7, 250, 2}) {
            std::vector<TItem> Items;
            for (int I = 0; I < Burst; ++I)
                Items.push_back(TItem{Next++, 0, {}});
            Ahead.PushAll(Items);
            EXPECT_TRUE(Items.empty());
            for (int I = 0; I < Burst / 2 + 1 && Ahead.Pop(Out); ++I, ++Expected)
                ASSERT_EQ(Out.Result, Expected + 1);
        }
        EXPECT_EQ(Ahead.Pending(), static_cast<std::size_t>(Next - Expected));
        while (Ahead.Pop(Out))
            ASSERT_EQ(Out.Result, ++Expected);
        EXPECT_EQ(Expected, Next);
    }
}

// Items are worked on side by side: each waits long enough for the others to start.
TEST(ReadAhead, WorksOnSeveralItemsAtOnce)
{
    std::atomic<int> Inside{0}, Most{0};
    TReadAhead<TItem> Ahead(4, [&](TItem&) {
        const int Now = ++Inside;
        for (int Seen = Most; Now > Seen && !Most.compare_exchange_weak(Seen, Now);)
            ;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --Inside;
    });
    for (int I = 0; I < 8; ++I)
        Ahead.Push(TItem{I, 0, {}});
    TItem Out;
    while (Ahead.Pop(Out))
        ;
    EXPECT_GE(Most, 2);
}

// Dropping the rest, as after a failure: nothing hangs or is touched after.
TEST(ReadAhead, DropsWhatWasNotTaken)
{
    std::atomic<int> Calls{0};
    {
        TReadAhead<TItem> Ahead(4, [&](TItem&) {
            ++Calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        for (int I = 0; I < 16; ++I)
            Ahead.Push(TItem{I, 0, {}});
        TItem Out;
        ASSERT_TRUE(Ahead.Pop(Out));
        EXPECT_EQ(Out.Number, 0);
    }
    EXPECT_LE(Calls, 16);
    EXPECT_GE(Calls, 1);
}

} // namespace

#include <filesystem>

#include "support/Process.h"
#include "support/TestFiles.h"

namespace {

/// Every entry below Dir with its bytes.
std::vector<std::pair<std::string, std::string>> Snapshot(const test::TTempDir& Dir)
{
    std::vector<std::pair<std::string, std::string>> Tree;
    for (const std::string& Name : test::ListTree(Dir.Path().string()))
        Tree.emplace_back(Name, Name.back() == '/' ? "" : test::ReadFile(Dir / Name));
    return Tree;
}

// The run with readers ahead is the run one form after the other, seen from
// outside: its lines, its exit code and the tree it leaves, failures included.
TEST(ReadAheadRun, IsTheRunOneFormAfterTheOther)
{
    struct {
        const char* What;
        std::vector<std::string> Args;
        bool Broken;
        int Forms = 120; // in Forms / 10 directories or so, listed ahead too
    } Cases[] = {
        {"conversion", {"/r", "/filemask", "*.dfm", "/verbose", "2"}, false},
        {"check", {"/r", "/filemask", "*.dfm", "/check"}, false},
        {"a form that cannot be read in the middle", {"/r", "/filemask", "*.dfm", "/verbose", "2"}, true},
        {"the same, checked", {"/r", "/filemask", "*.dfm", "/check", "/verbose", "2"}, true},
        // Checked only: a conversion of it would time the disk's flushes.
        {"a larger tree, checked", {"/r", "/filemask", "*.dfm", "/verbose", "2", "/check"}, false, 1200},
        {"the same with a form that cannot be read", {"/r", "/filemask", "*.dfm", "/verbose", "2", "/check"}, true, 1200},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        test::TTempDir One, Many;
        for (const test::TTempDir* Tmp : {&One, &Many})
            for (int I = 0; I < C.Forms; ++I) {
                std::string Form = "object F" + std::to_string(I) + ": TForm\r\n";
                for (int L = 0; L < I % 7 * 40; ++L)
                    Form += "  Caption = 'line " + std::to_string(L) + "'\r\n";
                if (I % 3 != 0)
                    Form += "  ExplicitTop = " + std::to_string(I) + "\r\n";
                Form += "end\r\n";
                const int Wide = C.Forms / 30;
                const std::string Name = "d" + std::to_string(I % Wide) + "/s" + std::to_string(I % 3) + "/F" +
                                         std::to_string(I) + ".dfm";
                test::WriteFile(*Tmp / Name, C.Broken && I == C.Forms / 2 + 1 ? std::string("TPF0\x01") : Form);
            }
        std::vector<std::string> ArgsOne = C.Args, ArgsMany = C.Args;
        ArgsOne.insert(ArgsOne.end(), {"/jobs", "1"});
        ArgsMany.insert(ArgsMany.end(), {"/jobs", "8"});
        const test::TRunResult A = test::RunExe(QUOVANE_EXE, ArgsOne, {One.Path().string()});
        const test::TRunResult B = test::RunExe(QUOVANE_EXE, ArgsMany, {Many.Path().string()});
        EXPECT_EQ(A.ExitCode, C.Broken ? 2 : C.Args.back() == "/check" ? 1 : 0);
        EXPECT_EQ(B.ExitCode, A.ExitCode);
        // Failure lines name the tree by its full path: the one part that differs.
        auto Relative = [](std::string Text, const test::TTempDir& Dir) {
            for (const std::string& Full : {std::filesystem::canonical(Dir.Path()).string(), Dir.Path().string()})
                for (std::size_t At; (At = Text.find(Full)) != std::string::npos;)
                    Text.replace(At, Full.size(), "<tree>");
            return Text;
        };
        EXPECT_TRUE(Relative(B.Output, Many) == Relative(A.Output, One)) << "outputs differ";
        EXPECT_EQ(Snapshot(Many), Snapshot(One));
    }
}

} // namespace
