// Work on the paths of a walk done ahead of it on a few threads, handed back
// in the walk's order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "rtl/Platform.h"

/// Runs Work on each pushed item on Jobs threads and the caller's (only the
/// caller's, in Pop, when Jobs is 1) and hands the items back in the order
/// they were pushed. Where fewer threads can be started (a process limit, no
/// memory for their stacks, or too little left beside them) it goes on with
/// those it has, at the least the caller's.
/// Item is default constructible and movable; Work must not throw.
template <typename TItem>
class TReadAhead {
public:
    using TWork = std::function<void(TItem&)>;

    TReadAhead(unsigned Jobs, TWork Work) : FWork(std::move(Work))
    {
        if (Jobs > 1) {
            FThreads.reserve(Jobs);
            for (unsigned I = 0; I < Jobs && rtl::HasRoomForAThread(); ++I) {
                try {
                    FThreads.emplace_back([this] { Serve(); });
                } catch (const std::system_error&) {
                    break;
                } catch (const std::bad_alloc&) {
                    break;
                }
            }
        }
    }
    /// Items not yet taken are still worked on or dropped; their work is lost.
    ~TReadAhead()
    {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FStopping = true;
            FPushes.fetch_add(1, std::memory_order_relaxed); // ends the watch of a worker that ran dry
        }
        FWake.notify_all();
        for (std::thread& T : FThreads)
            T.join();
    }
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    /// Items pushed and not yet popped.
    std::size_t Pending() const { return FCount - FPopped; }
    /// The threads that work ahead: fewer than asked for where no more could be started.
    std::size_t Threads() const { return FThreads.size(); }

    void Push(TItem Item)
    {
        std::vector<TItem> One;
        One.push_back(std::move(Item));
        PushAll(One);
    }

    /// Pushes every item of Items, in order. Wakes one sleeping thread at
    /// most: each thread that takes an item wakes the next while more wait,
    /// so that the cost of waking is not the caller's alone.
    void PushAll(std::vector<TItem>& Items)
    {
        if (Items.empty())
            return;
        bool Wake;
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            Release();
            Reserve(FCount + Items.size());
            for (TItem& Item : Items) {
                TSlot& Slot = *FRing[(FFirst + FCount++) & FMask];
                Slot.Item = std::move(Item);
                Slot.State = TSlot::Waiting;
            }
            Wake = FSleeping > 0;
            FPushes.fetch_add(1, std::memory_order_relaxed);
        }
        Items.clear();
        if (Wake)
            FWake.notify_one();
    }

    /// The oldest item, once its work is done; false when none is pending.
    bool Pop(TItem& Out)
    {
        if (Pending() == 0)
            return false;
        if (FThreads.empty()) {
            TSlot& Head = *FRing[FFirst];
            FWork(Head.Item);
            Out = std::move(Head.Item);
            ++FPopped;
            Release();
            return true;
        }
        if (FReady == 0) {
            // Waiting costs more than most items: the caller works on the
            // next untaken one meanwhile, and sleeps only when there is none.
            std::unique_lock<std::mutex> Lock(FMutex);
            Release();
            const TSlot& Head = *FRing[FFirst];
            while (Head.State != TSlot::Done) {
                if (FTaken < FCount) {
                    WorkOnNext(Lock);
                } else {
                    FWaiting = true;
                    FDone.wait(Lock);
                    FWaiting = false;
                }
            }
            // The slots done from the first on are the caller's alone: no
            // worker looks at them again, so they are taken without the lock.
            while (FReady < FTaken && FRing[(FFirst + FReady) & FMask]->State == TSlot::Done)
                ++FReady;
        }
        Out = std::move(FRing[(FFirst + FPopped++) & FMask]->Item);
        --FReady;
        return true;
    }

private:
    struct TSlot {
        enum { Waiting, Working, Done } State = Waiting;
        TItem Item;
    };

    void Serve()
    {
        std::unique_lock<std::mutex> Lock(FMutex);
        for (;;) {
            if (!FStopping && FTaken == FCount) {
                // A worker that ran dry looks out for the next push a while
                // before it sleeps: waking it would cost the caller more.
                const std::size_t Seen = FPushes.load(std::memory_order_relaxed);
                Lock.unlock();
                const auto Until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
                while (FPushes.load(std::memory_order_relaxed) == Seen && std::chrono::steady_clock::now() < Until)
                    std::this_thread::yield();
                Lock.lock();
            }
            if (!FStopping && FTaken == FCount) {
                ++FSleeping;
                FWake.wait(Lock, [&] { return FStopping || FTaken < FCount; });
                --FSleeping;
            }
            if (FStopping)
                return;
            // More than this one waits: the next sleeper helps.
            if (FTaken + 1 < FCount && FSleeping > 0)
                FWake.notify_one();
            WorkOnNext(Lock);
            if (FWaiting)
                FDone.notify_one(); // only the caller of Pop waits for it
        }
    }

    /// Takes the first untaken slot and works on it with the lock released.
    void WorkOnNext(std::unique_lock<std::mutex>& Lock)
    {
        TSlot& Slot = *FRing[(FFirst + FTaken++) & FMask];
        Slot.State = TSlot::Working;
        Lock.unlock();
        FWork(Slot.Item);
        Lock.lock();
        Slot.State = TSlot::Done;
    }

    /// Gives the slots popped since the last call back to the ring.
    void Release()
    {
        FFirst = (FFirst + FPopped) & FMask;
        FCount -= FPopped;
        FTaken = FTaken > FPopped ? FTaken - FPopped : 0;
        FPopped = 0;
    }

    /// Room for Count items in the ring; slots are made once and kept, each
    /// where it is, so that a worker's item stays put while the ring grows.
    void Reserve(std::size_t Count)
    {
        if (Count <= FRing.size())
            return;
        std::size_t Size = FRing.empty() ? 16 : FRing.size();
        while (Size < Count)
            Size *= 2;
        std::vector<std::unique_ptr<TSlot>> Ring(Size);
        for (std::size_t I = 0; I < FRing.size(); ++I)
            Ring[I] = std::move(FRing[(FFirst + I) & FMask]);
        for (std::size_t I = FRing.size(); I < Size; ++I)
            Ring[I] = std::make_unique<TSlot>();
        FRing = std::move(Ring);
        FFirst = 0;
        FMask = Size - 1;
    }

    TWork FWork;
    std::mutex FMutex;
    std::condition_variable FWake, FDone;
    std::vector<std::unique_ptr<TSlot>> FRing; // a power of two in size
    std::size_t FMask = 0;
    std::size_t FFirst = 0;  // the oldest pending slot
    std::size_t FCount = 0;  // pending slots, from FFirst on
    std::size_t FTaken = 0;  // of those, the ones a worker took, all from FFirst on
    std::size_t FPopped = 0; // of those, the ones the caller has popped; released under the lock
    std::size_t FReady = 0;  // the done ones after those, known to the caller
    unsigned FSleeping = 0;  // threads waiting for work
    bool FWaiting = false;   // the caller of Pop waits for the first slot
    bool FStopping = false;
    std::atomic<std::size_t> FPushes{0}; // PushAll's calls, watched by a worker that ran dry
    std::vector<std::thread> FThreads;
};
