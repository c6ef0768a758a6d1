// A console that keeps what was written, for tests.
#pragma once

#include <string>
#include <vector>

#include "rtl/Platform.h"

namespace test {

class TTestConsole : public rtl::TConsole {
public:
    void WriteLine(std::string_view Text) override { Lines.emplace_back(Text); }
    /// Bytes written as they are make one entry.
    void Write(std::string_view Bytes) override { Lines.emplace_back(Bytes); }
    std::vector<std::string> Lines;
};

} // namespace test
