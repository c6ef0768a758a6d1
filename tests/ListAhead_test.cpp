// Paths listed on a thread of their own come back as the listing gave them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/ListAhead.h"

namespace {

// In order, however far ahead the listing runs, and what the listing raised
// only after the paths before it.
TEST(ListAhead, GivesThePathsInOrderThenWhatTheListingRaised)
{
    for (const std::size_t Depth : {std::size_t(1), std::size_t(3), std::size_t(1000)}) {
        for (const bool Raises : {false, true}) {
            SCOPED_TRACE(testing::Message() << "depth " << Depth << " raises " << Raises);
            int Listed = 0;
            TListAhead Lister(
                [&] {
                    if (Listed == 50) {
                        if (Raises)
                            throw std::runtime_error("cannot read directory");
                        return std::string();
                    }
                    return "F" + std::to_string(Listed++);
                },
                Depth);
            Lister.Start();
            std::vector<std::string> Taken;
            try {
                for (std::string Path; !(Path = Lister.Take([] {})).empty();)
                    Taken.push_back(Path);
                EXPECT_FALSE(Raises) << "the failure was lost";
            } catch (const std::runtime_error& E) {
                EXPECT_TRUE(Raises);
                EXPECT_STREQ(E.what(), "cannot read directory");
            }
            ASSERT_EQ(Taken.size(), 50u);
            for (int I = 0; I < 50; ++I)
                EXPECT_EQ(Taken[static_cast<std::size_t>(I)], "F" + std::to_string(I));
        }
    }
}

// The walk checks for interrupts while the listing is slow, and a walk that
// stops ends a listing that waits for room.
TEST(ListAhead, TheWalkIsNeverHeldByTheListing)
{
    std::atomic<bool> Slow{true};
    {
        TListAhead Lister(
            [&] {
                while (Slow)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return std::string("F");
            },
            2);
        Lister.Start();
        int Checks = 0;
        try {
            Lister.Take([&] {
                if (++Checks == 5)
                    throw std::runtime_error("interrupted");
            });
            ADD_FAILURE() << "no path was listed";
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(Checks, 5);
        Slow = false;
        EXPECT_EQ(Lister.Take([] {}), "F");
        // Leaving the scope with the listing blocked on a full queue must end it.
    }
}

} // namespace
