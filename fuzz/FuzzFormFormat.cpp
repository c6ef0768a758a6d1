// Forms between text and binary. A text that reads streams a form that the
// binary reader, a parser of its own, reads to its end; that form's text
// streams the same bytes again. A binary input that converts to text is one
// the binary reader takes, and its text comes back the same after one more
// round. No input crashes or hangs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "forms/BinaryForm.h"
#include "forms/FormToBinary.h"
#include "forms/FormToText.h"
#include "rtl/SysUtils.h"

namespace {

void Require(bool Condition)
{
    if (!Condition)
        std::abort();
}

std::string ToText(std::string_view Binary)
{
    TFormToText W;
    std::string Text;
    Require(W.Convert(Binary, "\r\n", Text));
    return Text;
}

std::string ToBinary(std::string_view Text)
{
    std::string Out;
    FormTextToBinary(Text, false, Out);
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
    const TLineFilter NoFilter;
    if (IsBinaryForm(Input)) {
        TFormToText W;
        std::string Text;
        if (!W.Convert(Input, "\r\n", Text))
            return 0;
        Require(TBinaryFormReader().Read(Input, NoFilter));
        // Widths and string kinds may settle on the designer's in the first round, not after.
        const std::string Binary = ToBinary(Text);
        Require(ToText(Binary) == Text);
        return 0;
    }
    std::string Binary;
    try {
        FormTextToBinary(Input, Size % 2 == 1, Binary);
    } catch (const rtl::EParserError&) {
        return 0;
    }
    Require(TBinaryFormReader().Read(Binary, NoFilter));
    const std::string Text = ToText(Binary);
    std::string Again;
    FormTextToBinary(Text, Size % 2 == 1, Again);
    Require(Again == Binary);
    return 0;
}
