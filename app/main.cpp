#include <memory>
#include <thread>

#include "QuovaneMain.h"

int main(int argc, char** argv)
{
    std::unique_ptr<rtl::TInterruptGuard> Interrupts;
    try {
        Interrupts = std::make_unique<rtl::TInterruptGuard>();
    } catch (const rtl::Exception& E) {
        // Without it an interrupt could stop the program in the middle of a step.
        rtl::StdOutConsole().WriteLine(std::string(E.ClassName()) + ": " + E.Message());
        return ExitFailure;
    }
    const rtl::TInterruptGuard& Guard = *Interrupts;
    return RunProgram(rtl::ProcessArguments(argc, argv), rtl::PlatformFileSystem(), rtl::StdOutConsole(),
                      [&Guard] { return Guard.Pending(); }, DefaultJobCount(std::thread::hardware_concurrency()));
}
