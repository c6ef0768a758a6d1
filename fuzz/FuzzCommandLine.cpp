// The Windows command-line splitter against a reference written as a state machine.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtl/CommandLine.h"

// Blanks outside quotes end an argument; quotes switch quoting on and off and
// vanish; an argument that comes out empty is dropped.
static std::vector<std::string> Reference(const std::string& L)
{
    std::vector<std::string> Args;
    std::string Arg;
    bool Quoted = false;
    for (char C : L) {
        if (C == '"')
            Quoted = !Quoted;
        else if (!Quoted && static_cast<unsigned char>(C) <= ' ') {
            if (!Arg.empty())
                Args.push_back(Arg);
            Arg.clear();
        } else
            Arg += C;
    }
    if (!Arg.empty())
        Args.push_back(Arg);
    return Args;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string Line(reinterpret_cast<const char*>(Data), Size);
    // GetCommandLineA gives a C string.
    Line = Line.substr(0, Line.find('\0'));
    if (rtl::SplitCommandLine(Line) != Reference(Line))
        std::abort();
    return 0;
}
