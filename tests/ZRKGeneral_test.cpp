/*
 * Checks how command-line switches are read, from single lookups in an argument list to a whole
 * line read against a table of known switches, along with edit distance and integer conversion.
 * Rows pass through Args, which puts a program path in front, so a row states just the words a
 * user would type. For whole lines, ReadAs flattens the parsed result into one string, so
 * switches, values, names and the fault are compared together. Lookups that return through a
 * reference start from a marker value, which shows whether a failed call wrote to it. The tests
 * share no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include "lib/ZRKGeneral.h"
#include "rtl/SysUtils.h"

namespace {

// The words of Rest begin at index 1, because index 0 holds the program path. Args({}) is
// therefore a list of one element, not an empty list.
TArgList Args(std::initializer_list<const char*> Rest)
{
    TArgList A{"/usr/bin/quovane"};
    A.insert(A.end(), Rest.begin(), Rest.end());
    return A;
}

TEST(ZRKSwitchPresent, MatchesWholeArgumentsWithAnyLeaderInAnyCase)
{
    // The leaders accepted here are "/", "-" and "--". Three dashes, a mixed "-/", a backslash or
    // no leader do not match, and "/rx" shows that a mere prefix is not enough.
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
        // The program path is in each list, so a size of 1 means the row gave no words and back()
        // would show the path instead.
        SCOPED_TRACE(C.Args.size() > 1 ? C.Args.back() : "none");
        EXPECT_EQ(ZRKSwitchPresent(C.Args, "r"), C.Expected);
    }
    // Argument 0 is never a switch.
    EXPECT_FALSE(ZRKSwitchPresent(TArgList{"/r"}, "r"));
}

TEST(ZRKSwitchValue, TakesTheArgumentAfterTheFirstMatchAsTyped)
{
    std::string Value = "untouched";
    // Both words match in spite of their case, and the earlier one wins, so the result is "*.Dfm"
    // and not "x". The capital D shows that the value itself is not folded.
    EXPECT_TRUE(ZRKSwitchValue(Args({"-FILEMASK", "*.Dfm", "/filemask", "x"}), "filemask", Value));
    EXPECT_EQ(Value, "*.Dfm");

    // The marker is set again because the call above overwrote it; otherwise an untouched Value
    // could not be told from a stale one.
    Value = "untouched";
    EXPECT_FALSE(ZRKSwitchValue(Args({"/r", "/filemask"}), "filemask", Value)) << "last argument carries no value";
    EXPECT_EQ(Value, "untouched");
    EXPECT_TRUE(ZRKSwitchValue(Args({"--filemask", "*.dfm"}), "filemask", Value));
    EXPECT_EQ(Value, "*.dfm");

    // This lookup knows no other switches, so it takes "/r" as a plain value. TZRKCommandLine has
    // the table and reports the same two words as a fault.
    EXPECT_TRUE(ZRKSwitchValue(Args({"/filemask", "/r"}), "filemask", Value));
    EXPECT_EQ(Value, "/r");
}

TEST(ZRKSwitchValues, CollectsEveryOccurrence)
{
    using V = std::vector<std::string>;
    // The last "/property" has nothing after it and adds no element, not even an empty one. Values
    // come in the order of the line, whatever the leader or case of each switch.
    EXPECT_EQ(ZRKSwitchValues(Args({"/property", "A", "-PROPERTY", "b.*", "/r", "/property"}), "property"),
              (V{"A", "b.*"}));
    EXPECT_EQ(ZRKSwitchValues(Args({"/r"}), "property"), V{});
}

// Each entry holds a name, whether it takes a value, and the name it is reported under when it is
// an alias: "dry-run" and "n" both count as "check". The order matters, since of two equally near
// names the earlier one is suggested.
constexpr TZRKSwitchDef Known[] = {
    {"r"},          {"check"},          {"dry-run", false, "check"}, {"n", false, "check"}, {"filemask", true},
    {"jobs", true}, {"property", true}, {"help"},                    {"?", false, "help"},  {"d7"},
};

/// What a command line was read as: the switches given with their values,
/// the names, and the fault.
std::string ReadAs(const TArgList& A)
{
    // The callback answers which paths exist, so the outcome does not depend on the disk of the
    // machine. Only "/tmp" and "-Old.dfm" exist here.
    const TZRKCommandLine Line(A, Known, "/", [](const std::string& Path) { return Path == "/tmp" || Path == "-Old.dfm"; });
    std::string Text;
    // Switches are printed in this fixed order, not in that of the command line: "/filemask xr /r"
    // gives "r filemask=xr ". An alias shows under its main name, and "d7" is not printed at all.
    for (std::string_view Name : {"r", "check", "filemask", "jobs", "property", "help"}) {
        if (!Line.Present(Name))
            continue;
        Text += std::string(Name);
        // Empty values are skipped, so a switch without one shows as its bare name.
        for (const std::string& V : Line.Values(Name))
            if (!V.empty())
                Text += "=" + V;
        Text += " ";
    }
    for (const std::string& Name : Line.Names())
        Text += "[" + Name + "] ";
    return Line.Fault().empty() ? Text : Text + "fault: " + Line.Fault();
}

TEST(ZRKCommandLine, TellsSwitchesValuesAndNamesApart)
{
    // An attached value is split off at the first "=" only: "/property=A=B" gives the value "A=B",
    // and the following "C" makes the text "property=A=B=C". "--dry-run" and "-N" are one switch
    // given twice and print "check" once. "-x.dfm" can be a value because it is no known switch.
    struct {
        TArgList Args;
        std::string Expected;
    } Cases[] = {
        {Args({"/r", "-CHECK", "--filemask", "*.dfm"}), "r check filemask=*.dfm "},
        {Args({"--filemask=*.dfm", "-jobs=4", "/property=A=B", "/property", "C"}), "filemask=*.dfm jobs=4 property=A=B=C "},
        {Args({"--dry-run", "-N"}), "check "},
        {Args({"/?"}), "help "},
        // A value is the word after its switch, whatever it begins with.
        {Args({"/filemask", "-x.dfm", "--jobs", "/abs/*.dfm"}), "filemask=-x.dfm jobs=/abs/*.dfm "},
        {Args({"/filemask", "xr", "/r"}), "r filemask=xr "},
        // Names keep their order; after -- every word is a name.
        {Args({"a.dfm", "/r", "sub/b.dfm", "--", "-Old.dfm", "/chek", "--"}), "r [a.dfm] [sub/b.dfm] [-Old.dfm] [/chek] [--] "},
        // A "/" word is a path when it holds a second separator or names something.
        {Args({"/home/x/a.dfm", "/tmp", "-", "/"}), "[/home/x/a.dfm] [/tmp] [-] [/] "},
        {Args({}), ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        EXPECT_EQ(ReadAs(C.Args), C.Expected);
    }
}

// The fault, and what was read around it: a switch that lacks its value is
// not given.
TEST(ZRKCommandLine, AnUnknownSwitchOrAMissingValueIsTheFault)
{
    // The limits in numbers: "chex" has four letters and is two edits from "check", one too many,
    // while "chexk" has five and needs one. "fxxxmask" has eight letters and needs three edits
    // where two are allowed; "fxxlemxsk" has nine, so its three are enough. "-x" is one edit from
    // "r" but shares no letter with it, and nothing is suggested.
    struct {
        TArgList Args;
        // What was read stands before the fault. A word refused as a value is still read for
        // itself: "-JOBS --help" reports the missing value and also gives help.
        std::string Expected;
    } Cases[] = {
        {Args({"/chek", "/r"}), "r fault: Unknown switch \"/chek\": did you mean /check?"},
        {Args({"--filemsk=*.dfm"}), "fault: Unknown switch \"--filemsk=*.dfm\": did you mean --filemask?"},
        {Args({"-dryrun"}), "fault: Unknown switch \"-dryrun\": did you mean -dry-run?"},
        {Args({"/7d"}), "fault: Unknown switch \"/7d\": did you mean /d7?"}, // two neighbours swapped
        {Args({"/rr"}), "fault: Unknown switch \"/rr\": did you mean /r?"},
        {Args({"-rn"}), "fault: Unknown switch \"-rn\": did you mean -r?"}, // as near to -n: the first in the table
        {Args({"/-r"}), "fault: Unknown switch \"/-r\": did you mean /r?"},
        // How near is near: one edit up to four letters, two up to eight, then three.
        {Args({"/chex"}), "fault: Unknown switch \"/chex\": /help lists the switches"},
        {Args({"/chexk"}), "fault: Unknown switch \"/chexk\": did you mean /check?"},
        {Args({"/fxxxmask"}), "fault: Unknown switch \"/fxxxmask\": /help lists the switches"},
        {Args({"/fxlemxsk"}), "fault: Unknown switch \"/fxlemxsk\": did you mean /filemask?"},
        {Args({"/fxxlemxsk"}), "fault: Unknown switch \"/fxxlemxsk\": did you mean /filemask?"},
        {Args({"--frobnicate"}), "fault: Unknown switch \"--frobnicate\": /help lists the switches"},
        {Args({"-x"}), "fault: Unknown switch \"-x\": /help lists the switches"},
        {Args({"---r"}), "fault: Unknown switch \"---r\": did you mean --r?"},
        {Args({"/nosuch"}), "fault: Unknown switch \"/nosuch\": /help lists the switches"}, // one separator, names nothing
        {Args({"-Old.dfm"}), "fault: Unknown switch \"-Old.dfm\": a file whose name begins with - goes after --, as in -- -Old.dfm"},
        {Args({"--check=yes"}), "check fault: Switch \"--check=yes\": --check takes no value"},
        {Args({"/r", "/filemask"}), "r fault: Switch /filemask lacks its value: nothing follows it"},
        {Args({"/filemask", "", "a.dfm"}), "[a.dfm] fault: Switch /filemask lacks its value: the value is empty"},
        {Args({"/check", ""}), "check fault: Empty argument: a file name or a switch was expected"},
        {Args({"a.dfm", "--", ""}), "[a.dfm] fault: Empty argument: a file name or a switch was expected"},
        {Args({"--filemask=", "/r"}), "r fault: Switch --filemask lacks its value: the value after \"=\" is empty"},
        {Args({"/filemask", "/r"}), "r fault: Switch /filemask lacks its value: \"/r\" is a switch; to give it as the value, write /filemask=/r"},
        {Args({"-JOBS", "--help"}), "help fault: Switch -JOBS lacks its value: \"--help\" is a switch; to give it as the value, write -JOBS=--help"},
        {Args({"/jobs", "--", "a"}), "[a] fault: Switch /jobs lacks its value: \"--\" is the end of the switches; to give it as the value, write /jobs=--"},
        // The first fault is the one told; the words around it are still read.
        {Args({"/chek", "/filemask", "/help"}), "help fault: Unknown switch \"/chek\": did you mean /check?"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        EXPECT_EQ(ReadAs(C.Args), C.Expected);
    }
}

// The pair "ca" and "abc" fixes which distance is meant. Swapping to "ac" and then inserting "b"
// between the swapped letters would cost 2; the expected 3 means that swapped letters are not
// edited again.
TEST(ZRKEditDistance, CountsInsertionsDeletionsReplacementsAndSwapsInAnyCase)
{
    struct {
        const char* A;
        const char* B;
        std::size_t Expected;
    } Cases[] = {
        {"", "", 0},          {"a", "", 1},          {"", "a", 1},           {"abc", "", 3},
        {"CHECK", "check", 0}, {"chek", "check", 1},  {"check", "chek", 1},   {"chexk", "check", 1},
        {"ab", "ba", 1},       {"7d", "d7", 1},       {"abcd", "acbd", 1},    {"abc", "bca", 2},
        {"ca", "abc", 3},      {"kitten", "sitting", 3}, {"filemask", "fxxxmask", 3},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.A) + " / " + C.B);
        EXPECT_EQ(ZRKEditDistance(C.A, C.B), C.Expected);
    }
}

TEST(ZRKSwitchInteger, ConvertsLikeThePlatform)
{
    // Spaces may lead but not follow, and a tab is refused even in front. One sign may come before
    // the "$", "x" or "0x" of a hexadecimal number, not after it. Hexadecimal digits get no wider
    // range: "$80000000" fails instead of wrapping to a negative number.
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
        // No row expects 12345, so a conversion that reports success without storing its result is
        // caught.
        std::int32_t Value = 12345;
        EXPECT_EQ(ZRKSwitchInteger(Args({"/verbose", C.Text}), "verbose", Value), C.Ok);
        if (C.Ok) {
            EXPECT_EQ(Value, C.Value);
        }
    }
}

TEST(ZRKSwitchInteger, FailureKeepsWhatWasReadAndAMissingSwitchKeepsTheValue)
{
    // The two failures differ. "2x" stores the 2 read before the bad letter, so a caller must not
    // take a changed value for success; with no word after "/verbose" nothing is converted and 42
    // stays.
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
    // The near misses differ in the first letter, in the last letter and by one extra character,
    // so a comparison that skips either end or stops at the length of the name would fail.
    for (const char* Near : {"/xilemask", "/filemasx", "/fileMask2"}) {
        SCOPED_TRACE(Near);
        EXPECT_FALSE(ZRKSwitchValue(Args({Near, "*.dfm"}), "filemask", Value));
        EXPECT_EQ(ZRKSwitchValues(Args({Near, "*.dfm"}), "filemask"), std::vector<std::string>{});
    }
    // These lists are built without Args, so the switch itself stands at index 0. A word follows
    // it, so only its position can be the reason that nothing is found.
    EXPECT_FALSE(ZRKSwitchValue(TArgList{"/filemask", "*.dfm"}, "filemask", Value));
    EXPECT_EQ(ZRKSwitchValues(TArgList{"/property", "A"}, "property"), std::vector<std::string>{});
    EXPECT_EQ(Value, "untouched");
}

} // namespace
