// The two-step operation wizard of the main window: step 1 chooses the
// file, step 2 what to do with it. Both end their modal loop with 1
// ("Avanti") or 0 ("Annulla"); RunWizardOperation reads the results.
#pragma once

#include "operation_wizard_base.h"
#include "wizard_operation.h"

class frmMain;

class frmWizzard1 : public frmWizzardI1 {
public:
    explicit frmWizzard1(wxWindow* parent);

    // The chosen path as chosen (a Linux name may end in blanks).
    wxString GetFilePath() const { return FilePath; }

protected:
    void OnBrowseClick(wxCommandEvent& event) override;
    void OnViewClick(wxCommandEvent& event) override;
    void OnCancelClick(wxCommandEvent& event) override;
    void OnNextClick(wxCommandEvent& event) override;

private:
    wxString FilePath;
};

class frmWizzard2 : public frmWizzardI2 {
public:
    // filePath only decides whether "Aggiungi Firma" can be chosen.
    frmWizzard2(wxWindow* parent, const wxString& filePath);

    WizardOperation GetOperation() const { return static_cast<WizardOperation>(m_operation->GetSelection()); }

protected:
    void OnCancelClick(wxCommandEvent& event) override;
    void OnNextClick(wxCommandEvent& event) override;
};

// What the two steps chose, carried out for frame; nothing when a step or
// the frame is missing.
void RunWizardOperation(frmMain* frame, frmWizzard1* step1, frmWizzard2* step2);
