#include "ZRKDirIterator_U.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "rtl/Masks.h"
#include "rtl/SysUtils.h"

/// Lists the directories of a walk ahead of it, on a few threads, always the
/// pending one that comes first in the walk's order (each directory's place
/// is its parent's followed by its own index among the parent's
/// subdirectories). Up to Ahead of them wait, listed or being listed; the
/// walk lists one itself that no thread has begun, so that it never waits
/// for room.
class TZRKDirPrefetch {
public:
    using TList = std::function<void(const std::string& Dir, TZRKListing& Listing, const std::atomic<bool>* Stop)>;

    TZRKDirPrefetch(TList List, unsigned Threads, std::size_t Ahead) : FList(std::move(List)), FAhead(Ahead)
    {
        // A thread that cannot be had leaves the listing to those there are,
        // at the least to the walk's own.
        try {
            for (unsigned I = 0; I < Threads && rtl::HasRoomForAThread(); ++I)
                FThreads.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
        }
    }
    ~TZRKDirPrefetch()
    {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FStopping = true;
        }
        FWork.notify_all();
        for (std::thread& T : FThreads)
            T.join();
    }
    TZRKDirPrefetch(const TZRKDirPrefetch&) = delete;
    TZRKDirPrefetch& operator=(const TZRKDirPrefetch&) = delete;

    /// Dir's listing: the one made ahead, or made now when none was begun.
    TZRKListing Take(const std::string& Dir)
    {
        std::unique_lock<std::mutex> Lock(FMutex);
        const auto It = FEntries.find(Dir);
        if (It == FEntries.end() || It->second.State == TEntry::Pending) {
            TPlace Place;
            if (It != FEntries.end()) {
                Place = std::move(It->second.Place);
                FPending.erase(Place);
                FEntries.erase(It);
            }
            Lock.unlock();
            TZRKListing Listing;
            FList(Dir, Listing, nullptr);
            TFound Found = Gather(Dir, Place, Listing);
            Lock.lock();
            Discover(Found);
            return Listing;
        }
        TEntry& Entry = It->second; // stays put while others are added
        while (Entry.State != TEntry::Ready) {
            // A wake-up costs more than most listings: a while first the
            // walk looks out for one that becomes ready.
            if (Spin(Lock))
                continue;
            FWaiting = true;
            FDone.wait(Lock, [&] { return Entry.State == TEntry::Ready; });
            FWaiting = false;
        }
        TZRKListing Listing = std::move(Entry.Listing);
        FEntries.erase(It);
        // Room for a quarter more wakes as many: one at a time, each wake-up
        // would cost the walk more than the listing.
        if (FHeld-- == FAhead - FAhead / 4 && FSleeping > 0)
            for (std::size_t I = 0; I < FAhead / 4 + 1 && I < FSleeping; ++I)
                FWork.notify_one();
        return Listing;
    }

