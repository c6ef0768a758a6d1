// What the built program's file header says of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::uint32_t Little(const std::string& Bytes, std::size_t At, int Size)
{
    std::uint32_t Value = 0;
    for (int I = Size - 1; I >= 0; --I)
        Value = Value << 8 | static_cast<unsigned char>(Bytes.at(At + static_cast<std::size_t>(I)));
    return Value;
}

// A 32-bit program may use the whole 4 GB of a 64-bit Windows only when its
// header says it handles addresses above 2 GB.
TEST(Win32Executable, IsLargeAddressAware)
{
    std::ifstream In(QUOVANE_EXE, std::ios::binary);
    ASSERT_TRUE(In) << QUOVANE_EXE;
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    ASSERT_GT(Bytes.size(), 0x40u);
    const std::size_t Pe = Little(Bytes, 0x3C, 4);
    ASSERT_EQ(Bytes.substr(Pe, 4), std::string("PE\0\0", 4));
    constexpr std::uint32_t LargeAddressAware = 0x0020;
    EXPECT_EQ(Little(Bytes, Pe + 4 + 18, 2) & LargeAddressAware, LargeAddressAware);
}

} // namespace
