// The line scan's block kernels: one portable set, and more per processor family.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "LineEnds.h"

namespace rtl::linescan {

/// Up to MaxWidePairs pairs of byte values, each or-ed with 0x20.
struct TPairKeys {
    unsigned char First[MaxWidePairs];
    unsigned char Second[MaxWidePairs];
    int Count;
    /// The pairs by nibble, for a table lookup: bit k of Nibbles[0][N] is set
    /// when the low nibble of pair k's first byte is N; [1] is its high
    /// nibble, [2] and [3] those of its second byte. One bit a pair makes the
    /// four lookups together exact.
    unsigned char Nibbles[4][16];
};

/// Up to eight byte values, each or-ed with 0x20.
struct TLineKeys {
    unsigned char Values[8];
    int Count; // 0: every byte is a key
};

/// Finds, among Blocks blocks of 64 bytes from P, the first holding a pair:
/// bit i of Hits is set when bytes i and i + 1 of the block, or-ed with 0x20,
/// are a pair of Keys. Reads one byte past the last block. Returns the block's
/// index, or Blocks with Hits 0. With Ends, every block up to the one returned
/// is also entered in it: Unpaired unless each of its bytes is a CR just when
/// the byte after it is an LF (so an LF is tested with the byte before it),
/// AnyCr for a CR.
using TFindPairs = std::size_t (*)(const unsigned char* P, std::size_t Blocks, const TPairKeys& Keys,
                                   std::uint64_t& Hits, TLineEnds* Ends);

/// Masks of a 64-byte block: bit i of Above is set when byte i is above 0x20,
/// of Ends when it is CR or LF, of KeyHits when it or-ed with 0x20 is a key
/// (all bits when Keys.Count is 0), of Crs when it is CR.
using TBlockMasks = void (*)(const unsigned char* Block, const TLineKeys& Keys, std::uint64_t& Above,
                             std::uint64_t& Ends, std::uint64_t& KeyHits, std::uint64_t& Crs);

struct TKernel {
    const char* Name;
    TFindPairs FindPairs;
    TBlockMasks BlockMasks;
};

extern const TKernel PortableKernel;

/// Every kernel of this build that this processor can run, the portable one
/// first and the fastest last.
std::vector<const TKernel*> AvailableKernels();

} // namespace rtl::linescan
