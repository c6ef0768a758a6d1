// The switch routines, the command line reader and the integer conversion
// against a reference.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/ZRKGeneral.h"
#include "rtl/SysUtils.h"

// Blanks, a sign, a hex marker or none, then digits only; the value in range.
static bool ReferenceInt(const std::string& S, std::int64_t& Value)
{
    std::size_t I = S.find_first_not_of(' ');
    if (I == std::string::npos)
        return false;
    bool Negative = false;
    if (S[I] == '+' || S[I] == '-')
        Negative = S[I++] == '-';
    int Base = 10;
    if (S.compare(I, 1, "$") == 0 || S.compare(I, 1, "x") == 0 || S.compare(I, 1, "X") == 0)
        Base = 16, I += 1;
    else if (S.compare(I, 2, "0x") == 0 || S.compare(I, 2, "0X") == 0)
        Base = 16, I += 2;
    if (I == S.size())
        return false;
    __int128 V = 0;
    for (; I < S.size(); ++I) {
        const char C = S[I];
        int D = C >= '0' && C <= '9' ? C - '0' : -1;
        if (Base == 16 && C >= 'a' && C <= 'f') D = C - 'a' + 10;
        if (Base == 16 && C >= 'A' && C <= 'F') D = C - 'A' + 10;
        if (D < 0)
            return false;
        V = V * Base + D;
        if (V > (__int128(1) << 32))
            return false;
    }
    if (Negative)
        V = -V;
    if (V < INT32_MIN || V > INT32_MAX)
        return false;
    Value = static_cast<std::int64_t>(V);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    std::int32_t Got = 0;
    std::int64_t Want = 0;
    const bool Ok = rtl::TryStrToInt(Text, Got);
    if (Ok != ReferenceInt(Text, Want) || (Ok && Got != Want))
        std::abort();

    // Arguments: the text split at line ends, after argument 0.
    TArgList Args{"prog"};
    std::string Arg;
    for (char C : Text) {
        if (C == '\n') {
            Args.push_back(Arg);
            Arg.clear();
        } else
            Arg += C;
    }
    Args.push_back(Arg);
    std::string Value = "none";
    const bool Found = ZRKSwitchValue(Args, "verbose", Value);
    // A switch is "/", "-" or "--" and its name.
    auto IsSwitch = [](const std::string& A, const std::string& Name) {
        const std::string U = rtl::UpperCase(A);
        return U == "/" + Name || U == "-" + Name || U == "--" + Name;
    };
    std::size_t First = 0;
    for (std::size_t I = 1; I + 1 < Args.size() && !First; ++I)
        if (IsSwitch(Args[I], "VERBOSE"))
            First = I;
    if (Found != (First != 0) || (Found && Value != Args[First + 1]) || (!Found && Value != "none"))
        std::abort();
    std::int32_t Level = 77;
    const bool IntOk = ZRKSwitchInteger(Args, "verbose", Level);
    if (!Found && (IntOk || Level != 77))
        std::abort();
    if (Found && IntOk != ReferenceInt(Value, Want))
        std::abort();
    bool Present = false;
    for (std::size_t I = 1; I < Args.size(); ++I)
        Present |= IsSwitch(Args[I], "R");
    if (ZRKSwitchPresent(Args, "r") != Present)
        std::abort();

    // The command line read against a table: the names are arguments, in
    // their order; another spelling counts as the switch it stands for.
    constexpr TZRKSwitchDef Known[] = {{"r"}, {"verbose", true}, {"n", false, "r"}};
    const TZRKCommandLine Line(Args, Known, "/", [](const std::string& Path) { return Path.size() % 2 == 0; });
    std::size_t At = 1;
    for (const std::string& Name : Line.Names()) {
        while (At < Args.size() && Args[At] != Name)
            ++At;
        if (At++ >= Args.size())
            std::abort();
    }
    if (Line.Present("n") || (Line.Names().size() == Args.size() - 1 && Line.Present("r")))
        std::abort();
    return 0;
}
