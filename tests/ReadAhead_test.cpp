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
        if (Jobs == 1)
            EXPECT_EQ(Workers, std::set<std::thread::id>{std::this_thread::get_id()}) << "no thread of its own";
        else
            EXPECT_EQ(Workers.count(std::this_thread::get_id()), 0u);
    }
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
