#include "QuovaneMain.h"

int main(int argc, char** argv)
{
    return RunProgram(rtl::ProcessArguments(argc, argv), rtl::PlatformFileSystem(), rtl::StdOutConsole());
}
