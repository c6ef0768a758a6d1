// The block masks with SSE2, which every x86-64 processor has.
#include <emmintrin.h>

#include "../../LineScan.h"

namespace rtl {

void LineScanMasks(const unsigned char* Block, std::uint64_t& Above, std::uint64_t& Ends)
{
    const __m128i Lf = _mm_set1_epi8('\n'), Cr = _mm_set1_epi8('\r');
    // Unsigned "above 0x20" as a signed compare after flipping the top bit.
    const __m128i Flip = _mm_set1_epi8(static_cast<char>(0x80)), Limit = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
    Above = Ends = 0;
    for (int I = 0; I < 4; ++I) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Block + 16 * I));
        const unsigned E = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(V, Lf), _mm_cmpeq_epi8(V, Cr))));
        const unsigned A = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_xor_si128(V, Flip), Limit)));
        Ends |= std::uint64_t(E) << (16 * I);
        Above |= std::uint64_t(A) << (16 * I);
    }
}

} // namespace rtl
