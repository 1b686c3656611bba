// Carrying out what the operation wizard chose, and opening the result in
// a document window of the main window.
#pragma once

class frmMain;
class frmWizzard1;
class frmWizzard2;

// Nothing when a step is missing or the operation is not one of the four.
void RunWizardOperation(frmMain* frame, frmWizzard1* step1, frmWizzard2* step2);
