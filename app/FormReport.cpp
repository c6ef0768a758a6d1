#include "FormReport.h"

#include <algorithm>
#include <new>

#include "durable/ConversionGroup.h"
#include "rtl/Platform.h"
#include "rtl/SysUtils.h"

namespace {

/// S as a JSON string. Bytes that are no UTF-8 become the code points
/// U+DC80 to U+DCFF, one a byte (as Python's surrogateescape reads names), so
/// that every line parses and the bytes can be had back.
void AppendJsonString(std::string& Out, std::string_view S)
{
    static constexpr char Hex[] = "0123456789abcdef";
    auto Escape = [&](unsigned Code) {
        Out += "\\u";
        for (int Shift = 12; Shift >= 0; Shift -= 4)
            Out += Hex[(Code >> Shift) & 15];
    };
    Out += '"';
    for (std::size_t I = 0; I < S.size();) {
        const unsigned char C = static_cast<unsigned char>(S[I]);
        if (C < 0x80) {
            if (C == '"' || C == '\\') {
                Out += '\\';
                Out += static_cast<char>(C);
            } else if (C < 0x20 || C == 0x7F) {
                Escape(C);
            } else {
                Out += static_cast<char>(C);
            }
            ++I;
            continue;
        }
        if (const std::size_t N = Utf8Length(S, I)) {
            Out.append(S.substr(I, N));
            I += N;
            continue;
        }
        Escape(0xDC00u | C);
        ++I;
    }
    Out += '"';
}

/// The action as a JSON value or key: its name, "_" for each blank.
std::string JsonName(TFormAction Action)
{
    std::string Name = FormActionName(Action);
    std::replace(Name.begin(), Name.end(), ' ', '_');
    return Name;
}

std::string JsonLine(const TFormRecord* R, const std::string& Class, const std::string& Message, bool Diff)
{
    std::string Out = "{\"path\":";
    if (R)
        AppendJsonString(Out, rtl::SystemTextToUtf8(R->Path));
    else
        Out += "null";
    Out += ",\"action\":\"";
    Out += JsonName(R ? R->Action : TFormAction::Failed);
    Out += "\",\"removed\":[";
    if (R)
        for (std::size_t I = 0; I < R->Change.Removed.size(); ++I) {
            if (I)
                Out += ',';
            AppendJsonString(Out, R->Change.Removed[I]);
        }
    Out += "],\"lines\":" + rtl::IntToStr(R ? static_cast<std::int64_t>(R->Change.Lines) : 0);
    Out += ",\"bytes\":" + rtl::IntToStr(R ? R->Change.Bytes : 0);
    if (Diff && R && !R->Change.Diff.empty()) {
        Out += ",\"diff\":";
        AppendJsonString(Out, R->Change.Diff);
    }
    if (!Class.empty()) {
        Out += ",\"error\":{\"class\":";
        AppendJsonString(Out, Class);
        Out += ",\"message\":";
        AppendJsonString(Out, rtl::SystemTextToUtf8(Message));
        Out += '}';
    }
    return Out + "}";
}

} // namespace

const char* FormActionName(TFormAction Action)
{
    switch (Action) {
    case TFormAction::Unchanged: return "unchanged";
    case TFormAction::Converted: return "converted";
    case TFormAction::WouldConvert: return "would convert";
    case TFormAction::Restored: return "restored";
    case TFormAction::WouldRestore: return "would restore";
    case TFormAction::NotRestored: return "not restored";
    case TFormAction::Failed: return "failed";
    }
    return "";
}

bool DescribeFailure(const std::exception_ptr& Failure, std::string& Class, std::string& Message)
{
    try {
        std::rethrow_exception(Failure);
    } catch (const rtl::Exception& E) {
        Class = E.ClassName();
        Message = E.Message();
    } catch (const std::bad_alloc&) {
        Class = "EOutOfMemory";
        Message = "Out of memory";
    } catch (const std::exception& E) {
        Class = "Exception";
        Message = E.what();
    } catch (...) {
        return false;
    }
    return true;
}

void TFormReporter::Line(const std::string& Text) { FConsole.WriteLine(Text); }

void TFormReporter::TellBegin(const std::string& Path)
{
    if (TextLevel(2))
        Line("Processing: " + Path);
}

