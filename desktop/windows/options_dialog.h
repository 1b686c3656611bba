// The options dialog "Opzioni e Parametri": the time-stamping service, the
// remote-signing account, the two proxies and where signed and marked files
// go, loaded from the application's settings and saved with SaveSettings.
#pragma once

#include "options_dialog_base.h"
#include "settings_table.h"

class frmConfig : public frmConfigI {
public:
    explicit frmConfig(wxWindow* parent);

protected:
    void OnSaveModeChanged(wxCommandEvent& event) override;
    void OnBrowseClick(wxCommandEvent& event) override;
    void OnCancelClick(wxCommandEvent& event) override;
    void OnSaveClick(wxCommandEvent& event) override;

private:
    // The text control or combo of row.
    wxTextEntry* textAt(const desktop::Setting& row) const;
    void showSaveMode(desktop::SaveMode mode);
    desktop::SaveMode chosenSaveMode() const;
    void enableFolder(bool enable);
    // The message refusing a mirror field that would not be stored as
    // typed; empty when all twelve may be saved.
    wxString refusal() const;
};
