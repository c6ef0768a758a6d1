#include "../ListText.h"

namespace rtl {

// Names are bytes here; only the mark that editors put first is no part of one.
std::string ListTextToNames(std::string_view Bytes)
{
    constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
    if (Bytes.substr(0, Utf8Mark.size()) == Utf8Mark)
        Bytes.remove_prefix(Utf8Mark.size());
    return std::string(Bytes);
}

} // namespace rtl
