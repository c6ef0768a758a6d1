// The real Linux layer, its calls noted by a preloaded library: no new form
// is renamed into place before a flush that covers all its data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "support/ProgramTest.h"

namespace {

// One call from the log. Device and Inode together identify a file, so a write and a later rename
// can be matched although the file's name changes between them.
struct TEvent {
    std::string Kind; // write, fsync, syncfs, sync, rename
    unsigned long long Device = 0, Inode = 0;
};

std::vector<TEvent> ReadLog(const std::string& Path)
{
    std::vector<TEvent> Events;
    // A missing log reads as empty text and gives no events; the count of renames in the test then
    // fails, so a library that noted nothing cannot pass.
    std::istringstream In(test::Exists(Path) ? test::ReadFile(Path) : std::string());
    TEvent E;
    std::string What;
    // Each entry is four words separated by white space. The last is read only to reach the next
    // entry, and reading stops at the first entry that does not fit.
    while (In >> E.Kind >> E.Device >> E.Inode >> What)
        Events.push_back(E);
    return Events;
}

/// The variable set for the scope, as the program started meanwhile sees it.
class TEnv {
public:
    TEnv(const char* Name, const std::string& Value) : FName(Name) { setenv(Name, Value.c_str(), 1); }
    // Unsets the variable and does not bring back an earlier value.
    ~TEnv() { unsetenv(FName); }

private:
    const char* FName;
};

class FlushOrder : public test::TProgramTest {};

TEST_F(FlushOrder, EveryNewFormIsFlushedBeforeItsRename)
{
    const std::string Changes = "object A: TA\r\n  ExplicitLeft = 1\r\n  Left = 2\r\nend\r\n";
    struct {
        const char* Name;
        std::vector<std::string> Args;
    } Cases[] = {
        {"backups, one reader", {"/jobs", "1"}},
        {"no backups, readers ahead", {"/nobackup", "/jobs", "8"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (int I = 0; I < 6; ++I)
            test::WriteFile(Tmp / ("d" + std::to_string(I % 2) + "/F" + std::to_string(I) + ".dfm"),
                            Changes + std::string(static_cast<std::size_t>(I) * 5000, ' '));
        // Has no Explicit line to remove, so it must not be renamed: six renames are expected
        // below, not seven.
        test::WriteFile(Tmp / "d0/Same.dfm", "object S: TS\r\nend\r\n");
        const std::string Log = Tmp / "calls.log";
        std::vector<TEvent> Events;
        {
            TEnv Preload("LD_PRELOAD", QUOVANE_FLUSHLOG);
            TEnv Noted("QUOVANE_FLUSH_LOG", Log);
            // AddressSanitizer otherwise refuses to start when another library is loaded ahead of
            // its runtime, as a preloaded one is.
            TEnv Sanitizer("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
            std::vector<std::string> Args{"/r", "/filemask", "*.dfm"};
            Args.insert(Args.end(), C.Args.begin(), C.Args.end());
            const test::TRunResult R = Run(Args);
            ASSERT_EQ(R.ExitCode, 0) << R.Output;
            Events = ReadLog(Log);
        }
        std::remove(Log.c_str());
        int Renames = 0;
        for (std::size_t I = 0; I < Events.size(); ++I) {
            const TEvent& Rename = Events[I];
            if (Rename.Kind != "rename")
                continue;
            ++Renames;
            // From the last write of the file renamed on, a flush of it or of its file system.
            bool Written = false, Flushed = false;
            // Replays the calls before this rename. A later write cancels an earlier flush: write,
            // fsync, write, rename ends with Flushed false, while write, write, syncfs on the same
            // device, rename ends with it true.
            for (std::size_t J = 0; J < I; ++J) {
                const TEvent& E = Events[J];
                const bool Same = E.Device == Rename.Device && E.Inode == Rename.Inode;
                if (E.Kind == "write" && Same) {
                    Written = true;
                    Flushed = false;
                } else if ((E.Kind == "fsync" && Same) || (E.Kind == "syncfs" && E.Device == Rename.Device) ||
                           E.Kind == "sync") {
                    Flushed = true;
                }
            }
            EXPECT_TRUE(Written) << "rename " << Renames << " of a file never written";
            EXPECT_TRUE(Flushed) << "rename " << Renames << " before its data were flushed";
        }
        // Without this count a log with no renames would pass, since the checks above run once per
        // rename.
        EXPECT_EQ(Renames, 6) << "the six changed forms, each renamed once";
        for (int I = 0; I < 6; ++I)
            ASSERT_EQ(test::ReadFile(Tmp / ("d" + std::to_string(I % 2) + "/F" + std::to_string(I) + ".dfm"))
                          .find("Explicit"),
                      std::string::npos);
        // Removes whatever the run left beside the forms too, so the next case starts from a fresh
        // tree.
        std::filesystem::remove_all(Tmp.Path() / "d0");
        std::filesystem::remove_all(Tmp.Path() / "d1");
    }
}

} // namespace
