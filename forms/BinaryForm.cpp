/*
 * Walks a binary form held in memory, notes the byte ranges of the properties a line filter
 * deletes, and builds a copy without them. Read checks the optional resource header and the
 * signature, then drives a stack of frames in place of recursion, so nesting in the input does not
 * deepen the call stack. ReadValue steps over a plain value, but for a list or collection it only
 * pushes a frame that the loop in Read works off. Filtered then uses the ranges and header offsets
 * that Read left, so it must follow a successful Read of the same bytes.
 */
#include "BinaryForm.h"

#include <cstring>

#include "rtl/SysUtils.h"

namespace {

// The prefix byte of a component: 0xF0 plus these flags.
constexpr unsigned char PrefixMask = 0xF0;
constexpr unsigned char ffChildPos = 0x02;

// All bits set, a value no real offset takes; it marks a frame with no deletion open.
constexpr std::size_t NoDelete = ~std::size_t(0);

// Put together byte by byte, so neither the alignment of P nor the host's byte order matters: 10
// 01 00 00 gives 272.
std::uint32_t ReadLE32(const unsigned char* P)
{
    return std::uint32_t(P[0]) | std::uint32_t(P[1]) << 8 | std::uint32_t(P[2]) << 16 | std::uint32_t(P[3]) << 24;
}

/// Tested as its text line would be, so that both kinds of form lose the same
/// properties. A name is a short string: the line fits on the stack.
bool Deletes(const TLineFilter& Filter, std::string_view Name, std::string_view Class)
{
    // Name must not be empty; Read handles a zero length before it calls this.
    const unsigned char First = static_cast<unsigned char>(Name[0]);
    if (First > 0x20 && !Filter.FirstBytes()[First]) // most names
        return false;
    // A length byte allows 255 characters at most, and " = x" adds four. No NUL is stored, as
    // Matches gets both ends of the line.
    char Line[255 + 4];
    std::memcpy(Line, Name.data(), Name.size());
    std::memcpy(Line + Name.size(), " = x", 4);
    return Filter.Matches(Line, Line + Name.size() + 4, &Class);
}

} // namespace

// Returns false so that a caller can record the error and give up in one return statement.
bool TBinaryFormReader::Fail(std::size_t Offset, std::string Reason)
{
    FErrorOffset = Offset;
    FErrorReason = std::move(Reason);
    return false;
}

bool TBinaryFormReader::Need(std::uint64_t Count)
{
    // FPos never passes FSize, so the subtraction cannot wrap, while FPos + Count could for a huge
    // Count read from the data.
    return FSize - FPos >= Count || Fail(FSize, "Unexpected end of the stream");
}

bool TBinaryFormReader::Skip(std::uint64_t Count)
{
    if (!Need(Count))
        return false;
    FPos += static_cast<std::size_t>(Count);
    return true;
}

bool TBinaryFormReader::ReadLength32(std::uint64_t& Length)
{
    if (!Need(4))
        return false;
    Length = ReadLE32(FData + FPos);
    FPos += 4;
    return true;
}

// The counts include the type byte, which is still unread here; in ReadValue it has been consumed
// already, so the same types skip one byte less there.
bool TBinaryFormReader::ReadInteger()
{
    if (!Need(1))
        return false;
    switch (FData[FPos]) {
    case vaInt8: return Skip(2);
    case vaInt16: return Skip(3);
    case vaInt32: return Skip(5);
    default: return Fail(FPos, "Integer expected");
    }
}

bool TBinaryFormReader::ReadComponentHeader(std::string_view& Class)
{
    if (!Need(1))
        return false;
    const unsigned char Prefix = FData[FPos];
    // A first byte of 0xF0 or more is taken as a prefix, anything lower as the length of the class
    // name.
    if ((Prefix & PrefixMask) == PrefixMask) {
        ++FPos;
        if ((Prefix & ffChildPos) && !ReadInteger())
            return false;
        if (!Need(1))
            return false;
    }
    if (FData[FPos] == 0)
        return Fail(FPos, "Class name expected");
    Class = std::string_view(reinterpret_cast<const char*>(FData) + FPos + 1, FData[FPos]);
    if (!Skip(1u + FData[FPos]) || !Need(1)) // the class name, then the object's
        return false;
    const std::size_t NameAt = FPos;
    if (!Skip(1u + FData[NameAt]))
        return false;
    // Class and FComponent are views into the bytes given to Read, not copies, so those bytes must
    // outlive them.
    FComponent = std::string_view(reinterpret_cast<const char*>(FData) + NameAt + 1, FData[NameAt]);
    return true;
}

