// The block kernels with AVX2, thirty-two bytes at a time.
#include <immintrin.h>

#include "X86Kernels.h"

namespace rtl::linescan {

namespace {

// Searches 64-byte blocks for folded byte pairs and builds the masks of single blocks, holding a
// block in two 32-byte vectors. FindPairs branches first on whether Ends was given, then on the
// number of pairs: up to two are compared directly, more go through nibble tables. Line-end
// findings pile up in vectors across the blocks and reach Ends once, just before a search returns.
// The functions that use the intrinsics carry the avx2 target themselves, so they may run only
// after the processor has been asked, as AvailableKernels does.
[[gnu::target("avx2")]] inline __m256i Load(const unsigned char* P)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
}

// Takes the top bit of each byte, Low giving bits 0 to 31 and High bits 32 to 63. The cast to
// unsigned must come before the widening: with byte 31 set the int is negative, and its sign would
// fill the upper half.
[[gnu::target("avx2")]] inline std::uint64_t Bits(__m256i Low, __m256i High)
{
    return std::uint64_t(static_cast<unsigned>(_mm256_movemask_epi8(Low))) |
           std::uint64_t(static_cast<unsigned>(_mm256_movemask_epi8(High))) << 32;
}

/// Notes in Unpaired each byte that is a CR when the byte after it is no LF,
/// or the other way round, and in Crs each CR.
[[gnu::target("avx2")]] inline void Track(__m256i V0, __m256i V1, __m256i Next0, __m256i Next1, __m256i& Unpaired,
                                          __m256i& Crs)
{
    const __m256i Cr = _mm256_set1_epi8('\r'), Lf = _mm256_set1_epi8('\n');
    const __m256i IsCr0 = _mm256_cmpeq_epi8(V0, Cr), IsCr1 = _mm256_cmpeq_epi8(V1, Cr);
    // The two compares agree, and the xor is 0, both for a CR LF pair and where neither is
    // present. In "a", LF the flag falls on the "a", whose next byte is an LF though it is no CR.
    // An LF in the very first byte searched has no predecessor here and is not tested.
    Unpaired = _mm256_or_si256(Unpaired, _mm256_xor_si256(IsCr0, _mm256_cmpeq_epi8(Next0, Lf)));
    Unpaired = _mm256_or_si256(Unpaired, _mm256_xor_si256(IsCr1, _mm256_cmpeq_epi8(Next1, Lf)));
    Crs = _mm256_or_si256(Crs, _mm256_or_si256(IsCr0, IsCr1));
}

[[gnu::target("avx2")]] inline void Enter(TLineEnds& Ends, __m256i Unpaired, __m256i Crs)
{
    // testz gives 1 for an all-zero vector, hence the negation. Or-ing keeps what Ends already
    // held from earlier calls.
    Ends.Unpaired |= !_mm256_testz_si256(Unpaired, Unpaired);
    Ends.AnyCr |= !_mm256_testz_si256(Crs, Crs);
}

/// The pair search for exactly N pairs, so that the keys stay in registers.
template <std::size_t N, bool WithEnds>
[[gnu::target("avx2")]] std::size_t FindPairsOf(const unsigned char* P, std::size_t Blocks, const TPairKeys& Keys,
                                                std::uint64_t& Hits, TLineEnds* Ends)
{
    const __m256i Fold = _mm256_set1_epi8(0x20);
    // An array needs at least one element, so N = 0 gets an unused one.
    __m256i First[N > 0 ? N : 1], Second[N > 0 ? N : 1];
    for (std::size_t K = 0; K < N; ++K) {
        First[K] = _mm256_set1_epi8(static_cast<char>(Keys.First[K]));
        Second[K] = _mm256_set1_epi8(static_cast<char>(Keys.Second[K]));
    }
    __m256i Unpaired = _mm256_setzero_si256(), Crs = _mm256_setzero_si256();
    for (std::size_t B = 0; B < Blocks; ++B, P += 64) {
        const __m256i V0 = Load(P), V1 = Load(P + 32);
        const __m256i This0 = _mm256_or_si256(V0, Fold), This1 = _mm256_or_si256(V1, Fold);
        // The same bytes one further on, so a pair lying across a vector or block border is still
        // found. The load at P + 33 reaches P[64], which must be readable even after the last
        // block.
        const __m256i Next0 = Load(P + 1), Next1 = Load(P + 33);
        const __m256i NextFolded0 = _mm256_or_si256(Next0, Fold), NextFolded1 = _mm256_or_si256(Next1, Fold);
        __m256i Hit0 = _mm256_setzero_si256(), Hit1 = _mm256_setzero_si256();
        for (std::size_t K = 0; K < N; ++K) {
            // Equality is of folded bytes, which merges more than letter case: "[" and "{" both
            // become 0x7B. A hit therefore means a folded match, not an exact one.
            Hit0 = _mm256_or_si256(Hit0, _mm256_and_si256(_mm256_cmpeq_epi8(This0, First[K]),
                                                          _mm256_cmpeq_epi8(NextFolded0, Second[K])));
            Hit1 = _mm256_or_si256(Hit1, _mm256_and_si256(_mm256_cmpeq_epi8(This1, First[K]),
                                                          _mm256_cmpeq_epi8(NextFolded1, Second[K])));
        }
        // Takes the raw vectors, as folding would turn a CR, 0x0D, into 0x2D, a "-". It runs
        // before the hit test so that the returned block is counted too.
        if constexpr (WithEnds)
            Track(V0, V1, Next0, Next1, Unpaired, Crs);
        const __m256i Any = _mm256_or_si256(Hit0, Hit1);
        if (!_mm256_testz_si256(Any, Any)) {
            if constexpr (WithEnds)
                Enter(*Ends, Unpaired, Crs);
            Hits = Bits(Hit0, Hit1);
            return B;
        }
    }
    if constexpr (WithEnds)
        Enter(*Ends, Unpaired, Crs);
    Hits = 0;
    return Blocks;
}

/// Bit k of each byte of the result is set when This and Next, byte by byte,
/// are pair k: four table lookups by nibble.
[[gnu::target("avx2")]] inline __m256i PairsByNibbles(__m256i This, __m256i Next, const __m256i (&Tables)[4])
{
    const __m256i Low = _mm256_set1_epi8(0x0F);
    // With "ob" (0x6F 0x62) as pair 0, bit 0 is set in entries 15, 6, 2 and 6 of the four tables,
    // and only those bytes keep it through every and. The 16-bit shift drags in bits of the
    // neighbouring byte; masking with 0x0F drops them and keeps each index within 0 to 15.
    const __m256i First = _mm256_and_si256(_mm256_shuffle_epi8(Tables[0], _mm256_and_si256(This, Low)),
                                           _mm256_shuffle_epi8(Tables[1], _mm256_and_si256(_mm256_srli_epi16(This, 4), Low)));
    const __m256i Second = _mm256_and_si256(_mm256_shuffle_epi8(Tables[2], _mm256_and_si256(Next, Low)),
                                            _mm256_shuffle_epi8(Tables[3], _mm256_and_si256(_mm256_srli_epi16(Next, 4), Low)));
    return _mm256_and_si256(First, Second);
}

/// The pair search for three pairs or more, at the cost of one lookup for any number.
template <bool WithEnds>
[[gnu::target("avx2")]] std::size_t FindPairsByNibbles(const unsigned char* P, std::size_t Blocks, const TPairKeys& Keys,
                                                       std::uint64_t& Hits, TLineEnds* Ends)
{
    const __m256i Fold = _mm256_set1_epi8(0x20);
    __m256i Tables[4];
    // The shuffle looks up within each 128-bit half separately, so both halves need a copy of the
    // 16-byte table.
    for (int T = 0; T < 4; ++T)
        Tables[T] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Keys.Nibbles[T])));
    __m256i Unpaired = _mm256_setzero_si256(), Crs = _mm256_setzero_si256();
    for (std::size_t B = 0; B < Blocks; ++B, P += 64) {
        const __m256i V0 = Load(P), V1 = Load(P + 32), Next0 = Load(P + 1), Next1 = Load(P + 33);
        const __m256i Hit0 = PairsByNibbles(_mm256_or_si256(V0, Fold), _mm256_or_si256(Next0, Fold), Tables);
        const __m256i Hit1 = PairsByNibbles(_mm256_or_si256(V1, Fold), _mm256_or_si256(Next1, Fold), Tables);
        if constexpr (WithEnds)
            Track(V0, V1, Next0, Next1, Unpaired, Crs);
        const __m256i Any = _mm256_or_si256(Hit0, Hit1);
        if (!_mm256_testz_si256(Any, Any)) {
            if constexpr (WithEnds)
                Enter(*Ends, Unpaired, Crs);
            const __m256i Zero = _mm256_setzero_si256();
            // Bits sees only a byte's top bit, which is pair 7's. A match of pair 2 leaves 0x04,
            // so the bytes are compared with zero and the mask inverted to catch any pair.
            Hits = ~Bits(_mm256_cmpeq_epi8(Hit0, Zero), _mm256_cmpeq_epi8(Hit1, Zero));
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
    // With no pairs nothing can hit, so the search runs through all the blocks, which still
    // gathers the line ends when they are wanted.
    case 0: return FindPairsOf<0, WithEnds>(P, Blocks, Keys, Hits, Ends);
    case 1: return FindPairsOf<1, WithEnds>(P, Blocks, Keys, Hits, Ends);
    case 2: return FindPairsOf<2, WithEnds>(P, Blocks, Keys, Hits, Ends);
    default: return FindPairsByNibbles<WithEnds>(P, Blocks, Keys, Hits, Ends);
    }
}

