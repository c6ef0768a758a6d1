// The walk with readers ahead: how much they may hold.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app/QuovaneMain.h"
#include "rtl/Platform.h"
#include "support/TestConsole.h"
#include "support/TestFiles.h"

namespace {

/// The platform's file system, noting on which thread each file was read
/// (a file may be opened and left unread while its size is looked at); safe
/// for the readers' threads.
class TReadersSeen final : public rtl::TFileSystem {
public:
    // Keeps only a reference, so the inner file system must outlive this object.
    explicit TReadersSeen(rtl::TFileSystem& Inner) : FInner(Inner) {}
    // Maps a path, spelled as the caller gave it, to the threads that began reading it, one entry
    // for each opened file that was read. Readers add to it under FMutex; looking at it without
    // the lock, as the test does, needs every reader to have finished.
    std::map<std::string, std::vector<std::thread::id>> OpenedOn;

    std::unique_ptr<rtl::TFile> OpenRead(const std::string& Path, rtl::TOsError& Error) override
    {
        std::unique_ptr<rtl::TFile> File = FInner.OpenRead(Path, Error);
        // A failed open passes on as null, with Error as the inner call left it. Files are wrapped
        // only here, so those made by the Create methods never enter OpenedOn and do not disturb
        // the test's count of 40.
        return File ? std::make_unique<TSeenFile>(std::move(File), Path, *this) : nullptr;
    }
    std::unique_ptr<rtl::TFile> CreateNew(const std::string& Path, std::uint32_t Permissions,
                                          rtl::TOsError& Error) override
    {
        return FInner.CreateNew(Path, Permissions, Error);
    }
    std::unique_ptr<rtl::TFile> CreateAlways(const std::string& Path, rtl::TOsError& Error) override
    {
        return FInner.CreateAlways(Path, Error);
    }
    std::unique_ptr<rtl::TDirSearch> FindFirst(const std::string& Pattern, bool AllEntries,
                                               rtl::TOsError& Error) override
    {
        return FInner.FindFirst(Pattern, AllEntries, Error);
    }
    bool LinkNoReplace(const std::string& Existing, const std::string& NewName, rtl::TOsError& Error) override
    {
        return FInner.LinkNoReplace(Existing, NewName, Error);
    }
    bool Rename(const std::string& From, const std::string& To, rtl::TOsError& Error) override
    {
        return FInner.Rename(From, To, Error);
    }
    bool Remove(const std::string& Path, rtl::TOsError& Error) override { return FInner.Remove(Path, Error); }
    bool SyncDirectory(const std::string& Dir, rtl::TOsError& Error) override
    {
        return FInner.SyncDirectory(Dir, Error);
    }
    bool CanSyncFileSystem() const override { return FInner.CanSyncFileSystem(); }
    bool SyncFileSystem(const std::string& Dir, rtl::TOsError& Error) override
    {
        return FInner.SyncFileSystem(Dir, Error);
    }
    bool GetPathInfo(const std::string& Path, bool FollowLinks, rtl::TFileInfo& Info, rtl::TOsError& Error) override
    {
        return FInner.GetPathInfo(Path, FollowLinks, Info, Error);
    }
    bool ResolveLinks(const std::string& Path, std::string& Target, rtl::TOsError& Error) override
    {
        return FInner.ResolveLinks(Path, Target, Error);
    }
    std::unique_ptr<rtl::TFile> CreateTemp(const std::string& Dir, const std::string& Name, const rtl::TFileInfo& Like,
                                           bool& Anonymous, rtl::TOsError& Error) override
    {
        return FInner.CreateTemp(Dir, Name, Like, Anonymous, Error);
    }
    std::unique_ptr<rtl::TFileLock> TryLockFile(const std::string& Path, rtl::TFileInfo& Info, bool& Busy,
                                                rtl::TOsError& Error) override
    {
        return FInner.TryLockFile(Path, Info, Busy, Error);
    }

private:
    /// Notes its thread at the first read.
    class TSeenFile final : public rtl::TFile {
    public:
        // The path is held by value as the key for a later read. Seen is held by reference, so no
        // file may outlive the file system that opened it.
        TSeenFile(std::unique_ptr<rtl::TFile> Inner, std::string Path, TReadersSeen& Seen)
            : FInner(std::move(Inner)), FPath(std::move(Path)), FSeen(Seen)
        {
        }
        bool Read(char* Buffer, std::size_t Count, std::size_t& Done, rtl::TOsError& Error) override
        {
            // A file read in several blocks is noted once, for the thread that made the first
            // call, even if that call then fails. FRead has no lock of its own: one file object
            // must not be read by two threads at once.
            if (!FRead) {
                FRead = true;
                // Needed even when the threads read different files, since adding a key changes
                // the shared map. The lock ends with this block, before the actual read, so
                // readers do not wait for each other's disk access.
                std::lock_guard<std::mutex> Lock(FSeen.FMutex);
                FSeen.OpenedOn[FPath].push_back(std::this_thread::get_id());
            }
            return FInner->Read(Buffer, Count, Done, Error);
        }
        bool Write(const char* Buffer, std::size_t Count, std::size_t& Done, rtl::TOsError& Error) override
        {
            return FInner->Write(Buffer, Count, Done, Error);
        }
        bool Flush(rtl::TOsError& Error) override { return FInner->Flush(Error); }
        bool GetInfo(rtl::TFileInfo& Info, rtl::TOsError& Error) override { return FInner->GetInfo(Info, Error); }
        bool Close(rtl::TOsError& Error) override { return FInner->Close(Error); }
        bool LinkAs(const std::string& Path, rtl::TOsError& Error) override { return FInner->LinkAs(Path, Error); }

