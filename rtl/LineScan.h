// Finding lines in a buffer, and the first byte above 0x20 of the lines of interest, fast.
#pragma once

#include <array>
#include <bit>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "linescan/LineEnds.h"

namespace rtl {

/// The first CR or LF in [P, E), or E. Eight bytes at a time: form lines are
/// short, so a call per line must cost little.
inline const char* FindLineEnd(const char* P, const char* E)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
        while (E - P >= 8) {
            std::uint64_t W;
            std::memcpy(&W, P, 8);
            const std::uint64_t Lf = W ^ (Ones * '\n'), Cr = W ^ (Ones * '\r');
            // A zero byte of Lf or Cr is a line end; the lowest flag is always a true one.
            const std::uint64_t Hits = ((Lf - Ones) & ~Lf & Highs) | ((Cr - Ones) & ~Cr & Highs);
            if (Hits)
                return P + (std::countr_zero(Hits) >> 3);
            P += 8;
        }
    }
    while (P < E && *P != '\n' && *P != '\r')
        ++P;
    return P;
}

/// Calls Fn(Begin, End) for each line of [P, E): a line ends at CR LF, a lone
/// CR or a lone LF; text after the last line end is a last line. Stops early
/// when Fn returns false.
template <class TFn>
void ForEachLine(const char* P, const char* E, TFn&& Fn)
{
    while (P < E) {
        const char* LineEnd = FindLineEnd(P, E);
        if (!Fn(P, LineEnd) || LineEnd == E)
            return;
        P = LineEnd + 1;
        if (*LineEnd == '\r' && P < E && *P == '\n')
            ++P;
    }
}

/// The pairs of bytes that can open a line of interest, compared with each
/// byte or-ed with 0x20, so that a letter stands for both its cases (and a few
/// other bytes for one more each). Few pairs are searched for in the whole
/// buffer at once, at vector width; many make the scan visit every line.
class TLineStarts {
public:
    static constexpr int MaxWide = MaxWidePairs;

    void Add(char First, char Second);
    /// Whether the two bytes at P, or-ed with 0x20, are one of the pairs.
    bool Contains(const char* P) const
    {
        return FAll[Index(static_cast<unsigned char>(P[0]), static_cast<unsigned char>(P[1]))];
    }

    /// Whether B, or-ed with 0x20, begins a pair.
    bool BeginsPair(unsigned char B) const { return FBeginners[B | 0x20]; }
    int Count() const { return FCount; }
    /// The folded pairs, when Count() <= MaxWide.
    const unsigned char* Firsts() const { return FFirst; }
    const unsigned char* Seconds() const { return FSecond; }

private:
    static std::size_t Index(unsigned char A, unsigned char B) { return std::size_t(A | 0x20) << 8 | (B | 0x20); }
    std::bitset<65536> FAll;
    std::bitset<256> FBeginners;
    unsigned char FFirst[MaxWide]{}, FSecond[MaxWide]{};
    int FCount = 0; // distinct pairs
};

using TLineTest = bool (*)(void* Context, const char* First);

/// Calls Test with the first byte above 0x20 of each line of [Begin, End)
/// whose first two bytes are in Starts, in order, until Test returns true;
/// returns that byte, or nullptr. A line ends at CR or LF; lines with no byte
/// above 0x20, or only one byte before End, are never offered. Ends, when
/// given, grows with the scan: when Test is called it tells of every byte
/// before First (and maybe of some after it, up to about 64); once the whole
/// buffer was scanned, of exactly its bytes.
const char* FindLineStart(const char* Begin, const char* End, const TLineStarts& Starts, TLineTest Test,
                          void* Context, TLineEnds* Ends = nullptr);

/// What the line ends of [Begin, End) tell; a CR at End - 1 is unpaired.
TLineEnds LineEndsOf(const char* Begin, const char* End);

/// The same for the lines whose first byte above 0x20 is marked in Candidates
/// (a line of one byte is offered too).
const char* FindLineStart(const char* Begin, const char* End, const std::array<bool, 256>& Candidates,
                          TLineTest Test, void* Context, TLineEnds* Ends = nullptr);

namespace linescan {

struct TKernel;

/// FindLineStart with a chosen kernel (LineScanKernels.h), for comparing them.
const char* FindLineStartWith(const TKernel& Kernel, const char* Begin, const char* End, const TLineStarts& Starts,
                              TLineTest Test, void* Context, TLineEnds* Ends);
const char* FindLineStartWith(const TKernel& Kernel, const char* Begin, const char* End,
                              const std::array<bool, 256>& Candidates, TLineTest Test, void* Context,
                              TLineEnds* Ends);

} // namespace linescan

} // namespace rtl
