#pragma once
// Binary form streams written byte by byte, for the tests of the binary reader
// and of the conversions between the formats.

#include <cstdint>
#include <string>
#include <string_view>

namespace test::bytes {

inline std::string LE(std::uint64_t Value, int Bytes)
{
    std::string S;
    for (int I = 0; I < Bytes; ++I)
        S += static_cast<char>((Value >> (8 * I)) & 0xFF);
    return S;
}
inline std::string Short(std::string_view S) { return static_cast<char>(S.size()) + std::string(S); }
inline std::string Type(int T) { return std::string(1, static_cast<char>(T)); }
inline std::string Prop(std::string_view Name, const std::string& Value) { return Short(Name) + Value; }
inline std::string Int8(int V) { return Type(2) + LE(static_cast<std::uint64_t>(V), 1); }
inline std::string Int16(int V) { return Type(3) + LE(static_cast<std::uint64_t>(V), 2); }
inline std::string Int32(std::int64_t V) { return Type(4) + LE(static_cast<std::uint64_t>(V), 4); }
inline std::string Int64(std::int64_t V) { return Type(19) + LE(static_cast<std::uint64_t>(V), 8); }
inline std::string Str(std::string_view S) { return Type(6) + Short(S); }

} // namespace test::bytes
