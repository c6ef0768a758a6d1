// The program's usage text, exit codes and entry sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "QuovaneEnv.h"
#include "lib/ZRKGeneral.h"
#include "rtl/FileSystem.h"
#include "rtl/Platform.h"

/// Exit codes: 0 after a normal run and after the usage text, 1 when a check
/// found files that would change or a form edited since its conversion was
/// not restored, 2 after a failure.
constexpr int ExitOk = 0;
constexpr int ExitWouldChange = 1;
constexpr int ExitNotRestored = 1;
constexpr int ExitFailure = 2;

/// The readers without /jobs: one per core, but a few: a walk gains nothing
/// from more. The usage text says it.
constexpr unsigned MaxDefaultJobs = 8;
unsigned DefaultJobCount(unsigned Cores);

void ShowUsage(const TArgList& Args, TQuovaneEnv& Env);

/// The whole program; returns the exit code, 128 plus the signal's number
/// after an interrupt.
/// DefaultJobs: the readers without /jobs; the program gives DefaultJobCount.
int RunProgram(const TArgList& Args, rtl::TFileSystem& FS, rtl::TConsole& Console, TInterruptPoll Poll = {},
               unsigned DefaultJobs = 1);
