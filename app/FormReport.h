// What happened to each form, and how it is told: the lines of each level,
// a diff, one JSON object a line, a summary. The walk and the durable replace
// make the records; only this unit makes text of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "FormDiff.h"

namespace rtl {
class TConsole;
}
struct TCommitted;

enum class TFormAction : unsigned char {
    Unchanged, // nothing to do, or no backup to restore from
    Converted,
    WouldConvert,
    Restored,
    WouldRestore,
    NotRestored, // edited since its conversion
    Failed,
};
constexpr std::size_t FormActionCount = 7;

/// The action as the summary names it ("would convert"); /json has "_" for the blanks.
const char* FormActionName(TFormAction Action);

/// One form's outcome, in walk order.
struct TFormRecord {
    std::string Path; // as the walk named it
    TFormAction Action = TFormAction::Unchanged;
    TFormChange Change; // what goes, when asked for (/diff, /json)
    std::string ErrorClass, ErrorMessage;
};

/// The class name and message of a failure the program reports; false for
/// anything else (an interrupt).
bool DescribeFailure(const std::exception_ptr& Failure, std::string& Class, std::string& Message);

struct TReportOptions {
    std::int32_t Level = 1;
    bool Json = false;    // one object a line in place of the text lines
    bool Diff = false;    // each change as a unified diff
    bool Summary = false; // counts at the end, at level 2 and up
};

/// Turns records into output. While converted forms wait in the group, what
/// follows them is held, so that the output is what converting one form after
/// the other would have written, also when putting one in place fails.
class TFormReporter {
public:
    explicit TFormReporter(rtl::TConsole& Console) : FConsole(Console) {}
    TFormReporter(const TFormReporter&) = delete;
    TFormReporter& operator=(const TFormReporter&) = delete;

    TReportOptions Options;
    /// Whether records should carry what a change removes.
    bool WantsChange() const { return Options.Json || Options.Diff; }

    /// A form's turn begins (level 2 tells it before the form is read).
    void Begin(const std::string& Path);
    /// A form that stays as it is: cheap when nothing is told of it.
    void Unchanged(const std::string& Path);
    /// What became of a form. Pending: its new bytes wait in the group, and it
    /// is told once they are in place.
    void Done(TFormRecord&& Record, bool Pending = false);
    /// The form of the turn failed with Failure; a failure of the group, or an
    /// interrupt, is left to Committed and the end of the run.
    void FormFailed(const std::string& Path, const std::exception_ptr& Failure);
    /// What the group did with the forms pending in it.
    void Committed(const TCommitted& Result);
    /// The failure that ends the run, told as its one line unless a form's
    /// record told it already (/json).
    void RunFailed(const std::exception_ptr& Failure);
    /// The summary, with /summary at level 2 and up.
    void Finish();

private:
    struct TEvent {
        bool Begin; // else Record
        bool Pending;
        TFormRecord Record;
    };
    bool TextLevel(std::int32_t Level) const { return !Options.Json && Options.Level >= Level; }
    void Tell(TFormRecord& Record);
    void TellBegin(const std::string& Path);
    void Line(const std::string& Text);

    rtl::TConsole& FConsole;
    std::vector<TEvent> FHeld;
    std::size_t FPending = 0; // records in FHeld whose form waits in the group
    std::array<std::size_t, FormActionCount> FCounts{};
    std::size_t FForms = 0;
    std::exception_ptr FToldFailure;   // put in a form's record
    std::exception_ptr FCommitFailure; // the group's: not the failure of the form at hand
};
