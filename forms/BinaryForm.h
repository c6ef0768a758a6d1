// Deleting properties from a form in binary form: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PropertySet.h"

/// The value types of the stream, by their byte.
enum TValueType : unsigned char {
    vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue, vaBinary,
    vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString, vaInt64, vaUTF8String,
    vaDouble
};

/// One property as the reader meets it, for those who want to look on.
struct TBinaryProperty {
    std::string_view Name;
    /// The whole value of a plain value; a list or collection gives its type byte only.
    std::string_view Value;
    std::size_t Depth; // 0 for a component's own, 1 inside a collection item, and so on
    bool Deleted;      // it, or a property whose value holds it, goes
    std::string_view Component = {}; // the name of the object it belongs to
    std::size_t Item = 0; // inside a collection item: the item's place in its collection, from 0
};

/// Reads a whole binary form, bare ("TPF0" first) or behind a 16-bit resource
/// header, and finds the properties that Filter deletes, as it would the
/// text line "Name = ...". Reading never recurses: any depth of children,
/// lists and collections is fine.
class TBinaryFormReader {
public:
    using TPropertyEvent = void (*)(void* Context, const TBinaryProperty& Property);

    /// Whether all of Bytes is one well-formed form; otherwise ErrorOffset and
    /// ErrorReason say where and why it stopped making sense.
    bool Read(std::string_view Bytes, const TLineFilter& Filter, TPropertyEvent OnProperty = nullptr,
              void* Context = nullptr);
    /// After a successful Read: whether any property goes. Out then gets the form
    /// without them, the resource header's size fitted to the new stream.
    bool Filtered(std::string_view Bytes, std::string& Out) const;

    std::size_t ErrorOffset() const { return FErrorOffset; }
    const std::string& ErrorReason() const { return FErrorReason; }

private:
    enum class TFrameKind : unsigned char { Properties, ItemProperties, Children, List, Collection };
    struct TFrame {
        TFrameKind Kind;
        bool InDeleted;         // inside the value of a deleted property
        std::size_t Depth;      // collection items around these properties
        std::size_t DeleteFrom; // the start of a deleted property whose value is being read
        std::string_view Class = {}; // a component's class; none for a collection item
        std::size_t Item = 0;        // an item's place; a collection's count of items so far
    };

    bool Fail(std::size_t Offset, std::string Reason);
    bool Need(std::uint64_t Count);
    bool Skip(std::uint64_t Count);
    bool ReadLength32(std::uint64_t& Length);
    bool ReadInteger();
    bool ReadComponentHeader(std::string_view& Class);
    bool ReadValue(bool InDeleted, std::size_t Depth);

    const unsigned char* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FPos = 0;
    std::size_t FStreamStart = 0;
    std::size_t FSizeField = 0; // 0: no resource header
    std::string_view FComponent; // the object whose properties are being read
    std::vector<TFrame> FStack;
    std::vector<std::pair<std::size_t, std::size_t>> FDeleted; // [begin, end) in order
    std::size_t FErrorOffset = 0;
    std::string FErrorReason;
};

/// Whether Bytes begin as a binary form does (bare or behind its resource
/// header); such a form must never be split into lines.
bool IsBinaryForm(std::string_view Bytes);