bool TBinaryFormReader::ReadValue(bool InDeleted, std::size_t Depth)
{
    if (!Need(1))
        return false;
    const std::size_t TypeOffset = FPos;
    const unsigned char Type = FData[FPos++];
    std::uint64_t Length = 0;
    switch (Type) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil:
        return true;
    case vaList:
        // The contents are still unread on return; the frame passes InDeleted and Depth on to
        // them.
        FStack.push_back(TFrame{TFrameKind::List, InDeleted, Depth, NoDelete});
        return true;
    case vaCollection:
        FStack.push_back(TFrame{TFrameKind::Collection, InDeleted, Depth, NoDelete});
        return true;
    case vaInt8: return Skip(1);
    case vaInt16: return Skip(2);
    case vaInt32:
    case vaSingle: return Skip(4);
    case vaInt64:
    case vaCurrency:
    case vaDate:
    case vaDouble: return Skip(8);
    case vaExtended: return Skip(10);
    case vaString:
    case vaIdent: return Need(1) && Skip(1u + FData[FPos]);
    case vaBinary:
    case vaLString:
    case vaUTF8String: return ReadLength32(Length) && Skip(Length);
    // The length counts two-byte units. It is held in 64 bits, so doubling the largest 32-bit
    // length cannot overflow.
    case vaWString: return ReadLength32(Length) && Skip(2 * Length);
    case vaSet:
        // Element names up to an empty one.
        for (;;) {
            if (!Need(1))
                return false;
            const unsigned char ElementLength = FData[FPos++];
            if (ElementLength == 0)
                return true;
            if (!Skip(ElementLength))
                return false;
        }
    default:
        return Fail(TypeOffset, "Unknown value type " + rtl::IntToStr(Type));
    }
}

