// The line filter alone, in bytes per second, on a typical form and a long one.
#include <benchmark/benchmark.h>

#include <string>

#include "app/FormConvert.h"
#include "rtl/Platform.h"

namespace {

std::string MakeForm(std::size_t Size, bool WithExplicit, bool Lf = false)
{
    std::string Out = "object Form1: TForm1\r\n";
    for (int I = 0; Out.size() < Size; ++I) {
        Out += "  object Button" + std::to_string(I) + ": TButton\r\n    Left = 8\r\n    Top = 16\r\n"
               "    Width = 75\r\n    Height = 25\r\n    Caption = 'OK'\r\n    TabOrder = 0\r\n";
        if (WithExplicit && I % 4 == 0)
            Out += "    ExplicitLeft = 8\r\n    ExplicitTop = 16\r\n";
        Out += "  end\r\n";
    }
    Out += "end\r\n";
    if (Lf)
        std::erase(Out, '\r');
    return Out;
}

void ScanUnchanged(benchmark::State& State)
{
    const std::string Text = MakeForm(static_cast<std::size_t>(State.range(0)), false);
    const TLineFilter Filter;
    for (auto _ : State)
        benchmark::DoNotOptimize(HasMatchingLine(Text, Filter));
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Text.size()));
}

void FilterChanged(benchmark::State& State)
{
    const std::string Text = MakeForm(static_cast<std::size_t>(State.range(0)), true);
    const TLineFilter Filter;
    std::string Out;
    for (auto _ : State)
        benchmark::DoNotOptimize(FilterFormText(Text, Filter, Out));
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Text.size()));
}

// A form saved with LF, as this build rewrites it.
void FilterChangedLf(benchmark::State& State)
{
    const std::string Text = MakeForm(static_cast<std::size_t>(State.range(0)), true, true);
    const TLineFilter Filter;
    std::string Out;
    for (auto _ : State)
        benchmark::DoNotOptimize(FilterFormText(Text, Filter, Out, rtl::PlatformLineBreakRule()));
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Text.size()));
}

BENCHMARK(ScanUnchanged)->Arg(16 << 10)->Arg(16 << 20);
BENCHMARK(FilterChanged)->Arg(16 << 10)->Arg(16 << 20);
BENCHMARK(FilterChangedLf)->Arg(16 << 10)->Arg(16 << 20);

} // namespace

BENCHMARK_MAIN();
