// Command-line switch routines of the in-house library.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Argument 0 is the program file; the switches are arguments 1 to n.
using TArgList = std::vector<std::string>;

/// True when an argument is "-", "--" or "/" and Name, in any letter case.
bool ZRKSwitchPresent(const TArgList& Args, std::string_view Name);

/// At the first match among arguments 1 to n - 1, Value gets the next argument
/// as typed; false and Value unchanged when nothing matches.
bool ZRKSwitchValue(const TArgList& Args, std::string_view Name, std::string& Value);

/// The values of every match among arguments 1 to n - 1, for a switch that may
/// be given several times.
std::vector<std::string> ZRKSwitchValues(const TArgList& Args, std::string_view Name);

/// ZRKSwitchValue converted to an integer; false when missing or not a number.
bool ZRKSwitchInteger(const TArgList& Args, std::string_view Name, std::int32_t& Value);

/// The arguments that are neither one of the switches named (Flags take no
/// value, Values take the argument after them) nor such a value, in order.
std::vector<std::string> ZRKOtherArguments(const TArgList& Args, std::span<const std::string_view> Flags,
                                           std::span<const std::string_view> Values);
