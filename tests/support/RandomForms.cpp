/*
 * Builds a form of many buttons with the caller's generator, so the same seed and arguments give
 * the same text, then records its bytes before and after filtering.
 */
#include "RandomForms.h"

#include "TestFiles.h"
#include "forms/TextForm.h"
#include "rtl/Masks.h"

namespace test {

void AddRandomForm(std::map<std::string, TFormBytes>& Forms, const std::string& Path, const std::string& Object,
                   std::size_t Size, const TFormMix& Mix, std::mt19937& Random)
{
    std::string Text = "object " + Object + ": TForm\r\n";
    // Decided once for the whole form: UnchangedOneIn 1 leaves every form without Lines. Zero is
    // not allowed, being a divisor.
    const bool Changes = Random() % Mix.UnchangedOneIn != 0;
    while (Text.size() < Size) {
        Text += "  object Button" + std::to_string(Text.size()) + ": TButton\r\n    Left = 8\r\n";
        if (Changes && Random() % Mix.LinesOneIn == 0)
            Text += Mix.Lines;
        Text += "  end\r\n";
    }
    Text += "end\r\n";
    WriteFile(Path, Text);
    TFormBytes& F = Forms[Path];
    F.Old = Text;
    if (!FilterFormText(Text, TLineFilter(), F.New))
        F.New = Text;
}

} // namespace test