std::size_t FindPairs(const unsigned char* P, std::size_t Blocks, const TPairKeys& Keys, std::uint64_t& Hits,
                      TLineEnds* Ends)
{
    // Testing Ends once here spares the loops a test per block.
    return Ends ? FindPairsWith<true>(P, Blocks, Keys, Hits, Ends) : FindPairsWith<false>(P, Blocks, Keys, Hits, Ends);
}

[[gnu::target("avx2")]] void BlockMasks(const unsigned char* Block, const TLineKeys& Keys, std::uint64_t& Above,
                                        std::uint64_t& Ends, std::uint64_t& KeyHits, std::uint64_t& Crs)
{
    const __m256i Lf = _mm256_set1_epi8('\n'), Cr = _mm256_set1_epi8('\r'), Fold = _mm256_set1_epi8(0x20);
    // Unsigned "above 0x20" as a signed compare after flipping the top bit.
    const __m256i Flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i Limit = _mm256_set1_epi8(static_cast<char>(0x20 ^ 0x80));
    const __m256i V0 = Load(Block), V1 = Load(Block + 32);
    const __m256i Folded0 = _mm256_or_si256(V0, Fold), Folded1 = _mm256_or_si256(V1, Fold);
    __m256i Hit0 = _mm256_setzero_si256(), Hit1 = _mm256_setzero_si256();
    for (int K = 0; K < Keys.Count; ++K) {
        const __m256i Key = _mm256_set1_epi8(static_cast<char>(Keys.Values[K]));
        Hit0 = _mm256_or_si256(Hit0, _mm256_cmpeq_epi8(Folded0, Key));
        Hit1 = _mm256_or_si256(Hit1, _mm256_cmpeq_epi8(Folded1, Key));
    }
    const __m256i IsCr0 = _mm256_cmpeq_epi8(V0, Cr), IsCr1 = _mm256_cmpeq_epi8(V1, Cr);
    KeyHits = Bits(Hit0, Hit1);
    // Ends is a bit mask here, not the TLineEnds that the pair search fills.
    Ends = Bits(_mm256_or_si256(_mm256_cmpeq_epi8(V0, Lf), IsCr0), _mm256_or_si256(_mm256_cmpeq_epi8(V1, Lf), IsCr1));
    Above = Bits(_mm256_cmpgt_epi8(_mm256_xor_si256(V0, Flip), Limit), _mm256_cmpgt_epi8(_mm256_xor_si256(V1, Flip), Limit));
    Crs = Bits(IsCr0, IsCr1);
}

} // namespace

// A const object at namespace scope is local to its source file unless declared extern first,
// which X86Kernels.h does.
const TKernel Avx2Kernel{"avx2", FindPairs, BlockMasks};

} // namespace rtl::linescan
