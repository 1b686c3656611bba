// Time-marking files: a ".tsr" mark beside a plain file, or a ".m7m" that
// joins a signed envelope and its mark. The marks come from the configured
// time-stamping service through the library; nothing temporary is left
// behind on any path.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

class wxWindow;

// Where time marks are bought, shown in the account errors.
extern const char* const kTimeMarkShopUrl;

// Marks each input in order; outputs is empty or holds one name per input
// (used as given), else the output lies beside its input or, for SaveMode
// "1" and "2", in the batch's folder (asked for the first input when
// askFolder is set). Any failure or cancellation shows its box and ends the
// batch. The files written, in input order. Shows no box on success.
wxArrayString TimeMarkFiles(wxWindow* parent, const wxArrayString& inputs, const wxArrayString& outputs,
                            bool askFolder);
