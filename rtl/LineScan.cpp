#include "LineScan.h"

#include <bit>
#include <cstring>

namespace rtl {

namespace {

template <bool TrackCrLf>
const char* Scan(const char* Begin, const char* End, const std::array<bool, 256>& Candidates, TLineTest Test,
                 void* Context, bool* AllCrLf)
{
    // Adding the line ends to the mask of bytes up to 0x20 carries each line
    // end through the blanks after it into the next byte above 0x20: that byte
    // is a line's first. The start of the buffer counts as a line end.
    // The candidates as keys for the block masks, when there are few.
    TLineKeys Keys{{}, 0};
    for (int B = 0; B < 256 && Keys.Count >= 0; ++B)
        if (Candidates[static_cast<std::size_t>(B)]) {
            const unsigned char Key = static_cast<unsigned char>(B | 0x20);
            bool Known = false;
            for (int K = 0; K < Keys.Count; ++K)
                Known |= Keys.Values[K] == Key;
            if (Known)
                continue;
            if (Keys.Count == 8)
                Keys.Count = -1; // too many: offer every line
            else
                Keys.Values[Keys.Count++] = Key;
        }
    const bool Filtered = Keys.Count > 0;
    if (Keys.Count < 0)
        Keys.Count = 0;
    std::uint64_t Carry = 1;
    std::uint64_t CrCarry = 0, Unpaired = 0;
    for (const char* P = Begin; P < End; P += 64) {
        unsigned char Padded[64];
        const unsigned char* Block = reinterpret_cast<const unsigned char*>(P);
        if (End - P < 64) {
            // Zero bytes are blanks: the padding starts no line.
            std::memset(Padded, 0, sizeof Padded);
            std::memcpy(Padded, P, static_cast<std::size_t>(End - P));
            Block = Padded;
        }
        std::uint64_t Above, Ends, Crs = 0, KeyHits;
        LineScanMasks<TrackCrLf>(Block, Keys, Above, Ends, KeyHits, Crs);
        if constexpr (TrackCrLf) {
            // Every LF right after a CR and every CR right before an LF.
            const std::uint64_t Lfs = Ends & ~Crs;
            Unpaired |= Lfs ^ ((Crs << 1) | CrCarry);
            CrCarry = Crs >> 63;
        }
        const std::uint64_t NotAbove = ~Above;
        std::uint64_t Sum = Ends + NotAbove;
        std::uint64_t CarryOut = Sum < Ends;
        const std::uint64_t Total = Sum + Carry;
        CarryOut |= Total < Sum;
        std::uint64_t Firsts = Total & Above & (Filtered ? KeyHits : ~std::uint64_t(0));
        Carry = CarryOut;
        while (Firsts) {
            const int Bit = std::countr_zero(Firsts);
            Firsts &= Firsts - 1;
            const char* First = P + Bit;
            if (Candidates[static_cast<unsigned char>(*First)] && Test(Context, First))
                return First;
        }
    }
    if (AllCrLf)
        *AllCrLf = Unpaired == 0 && CrCarry == 0;
    return nullptr;
}

} // namespace

const char* FindLineStart(const char* Begin, const char* End, const std::array<bool, 256>& Candidates,
                          TLineTest Test, void* Context, bool* AllCrLf)
{
    return AllCrLf ? Scan<true>(Begin, End, Candidates, Test, Context, AllCrLf)
                   : Scan<false>(Begin, End, Candidates, Test, Context, nullptr);
}

} // namespace rtl
