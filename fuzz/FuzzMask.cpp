// The mask matcher against a plain recursive reference.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtl/Masks.h"
#include "rtl/SysUtils.h"

static bool Reference(const std::string& N, const std::string& M)
{
    if (M == "*.*")
        return true;
    // Matches[i][j]: the first i bytes of the name match the first j of the mask.
    std::vector<std::vector<char>> Matches(N.size() + 1, std::vector<char>(M.size() + 1, 0));
    Matches[0][0] = 1;
    for (std::size_t J = 1; J <= M.size(); ++J)
        Matches[0][J] = M[J - 1] == '*' && Matches[0][J - 1];
    for (std::size_t I = 1; I <= N.size(); ++I)
        for (std::size_t J = 1; J <= M.size(); ++J) {
            const char C = M[J - 1];
            if (C == '*')
                Matches[I][J] = Matches[I][J - 1] || Matches[I - 1][J];
            else if (C == '?' || rtl::UpCaseChar(C) == rtl::UpCaseChar(N[I - 1]))
                Matches[I][J] = Matches[I - 1][J - 1];
        }
    return Matches[N.size()][M.size()];
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size == 0 || Size > 400)
        return 0;
    // The first byte says where the mask ends and the name begins.
    const std::size_t Split = Data[0] % Size;
    const std::string Mask(reinterpret_cast<const char*>(Data) + 1, Split ? Split - 1 : 0);
    const std::string Name(reinterpret_cast<const char*>(Data) + (Split ? Split : 1),
                           Size - (Split ? Split : 1));
    const bool Expected = Reference(Name, Mask);
    if (rtl::MatchesMask(Name, Mask) != Expected)
        std::abort();
    // The same rule over characters, which the caller gives in one letter case.
    std::u32string Name32, Mask32;
    for (const char C : Name)
        Name32 += char32_t(static_cast<unsigned char>(rtl::UpCaseChar(C)));
    for (const char C : Mask)
        Mask32 += char32_t(static_cast<unsigned char>(rtl::UpCaseChar(C)));
    if (rtl::MatchesMask(Name32, Mask32) != Expected)
        std::abort();
    return 0;
}