    private:
        std::unique_ptr<rtl::TFile> FInner;
        std::string FPath;
        TReadersSeen& FSeen;
        bool FRead = false;
    };

    rtl::TFileSystem& FInner;
    std::mutex FMutex;
};

// Forms too large for the read-ahead's budget are read at their turn, on the
// walk's own thread, as one after the other; small ones go ahead.
TEST(WalkAhead, AFormLargerThanTheBudgetIsReadAtItsTurn)
{
    test::TTempDir Tmp;
    const std::string Line = "  object B: TButton\r\n    ExplicitTop = 4\r\n  end\r\n";
    std::string Large = "object F: TForm\r\n";
    // 20u << 20 is 20,971,520 bytes. The size has to stay above what the read-ahead may hold, or
    // the large forms could be read early and the test would fail.
    while (Large.size() < (20u << 20))
        Large += Line;
    Large += "end\r\n";
    std::vector<std::string> Big;
    for (int I = 0; I < 40; ++I) {
        // True for I = 10 and I = 30, so f110.dfm and f130.dfm are large, each with small forms
        // before and after it in name order. Adding 100 gives every name three digits, which keeps
        // that order the same as the numbers.
        const bool IsBig = I % 20 == 10;
        const std::string Path = Tmp / ("f" + std::to_string(100 + I) + ".dfm");
        test::WriteFile(Path, IsBig ? Large : "object F: TForm\r\n" + Line + "end\r\n");
        if (IsBig)
            Big.push_back(Path);
    }
    TReadersSeen FS(rtl::PlatformFileSystem());
    test::TTestConsole Console;
    // The program is called directly, so the walk runs on the test's own thread, and that thread's
    // id tells a read at its turn from one made ahead.
    ASSERT_EQ(RunProgram({"quovane", "/filemask", Tmp / "*.dfm", "/nobackup", "/jobs", "4"}, FS, Console), 0);
    ASSERT_EQ(Console.Lines.size(), 40u);
    // Forty keys mean that each form was read and under one spelling of its path, the one the
    // lookups below rely on.
    ASSERT_EQ(FS.OpenedOn.size(), 40u);
    std::size_t Elsewhere = 0;
    for (const auto& [Path, Threads] : FS.OpenedOn) {
        EXPECT_EQ(Threads.size(), 1u) << Path << " read more than once";
        // Adds 1 for a form first read on another thread. front() has an element to return, since
        // a key is only ever made together with its first entry.
        Elsewhere += Threads.front() != std::this_thread::get_id();
    }
    // Without this check a run that read everything on the walk's thread would pass. The exact
    // number depends on how the threads are scheduled, so only zero is ruled out.
    EXPECT_GT(Elsewhere, 0u) << "no form was read ahead";
    for (const std::string& Path : Big) {
        // Stops the test with the path in the message; at() below would throw for a missing key.
        ASSERT_TRUE(FS.OpenedOn.count(Path)) << Path;
        EXPECT_EQ(FS.OpenedOn.at(Path).front(), std::this_thread::get_id()) << Path << " was read ahead";
        // The large forms must also have been filtered, not just read: no ExplicitTop line may be
        // left in the file.
        EXPECT_EQ(test::ReadFile(Path).find("Explicit"), std::string::npos) << Path;
    }
}

} // namespace
