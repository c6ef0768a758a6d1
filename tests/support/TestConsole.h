// A console that keeps what was written, for tests.
#pragma once

#include <string>
#include <vector>

#include "rtl/Platform.h"

namespace test {

class TTestConsole : public rtl::TConsole {
public:
    void WriteLine(std::string_view Text) override { Lines.emplace_back(Text); }
    std::vector<std::string> Lines;
};

} // namespace test
