// Work on the paths of a walk done ahead of it on a few threads, handed back
// in the walk's order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// Runs Work on each pushed item on Jobs threads and the caller's (only the
/// caller's, in Pop, when Jobs is 1) and hands the items back in the order
/// they were pushed.
/// Item is default constructible and movable; Work must not throw.
template <typename TItem>
class TReadAhead {
public:
    using TWork = std::function<void(TItem&)>;

    TReadAhead(unsigned Jobs, TWork Work) : FWork(std::move(Work))
    {
        if (Jobs > 1)
            for (unsigned I = 0; I < Jobs; ++I)
                FThreads.emplace_back([this] { Serve(); });
    }
    /// Items not yet taken are still worked on or dropped; their work is lost.
    ~TReadAhead()
    {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FStopping = true;
        }
        FWake.notify_all();
        for (std::thread& T : FThreads)
            T.join();
    }
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    /// Items pushed and not yet popped.
    std::size_t Pending() const { return FQueue.size(); }

    void Push(TItem Item)
    {
        std::vector<TItem> One;
        One.push_back(std::move(Item));
        PushAll(One);
    }

    /// Pushes every item of Items, in order, with one wake-up of the threads.
    void PushAll(std::vector<TItem>& Items)
    {
        if (Items.empty())
            return;
        std::vector<std::unique_ptr<TSlot>> Slots;
        for (TItem& Item : Items) {
            Slots.push_back(std::make_unique<TSlot>());
            Slots.back()->Item = std::move(Item);
        }
        Items.clear();
        std::lock_guard<std::mutex> Lock(FMutex);
        for (auto& Slot : Slots)
            FQueue.push_back(std::move(Slot));
        if (Slots.size() == 1)
            FWake.notify_one();
        else
            FWake.notify_all();
    }

    /// The oldest item, once its work is done; false when none is pending.
    bool Pop(TItem& Out)
    {
        if (FQueue.empty())
            return false;
        if (FThreads.empty()) {
            FWork(FQueue.front()->Item);
        } else {
            // Waiting costs more than most items: the caller works on the
            // next untaken one meanwhile, and sleeps only when there is none.
            std::unique_lock<std::mutex> Lock(FMutex);
            while (FQueue.front()->State != TSlot::Done) {
                if (FNext < FQueue.size())
                    WorkOnNext(Lock);
                else
                    FDone.wait(Lock);
            }
        }
        Out = std::move(FQueue.front()->Item);
        std::lock_guard<std::mutex> Lock(FMutex);
        FQueue.pop_front();
        FNext = FNext > 0 ? FNext - 1 : 0;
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
            FWake.wait(Lock, [&] { return FStopping || FNext < FQueue.size(); });
            if (FStopping)
                return;
            WorkOnNext(Lock);
            FDone.notify_one(); // only the caller of Pop waits for it
        }
    }

    /// Takes the first untaken slot and works on it with the lock released.
    void WorkOnNext(std::unique_lock<std::mutex>& Lock)
    {
        TSlot& Slot = *FQueue[FNext++];
        Slot.State = TSlot::Working;
        Lock.unlock();
        FWork(Slot.Item);
        Lock.lock();
        Slot.State = TSlot::Done;
    }

    TWork FWork;
    std::mutex FMutex;
    std::condition_variable FWake, FDone;
    // Slots are owned one by one, so that a worker's item stays where it is
    // while the queue grows and shrinks.
    std::deque<std::unique_ptr<TSlot>> FQueue;
    std::size_t FNext = 0; // the first slot no worker has taken
    bool FStopping = false;
    std::vector<std::thread> FThreads;
};
