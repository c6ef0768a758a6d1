#include "Masks.h"

#include "SysUtils.h"

namespace rtl {

bool MatchesMask(std::string_view Name, std::string_view Mask)
{
    if (Mask == "*.*")
        return true;
    // Greedy match that backtracks only to the last "*": linear in practice,
    // never exponential.
    std::size_t N = 0, M = 0;
    std::size_t StarM = std::string_view::npos, StarN = 0;
    while (N < Name.size()) {
        if (M < Mask.size() && Mask[M] == '*') {
            StarM = M++;
            StarN = N;
        } else if (M < Mask.size() && (Mask[M] == '?' || UpCaseChar(Mask[M]) == UpCaseChar(Name[N]))) {
            ++M;
            ++N;
        } else if (StarM != std::string_view::npos) {
            M = StarM + 1;
            N = ++StarN;
        } else
            return false;
    }
    while (M < Mask.size() && Mask[M] == '*')
        ++M;
    return M == Mask.size();
}

} // namespace rtl
