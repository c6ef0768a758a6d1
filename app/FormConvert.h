// Converting one form at its turn in the walk.
#pragma once

#include <string>

#include "FormRead.h"

struct TQuovaneEnv;

/// The rest of ConvertFormFile, at the form's turn in the walk.
bool ApplyPreparedForm(TPreparedForm& F, TQuovaneEnv& Env);

/// Removes the filter's lines from the file at Path, keeping a backup unless
/// NoBackup is set; in check mode only says whether it would. Returns whether
/// the file changed (or would). Raises EFOpenError, EReadError, EFCreateError,
/// EWriteError or, for a binary form it cannot read or a text value to delete
/// that does not end, EParserError; the file then holds its old bytes.
bool ConvertFormFile(const std::string& Path, TQuovaneEnv& Env);
