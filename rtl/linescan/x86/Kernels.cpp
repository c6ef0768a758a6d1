// The x86 kernels this processor can run, asked of the processor itself.
#include "../LineScanKernels.h"
#include "X86Kernels.h"

namespace rtl::linescan {

std::vector<const TKernel*> AvailableKernels()
{
    std::vector<const TKernel*> Kernels{&PortableKernel};
    __builtin_cpu_init();
    // 32-bit processors may lack even SSE2.
    if (__builtin_cpu_supports("sse2"))
        Kernels.push_back(&Sse2Kernel);
    if (__builtin_cpu_supports("avx2"))
        Kernels.push_back(&Avx2Kernel);
    return Kernels;
}

} // namespace rtl::linescan
