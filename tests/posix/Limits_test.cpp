// Readers that cannot be had: threads refused by a process limit, memory for
// stacks and read-ahead refused by an address-space limit. The run goes on
// with what it has; only a form that cannot be converted at all fails, with
// a line naming it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <unistd.h>

#include "support/ProgramTest.h"

namespace {

class Limits : public test::TProgramTest {};

TEST_F(Limits, FewerThreadsOrLessMemoryNeverEndTheRunWithASignal)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than these limits allow";
#endif
    // Many small forms and a few of megabytes, all to be converted.
    const std::string Small = "  object B: TButton\r\n    ExplicitTop = 4\r\n  end\r\n";
    std::string Large;
    for (int I = 0; I < 60'000; ++I)
        Large += Small;
    struct {
        const char* Name;
        std::uint64_t AddressSpace, Processes;
    } Cases[] = {
        {"16 MB", 16u << 20, 0}, {"30 MB", 30u << 20, 0}, {"60 MB", 60u << 20, 0},
        // A process limit binds only where the user is not root.
        {"3 processes", 0, 3}, {"6 processes", 0, 6},
    };
    const std::regex FailureNamingAForm("E[A-Za-z]+: [^\n]*\"[^\"\n]*\\.dfm\"[^\n]*\n");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (int I = 0; I < 60; ++I)
            test::WriteFile(Tmp / ("f" + std::to_string(I) + ".dfm"),
                            "object F: TForm\r\n" + (I % 15 ? Small : Large) + "end\r\n");
        test::TRunOptions O;
        O.AddressSpaceLimit = C.AddressSpace;
        O.ProcessLimit = C.Processes;
        const test::TRunResult R = Run({"/filemask", "*.dfm", "/jobs", "8", "/nobackup", "/verbose", "0"}, O);
        EXPECT_TRUE(R.ExitCode == 0 || (R.ExitCode == 2 && std::regex_match(R.Output, FailureNamingAForm)))
            << "exit code " << R.ExitCode << ": " << R.Output;
    }
}

// Threads that start with too little room beside them starve the walk: a run
// with many readers converts under a limit whatever one reader converts.
TEST_F(Limits, ManyReadersConvertWhatOneConvertsUnderTheSameLimit)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than these limits allow";
#endif
    const auto WriteTree = [this] {
        for (const auto& Entry : std::filesystem::directory_iterator(Tmp.Path()))
            std::filesystem::remove_all(Entry.path());
        for (int D = 0; D < 20; ++D)
            for (const std::string& Dir : {"d" + std::to_string(D), "d" + std::to_string(D) + "/e"})
                for (int I = 0; I < 10; ++I)
                    test::WriteFile(Tmp / (Dir + "/f" + std::to_string(I) + ".dfm"),
                                    "object F: TForm\r\n  ExplicitLeft = 5\r\nend\r\n");
    };
    int Compared = 0;
    // Where the room runs out depends on the build: limits a few MB apart.
    for (const std::uint64_t KB : {48000u, 52000u, 56000u, 60000u, 64000u, 72000u, 100000u}) {
        SCOPED_TRACE(std::to_string(KB) + " KB");
        test::TRunOptions O;
        O.AddressSpaceLimit = KB << 10;
        WriteTree();
        const test::TRunResult One = Run({"/r", "/filemask", "*.dfm", "/jobs", "1"}, O);
        if (One.ExitCode != 0)
            continue; // too little even for one reader
        for (const char* Jobs : {"64", "256"}) {
            SCOPED_TRACE(Jobs);
            WriteTree();
            const test::TRunResult Many = Run({"/r", "/filemask", "*.dfm", "/jobs", Jobs}, O);
            EXPECT_EQ(Many.ExitCode, 0) << Many.Output;
            EXPECT_EQ(Many.Output, One.Output);
        }
        ++Compared;
    }
    EXPECT_GT(Compared, 0) << "one reader converted under none of the limits";
}

} // namespace
