// The line filter and the form reader alone, in bytes per second, on a
// typical form and a long one, beside what one pass over the same bytes costs
// on this machine (memchr for a byte the form lacks, memcpy into a buffer of
// the form's size).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "forms/TextForm.h"
#include "rtl/Platform.h"

namespace {

/// Button objects up to Size bytes, with CR LF line ends, or LF; WithExplicit
/// gives every fourth two lines to delete.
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

void Bytes(benchmark::State& State, const std::string& Text)
{
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Text.size()));
}

void ScanUnchanged(benchmark::State& State)
{
    const std::string Text = MakeForm(static_cast<std::size_t>(State.range(0)), false);
    const TLineFilter Filter;
    for (auto _ : State)
        benchmark::DoNotOptimize(HasMatchingLine(Text, Filter));
    Bytes(State, Text);
}

/// Six more patterns, five more pairs to search for.
void ScanUnchangedD7(benchmark::State& State)
{
    const std::string Text = MakeForm(static_cast<std::size_t>(State.range(0)), false);
    TLineFilter Filter;
    for (const char* Name : D7Properties)
        Filter.AddProperty(Name);
    for (auto _ : State)
        benchmark::DoNotOptimize(HasMatchingLine(Text, Filter));
    Bytes(State, Text);
}

/// The filter as a run that converts calls it: Out emptied before, as the
/// reader does, and its capacity kept.
void Filter(benchmark::State& State, const std::string& Text, rtl::TLineBreakRule Rule)
{
    const TLineFilter Filter;
    std::string Out;
    for (auto _ : State) {
        Out.clear();
        benchmark::DoNotOptimize(FilterFormText(Text, Filter, Out, Rule));
    }
    Bytes(State, Text);
}

void FilterChanged(benchmark::State& State)
{
    Filter(State, MakeForm(static_cast<std::size_t>(State.range(0)), true), rtl::TLineBreakRule::CrLf);
}

/// An unchanged form as a converting run tests it, its line ends noted on the way.
void FilterUnchanged(benchmark::State& State)
{
    Filter(State, MakeForm(static_cast<std::size_t>(State.range(0)), false), rtl::TLineBreakRule::CrLf);
}

/// CR LF but for one lone LF near the end: every line after it is written one by one.
void FilterChangedMixed(benchmark::State& State)
{
    std::string Text = MakeForm(static_cast<std::size_t>(State.range(0)), true);
    Text.erase(Text.rfind("\r\n", Text.size() - Text.size() / 16), 1);
    Filter(State, Text, rtl::TLineBreakRule::CrLf);
}

/// The reader alone, through a whole form that has nothing to delete.
void ReadWhole(benchmark::State& State)
{
    const std::string Text = MakeForm(static_cast<std::size_t>(State.range(0)), false);
    for (auto _ : State)
        ReadTextForm(Text);
    Bytes(State, Text);
}

void ReadReference(benchmark::State& State)
{
    const std::string Text = MakeForm(static_cast<std::size_t>(State.range(0)), false);
    for (auto _ : State)
        benchmark::DoNotOptimize(std::memchr(Text.data(), '\x01', Text.size()));
    Bytes(State, Text);
}

void CopyReference(benchmark::State& State)
{
    const std::string Text = MakeForm(static_cast<std::size_t>(State.range(0)), true);
    std::string Out(Text.size(), '\0');
    for (auto _ : State) {
        std::memcpy(Out.data(), Text.data(), Text.size());
        benchmark::DoNotOptimize(Out.data());
        benchmark::ClobberMemory();
    }
    Bytes(State, Text);
}

// A form saved with LF, as this build rewrites it.
void FilterChangedLf(benchmark::State& State)
{
    Filter(State, MakeForm(static_cast<std::size_t>(State.range(0)), true, true), rtl::PlatformLineBreakRule());
}

BENCHMARK(ReadReference)->Arg(16 << 10)->Arg(16 << 20);
BENCHMARK(ScanUnchanged)->Arg(16 << 10)->Arg(16 << 20);
BENCHMARK(ScanUnchangedD7)->Arg(16 << 10)->Arg(16 << 20);
BENCHMARK(CopyReference)->Arg(16 << 10)->Arg(16 << 20);
BENCHMARK(FilterUnchanged)->Arg(16 << 10)->Arg(16 << 20);
BENCHMARK(FilterChanged)->Arg(16 << 10)->Arg(16 << 20);
BENCHMARK(FilterChangedLf)->Arg(16 << 10)->Arg(16 << 20);
BENCHMARK(FilterChangedMixed)->Arg(16 << 10)->Arg(16 << 20);
BENCHMARK(ReadWhole)->Arg(16 << 10)->Arg(16 << 20);

} // namespace

BENCHMARK_MAIN();