private:
    using TPlace = std::vector<std::uint32_t>; // ordered as the walk takes the directories
    struct TEntry {
        enum { Pending, Working, Ready } State = Pending;
        TPlace Place;
        TZRKListing Listing;
    };

    /// The subdirectories of a listing, ready to become pending: made
    /// without the lock, so that the lock is held only to move them in.
    struct TFound {
        std::map<TPlace, std::string> Pending;
        std::unordered_map<std::string, TEntry> Entries;
    };
    TFound Gather(const std::string& Dir, const TPlace& Place, const TZRKListing& Listing) const
    {
        TFound Found;
        if (FThreads.empty())
            return Found;
        // Out of memory here leaves the subdirectories to the walk, which
        // lists those no thread has begun.
        try {
            for (std::uint32_t I = 0; I < Listing.SubDirs.size(); ++I) {
                std::string Path = JoinPath(Dir, Listing.SubDirs[I]);
                TPlace Sub = Place;
                Sub.push_back(I);
                const auto [It, New] = Found.Entries.try_emplace(Path);
                if (!New)
                    continue;
                It->second.Place = Sub;
                Found.Pending.emplace(std::move(Sub), std::move(Path));
            }
        } catch (const std::bad_alloc&) {
            Found = TFound();
        }
        return Found;
    }

    /// The subdirectories gathered become pending. With the lock held.
    void Discover(TFound& Found)
    {
        if (FStopping || Found.Pending.empty())
            return;
        FEntries.merge(Found.Entries);
        for (const auto& Known : Found.Entries)
            Found.Pending.erase(Known.second.Place); // pending or listed already
        const std::size_t Added = Found.Pending.size();
        FPending.merge(Found.Pending);
        // As many sleepers as there is work: a wake-up costs more than a small listing.
        for (std::size_t I = 0; I < Added && I < FSleeping; ++I)
            FWork.notify_one();
    }

    /// Waits up to 50 microseconds without the lock for a listing to become
    /// ready; false when none did.
    bool Spin(std::unique_lock<std::mutex>& Lock)
    {
        const std::size_t Seen = FReadied.load(std::memory_order_relaxed);
        Lock.unlock();
        const auto Until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        bool Changed = false;
        for (unsigned I = 1; !(Changed = FReadied.load(std::memory_order_relaxed) != Seen); ++I)
            if (I % 64 == 0 && std::chrono::steady_clock::now() >= Until)
                break;
        Lock.lock();
        return Changed;
    }

    void Serve()
    {
        std::unique_lock<std::mutex> Lock(FMutex);
        for (;;) {
            ++FSleeping;
            FWork.wait(Lock, [this] { return FStopping || (!FPending.empty() && FHeld < FAhead); });
            --FSleeping;
            if (FStopping)
                return;
            const auto First = FPending.begin();
            const std::string Dir = std::move(First->second);
            FPending.erase(First);
            TEntry& Entry = FEntries.find(Dir)->second;
            Entry.State = TEntry::Working;
            ++FHeld;
            Lock.unlock();
            TZRKListing Listing;
            try {
                FList(Dir, Listing, &FStopping);
            } catch (...) {
                Listing.Failure = std::current_exception();
            }
            TFound Found = Gather(Dir, Entry.Place, Listing); // its place stays as it was made
            Lock.lock();
            Entry.Listing = std::move(Listing);
            Entry.State = TEntry::Ready;
            FReadied.fetch_add(1, std::memory_order_relaxed);
            // Out of memory here leaves the subdirectories to the walk, which
            // lists those no thread has begun.
            try {
                Discover(Found);
            } catch (const std::bad_alloc&) {
            }
            if (FWaiting)
                FDone.notify_one(); // only the walk waits for it
        }
    }

    const TList FList;
    const std::size_t FAhead;
    std::mutex FMutex;
    std::condition_variable FWork, FDone; // work or room came; a listing is ready
    std::unordered_map<std::string, TEntry> FEntries;
    std::map<TPlace, std::string> FPending; // directories no thread has begun, the first in the walk first
    std::size_t FHeld = 0;                  // entries listed or being listed by the threads
    std::size_t FSleeping = 0;              // threads waiting for work or room
    bool FWaiting = false;                  // the walk waits for a listing
    std::atomic<bool> FStopping{false};     // set under the lock; read without it to end a listing early
    std::atomic<std::size_t> FReadied{0};   // listings made ready, watched by the walk without the lock
    std::vector<std::thread> FThreads;
};

std::string JoinPath(const std::string& Dir, const std::string& Name, const rtl::TPathStyle& Style)
{
    // "Q:" alone is the current directory of drive Q, as the system reads it:
    // "Q:name" is in it, "Q:\\name" would be in the root. (Without drives the
    // delimiter is 0, which no path holds.)
    const bool BareDrive = Dir.size() == 2 && Dir[1] == Style.DriveDelimiter;
    if (BareDrive || rtl::EndsWithSeparator(Dir, Style))
        return Dir + Name;
    std::string Result;
    Result.reserve(Dir.size() + 1 + Name.size());
    Result += Dir;
    Result += Style.Separator;
    Result += Name;
    return Result;
}

std::string StripTrailingSeparator(const std::string& Path, const rtl::TPathStyle& Style)
{
    // Character by character: in a double-byte code page the last byte may be
    // the trail byte 0x5C of a letter, which is no separator.
    const std::size_t N = Path.size();
    if (N <= 2 || !rtl::EndsWithSeparator(Path, Style))
        return Path;
    const std::size_t Before = rtl::LastCharIndex(std::string_view(Path).substr(0, N - 1), Style);
    if (Style.DriveDelimiter != 0 && Before + 2 == N && Path[Before] == Style.DriveDelimiter)
        return Path;
    return Path.substr(0, N - 1);
}

std::string StartDirPrefix(const std::string& Dir, const rtl::TPathStyle& Style)
{
    // "src/" stays "src/" where '/' and '\\' both separate: the output keeps
    // what the user typed.
    const std::string Stripped = StripTrailingSeparator(Dir, Style);
    if (Stripped != Dir && !rtl::EndsWithSeparator(Stripped, Style))
        return Dir;
    return JoinPath(Stripped, std::string(), Style);
}

TZRKDirIterator::TZRKDirIterator(rtl::TComponent* AOwner, rtl::TFileSystem& FS)
    : rtl::TComponent(AOwner), FFS(FS)
{
}

void TZRKDirIterator::SetDirectory(const std::string& Value)
{
    FDirectory = Value;
    Reset();
}

void TZRKDirIterator::SetDirMask(const std::string& Value)
{
    FDirMask = Value;
    Reset();
}

void TZRKDirIterator::SetFileMask(const std::string& Value)
{
    FFileMask = Value;
    Reset();
}

TZRKDirIterator::~TZRKDirIterator() = default;

void TZRKDirIterator::Reset()
{
    FPrefetch.reset();
    FLevels.Clear();
    if (FDirectory.empty())
        return;
    auto Start = std::make_unique<TZRKDirIteratorLevel>();
    Start->Dir = StartDirPrefix(FDirectory, Style());
    Start->Names.Add(std::string()); // the start directory itself
    FLevels.Add(std::string(), std::move(Start));
    if (FListers > 0)
        FPrefetch = std::make_unique<TZRKDirPrefetch>(
            [this](const std::string& Dir, TZRKListing& Listing, const std::atomic<bool>* Stop) { List(Dir, Listing, Stop); },
            FListers, 16 * std::size_t(FListers));
}

