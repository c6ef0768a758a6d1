// Generated trees of text forms for tests that run the program over many files.
#pragma once

#include <map>
#include <random>
#include <string>

namespace test {

struct TFormBytes {
    std::string Old, New;
};

/// How a form's buttons are filled in: all but one form in UnchangedOneIn
/// give one button in LinesOneIn the Lines to delete.
struct TFormMix {
    unsigned UnchangedOneIn;
    unsigned LinesOneIn;
    std::string Lines;
};

/// Writes a text form of at least Size bytes to Path and adds its old bytes
/// and the bytes the converter gives it to Forms.
void AddRandomForm(std::map<std::string, TFormBytes>& Forms, const std::string& Path, const std::string& Object,
                   std::size_t Size, const TFormMix& Mix, std::mt19937& Random);

} // namespace test