void TFormReporter::Tell(TFormRecord& R)
{
    ++FCounts[static_cast<std::size_t>(R.Action)];
    ++FForms;
    if (Options.Json) {
        Line(JsonLine(&R, R.ErrorClass, R.ErrorMessage, Options.Diff));
        return;
    }
    const char* Said = nullptr;
    switch (R.Action) {
    case TFormAction::Unchanged:
    case TFormAction::Failed: break; // the failure has a line of its own, at the end
    case TFormAction::Converted: Said = "...Modified"; break;
    case TFormAction::WouldConvert: Said = "...Would be modified"; break;
    case TFormAction::Restored: Said = "...Restored"; break;
    case TFormAction::WouldRestore: Said = "...Would be restored"; break;
    case TFormAction::NotRestored: Said = "...Not restored"; break;
    }
    if (Said) {
        if (TextLevel(1))
            Line(R.Path);
        if (TextLevel(2))
            Line(Said);
    }
    // The diff is asked for: it is written at every level.
    if (Options.Diff && !R.Change.Diff.empty())
        FConsole.Write(R.Change.Diff);
}

void TFormReporter::Begin(const std::string& Path)
{
    if (!TextLevel(2))
        return;
    if (FPending == 0)
        TellBegin(Path);
    else
        FHeld.push_back(TEvent{true, false, TFormRecord{Path, TFormAction::Unchanged, {}, {}, {}}});
}

void TFormReporter::Unchanged(const std::string& Path)
{
    // The walk's common case: nothing to write, and nothing to count.
    if (!Options.Json && !Options.Summary)
        return;
    Done(TFormRecord{Path, TFormAction::Unchanged, {}, {}, {}});
}

void TFormReporter::Done(TFormRecord&& Record, bool Pending)
{
    if (FPending == 0 && !Pending) {
        Tell(Record);
        return;
    }
    FHeld.push_back(TEvent{false, Pending, std::move(Record)});
    FPending += Pending;
}

void TFormReporter::FormFailed(const std::string& Path, const std::exception_ptr& Failure)
{
    TFormRecord R{Path, TFormAction::Failed, {}, {}, {}};
    if (Failure == FCommitFailure || !DescribeFailure(Failure, R.ErrorClass, R.ErrorMessage))
        return;
    FToldFailure = Failure;
    Done(std::move(R));
}

void TFormReporter::Committed(const TCommitted& Result)
{
    FCommitFailure = Result.Failure;
    std::vector<TEvent> Held;
    Held.swap(FHeld);
    FPending = 0;
    // What came after a form that could not be put in place never happened.
    std::size_t Entry = 0;
    for (TEvent& E : Held) {
        if (E.Begin) {
            TellBegin(E.Record.Path);
            continue;
        }
        if (E.Pending && Entry++ >= Result.Placed) {
            E.Record.Action = TFormAction::Failed;
            E.Record.Change = {};
            // An interrupt is no failure of the form's: it stays as it was, untold.
            if (DescribeFailure(Result.Failure, E.Record.ErrorClass, E.Record.ErrorMessage)) {
                FToldFailure = Result.Failure;
                Tell(E.Record);
            }
            break;
        }
        Tell(E.Record);
    }
}

void TFormReporter::RunFailed(const std::exception_ptr& Failure)
{
    std::string Class, Message;
    if (!DescribeFailure(Failure, Class, Message))
        return;
    if (!Options.Json)
        Line(Class + ": " + Message);
    else if (Failure != FToldFailure) // not a form's: a directory, a switch, a flush
        Line(JsonLine(nullptr, Class, Message, false));
    if (Failure != FToldFailure)
        ++FCounts[static_cast<std::size_t>(TFormAction::Failed)];
}

void TFormReporter::Finish()
{
    if (!Options.Summary || Options.Level < 2)
        return;
    const std::size_t Forms = FForms;
    std::string Text;
    if (Options.Json) {
        Text = "{\"summary\":{";
        for (std::size_t I = 0; I < FormActionCount; ++I) {
            Text += I ? ",\"" : "\"";
            Text += JsonName(static_cast<TFormAction>(I));
            Text += "\":" + rtl::IntToStr(static_cast<std::int64_t>(FCounts[I]));
        }
        Line(Text + "}}");
        return;
    }
    Text = rtl::IntToStr(static_cast<std::int64_t>(Forms)) + (Forms == 1 ? " form:" : " forms:");
    bool First = true;
    for (std::size_t I = 0; I < FormActionCount; ++I) {
        const auto Action = static_cast<TFormAction>(I);
        if (FCounts[I] == 0 && Action != TFormAction::Failed)
            continue;
        Text += First ? " " : ", ";
        Text += rtl::IntToStr(static_cast<std::int64_t>(FCounts[I])) + " " + FormActionName(Action);
        First = false;
    }
    Line(Text);
}
