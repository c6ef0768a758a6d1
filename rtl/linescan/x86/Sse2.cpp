// The block kernels with SSE2, sixteen bytes at a time.
#include <emmintrin.h>

#include "X86Kernels.h"

namespace rtl::linescan {

namespace {

// Does the pair search and the block masks with four 16-byte vectors to a block. FindPairs picks a
// version by whether Ends was given and by the number of pairs, so the inner loops have a fixed
// length. SSE2 has no byte table lookup, so each pair costs its own compares, whatever their
// number. Line-end findings are collected across blocks and entered in Ends once, on return.
[[gnu::target("sse2")]] inline __m128i Load(const unsigned char* P)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
}

// Places the sixteen top bits of vector number Part, 0 to 3, in the 64-bit mask: Part 2 fills bits
// 32 to 47.
[[gnu::target("sse2")]] inline std::uint64_t Bits(__m128i V, int Part)
{
    return std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(V))) << (16 * Part);
}

[[gnu::target("sse2")]] inline void Enter(TLineEnds& Ends, __m128i Unpaired, __m128i Crs)
{
    // Or-ing leaves standing what Ends learnt in earlier calls.
    Ends.Unpaired |= _mm_movemask_epi8(Unpaired) != 0;
    Ends.AnyCr |= _mm_movemask_epi8(Crs) != 0;
}

/// The pair search for exactly N pairs, so that the keys stay in registers.
template <std::size_t N, bool WithEnds>
[[gnu::target("sse2")]] std::size_t FindPairsOf(const unsigned char* P, std::size_t Blocks, const TPairKeys& Keys,
                                                std::uint64_t& Hits, TLineEnds* Ends)
{
    const __m128i Fold = _mm_set1_epi8(0x20), Cr = _mm_set1_epi8('\r'), Lf = _mm_set1_epi8('\n');
    __m128i First[N > 0 ? N : 1], Second[N > 0 ? N : 1];
    for (std::size_t K = 0; K < N; ++K) {
        First[K] = _mm_set1_epi8(static_cast<char>(Keys.First[K]));
        Second[K] = _mm_set1_epi8(static_cast<char>(Keys.Second[K]));
    }
    // Declared outside the block loop, since the findings must cover every block up to the one
    // returned.
    __m128i Unpaired = _mm_setzero_si128(), Crs = _mm_setzero_si128();
    for (std::size_t B = 0; B < Blocks; ++B, P += 64) {
        __m128i Hit[4], Any = _mm_setzero_si128();
        for (int I = 0; I < 4; ++I) {
            // Next overlaps V by fifteen bytes, so a pair split between two vectors or blocks is
            // seen. In the last pass it reads P[64], one byte past the block.
            const __m128i V = Load(P + 16 * I), Next = Load(P + 16 * I + 1);
            const __m128i This = _mm_or_si128(V, Fold), NextFolded = _mm_or_si128(Next, Fold);
            Hit[I] = _mm_setzero_si128();
            for (std::size_t K = 0; K < N; ++K)
                Hit[I] = _mm_or_si128(Hit[I], _mm_and_si128(_mm_cmpeq_epi8(This, First[K]),
                                                            _mm_cmpeq_epi8(NextFolded, Second[K])));
            Any = _mm_or_si128(Any, Hit[I]);
            // This has to follow the raw bytes and finish for all four vectors before a hit can
            // return, or the line ends of the returned block would be missing.
            if constexpr (WithEnds) {
                const __m128i IsCr = _mm_cmpeq_epi8(V, Cr);
                // In "x", CR, LF, "y" both compares hold at the CR and cancel out. Without the CR,
                // the "x" is flagged because an LF follows it.
                Unpaired = _mm_or_si128(Unpaired, _mm_xor_si128(IsCr, _mm_cmpeq_epi8(Next, Lf)));
                Crs = _mm_or_si128(Crs, IsCr);
            }
        }
        if (_mm_movemask_epi8(Any)) {
            if constexpr (WithEnds)
                Enter(*Ends, Unpaired, Crs);
            // The four masks are built only once some vector has hit. A match at byte 3 of Hit[2]
            // becomes bit 35, so the lowest set bit is the first pair in the block.
            Hits = Bits(Hit[0], 0) | Bits(Hit[1], 1) | Bits(Hit[2], 2) | Bits(Hit[3], 3);
            return B;
        }
    }
    if constexpr (WithEnds)
        Enter(*Ends, Unpaired, Crs);
    Hits = 0;
    return Blocks;
}

