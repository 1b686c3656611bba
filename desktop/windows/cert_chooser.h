// The certificate chooser: a tree of the cards in the readers with their
// certificates and, when a remote-signing account is configured, the
// account with the certificates the service holds for it. "Continua" on a
// certificate stores it as the configured signing certificate and saves the
// user settings. The tree is built in the constructor (the account
// password may be asked there) and again by "Aggiorna".
#pragma once

#include <memory>

#include "busy_scope.h"
#include "cert_chooser_base.h"
#include "halvard.h"

class frmChoseCert : public frmChoseCertI {
public:
    // mode: 0, the one every caller passes.
    frmChoseCert(wxWindow* parent, int mode);
    ~frmChoseCert() override;

    int GetMode() const { return mode_; }
    // "0" after a certificate was chosen and saved, else "-1".
    wxString GetResult() const { return result_; }

protected:
    void OnRefreshClick(wxCommandEvent& event) override;
    void OnTreeItemActivated(wxDataViewEvent& event) override;
    void OnCancelClick(wxCommandEvent& event) override;
    void OnContinueClick(wxCommandEvent& event) override;

private:
    // Card k's serial as listed (untrimmed), then room for its certificates;
    // the block after the cards' belongs to the remote account.
    struct CertBlock {
        char Serial[100];
        TOLM_CERT Certs[50];
    };

    // The cards, their certificates and the remote account listed afresh.
    void buildTree();
    void listAccount(const wxDataViewItem& root);
    // The record of a certificate item, NULL for any other item.
    const TOLM_CERT* recordOf(const wxDataViewItem& item) const;

    int mode_;
    wxString result_ = "-1";
    std::unique_ptr<TOLM_CARD[]> cards_;
    int cardCount_ = 0;
    std::unique_ptr<CertBlock[]> blocks_;
    int blockCount_ = 0;
    // The busy notice of a build; "Aggiorna" takes it down before the
    // remote account's error box, the constructor keeps it up.
    std::unique_ptr<desktop::BusyScope> notice_;
    bool dropNoticeForErrors_ = false;
};

namespace desktop {

// Makes the chooser in mode 0, modal and owned by the asker's parent, the toolkit's answer to the prompt
// interface's certificate question.
void installCertificateWindow();

}  // namespace desktop
