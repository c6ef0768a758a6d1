// Processors without a vector kernel of their own.
#include "../LineScanKernels.h"

namespace rtl::linescan {

std::vector<const TKernel*> AvailableKernels() { return {&PortableKernel}; }

} // namespace rtl::linescan
