#include "ZRKGeneral.h"

#include "rtl/SysUtils.h"

namespace {

bool MatchesSwitch(const std::string& Arg, std::string_view Name)
{
    // "--name" as most command-line tools spell it, "-name" and "/name" as this one always did.
    const std::size_t Lead = Arg.size() > 2 && Arg[0] == '-' && Arg[1] == '-' ? 2 : 1;
    if (Arg.size() != Name.size() + Lead || (Arg[0] != '-' && Arg[0] != '/'))
        return false;
    for (std::size_t I = 0; I < Name.size(); ++I)
        if (rtl::UpCaseChar(Arg[I + Lead]) != rtl::UpCaseChar(Name[I]))
            return false;
    return true;
}

bool MatchesAny(const std::string& Arg, std::span<const std::string_view> Names)
{
    for (std::string_view Name : Names)
        if (MatchesSwitch(Arg, Name))
            return true;
    return false;
}

} // namespace

bool ZRKSwitchPresent(const TArgList& Args, std::string_view Name)
{
    for (std::size_t I = 1; I < Args.size(); ++I)
        if (MatchesSwitch(Args[I], Name))
            return true;
    return false;
}

bool ZRKSwitchValue(const TArgList& Args, std::string_view Name, std::string& Value)
{
    for (std::size_t I = 1; I + 1 < Args.size(); ++I)
        if (MatchesSwitch(Args[I], Name)) {
            Value = Args[I + 1];
            return true;
        }
    return false;
}

std::vector<std::string> ZRKSwitchValues(const TArgList& Args, std::string_view Name)
{
    std::vector<std::string> Values;
    for (std::size_t I = 1; I + 1 < Args.size(); ++I)
        if (MatchesSwitch(Args[I], Name))
            Values.push_back(Args[I + 1]);
    return Values;
}

bool ZRKSwitchInteger(const TArgList& Args, std::string_view Name, std::int32_t& Value)
{
    std::string Text;
    if (!ZRKSwitchValue(Args, Name, Text))
        return false;
    return rtl::TryStrToInt(Text, Value);
}

std::vector<std::string> ZRKOtherArguments(const TArgList& Args, std::span<const std::string_view> Flags,
                                           std::span<const std::string_view> Values)
{
    std::vector<std::string> Others;
    for (std::size_t I = 1; I < Args.size(); ++I) {
        if (MatchesAny(Args[I], Values))
            ++I; // and its value
        else if (!MatchesAny(Args[I], Flags))
            Others.push_back(Args[I]);
    }
    return Others;
}
