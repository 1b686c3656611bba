// Carrying out what the operation wizard chose on one file, and opening
// the result in a document window of the main window (the operation hooks'
// openDocument).
#pragma once

#include <wx/string.h>

class wxWindow;

// The wizard's operations, by the position of their radio item.
enum WizardOperation { OpSignFile = 0, OpAddSignature = 1, OpTimeMarkFile = 2, OpSignAndMark = 3 };

// frame: the main window. Nothing when operation is not one of the four.
void RunWizardOperation(wxWindow* frame, const wxString& path, int operation);
