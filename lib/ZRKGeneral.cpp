/*
 * Reads switches from an argument list in two ways. The free functions scan the arguments anew at
 * each call and know no table of valid switches. The class reads the words once, in its
 * constructor: Find looks each up in the table, and the word ends up as a given switch, a value, a
 * name or a fault, for which Nearest may suggest a spelling by edit distance. Present, Value and
 * Values then search only what the constructor stored.
 */
#include "ZRKGeneral.h"

#include <algorithm>

#include "rtl/SysUtils.h"

namespace {

bool MatchesSwitch(const std::string& Arg, std::string_view Name)
{
    // "--name" as most command-line tools spell it, "-name" and "/name" as this one always did.
    const std::size_t Lead = Arg.starts_with("--") ? 2 : 1;
    // An empty argument fails the length test, so substr never starts past the end, which would
    // throw. The whole rest must equal Name: "-out=x" does not match "out".
    return Arg.size() >= Lead && (Arg[0] == '-' || Arg[0] == '/') &&
           rtl::SameText(std::string_view(Arg).substr(Lead), Name);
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
    // The last argument has nothing after it and is left out. I + 1 on the left avoids Args.size()
    // - 1, which would wrap around for an empty list.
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
    // A value is not skipped but tested in its turn: for the name "x", the arguments "-x -x a"
    // give the values "-x" and "a".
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

std::size_t ZRKEditDistance(std::string_view A, std::string_view B)
{
    // D[I][J]: the edits from the first I bytes of A to the first J of B.
    std::vector<std::vector<std::size_t>> D(A.size() + 1, std::vector<std::size_t>(B.size() + 1));
    for (std::size_t I = 0; I <= A.size(); ++I)
        for (std::size_t J = 0; J <= B.size(); ++J) {
            if (I == 0 || J == 0) {
                D[I][J] = I + J; // all inserted, or all deleted
                continue;
            }
            const bool Same = rtl::UpCaseChar(A[I - 1]) == rtl::UpCaseChar(B[J - 1]);
            // The three candidates are deleting a byte of A, inserting one of B, and keeping or
            // replacing. They lie in the row above or to the left, so filling row by row has them
            // ready.
            D[I][J] = std::min({D[I - 1][J] + 1, D[I][J - 1] + 1, D[I - 1][J - 1] + (Same ? 0 : 1)});
            // A swap of neighbours costs one edit on top of the result before both pairs: "hlep"
            // to "help" is 1 here, where two replacements would make it 2.
            if (I > 1 && J > 1 && rtl::UpCaseChar(A[I - 1]) == rtl::UpCaseChar(B[J - 2]) &&
                rtl::UpCaseChar(A[I - 2]) == rtl::UpCaseChar(B[J - 1]))
                D[I][J] = std::min(D[I][J], D[I - 2][J - 2] + 1);
        }
    return D[A.size()][B.size()];
}

TZRKCommandLine::TZRKCommandLine(const TArgList& Args, std::span<const TZRKSwitchDef> Known,
                                 std::string_view Separators, const TExists& IsExisting)
    : FKnown(Known)
{
    auto Fail = [this](std::string Text) {
        if (FFault.empty())
            FFault = std::move(Text);
    };
    bool Switches = true;
    for (std::size_t I = 1; I < Args.size(); ++I) {
        const std::string& Word = Args[I];
        // Only the first "--" ends the switches; a second one is a name like the other words after
        // it.
        if (Switches && Word == "--") {
            Switches = false;
            continue;
        }
        // As an unset variable in a script gives it: no form would be read.
        if (Word.empty()) {
            Fail("Empty argument: a file name or a switch was expected");
            continue;
        }
        const bool SwitchLike = Word.size() > 1 && (Word[0] == '-' || Word[0] == '/');
        if (!Switches || !SwitchLike) {
            FNames.push_back(Word);
            continue;
        }
        // The table comes before the path test, so a known switch wins over a file of the same
        // name. The search for a separator starts at 1, because the leading "/" would otherwise
        // make every such word a path.
        const auto [Def, Lead, ValueAt] = Find(Word);
        if (!Def) {
            // An absolute path on a system whose paths begin with "/".
            if (Word[0] == '/' &&
                (Word.find_first_of(Separators, 1) != std::string::npos || (IsExisting && IsExisting(Word)))) {
                FNames.push_back(Word);
                continue;
            }
            const std::string Name = Word.substr(Lead);
            std::string Line = "Unknown switch \"" + Word + "\"";
            if (Word[0] == '-' && IsExisting && IsExisting(Word))
                Line += ": a file whose name begins with - goes after --, as in -- " + Word;
            else if (const std::string Near = Nearest(Name.substr(0, Name.find('='))); !Near.empty())
                Line += ": did you mean " + Word.substr(0, Lead) + Near + "?";
            else
                Line += ": /help lists the switches";
            Fail(Line);
            continue;
        }
        // ValueAt - 1 is the place of the "=": in "--out=a" ValueAt is 6, so Typed is "--out",
        // with the lead as the user wrote it.
        const std::string Typed = Word.substr(0, ValueAt == std::string::npos ? Word.size() : ValueAt - 1);
        // Another spelling is filed under its Meaning, so the queries find it by that name alone.
        // FGiven keeps this view without copying the text, which must therefore outlive the
        // object.
        const std::string_view Name = Def->Meaning.empty() ? Def->Name : Def->Meaning;
        if (!Def->TakesValue) {
            if (ValueAt != std::string::npos)
                Fail("Switch \"" + Word + "\": " + Typed + " takes no value");
            FGiven.push_back({Name, {}});
            continue;
        }
        std::string Value;
        if (ValueAt != std::string::npos) {
            Value = Word.substr(ValueAt);
            if (Value.empty()) {
                Fail("Switch " + Typed + " lacks its value: the value after \"=\" is empty");
                continue;
            }
        } else if (I + 1 >= Args.size()) {
            Fail("Switch " + Typed + " lacks its value: nothing follows it");
            continue;
        } else {
            const std::string& Next = Args[I + 1];
            if (Next.empty()) {
                Fail("Switch " + Typed + " lacks its value: the value is empty");
                continue;
            }
            if (Next == "--" || Find(Next).Def) {
                // Taking the next switch for the value would guess; the "=" spelling says it.
                Fail("Switch " + Typed + " lacks its value: \"" + Next + "\" is " +
                     (Next == "--" ? "the end of the switches" : "a switch") + "; to give it as the value, write " +
                     Typed + "=" + Next);
                continue;
            }
            Value = Next;
            ++I;
        }
        FGiven.push_back({Name, std::move(Value)});
    }
}

TZRKCommandLine::TMatch TZRKCommandLine::Find(const std::string& Word) const
{
    const std::size_t Lead = Word.starts_with("--") ? 2 : 1;
    // Without "=", Equals is npos, and Equals - Lead is still larger than any word, so substr
    // takes the whole rest. "/n=5" gives Lead 1, Equals 2 and ValueAt 3.
    const std::size_t Equals = Word.find('=', Lead);
    const std::size_t ValueAt = Equals == std::string::npos ? Equals : Equals + 1;
    if (Word.empty() || (Word[0] != '-' && Word[0] != '/'))
        return {nullptr, Lead, ValueAt};
    // No name is empty: "-" and "/" alone are no switch.
    const std::string_view Name = std::string_view(Word).substr(Lead, Equals - Lead);
    for (const TZRKSwitchDef& Def : FKnown)
        if (rtl::SameText(Name, Def.Name))
            return {&Def, Lead, ValueAt};
    return {nullptr, Lead, ValueAt};
}

std::string TZRKCommandLine::Nearest(std::string_view Name) const
{
    // Close enough to be a slip of the keyboard, and never the whole name
    // replaced: -x is no misspelt -r.
    const std::size_t Limit = Name.size() <= 4 ? 1 : Name.size() <= 8 ? 2 : 3;
    std::string_view Best;
    // Starting one above Limit lets a distance equal to Limit pass. The strict comparison below
    // keeps the earlier table entry on a tie, and Best stays empty when nothing is close enough.
    std::size_t BestDistance = Limit + 1;
    for (const TZRKSwitchDef& Def : FKnown) {
        const std::size_t D = ZRKEditDistance(Name, Def.Name);
        if (D < BestDistance && D < std::max(Name.size(), Def.Name.size())) {
            Best = Def.Name;
            BestDistance = D;
        }
    }
    return std::string(Best);
}

bool TZRKCommandLine::Present(std::string_view Name) const
{
    // The comparison is exact, because FGiven holds the table's spelling and not the typed one.
    for (const TGiven& G : FGiven)
        if (G.Name == Name)
            return true;
    return false;
}

bool TZRKCommandLine::Value(std::string_view Name, std::string& Value) const
{
    // A switch that takes no value is stored with an empty one, so asking for it returns true and
    // an empty Value.
    for (const TGiven& G : FGiven)
        if (G.Name == Name) {
            Value = G.Value;
            return true;
        }
    return false;
}

std::vector<std::string> TZRKCommandLine::Values(std::string_view Name) const
{
    std::vector<std::string> Result;
    for (const TGiven& G : FGiven)
        if (G.Name == Name)
            Result.push_back(G.Value);
    return Result;
}
