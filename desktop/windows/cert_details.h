// The modal dialog "Info Certificato" on one certificate record: a summary
// page and the list of its fields. It only reads the record, during
// construction.
#pragma once

#include "cert_details_base.h"
#include "cert_details_text.h"

class frmCertsDetails : public frmCertsDetailsI {
public:
    // record: a TOLM_CERT (SourceCertificate) or a TOLM_SIGNER (SourceSigner).
    frmCertsDetails(wxWindow* parent, const void* record, CertDetailsSource source);

protected:
    void OnFieldSelected(wxListEvent& event) override;
    void OnOkClick(wxCommandEvent& event) override;

private:
    void endOnClose(wxCloseEvent& event);
    // The list's rows in the accessibility tree.
    void nameFieldRows();
    wxWindow* fieldRows() const;
};
