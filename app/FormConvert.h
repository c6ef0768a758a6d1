// Converting one form at its turn in the walk.
#pragma once

#include <string>

#include "FormRead.h"
#include "FormReport.h"

struct TQuovaneEnv;

/// The rest of ConvertFormFile, at the form's turn in the walk.
TFormAction ApplyPreparedForm(TPreparedForm& F, TQuovaneEnv& Env);

/// Removes the filter's lines from the file at Path, keeping a backup unless
/// NoBackup is set; in check mode only says whether it would. Returns what it
/// did (Unchanged, Converted or WouldConvert) and tells the reporter. Raises
/// EFOpenError, EReadError, EFCreateError, EWriteError or, for a binary form
/// it cannot read or a text value to delete that does not end, EParserError;
/// the file then holds its old bytes. Regular: the listing said Path is a
/// regular file itself, no link.
TFormAction ConvertFormFile(const std::string& Path, TQuovaneEnv& Env, bool Regular = false);
