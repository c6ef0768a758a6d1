#include "QuovaneMain.h"

int main(int argc, char** argv)
{
    rtl::TInterruptGuard Interrupts;
    return RunProgram(rtl::ProcessArguments(argc, argv), rtl::PlatformFileSystem(), rtl::StdOutConsole(),
                      [&Interrupts] { return Interrupts.Pending(); });
}
