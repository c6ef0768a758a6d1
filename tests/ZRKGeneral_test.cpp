#include <gtest/gtest.h>

#include "lib/ZRKGeneral.h"
#include "rtl/SysUtils.h"

namespace {

TArgList Args(std::initializer_list<const char*> Rest)
{
    TArgList A{"/usr/bin/quovane"};
    A.insert(A.end(), Rest.begin(), Rest.end());
    return A;
}

TEST(ZRKSwitchPresent, MatchesWholeArgumentsWithAnyLeaderInAnyCase)
{
    struct {
        TArgList Args;
        bool Expected;
    } Cases[] = {
        {Args({"/r"}), true},
        {Args({"-R"}), true},
        {Args({"/rx"}), false},
        {Args({"--r"}), true},
        {Args({"--R"}), true},
        {Args({"---r"}), false},
        {Args({"--"}), false},
        {Args({"-/r"}), false},
        {Args({"r"}), false},
        {Args({"\\r"}), false},
        {Args({}), false},
        {Args({"/filemask", "/r"}), true}, // a switch's value is still an argument
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Args.size() > 1 ? C.Args.back() : "none");
        EXPECT_EQ(ZRKSwitchPresent(C.Args, "r"), C.Expected);
    }
    // Argument 0 is never a switch.
    EXPECT_FALSE(ZRKSwitchPresent(TArgList{"/r"}, "r"));
}

TEST(ZRKSwitchValue, TakesTheArgumentAfterTheFirstMatchAsTyped)
{
    std::string Value = "untouched";
    EXPECT_TRUE(ZRKSwitchValue(Args({"-FILEMASK", "*.Dfm", "/filemask", "x"}), "filemask", Value));
    EXPECT_EQ(Value, "*.Dfm");

    Value = "untouched";
    EXPECT_FALSE(ZRKSwitchValue(Args({"/r", "/filemask"}), "filemask", Value)) << "last argument carries no value";
    EXPECT_EQ(Value, "untouched");
    EXPECT_TRUE(ZRKSwitchValue(Args({"--filemask", "*.dfm"}), "filemask", Value));
    EXPECT_EQ(Value, "*.dfm");

    EXPECT_TRUE(ZRKSwitchValue(Args({"/filemask", "/r"}), "filemask", Value));
    EXPECT_EQ(Value, "/r");
}

TEST(ZRKSwitchValues, CollectsEveryOccurrence)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(ZRKSwitchValues(Args({"/property", "A", "-PROPERTY", "b.*", "/r", "/property"}), "property"),
              (V{"A", "b.*"}));
    EXPECT_EQ(ZRKSwitchValues(Args({"/r"}), "property"), V{});
}

TEST(ZRKOtherArguments, LeavesOutTheSwitchesNamedAndTheirValues)
{
    using V = std::vector<std::string>;
    constexpr std::string_view Flags[] = {"r"};
    constexpr std::string_view Values[] = {"filemask", "verbose"};
    struct {
        TArgList Args;
        V Expected;
    } Cases[] = {
        {Args({"-filemask", "a.dfm", "b.dfm", "c.dfm"}), {"b.dfm", "c.dfm"}},
        {Args({"x.dfm", "--r", "/filemask", "/r", "-VERBOSE", "2", "y"}), {"x.dfm", "y"}},
        {Args({"/unknown", "/home/a.dfm", "/verbose"}), {"/unknown", "/home/a.dfm"}}, // a last value switch has no value
        {Args({}), {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        EXPECT_EQ(ZRKOtherArguments(C.Args, Flags, Values), C.Expected);
    }
}

TEST(ZRKSwitchInteger, ConvertsLikeThePlatform)
{
    struct {
        const char* Text;
        bool Ok;
        std::int32_t Value; // checked only when Ok
    } Cases[] = {
        {"2", true, 2},          {"0", true, 0},
        {"-1", true, -1},        {"+7", true, 7},
        {"  5", true, 5},        {"$10", true, 16},
        {"x1f", true, 31},       {"X1F", true, 31},
        {"0x10", true, 16},      {"0X10", true, 16},
        {"-$10", true, -16},     {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"$7FFFFFFF", true, 2147483647},
        {"2147483648", false, 0}, {"-2147483649", false, 0},
        {"$80000000", false, 0}, {"99999999999", false, 0},
        {"2x", false, 0},        {"5 ", false, 0},
        {"", false, 0},          {" ", false, 0},
        {"-", false, 0},         {"$", false, 0},
        {"0x", false, 0},        {"$G", false, 0},
        {"1.5", false, 0},       {"\t5", false, 0},
        {"--5", false, 0},       {"0x-5", false, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        std::int32_t Value = 12345;
        EXPECT_EQ(ZRKSwitchInteger(Args({"/verbose", C.Text}), "verbose", Value), C.Ok);
        if (C.Ok) {
            EXPECT_EQ(Value, C.Value);
        }
    }
}

TEST(ZRKSwitchInteger, FailureKeepsWhatWasReadAndAMissingSwitchKeepsTheValue)
{
    std::int32_t Value = 0;
    EXPECT_FALSE(ZRKSwitchInteger(Args({"/verbose", "2x"}), "verbose", Value));
    EXPECT_EQ(Value, 2);
    Value = 42;
    EXPECT_FALSE(ZRKSwitchInteger(Args({"/verbose"}), "verbose", Value));
    EXPECT_EQ(Value, 42);
}

TEST(ZRKSwitchValue, EveryLetterCountsAndArgumentZeroIsNoSwitch)
{
    std::string Value = "untouched";
    for (const char* Near : {"/xilemask", "/filemasx", "/fileMask2"}) {
        SCOPED_TRACE(Near);
        EXPECT_FALSE(ZRKSwitchValue(Args({Near, "*.dfm"}), "filemask", Value));
        EXPECT_EQ(ZRKSwitchValues(Args({Near, "*.dfm"}), "filemask"), std::vector<std::string>{});
    }
    EXPECT_FALSE(ZRKSwitchValue(TArgList{"/filemask", "*.dfm"}, "filemask", Value));
    EXPECT_EQ(ZRKSwitchValues(TArgList{"/property", "A"}, "property"), std::vector<std::string>{});
    EXPECT_EQ(Value, "untouched");
}

} // namespace
