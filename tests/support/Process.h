// Runs the built program for end-to-end tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

struct TRunResult {
    int ExitCode = -1;
    std::string Output;
};

struct TRunOptions {
    std::string WorkingDir;
    std::uint64_t FileSizeLimit = 0; // bytes; 0 for none
    std::uint64_t OpenFileLimit = 0; // POSIX: descriptors the program may hold; 0 for the inherited limit
    std::uint64_t AddressSpaceLimit = 0; // POSIX: bytes of address space; 0 for none
    std::uint64_t ProcessLimit = 0;      // POSIX: processes and threads of the user; 0 for the inherited limit
    std::optional<std::string> Input = std::nullopt; // given on standard input through a pipe; else the test's own
};

/// Runs Exe with Args (argument 1 onward) and collects its standard output.
TRunResult RunExe(const std::string& Exe, const std::vector<std::string>& Args, const TRunOptions& Options);

/// Windows only: runs Exe with a command line exactly as given.
TRunResult RunCommandLine(const std::string& Exe, const std::string& CommandLine, const TRunOptions& Options);

} // namespace test
