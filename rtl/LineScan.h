// Finding the first byte above 0x20 of each line of a buffer, fast.
#pragma once

#include <array>
#include <cstdint>

namespace rtl {

/// Up to eight byte values, each already or-ed with 0x20 (so that a letter
/// stands for both its cases).
struct TLineKeys {
    unsigned char Values[8];
    int Count; // 0: every byte is a key
};

/// Masks of a 64-byte block: bit i of Above is set when byte i is above 0x20,
/// of Ends when it is CR or LF, of KeyHits when it or-ed with 0x20 is a key,
/// and, WithCrs, of Crs when it is CR (otherwise Crs is 0). One implementation
/// per processor family, instantiated for both values of WithCrs.
template <bool WithCrs>
void LineScanMasks(const unsigned char* Block, const TLineKeys& Keys, std::uint64_t& Above, std::uint64_t& Ends,
                   std::uint64_t& KeyHits, std::uint64_t& Crs);

using TLineTest = bool (*)(void* Context, const char* First);

/// Calls Test with the first byte above 0x20 of each line of [Begin, End)
/// whose value is marked in Candidates, in order, until Test returns true;
/// returns that byte, or nullptr. A line ends at CR or LF; lines with no byte
/// above 0x20 are never offered. When the whole buffer was scanned and
/// AllCrLf is given, it tells whether every CR and every LF were CR LF pairs.
const char* FindLineStart(const char* Begin, const char* End, const std::array<bool, 256>& Candidates,
                          TLineTest Test, void* Context, bool* AllCrLf = nullptr);

} // namespace rtl
