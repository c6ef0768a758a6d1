// Line splitting and the line filter against a plain byte-by-byte reference.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/FormConvert.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

static std::vector<std::string> ReferenceLines(const std::string& T)
{
    std::vector<std::string> Lines;
    std::string Line;
    bool Open = false;
    for (std::size_t I = 0; I < T.size(); ++I) {
        if (T[I] == '\r' || T[I] == '\n') {
            Lines.push_back(Line);
            Line.clear();
            Open = false;
            if (T[I] == '\r' && I + 1 < T.size() && T[I + 1] == '\n')
                ++I;
        } else {
            Line += T[I];
            Open = true;
        }
    }
    if (Open)
        Lines.push_back(Line);
    return Lines;
}

static bool ReferenceMatch(const std::string& Line)
{
    const std::string U = rtl::UpperCase(rtl::Trim(Line));
    for (const char* P : {"EXPLICITLEFT = ", "EXPLICITTOP = ", "EXPLICITWIDTH = ", "EXPLICITHEIGHT = "})
        if (U.rfind(P, 0) == 0)
            return true;
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    const std::vector<std::string> Lines = ReferenceLines(Text);

    rtl::TStringList List;
    List.SetText(Text);
    if (List.Count() != Lines.size())
        std::abort();
    for (std::size_t I = 0; I < Lines.size(); ++I)
        if (List.Strings(I) != Lines[I])
            std::abort();

    std::string Expected;
    bool Changed = false;
    for (const std::string& L : Lines) {
        if (ReferenceMatch(L))
            Changed = true;
        else
            Expected += L + "\r\n";
    }
    const TLineFilter Filter;
    std::string Out = "untouched";
    if (FilterFormText(Text, Filter, Out) != Changed || (Changed ? Out != Expected : Out != "untouched"))
        std::abort();
    if (HasMatchingLine(Text, Filter) != Changed)
        std::abort();
    return 0;
}
