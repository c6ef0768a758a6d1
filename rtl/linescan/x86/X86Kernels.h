// The x86 kernels, each compiled for its instruction set alone and run only
// where the processor has it.
#pragma once

#include "../LineScanKernels.h"

namespace rtl::linescan {

extern const TKernel Sse2Kernel;
extern const TKernel Avx2Kernel;

} // namespace rtl::linescan
