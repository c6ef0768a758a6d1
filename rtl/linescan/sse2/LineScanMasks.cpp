// The block masks with SSE2, which every x86-64 processor has.
#include <emmintrin.h>

#include "../../LineScan.h"

namespace rtl {

// Turns one 64-byte block into 64-bit masks, sixteen bytes per pass, with bit i standing for byte
// i. Each pass compares its bytes with the line ends, the folded keys and 0x20, then shifts the
// sixteen result bits into place, so byte 5 of pass 2 lands on bit 37. Crs is gathered only when
// WithCrs is true and is 0 otherwise.
template <bool WithCrs>
void LineScanMasks(const unsigned char* Block, const TLineKeys& Keys, std::uint64_t& Above, std::uint64_t& Ends,
                   std::uint64_t& KeyHits, std::uint64_t& Crs)
{
    const __m128i Lf = _mm_set1_epi8('\n'), Cr = _mm_set1_epi8('\r'), Fold = _mm_set1_epi8(0x20);
    // Unsigned "above 0x20" as a signed compare after flipping the top bit.
    const __m128i Flip = _mm_set1_epi8(static_cast<char>(0x80)), Limit = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
    Above = Ends = KeyHits = Crs = 0;
    for (int I = 0; I < 4; ++I) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Block + 16 * I));
        const __m128i Folded = _mm_or_si128(V, Fold);
        __m128i Hit = _mm_setzero_si128();
        for (int K = 0; K < Keys.Count; ++K)
            Hit = _mm_or_si128(Hit, _mm_cmpeq_epi8(Folded, _mm_set1_epi8(static_cast<char>(Keys.Values[K]))));
        const __m128i IsCr = _mm_cmpeq_epi8(V, Cr);
        const unsigned E = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(V, Lf), IsCr)));
        // 0x21 flips to 0xA1, which is -95 signed and above the limit of -96; 0x20 flips to the
        // limit itself and fails; 0xFF flips to 127 and passes.
        const unsigned A = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_xor_si128(V, Flip), Limit)));
        KeyHits |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(Hit))) << (16 * I);
        Ends |= std::uint64_t(E) << (16 * I);
        Above |= std::uint64_t(A) << (16 * I);
        if constexpr (WithCrs)
            Crs |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(IsCr))) << (16 * I);
    }
}

// The body stands in a source file, so both versions are instantiated here for callers in other
// files.
template void LineScanMasks<false>(const unsigned char*, const TLineKeys&, std::uint64_t&, std::uint64_t&,
                                   std::uint64_t&, std::uint64_t&);
template void LineScanMasks<true>(const unsigned char*, const TLineKeys&, std::uint64_t&, std::uint64_t&,
                                  std::uint64_t&, std::uint64_t&);

} // namespace rtl
