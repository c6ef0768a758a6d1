// The block kernels eight bytes at a time, in plain C++, for any processor.
#include "LineScanKernels.h"

namespace rtl::linescan {

namespace {

constexpr std::uint64_t Ones = 0x0101010101010101u, Lows = 0x7F7F7F7F7F7F7F7Fu, Highs = 0x8080808080808080u;
constexpr std::uint64_t Fold = Ones * 0x20;

/// The top bit of each byte that is zero, exactly (no borrow between bytes).
std::uint64_t ZeroBytes(std::uint64_t W) { return ~(((W & Lows) + Lows) | W) & Highs; }

/// Eight top bits gathered into the low byte.
std::uint64_t Gather(std::uint64_t TopBits) { return ((TopBits >> 7) * 0x0102040810204080u) >> 56; }

std::uint64_t Load(const unsigned char* P)
{
    std::uint64_t W = 0;
    for (int I = 7; I >= 0; --I)
        W = (W << 8) | P[I]; // byte i at bits 8i, whatever the byte order
    return W;
}

std::size_t FindPairs(const unsigned char* P, std::size_t Blocks, const TPairKeys& Keys, std::uint64_t& Hits,
                      TLineEnds* Ends)
{
    for (std::size_t B = 0; B < Blocks; ++B, P += 64) {
        std::uint64_t Found = 0, Unpaired = 0, Crs = 0;
        for (int I = 0; I < 8; ++I) {
            const std::uint64_t W = Load(P + 8 * I), Next = Load(P + 8 * I + 1);
            const std::uint64_t This = W | Fold, NextFolded = Next | Fold;
            std::uint64_t Hit = 0;
            for (int K = 0; K < Keys.Count; ++K)
                Hit |= ZeroBytes(This ^ (Ones * Keys.First[K])) & ZeroBytes(NextFolded ^ (Ones * Keys.Second[K]));
            if (Hit)
                Found |= Gather(Hit) << (8 * I);
            if (Ends) {
                const std::uint64_t Cr = ZeroBytes(W ^ (Ones * '\r'));
                Unpaired |= Cr ^ ZeroBytes(Next ^ (Ones * '\n'));
                Crs |= Cr;
            }
        }
        if (Ends) {
            Ends->Unpaired |= Unpaired != 0;
            Ends->AnyCr |= Crs != 0;
        }
        if (Found) {
            Hits = Found;
            return B;
        }
    }
    Hits = 0;
    return Blocks;
}

void BlockMasks(const unsigned char* Block, const TLineKeys& Keys, std::uint64_t& Above, std::uint64_t& Ends,
                std::uint64_t& KeyHits, std::uint64_t& Crs)
{
    Above = Ends = KeyHits = Crs = 0;
    for (int I = 0; I < 8; ++I) {
        const std::uint64_t W = Load(Block + 8 * I);
        std::uint64_t Hit = 0;
        for (int K = 0; K < Keys.Count; ++K)
            Hit |= ZeroBytes((W | Fold) ^ (Ones * Keys.Values[K]));
        KeyHits |= Gather(Hit) << (8 * I);
        const std::uint64_t C = ZeroBytes(W ^ (Ones * '\r'));
        const std::uint64_t E = ZeroBytes(W ^ (Ones * '\n')) | C;
        // Above 0x20: the low seven bits above 0x20, or the top bit set.
        const std::uint64_t A = (((W & Lows) + (Ones * (0x7F - 0x20))) | W) & Highs;
        Ends |= Gather(E) << (8 * I);
        Above |= Gather(A) << (8 * I);
        Crs |= Gather(C) << (8 * I);
    }
}

} // namespace

const TKernel PortableKernel{"portable", FindPairs, BlockMasks};

} // namespace rtl::linescan