bool TBinaryFormReader::Read(std::string_view Bytes, const TLineFilter& Filter, TPropertyEvent OnProperty,
                             void* Context)
{
    FData = reinterpret_cast<const unsigned char*>(Bytes.data());
    FSize = Bytes.size();
    FPos = 0;
    FSizeField = 0;
    FStack.clear();
    FDeleted.clear();
    FErrorOffset = 0;
    FErrorReason.clear();

    if (FSize >= 3 && std::memcmp(FData, "\xFF\x0A\x00", 3) == 0) {
        // Resource type, the name up to its NUL, a flags word, the stream's size.
        const void* Nul = std::memchr(FData + 3, 0, FSize - 3);
        if (!Nul)
            return Fail(FSize, "Resource name without its terminating NUL");
        FPos = static_cast<std::size_t>(static_cast<const unsigned char*>(Nul) - FData) + 1;
        if (!Skip(2))
            return false;
        // With the name "FORM1" the NUL is at 8, the flags at 9, this field at 11 and the stream
        // at 15. The field can never be at 0, so 0 stands for no header.
        FSizeField = FPos;
        if (!Skip(4))
            return false;
    }
    FStreamStart = FPos;
    if (FSize - FPos < 4 || std::memcmp(FData + FPos, "TPF0", 4) != 0)
        return Fail(FPos, "Signature TPF0 expected");
    FPos += 4;
    std::string_view Class;
    if (!ReadComponentHeader(Class))
        return false;
    FStack.push_back(TFrame{TFrameKind::Properties, false, 0, NoDelete, Class});

    while (!FStack.empty()) {
        TFrame& Top = FStack.back(); // until the next push
        switch (Top.Kind) {
        case TFrameKind::Properties:
        case TFrameKind::ItemProperties: {
            // Back on top, the frame knows that the value has ended, however deeply it nested.
            // "Tag" at offset 20 with a vaInt8 value gives the range 20 to 26: length byte, three
            // letters, type and value.
            if (Top.DeleteFrom != NoDelete) { // its value has been read
                FDeleted.emplace_back(Top.DeleteFrom, FPos);
                Top.DeleteFrom = NoDelete;
            }
            if (!Need(1))
                return false;
            const std::size_t Start = FPos;
            const unsigned char NameLength = FData[FPos];
            if (NameLength == 0) {
                ++FPos;
                // The same frame goes on with the child components, which follow the properties
                // and end with a zero byte of their own.
                if (Top.Kind == TFrameKind::Properties)
                    Top.Kind = TFrameKind::Children;
                else
                    FStack.pop_back();
                break;
            }
            if (!Skip(1u + NameLength))
                return false;
            const std::string_view Name(reinterpret_cast<const char*>(FData) + Start + 1, NameLength);
            // Copied out because ReadValue may push a frame, and a growing FStack would leave Top
            // dangling.
            const bool InDeleted = Top.InDeleted;
            const std::size_t Depth = Top.Depth, Item = Top.Item;
            // Nothing inside a deleted property is tested again, so the ranges never overlap and
            // are stored in ascending order, as Filtered needs.
            const bool Deleted = !InDeleted && Deletes(Filter, Name, Top.Class);
            if (Deleted)
                Top.DeleteFrom = Start;
            const std::size_t ValueStart = FPos, Frames = FStack.size();
            if (!ReadValue(InDeleted || Deleted, Depth))
                return false;
            if (OnProperty) {
                // A pushed frame means the contents are yet to be read, so the event gets only the
                // type byte; a plain value is passed whole, type byte included.
                const std::size_t ValueEnd = FStack.size() > Frames ? ValueStart + 1 : FPos;
                const std::string_view Value(reinterpret_cast<const char*>(FData) + ValueStart, ValueEnd - ValueStart);
                OnProperty(Context, TBinaryProperty{Name, Value, Depth, InDeleted || Deleted, FComponent, Item});
            }
            break;
        }
        case TFrameKind::Children:
            if (!Need(1))
                return false;
            if (FData[FPos] == 0) {
                ++FPos;
                FStack.pop_back();
                break;
            }
            if (!ReadComponentHeader(Class))
                return false;
            FStack.push_back(TFrame{TFrameKind::Properties, false, 0, NoDelete, Class});
            break;
        case TFrameKind::List:
            if (!Need(1))
                return false;
            if (FData[FPos] == vaNull) { // ends the list
                ++FPos;
                FStack.pop_back();
                break;
            }
            if (!ReadValue(Top.InDeleted, Top.Depth))
                return false;
            break;
        case TFrameKind::Collection: {
            if (!Need(1))
                return false;
            if (FData[FPos] == vaNull) {
                ++FPos;
                FStack.pop_back();
                break;
            }
            // An item: its order number if it has one, then its properties as a list.
            if (FData[FPos] >= vaInt8 && FData[FPos] <= vaInt32 && !ReadInteger())
                return false;
            if (!Need(1))
                return false;
            if (FData[FPos] != vaList)
                return Fail(FPos, "Collection item expected");
            ++FPos;
            // Items are numbered from the collection's own counter, not from the order number in
            // the stream. Their class is left empty, so the filter sees none for their properties.
            const TFrame Item{TFrameKind::ItemProperties, Top.InDeleted, Top.Depth + 1, NoDelete, {}, Top.Item++};
            FStack.push_back(Item);
            break;
        }
        }
    }
    if (FPos != FSize)
        return Fail(FPos, "Bytes after the end of the form");
    if (FSizeField) {
        const std::uint32_t Declared = ReadLE32(FData + FSizeField);
        if (Declared != FSize - FStreamStart)
            return Fail(FSizeField, "The size field says " + rtl::IntToStr(Declared) + " bytes, the stream has " +
                                        rtl::IntToStr(static_cast<std::int64_t>(FSize - FStreamStart)));
    }
    return true;
}

bool TBinaryFormReader::Filtered(std::string_view Bytes, std::string& Out) const
{
    // Out is left untouched when there is nothing to delete, so the caller keeps using Bytes.
    if (FDeleted.empty())
        return false;
    std::size_t Gone = 0;
    for (const auto& [Begin, End] : FDeleted)
        Gone += End - Begin;
    Out.clear();
    Out.reserve(Bytes.size() - Gone);
    std::size_t Kept = 0;
    for (const auto& [Begin, End] : FDeleted) {
        Out.append(Bytes, Kept, Begin - Kept);
        Kept = End;
    }
    Out.append(Bytes, Kept);
    if (FSizeField) {
        // Every deleted range lies after the stream's start, so the header keeps its offsets in
        // Out and only the size changes. It is stored low byte first: 0x1234 becomes 34 12 00 00.
        const std::size_t Size = Out.size() - FStreamStart;
        for (int I = 0; I < 4; ++I)
            Out[FSizeField + static_cast<std::size_t>(I)] = static_cast<char>((Size >> (8 * I)) & 0xFF);
    }
    return true;
}

bool IsBinaryForm(std::string_view Bytes)
{
    // Looks at the first bytes only; Read does the real checking. The explicit length 3 is needed
    // because the literal ends in a NUL that would otherwise be dropped. Input shorter than a
    // signature simply compares unequal.
    return Bytes.substr(0, 4) == "TPF0" || Bytes.substr(0, 3) == std::string_view("\xFF\x0A\x00", 3);
}
