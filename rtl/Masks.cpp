/*
 * Matches a name against a wildcard mask by walking both side by side in one template. The byte
 * overload folds each pair through UpCaseChar, while the code point overload compares values as
 * they come.
 */
#include "Masks.h"

#include "SysUtils.h"

namespace rtl {

namespace {

template <class TChar, class TFold>
bool Matches(std::basic_string_view<TChar> Name, std::basic_string_view<TChar> Mask, TFold Fold)
{
    if (Mask.size() == 3 && Mask[0] == '*' && Mask[1] == '.' && Mask[2] == '*')
        return true;
    // Greedy match that backtracks only to the last "*": linear in practice,
    // never exponential.
    std::size_t N = 0, M = 0;
    std::size_t StarM = std::string_view::npos, StarN = 0;
    while (N < Name.size()) {
        if (M < Mask.size() && Mask[M] == '*') {
            StarM = M++;
            StarN = N;
        } else if (M < Mask.size() && (Mask[M] == '?' || Fold(Mask[M]) == Fold(Name[N]))) {
            ++M;
            ++N;
        } else if (StarM != std::string_view::npos) {
            // The last star takes one more character and the mask resumes after it: for "*ab" on
            // "aab", b fails at N = 1, so M and N both return to 1 and the match succeeds.
            M = StarM + 1;
            N = ++StarN;
        } else
            return false;
    }
    while (M < Mask.size() && Mask[M] == '*')
        ++M;
    return M == Mask.size();
}

} // namespace

bool MatchesMask(std::string_view Name, std::string_view Mask) { return Matches(Name, Mask, UpCaseChar); }

bool MatchesMask(std::u32string_view Name, std::u32string_view Mask)
{
    return Matches(Name, Mask, [](char32_t C) { return C; });
}

} // namespace rtl
