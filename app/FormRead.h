// The reading half of a form's conversion: where a named form lies, its bytes,
// and what they become; no file is written here.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "forms/PropertySet.h"
#include "rtl/FileSystem.h"

/// The format a run leaves forms in: their own, or all text or all binary.
struct TFormOutput {
    enum TFormat { Keep, Text, Binary };
    TFormat Format = Keep;
    bool Resource = false; // a text form becomes binary behind a resource header
};

/// What converting a form's Bytes, text or binary, gives: true and the new
/// bytes in Out when the form changes, false when it stays as it is. The
/// properties go first; a form in the other format than Output asks for is
/// then written in that format, and always changes. A binary stream that does
/// not read, a text value to delete that does not end, or a form that cannot
/// be written in the other format raises EParserError naming Path.
bool ConvertFormBytes(const std::string& Path, std::string_view Bytes, const TLineFilter& Filter,
                      const TFormOutput& Output, std::string& Out);

/// Whether Name is that of a backup (".preconvert", in any letter case).
bool IsBackupName(std::string_view Name);

/// The file that Path stands for: Path, or where its links lead. Only a
/// regular file is a form: raises EFOpenError for anything else, which is
/// never opened.
std::string FormTarget(const std::string& Path, rtl::TFileSystem& FS, rtl::TFileInfo* TargetInfo = nullptr);

/// One form read and tested, ahead of the walk or at its turn.
struct TPreparedForm {
    std::string Path;   // as the walk named it
    std::string Target; // the file it stands for
    rtl::TFileInfo Info;
    std::string Bytes; // what was read
    std::string Out;   // what is to replace it, outside check mode
    bool Changes = false;
    bool Regular = false;       // the listing said: a regular file itself, no link
    std::exception_ptr Failure; // raised at the form's turn
    bool Ready = false;         // read and tested; false: left to be read at its turn
    std::uint64_t Reserved = 0; // bytes of the read-ahead's budget it holds
};

/// Whether a form of this size may be read now; false leaves it for its turn.
/// It refers to a callable that outlives it and is made without allocating,
/// so that a reader's work cannot throw before its form is tried.
class TAdmit {
public:
    template <typename TFn>
        requires(!std::is_same_v<TFn, TAdmit>)
    explicit TAdmit(const TFn& Fn)
        : FFn(&Fn), FCall([](const void* P, const rtl::TFileInfo& Info) { return (*static_cast<const TFn*>(P))(Info); })
    {
    }
    bool operator()(const rtl::TFileInfo& Info) const { return FCall(FFn, Info); }

private:
    const void* FFn;
    bool (*FCall)(const void*, const rtl::TFileInfo&);
};

/// The reading half of ConvertFormFile (FormConvert.h): looks, reads and
/// filters, writing and printing nothing, so that it can run on any thread
/// ahead of the walk. With Admit, a form it refuses is not read (Ready stays
/// false). Memory that runs out while filtering is EOutOfMemory naming the form.
void PrepareForm(TPreparedForm& F, const TLineFilter& Filter, const TFormOutput& Output, rtl::TFileSystem& FS,
                 bool Check, const TAdmit* Admit = nullptr);

/// What the conversions of one run share: the filter and buffers kept between files.
struct TFormConverter {
    TLineFilter Filter;
    TFormOutput Output;
    TPreparedForm Form;
    std::string ReadBuffer;
    std::string WriteBuffer;
};
