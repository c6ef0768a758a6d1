// Forms between text and binary. A text that reads streams a form that the
// binary reader, a parser of its own, reads to its end; that form's text
// streams the same bytes again. A binary input that converts to text is one
// the binary reader takes, and its text comes back the same after one more
// round. A text streamed less what a filter deletes gives the bytes that its
// filtered text gives, or fails where that does. No input crashes or hangs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "forms/BinaryForm.h"
#include "forms/FormToBinary.h"
#include "forms/FormToText.h"
#include "forms/TextForm.h"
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

TLineFilter D7Filter()
{
    TLineFilter Filter;
    for (const char* Name : D7Properties)
        Filter.AddProperty(Name);
    Filter.AddProperty("Items.Strings");
    Filter.AddProperty("Caption", false, "TButton");
    return Filter;
}

/// The binary form of Text less what Filter deletes, both ways: through the
/// filtered text, and passing over the deletions in Text itself.
void CheckFiltered(std::string_view Text, bool Resource)
{
    static const TLineFilter Filter = D7Filter();
    std::string Filtered;
    try {
        if (!FilterFormText(Text, Filter, Filtered))
            Filtered = Text;
    } catch (const rtl::EParserError&) {
        return;
    }
    std::string ViaText, Direct;
    bool ViaTextReads = true, DirectReads = true;
    try {
        FormTextToBinary(Filtered, Resource, ViaText);
    } catch (const rtl::EParserError&) {
        ViaTextReads = false;
    }
    try {
        FormTextToBinary(Text, Filter, Resource, Direct);
    } catch (const rtl::EParserError&) {
        DirectReads = false;
    }
    Require(ViaTextReads == DirectReads);
    if (ViaTextReads)
        Require(ViaText == Direct);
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
    CheckFiltered(Input, Size % 2 == 1);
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
