// Command-line switch routines of the in-house library.
#pragma once

#include <cstdint>
#include <functional>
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

/// Edits that turn A into B, in any letter case: a byte inserted, deleted or
/// replaced, or two neighbours swapped.
std::size_t ZRKEditDistance(std::string_view A, std::string_view B);

/// One switch the program knows. Another spelling of a switch has an entry
/// of its own whose Meaning names the switch it stands for.
struct TZRKSwitchDef {
    std::string_view Name; // without its leading "/", "-" or "--"
    bool TakesValue = false;
    std::string_view Meaning = {}; // empty: the switch is Name itself
};

/// The words of a command line read against the one table of known switches.
/// A word is a switch when it begins with "/", "-" or "--" and a name of the
/// table follows, in any letter case, alone or (for a switch that takes a
/// value) with "=" and the value. A value switch takes the word after it
/// unless that is empty, "--" or a known switch. A word beginning with "/"
/// that is no known switch is a path when the rest holds a separator or
/// IsExisting says it names something; every other word beginning with "-" or
/// "/" (and longer than it) is an unknown switch. The other words, and every
/// word after "--", are names, in their order. The first fault is kept, not
/// raised, so that /help and /version still win over it.
class TZRKCommandLine {
public:
    using TExists = std::function<bool(const std::string&)>;
    /// Separators: the characters that make a "/" word a path.
    TZRKCommandLine(const TArgList& Args, std::span<const TZRKSwitchDef> Known, std::string_view Separators,
                    const TExists& IsExisting);

    bool Present(std::string_view Name) const;
    /// The first value given to the switch Name; false when it was not given.
    bool Value(std::string_view Name, std::string& Value) const;
    /// Every value given to Name, in order.
    std::vector<std::string> Values(std::string_view Name) const;
    /// The words that are neither switches nor values.
    const std::vector<std::string>& Names() const { return FNames; }
    /// The first word that could not be read, as one line; empty when none.
    const std::string& Fault() const { return FFault; }

private:
    struct TGiven {
        std::string_view Name; // the table's, after Meaning
        std::string Value;
    };
    struct TMatch {
        const TZRKSwitchDef* Def; // null when the word is no known switch
        std::size_t Lead;         // the length of its "/", "-" or "--"
        std::size_t ValueAt;      // where a value after "=" begins, or npos
    };
    TMatch Find(const std::string& Word) const;
    std::string Nearest(std::string_view Name) const;

    std::span<const TZRKSwitchDef> FKnown;
    std::vector<TGiven> FGiven;
    std::vector<std::string> FNames;
    std::string FFault;
};
