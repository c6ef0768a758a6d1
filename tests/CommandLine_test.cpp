#include <gtest/gtest.h>

#include "rtl/CommandLine.h"

namespace {

using V = std::vector<std::string>;

TEST(SplitCommandLine, BlanksQuotesAndBackslashes)
{
    struct {
        const char* Line;
        V Expected;
    } Cases[] = {
        {"", {}},
        {"   ", {}},
        {"q.exe", {"q.exe"}},
        {"\"C:\\Program Files\\q.exe\" /filemask *.dfm", {"C:\\Program Files\\q.exe", "/filemask", "*.dfm"}},
        {"q  /r\t/verbose\x01" "2", {"q", "/r", "/verbose", "2"}},
        {"q \"a b\"c", {"q", "a bc"}},
        {"q a\"b c\"d", {"q", "ab cd"}},
        {"q \"\" /r", {"q", "/r"}},          // an empty pair alone is dropped
        {"q \"\"\"\" x", {"q", "x"}},        // two empty pairs as well
        {"q a\"\"b", {"q", "ab"}},           // inside an argument it is nothing
        {"q \"\"x", {"q", "x"}},
        {"q \"unterminated text", {"q", "unterminated text"}},
        {"q a \"", {"q", "a"}},             // a lone quote at the end is nothing
        {"q \"\"\" x", {"q", " x"}},
        {"q C:\\src\\ \"C:\\dir\\\\\" \\\"x", {"q", "C:\\src\\", "C:\\dir\\\\", "\\x"}},
        {"q \xE9t\xE9", {"q", "\xE9t\xE9"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Line);
        EXPECT_EQ(rtl::SplitCommandLine(C.Line), C.Expected);
    }
}

} // namespace
