// Tests that run the built program in a fresh directory of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Process.h"
#include "TestFiles.h"

namespace test {

class TProgramTest : public testing::Test {
protected:
    /// The program with Args, in Tmp; Options say the rest (limits, input).
    TRunResult Run(const std::vector<std::string>& Args, TRunOptions Options = {})
    {
        Options.WorkingDir = Tmp.Path().string();
        return RunExe(QUOVANE_EXE, Args, Options);
    }
    TTempDir Tmp;
};

} // namespace test
