// Tests against Free Pascal's own form reader and writer (tests/FormStream.pas).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Process.h"
#include "TestFiles.h"

namespace test {

class TFormStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(QUOVANE_FORMSTREAM).empty())
            GTEST_SKIP() << "fpc was not found when the tests were configured";
        if (!Exists(QUOVANE_FORMSTREAM))
            GTEST_SKIP() << QUOVANE_FORMSTREAM << " was not built";
    }

    /// Free Pascal's conversion of Input in Mode: text2bin, bin2text, text2res or res2text.
    std::string Fpc(const std::string& Mode, const std::string& Input)
    {
        WriteFile(Tmp / "in", Input);
        const TRunResult R = RunExe(QUOVANE_FORMSTREAM, {Mode, Tmp / "in", Tmp / "out"}, TRunOptions{});
        EXPECT_EQ(R.ExitCode, 0) << Mode << ": " << R.Output << Input;
        return ReadFile(Tmp / "out");
    }

    TTempDir Tmp;
};

} // namespace test
