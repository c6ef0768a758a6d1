// Error codes of this program's own, beside the system's: bit 29 marks codes
// defined by an application, which no system error has.
#pragma once

#include <windows.h>

namespace rtl::win32 {

/// A name asked for exists in another letter case, so it belongs to another file.
constexpr DWORD ErrorNameTakenInOtherCase = 0x20000001;

/// Another program holds the file open without letting it be replaced.
constexpr DWORD ErrorHeldOpenElsewhere = 0x20000002;

/// Another program holds the file open in a way that keeps this program out.
constexpr DWORD ErrorOpenElsewhere = 0x20000003;

} // namespace rtl::win32