template <bool WithEnds>
std::size_t FindPairsWith(const unsigned char* P, std::size_t Blocks, const TPairKeys& Keys, std::uint64_t& Hits,
                          TLineEnds* Ends)
{
    switch (Keys.Count) {
    case 0: return FindPairsOf<0, WithEnds>(P, Blocks, Keys, Hits, Ends);
    case 1: return FindPairsOf<1, WithEnds>(P, Blocks, Keys, Hits, Ends);
    case 2: return FindPairsOf<2, WithEnds>(P, Blocks, Keys, Hits, Ends);
    case 3: return FindPairsOf<3, WithEnds>(P, Blocks, Keys, Hits, Ends);
    case 4: return FindPairsOf<4, WithEnds>(P, Blocks, Keys, Hits, Ends);
    case 5: return FindPairsOf<5, WithEnds>(P, Blocks, Keys, Hits, Ends);
    case 6: return FindPairsOf<6, WithEnds>(P, Blocks, Keys, Hits, Ends);
    case 7: return FindPairsOf<7, WithEnds>(P, Blocks, Keys, Hits, Ends);
    // Stands for eight pairs, the most that TPairKeys has room for; a new MaxWidePairs would need
    // its own cases here.
    default: return FindPairsOf<8, WithEnds>(P, Blocks, Keys, Hits, Ends);
    }
}

std::size_t FindPairs(const unsigned char* P, std::size_t Blocks, const TPairKeys& Keys, std::uint64_t& Hits,
                      TLineEnds* Ends)
{
    return Ends ? FindPairsWith<true>(P, Blocks, Keys, Hits, Ends) : FindPairsWith<false>(P, Blocks, Keys, Hits, Ends);
}

[[gnu::target("sse2")]] void BlockMasks(const unsigned char* Block, const TLineKeys& Keys, std::uint64_t& Above,
                                        std::uint64_t& Ends, std::uint64_t& KeyHits, std::uint64_t& Crs)
{
    const __m128i Lf = _mm_set1_epi8('\n'), Cr = _mm_set1_epi8('\r'), Fold = _mm_set1_epi8(0x20);
    // Unsigned "above 0x20" as a signed compare after flipping the top bit.
    const __m128i Flip = _mm_set1_epi8(static_cast<char>(0x80)), Limit = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
    // The passes below or their bits in, so the masks must start empty.
    Above = Ends = KeyHits = Crs = 0;
    for (int I = 0; I < 4; ++I) {
        const __m128i V = Load(Block + 16 * I);
        const __m128i Folded = _mm_or_si128(V, Fold);
        __m128i Hit = _mm_setzero_si128();
        for (int K = 0; K < Keys.Count; ++K)
            Hit = _mm_or_si128(Hit, _mm_cmpeq_epi8(Folded, _mm_set1_epi8(static_cast<char>(Keys.Values[K]))));
        const __m128i IsCr = _mm_cmpeq_epi8(V, Cr);
        KeyHits |= Bits(Hit, I);
        Ends |= Bits(_mm_or_si128(_mm_cmpeq_epi8(V, Lf), IsCr), I);
        Above |= Bits(_mm_cmpgt_epi8(_mm_xor_si128(V, Flip), Limit), I);
        Crs |= Bits(IsCr, I);
    }
}

} // namespace

const TKernel Sse2Kernel{"sse2", FindPairs, BlockMasks};

} // namespace rtl::linescan
