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
    rtl::TConsole& Console = rtl::StdOutConsole();
    int Code = RunProgram(rtl::ProcessArguments(argc, argv), rtl::PlatformFileSystem(), Console,
                          [&Guard] { return Guard.Pending(); }, DefaultJobCount(std::thread::hardware_concurrency()));
    // The report is part of the result: a run whose lines were lost (a full
    // disk under a redirect) did not tell what it did. An interrupt still
    // gives its own code.
    if (rtl::TOsError Error; Console.WriteFailed(Error)) {
        const std::string& Lost = Console.LostFailure();
        rtl::WriteErrorLine("quovane: the report could not be written to standard output: " +
                            rtl::SysErrorMessage(Error) + (Lost.empty() ? "" : "; the run failed: " + Lost));
        if (Code < 128)
            Code = ExitFailure;
    }
    return Code;
}
