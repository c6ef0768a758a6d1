#include "CommandLine.h"

namespace rtl {

std::vector<std::string> SplitCommandLine(std::string_view CommandLine)
{
    std::vector<std::string> Args;
    const auto IsBlank = [](char C) { return static_cast<unsigned char>(C) <= ' '; };
    std::size_t P = 0;
    const std::size_t N = CommandLine.size();
    for (;;) {
        // Blanks and empty quote pairs before an argument are skipped alike.
        for (;;) {
            while (P < N && IsBlank(CommandLine[P]))
                ++P;
            if (P + 1 < N && CommandLine[P] == '"' && CommandLine[P + 1] == '"')
                P += 2;
            else
                break;
        }
        if (P >= N)
            return Args;
        std::string Arg;
        while (P < N && !IsBlank(CommandLine[P])) {
            if (CommandLine[P] == '"') {
                ++P;
                while (P < N && CommandLine[P] != '"')
                    Arg += CommandLine[P++];
                if (P < N)
                    ++P;
            } else
                Arg += CommandLine[P++];
        }
        // Only a lone quote at the end gives nothing; the argument count stops there.
        if (!Arg.empty())
            Args.push_back(std::move(Arg));
    }
}

} // namespace rtl
