// The properties a conversion deletes, and the test of a form line for one of them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/LineScan.h"

/// Tests a line for "Name = " at its start, after trimming and upper-casing.
class TLineFilter {
public:
    /// The four Explicit... properties.
    TLineFilter();
    /// A property name as it stands in a form file; "Margins.*" stands for
    /// every "Margins.<name>". Unless OwnLineOnly, a line "Name =" matches
    /// too: its value follows on the next lines. Given a Class, only in the
    /// objects of that class (any letter case).
    void AddProperty(std::string_view Name, bool OwnLineOnly = false, std::string_view Class = {});
    /// For the tests below: Class the class of the object that holds the line
    /// (empty in a collection item); nullptr for any, as before an object is known.
    bool Matches(const char* Begin, const char* End, const std::string_view* Class = nullptr) const
    {
        return MatchValue(Begin, End, Class) != nullptr;
    }
    /// Matches for the line whose first byte above 0x20 is First, in a buffer
    /// that ends at End; most lines are refused by their second byte.
    bool MatchesLineAt(const char* First, const char* End) const
    {
        const char* LineEnd;
        return MatchValueAt(First, End, LineEnd) != nullptr;
    }
    /// The same test; for a matching line the first byte of its value, after
    /// "= " (the trimmed line's end when the value begins on the next line),
    /// with LineEnd set to the line's end; otherwise nullptr.
    const char* MatchValueAt(const char* First, const char* End, const char*& LineEnd,
                             const std::string_view* Class = nullptr) const;
    /// The bytes that can begin a match, as a line's first byte above 0x20.
    const std::array<bool, 256>& FirstBytes() const { return FFirstByte; }
    /// The first two bytes of every pattern, for the line scan.
    const rtl::TLineStarts& Starts() const { return FStarts; }

    /// Whether Name can be given to AddProperty: not empty, no blank, "=" or quote,
    /// no empty part between dots.
    static bool IsValidProperty(std::string_view Name);
    /// Splits a skip list entry "CLASS.PROPERTY" ("*" for any class, which
    /// leaves Class empty); false when Entry is no such entry.
    static bool ParseSkipEntry(std::string_view Entry, std::string& Class, std::string& Property);

private:
    /// The first byte after "Name = " of the line [Begin, End) when it matches, or nullptr.
    const char* MatchValue(const char* Begin, const char* End, const std::string_view* Class) const;

    struct TPattern {
        std::string Text; // upper case: "NAME = " or, for a wildcard, "NAME."
        std::string Mask; // for each byte of Text, what of a line's byte must equal it: a letter's case goes
        bool Wildcard;
        bool NextLine;     // "NAME =" ending the trimmed line matches too
        std::string Class; // upper case; empty: any class
        /// Whether the N bytes at B are the first N of Text, in any letter case.
        bool BeginsAt(const char* B, std::size_t N) const;
    };
    std::vector<TPattern> FPatterns;
    std::array<bool, 256> FFirstByte{}; // quick refusal of most lines
    rtl::TLineStarts FStarts;
};

/// The properties that the older designer (version 7) cannot load.
extern const char* const D7Properties[6];
