// The binary form reader: no crash, each property deleted exactly when a plain
// reference of the name rules says so (or a property around it goes), and the
// converted form reads again with the kept properties, byte for byte, in order.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "forms/BinaryForm.h"
#include "rtl/SysUtils.h"

namespace {

struct TRecord {
    std::string_view Name;
    std::string_view Value;
    std::size_t Depth;
    bool Deleted;
};

void Collect(void* Context, const TBinaryProperty& P)
{
    static_cast<std::vector<TRecord>*>(Context)->push_back(TRecord{P.Name, P.Value, P.Depth, P.Deleted});
}

bool ReferenceMatch(std::string_view Name)
{
    const std::string U = rtl::UpperCase(rtl::Trim(std::string(Name) + " = x"));
    for (const char* P : {"EXPLICITLEFT = ", "EXPLICITTOP = ", "EXPLICITWIDTH = ", "EXPLICITHEIGHT = ", "TAG = "})
        if (U.rfind(P, 0) == 0)
            return true;
    // "MARGINS.", a name without blanks or "=", then " = ".
    if (U.rfind("MARGINS.", 0) != 0)
        return false;
    std::size_t I = 8;
    while (I < U.size() && static_cast<unsigned char>(U[I]) > 0x20 && U[I] != '=')
        ++I;
    return I > 8 && U.compare(I, 3, " = ") == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
    TLineFilter Filter;
    Filter.AddProperty("Tag");
    Filter.AddProperty("Margins.*");

    std::vector<TRecord> In;
    TBinaryFormReader Reader;
    if (!Reader.Read(Bytes, Filter, Collect, &In)) {
        if (Reader.ErrorOffset() > Size || Reader.ErrorReason().empty())
            std::abort();
        return 0;
    }
    // Deleted: by its own name, or inside the value of a deleted property, which
    // is the last one met one collection item further out.
    std::vector<bool> LastDeleted;
    bool Any = false;
    for (const TRecord& R : In) {
        const bool Expected = ReferenceMatch(R.Name) || (R.Depth > 0 && LastDeleted[R.Depth - 1]);
        if (R.Deleted != Expected)
            std::abort();
        LastDeleted.resize(R.Depth + 1);
        LastDeleted[R.Depth] = R.Deleted;
        Any = Any || R.Deleted;
    }

    std::string Out = "untouched";
    if (Reader.Filtered(Bytes, Out) != Any)
        std::abort();
    if (!Any) {
        if (Out != "untouched")
            std::abort();
        return 0;
    }
    std::vector<TRecord> Kept;
    for (const TRecord& R : In)
        if (!R.Deleted)
            Kept.push_back(R);
    std::vector<TRecord> Again;
    TBinaryFormReader Second;
    std::string Twice;
    if (!Second.Read(Out, Filter, Collect, &Again) || Again.size() != Kept.size() || Out.size() >= Bytes.size() ||
        Second.Filtered(Out, Twice))
        std::abort();
    for (std::size_t I = 0; I < Kept.size(); ++I)
        if (Again[I].Name != Kept[I].Name || Again[I].Value != Kept[I].Value || Again[I].Depth != Kept[I].Depth ||
            Again[I].Deleted)
            std::abort();
    return 0;
}
