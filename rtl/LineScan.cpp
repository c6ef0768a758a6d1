#include "LineScan.h"

#include <bit>
#include <cstring>

#include "linescan/LineScanKernels.h"

namespace rtl {

void TLineStarts::Add(char First, char Second)
{
    const unsigned char A = static_cast<unsigned char>(First) | 0x20, B = static_cast<unsigned char>(Second) | 0x20;
    if (FAll[Index(A, B)])
        return;
    FAll.set(Index(A, B));
    FBeginners.set(A);
    if (FCount < MaxWide) {
        FFirst[FCount] = A;
        FSecond[FCount] = B;
    }
    ++FCount;
}

namespace linescan {

namespace {

/// Whether P is the first byte above 0x20 of its line. Only blanks are walked
/// back over, and one run of them at most once per scan: the byte at P ends it.
bool IsLineFirst(const char* Begin, const char* P)
{
    if (static_cast<unsigned char>(*P) <= 0x20)
        return false;
    while (P > Begin && static_cast<unsigned char>(P[-1]) <= 0x20 && P[-1] != '\n' && P[-1] != '\r')
        --P;
    return P == Begin || P[-1] == '\n' || P[-1] == '\r';
}

/// Few pairs: search the whole buffer for them, and look at the line start
/// only where one is found.
const char* ScanPairs(const TKernel& Kernel, const char* Begin, const char* End, const TLineStarts& Starts,
                      TLineTest Test, void* Context, TLineEnds* Ends)
{
    TPairKeys Keys{};
    Keys.Count = Starts.Count();
    std::memcpy(Keys.First, Starts.Firsts(), sizeof Keys.First);
    std::memcpy(Keys.Second, Starts.Seconds(), sizeof Keys.Second);
    for (int K = 0; K < Keys.Count; ++K) {
        const unsigned char Bit = static_cast<unsigned char>(1u << K);
        Keys.Nibbles[0][Keys.First[K] & 15] |= Bit;
        Keys.Nibbles[1][Keys.First[K] >> 4] |= Bit;
        Keys.Nibbles[2][Keys.Second[K] & 15] |= Bit;
        Keys.Nibbles[3][Keys.Second[K] >> 4] |= Bit;
    }
    const unsigned char* const Bytes = reinterpret_cast<const unsigned char*>(Begin);
    const std::size_t Size = static_cast<std::size_t>(End - Begin);
    // The kernel tests every LF with the byte before it, but one at the very start.
    if (Ends && Size > 0 && Begin[0] == '\n')
        Ends->Unpaired = true;
    // The kernel reads the byte after each block: whole blocks up to the last
    // byte, then the rest (1 to 64 bytes) in a zeroed copy.
    const std::size_t Full = Size == 0 ? 0 : (Size - 1) / 64;
    for (std::size_t Block = 0; Block < Full; ++Block) {
        std::uint64_t Hits;
        Block += Kernel.FindPairs(Bytes + 64 * Block, Full - Block, Keys, Hits, Ends);
        for (; Hits; Hits &= Hits - 1) {
            const char* First = Begin + 64 * Block + std::countr_zero(Hits);
            if (IsLineFirst(Begin, First) && Test(Context, First))
                return First;
        }
    }
    if (const std::size_t Rest = Size - 64 * Full) {
        unsigned char Padded[128] = {};
        std::memcpy(Padded, Bytes + 64 * Full, Rest);
        std::uint64_t Hits;
        Kernel.FindPairs(Padded, 1, Keys, Hits, Ends);
        // A pair lies inside the buffer: it begins before its last byte.
        for (Hits &= (std::uint64_t(1) << (Rest - 1)) - 1; Hits; Hits &= Hits - 1) {
            const char* First = Begin + 64 * Full + std::countr_zero(Hits);
            if (IsLineFirst(Begin, First) && Test(Context, First))
                return First;
        }
    }
    return nullptr;
}

/// Every line start, found with block masks: adding the line ends to the mask
/// of bytes up to 0x20 carries each line end through the blanks after it into
/// the next byte above 0x20, a line's first. The start of the buffer counts as
/// a line end. Accept picks the lines to offer.
template <class TAccept>
const char* ScanLines(const TKernel& Kernel, const char* Begin, const char* End, const TLineKeys& Keys,
                      TAccept Accept, TLineTest Test, void* Context, TLineEnds* Ends)
{
    const bool Filtered = Keys.Count > 0;
    std::uint64_t Carry = 1;
    std::uint64_t CrCarry = 0, Unpaired = 0;
    // Stepped by an offset, so that no pointer runs past the buffer's end.
    const std::size_t Size = static_cast<std::size_t>(End - Begin);
    for (std::size_t Offset = 0; Offset < Size; Offset += 64) {
        const char* const P = Begin + Offset;
        unsigned char Padded[64];
        const unsigned char* Block = reinterpret_cast<const unsigned char*>(P);
        if (End - P < 64) {
            // Zero bytes are blanks: the padding starts no line.
            std::memset(Padded, 0, sizeof Padded);
            std::memcpy(Padded, P, static_cast<std::size_t>(End - P));
            Block = Padded;
        }
        std::uint64_t Above, LineEnds, Crs, KeyHits;
        Kernel.BlockMasks(Block, Keys, Above, LineEnds, KeyHits, Crs);
        if (Ends) {
            // Every LF right after a CR and every CR right before an LF; a CR
            // in the block's last byte is told by the next block.
            const std::uint64_t Lfs = LineEnds & ~Crs;
            Unpaired |= Lfs ^ ((Crs << 1) | CrCarry);
            CrCarry = Crs >> 63;
            Ends->Unpaired |= Unpaired != 0;
            Ends->AnyCr |= Crs != 0;
        }
        const std::uint64_t NotAbove = ~Above;
        std::uint64_t Sum = LineEnds + NotAbove;
        std::uint64_t CarryOut = Sum < LineEnds;
        const std::uint64_t Total = Sum + Carry;
        CarryOut |= Total < Sum;
        std::uint64_t Firsts = Total & Above & (Filtered ? KeyHits : ~std::uint64_t(0));
        Carry = CarryOut;
        for (; Firsts; Firsts &= Firsts - 1) {
            const char* First = P + std::countr_zero(Firsts);
            if (Accept(First) && Test(Context, First))
                return First;
        }
    }
    if (Ends && CrCarry)
        Ends->Unpaired = true;
    return nullptr;
}

/// Up to eight keys, each or-ed with 0x20, for the values marked in Marked;
/// none (every line) when there are more.
template <class TMarked>
TLineKeys KeysOf(TMarked Marked)
{
    TLineKeys Keys{{}, 0};
    for (int B = 0; B < 256; ++B)
        if (Marked(static_cast<unsigned char>(B))) {
            const unsigned char Key = static_cast<unsigned char>(B | 0x20);
            bool Known = false;
            for (int K = 0; K < Keys.Count; ++K)
                Known |= Keys.Values[K] == Key;
            if (Known)
                continue;
            if (Keys.Count == 8)
                return TLineKeys{{}, 0};
            Keys.Values[Keys.Count++] = Key;
        }
    return Keys;
}

const TKernel& BestKernel()
{
    static const TKernel& Best = *AvailableKernels().back();
    return Best;
}

} // namespace

const char* FindLineStartWith(const TKernel& Kernel, const char* Begin, const char* End, const TLineStarts& Starts,
                              TLineTest Test, void* Context, TLineEnds* Ends)
{
    if (Starts.Count() == 0 && !Ends)
        return nullptr;
    if (Starts.Count() <= TLineStarts::MaxWide)
        return ScanPairs(Kernel, Begin, End, Starts, Test, Context, Ends);
    const TLineKeys Keys = KeysOf([&Starts](unsigned char B) { return Starts.BeginsPair(B); });
    return ScanLines(
        Kernel, Begin, End, Keys, [End, &Starts](const char* First) { return End - First >= 2 && Starts.Contains(First); },
        Test, Context, Ends);
}

const char* FindLineStartWith(const TKernel& Kernel, const char* Begin, const char* End,
                              const std::array<bool, 256>& Candidates, TLineTest Test, void* Context, TLineEnds* Ends)
{
    const TLineKeys Keys = KeysOf([&Candidates](unsigned char B) { return Candidates[B]; });
    return ScanLines(
        Kernel, Begin, End, Keys,
        [&Candidates](const char* First) { return Candidates[static_cast<unsigned char>(*First)]; }, Test, Context,
        Ends);
}

} // namespace linescan

const char* FindLineStart(const char* Begin, const char* End, const TLineStarts& Starts, TLineTest Test,
                          void* Context, TLineEnds* Ends)
{
    return linescan::FindLineStartWith(linescan::BestKernel(), Begin, End, Starts, Test, Context, Ends);
}

TLineEnds LineEndsOf(const char* Begin, const char* End)
{
    static const TLineStarts None;
    TLineEnds Ends;
    FindLineStart(Begin, End, None, [](void*, const char*) { return false; }, nullptr, &Ends);
    return Ends;
}

const char* FindLineStart(const char* Begin, const char* End, const std::array<bool, 256>& Candidates,
                          TLineTest Test, void* Context, TLineEnds* Ends)
{
    return linescan::FindLineStartWith(linescan::BestKernel(), Begin, End, Candidates, Test, Context, Ends);
}

} // namespace rtl
