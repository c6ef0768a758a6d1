// The paths of a walk listed on a thread of its own, ahead of the walk.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "ReadAhead.h"

/// Calls Next on a thread of its own until it gives the empty string or
/// raises, keeping up to Depth paths ahead; Take hands them back in order and
/// raises what Next raised at its turn. Listing a directory costs the walk's
/// thread more than handing out its forms, so it goes elsewhere. With Flag,
/// what it says of each path just after Next gave it comes with the path.
class TListAhead {
public:
    using TNext = std::function<std::string()>;
    using TFlag = std::function<bool()>;

    TListAhead(TNext Next, std::size_t Depth, TFlag Flag = {})
        : FNext(std::move(Next)), FFlag(std::move(Flag)), FDepth(Depth)
    {
    }
    /// Starts the listing, once whatever Next relies on is set up. Where no
    /// thread can be started, or too little memory is left for one, Take
    /// lists on the caller's.
    void Start()
    {
        if (!rtl::HasRoomForAThread()) {
            FInline = true;
            return;
        }
        try {
            FThread = std::thread([this] { List(); });
        } catch (const std::system_error&) {
            FInline = true;
        } catch (const std::bad_alloc&) {
            FInline = true;
        }
    }
    /// Stops the listing after the directory at hand; what was listed is dropped.
    ~TListAhead()
    {
        if (!FThread.joinable())
            return;
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FStopping = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    TListAhead(const TListAhead&) = delete;
    TListAhead& operator=(const TListAhead&) = delete;

    /// Whether the walk has stopped taking paths: Next may end its listing early.
    bool Stopping() const
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        return FStopping;
    }

    /// The next path, or the empty string after the last. While it waits,
    /// Waiting is called every millisecond (the walk's interrupt check).
    std::string Take(const std::function<void()>& Waiting, bool* Flag = nullptr)
    {
        if (FInline) {
            std::string Path = FNext();
            if (Flag)
                *Flag = FFlag && FFlag();
            return Path;
        }
        if (FTaken.empty()) {
            // All that was listed at once, under one lock: taking each path
            // under it would make the two threads meet on every path.
            std::unique_lock<std::mutex> Lock(FMutex);
            while (!FChanged.wait_for(Lock, std::chrono::milliseconds(1), [this] { return !FPaths.empty() || FEnded; })) {
                Lock.unlock();
                Waiting();
                Lock.lock();
            }
            if (FPaths.empty()) {
                if (FFailure)
                    std::rethrow_exception(std::exchange(FFailure, nullptr));
                return std::string();
            }
            FTaken.swap(FPaths);
            if (FTaken.size() >= FDepth)
                FChanged.notify_all(); // the listing waits for room
        }
        std::string Path = std::move(FTaken.front().Path);
        if (Flag)
            *Flag = FTaken.front().Flag;
        FTaken.pop_front();
        return Path;
    }

private:
    void List()
    {
        // Nothing may escape the thread: what fails ends the listing, and is
        // raised at its turn.
        try {
            ListAll();
        } catch (...) {
            std::lock_guard<std::mutex> Lock(FMutex);
            FFailure = std::current_exception();
            FEnded = true;
            FChanged.notify_all();
        }
    }

    void ListAll()
    {
        for (;;) {
            std::string Path;
            bool Flag = false;
            std::exception_ptr Failure;
            try {
                Path = FNext();
                Flag = FFlag && FFlag();
            } catch (...) {
                Failure = std::current_exception();
            }
            std::unique_lock<std::mutex> Lock(FMutex);
            if (Failure || Path.empty()) {
                FFailure = Failure;
                FEnded = true;
                FChanged.notify_all();
                return;
            }
            FChanged.wait(Lock, [this] { return FPaths.size() < FDepth || FStopping; });
            if (FStopping)
                return;
            FPaths.push_back(TPath{std::move(Path), Flag});
            if (FPaths.size() == 1)
                FChanged.notify_all();
        }
    }

    struct TPath {
        std::string Path;
        bool Flag;
    };
    TNext FNext;
    TFlag FFlag;
    const std::size_t FDepth;
    mutable std::mutex FMutex;
    std::condition_variable FChanged; // a path came or went, the listing ended, or the walk stopped
    std::deque<TPath> FPaths;
    std::deque<TPath> FTaken; // taken by the walk at once, handed out one by one; only the walk's
    std::exception_ptr FFailure;
    bool FEnded = false;
    bool FStopping = false;
    bool FInline = false; // no thread: the caller lists
    std::thread FThread;
};
