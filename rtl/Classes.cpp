/*
 * Keeps a tree of components in which an owner deletes its children, and a list of strings that
 * may each own an object. Loading and saving pass the whole text through memory, by way of SetText
 * and GetText.
 */
#include "Classes.h"

#include <algorithm>

#include "FileSystem.h"
#include "SysUtils.h"

namespace rtl {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    // Children detach themselves from FComponents as they go.
    while (!FComponents.empty())
        delete FComponents.back();
    // A component deleted on its own leaves its owner's list too, so the owner does not free it a
    // second time.
    if (FOwner) {
        auto& Siblings = FOwner->FComponents;
        Siblings.erase(std::find(Siblings.begin(), Siblings.end(), this));
    }
}

void TStringList::Add(std::string S, std::unique_ptr<TObject> Obj)
{
    FItems.push_back(TItem{std::move(S), std::move(Obj)});
}

void TStringList::Insert(std::size_t Index, std::string S, std::unique_ptr<TObject> Obj)
{
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(Index), TItem{std::move(S), std::move(Obj)});
}

void TStringList::Delete(std::size_t Index)
{
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TStringList::CustomSort(const TCompare& Compare)
{
    std::stable_sort(FItems.begin(), FItems.end(),
                     [&](const TItem& A, const TItem& B) { return Compare(A.Str, B.Str) < 0; });
}

void TStringList::SetText(std::string_view Text)
{
    // The list is emptied before Text is read, so Text must not point into this list's own
    // strings.
    FItems.clear();
    ForEachLine(Text.data(), Text.data() + Text.size(), [this](const char* B, const char* E) {
        Add(std::string(B, E));
        return true;
    });
}

std::string TStringList::GetText() const
{
    std::string Result;
    for (const TItem& Item : FItems) {
        Result += Item.Str;
        Result += "\r\n";
    }
    return Result;
}

void TStringList::LoadFromFile(const std::string& FileName, TFileSystem& FS)
{
    // The file is read in full before SetText runs, so a failed read leaves the list as it was.
    std::string Bytes;
    ReadWholeFile(FS, FileName, Bytes);
    SetText(Bytes);
}

void TStringList::SaveToFile(const std::string& FileName, TFileSystem& FS) const
{
    TOsError Error;
    std::unique_ptr<TFile> File = FS.CreateAlways(FileName, Error);
    if (!File)
        RaiseCreateError(FileName, Error);
    const std::string Text = GetText();
    WriteAll(*File, FileName, Text.data(), Text.size());
    // The destructor would close the file as well but ignore an error, and a write failure
    // reported only at closing would be lost.
    if (!File->Close(Error))
        RaiseWriteError(FileName, Error);
}

} // namespace rtl
