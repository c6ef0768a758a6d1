// Portable object model and string list of the run-time library.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LineScan.h" // FindLineEnd and ForEachLine

namespace rtl {

class TFileSystem;

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

/// A component frees the components it owns. One created with an owner must be
/// created with new; one without an owner belongs to its creator.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent* GetOwner() const { return FOwner; }
    std::size_t ComponentCount() const { return FComponents.size(); }

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};

/// How the lines of a rewritten text file end.
enum class TLineBreakRule {
    CrLf,        // always CR LF
    KeepUniform, // LF kept when every line ends in LF; otherwise CR LF
};

/// Ordered list of byte strings, each of which may carry an owned object.
class TStringList : public TObject {
public:
    using TCompare = std::function<int(const std::string&, const std::string&)>;

    std::size_t Count() const { return FItems.size(); }
    const std::string& Strings(std::size_t Index) const { return FItems[Index].Str; }
    TObject* Objects(std::size_t Index) const { return FItems[Index].Obj.get(); }

    void Add(std::string S, std::unique_ptr<TObject> Obj = nullptr);
    void Insert(std::size_t Index, std::string S, std::unique_ptr<TObject> Obj = nullptr);
    void Delete(std::size_t Index);
    void Clear() { FItems.clear(); }

    /// Stable sort by Compare; objects move with their strings.
    void CustomSort(const TCompare& Compare);

    /// Replaces the content with the lines of Text (see ForEachLine).
    void SetText(std::string_view Text);
    /// Every line followed by CR LF, the last included.
    std::string GetText() const;

    /// Failures raise EFOpenError or EReadError.
    void LoadFromFile(const std::string& FileName, TFileSystem& FS);
    /// Creates the file anew; failures raise EFCreateError or EWriteError.
    void SaveToFile(const std::string& FileName, TFileSystem& FS) const;

private:
    struct TItem {
        std::string Str;
        std::unique_ptr<TObject> Obj;
    };
    std::vector<TItem> FItems;
};

} // namespace rtl
