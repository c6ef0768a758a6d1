// What the line scan and its kernels share: the bound on pairs searched at
// vector width, and what a scan learns of the line ends it passes.
#pragma once

namespace rtl {

/// More distinct pairs than this: the line-by-line scan.
constexpr int MaxWidePairs = 8;

/// What a scan learnt of the line ends it passed.
struct TLineEnds {
    bool Unpaired = false; // a CR or an LF that is no half of a CR LF pair
    bool AnyCr = false;
};

} // namespace rtl