TZRKDirIteratorLevel& TZRKDirIterator::Top() const
{
    return *static_cast<TZRKDirIteratorLevel*>(FLevels.Objects(FLevels.Count() - 1));
}

void TZRKDirIterator::List(const std::string& Dir, TZRKListing& Listing, const std::atomic<bool>* Stop) const
{
    const bool WithFiles = !FFileMask.empty();
    const bool AnyDir = FDirMask == "*.*" || FDirMask == "*";
    std::unique_ptr<rtl::TDirSearch> Search =
        FFS.FindFirst(JoinPath(Dir, WithFiles ? FFileMask : FDirMask, Style()), WithFiles, Listing.Error);
    Listing.Opened = Search != nullptr;
    if (!Search)
        return;
    rtl::TSearchRec Rec;
    for (std::size_t N = 0; Search->Next(Rec, Listing.Error); ++N) {
        // A listing made ahead is dropped when the walk ends first.
        if (Stop && N % 256 == 255 && Stop->load(std::memory_order_relaxed))
            return;
        // Hidden and system directories are never entered, nor links to
        // directories: they could lead out of the tree or round in a loop.
        constexpr std::uint32_t NotEntered = rtl::faSymLink | rtl::faHidden | rtl::faSysFile | rtl::faVolumeID;
        if ((Rec.Attr & rtl::faDirectory) && !(Rec.Attr & NotEntered) &&
            (WithFiles ? AnyDir || rtl::MatchesFileName(Rec.Name, FDirMask) : Rec.Matches))
            Listing.SubDirs.push_back(Rec.Name);
        if (WithFiles && Rec.Matches)
            Listing.Found.push_back(std::move(Rec));
    }
}

void TZRKDirIterator::PushSubDirs(const std::string& Dir)
{
    if (FOnDirectory)
        FOnDirectory(Dir);
    TZRKListing Listing;
    if (FPrefetch)
        Listing = FPrefetch->Take(Dir);
    else
        List(Dir, Listing, nullptr);
    if (Listing.Failure)
        std::rethrow_exception(Listing.Failure);
    if (FOnFileFound)
        for (rtl::TSearchRec& Rec : Listing.Found)
            FOnFileFound(Rec);
    if (FRaiseErrors && Listing.Error.Kind != rtl::TOsError::None) {
        const std::string Path = StripTrailingSeparator(rtl::ExpandFileName(Dir), Style());
        throw rtl::EInOutError(std::string(Listing.Opened ? "Cannot read directory \"" : "Cannot open directory \"") +
                               Path + "\". " + rtl::SysErrorMessage(Listing.Error));
    }
    auto Level = std::make_unique<TZRKDirIteratorLevel>();
    Level->Dir = Dir;
    for (std::string& Name : Listing.SubDirs)
        Level->Names.Add(std::move(Name));
    FLevels.Add(std::string(), std::move(Level));
}

std::string TZRKDirIterator::Next()
{
    return FReverseFormat ? NextChildrenFirst() : NextParentsFirst();
}

std::string TZRKDirIterator::NextParentsFirst()
{
    while (FLevels.Count() > 0) {
        TZRKDirIteratorLevel& Level = Top();
        ++Level.Index;
        if (static_cast<std::size_t>(Level.Index) >= Level.Names.Count()) {
            FLevels.Delete(FLevels.Count() - 1);
            continue;
        }
        const std::string Path =
            JoinPath(Level.Dir, Level.Names.Strings(static_cast<std::size_t>(Level.Index)), Style());
        PushSubDirs(Path);
        return StripTrailingSeparator(Path, Style());
    }
    return std::string();
}

std::string TZRKDirIterator::NextChildrenFirst()
{
    // This order is a recursion by nature: a descent calls Next again and
    // strips what that returns. As a loop the strips are counted, so that a
    // path with trailing separators to spare (a start directory given as
    // "src//") loses the same ones it would lose in the recursion.
    int Descents = 0;
    std::string Result;
    while (FLevels.Count() > 0) {
        TZRKDirIteratorLevel& Level = Top();
        ++Level.Index;
        if (static_cast<std::size_t>(Level.Index) >= Level.Names.Count()) {
            FLevels.Delete(FLevels.Count() - 1);
            if (FLevels.Count() == 0)
                break;
            const TZRKDirIteratorLevel& Parent = Top();
            Result = StripTrailingSeparator(
                JoinPath(Parent.Dir, Parent.Names.Strings(static_cast<std::size_t>(Parent.Index)), Style()),
                Style());
            break;
        }
        PushSubDirs(JoinPath(Level.Dir, Level.Names.Strings(static_cast<std::size_t>(Level.Index)), Style()));
        ++Descents;
    }
    for (; Descents > 0; --Descents)
        Result = StripTrailingSeparator(Result, Style());
    return Result;
}
