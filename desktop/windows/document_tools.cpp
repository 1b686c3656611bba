// The document window's tools and the activation of a tree node: extracting
// the signed content, viewing an unsigned file, the certificate details of
// a node and the check of a signer at a chosen date.
#include <wx/filefn.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cert_details.h"
#include "content_extraction.h"
#include "date_prompt.h"
#include "document_frame.h"
#include "handover_queue.h"
#include "main_frame.h"
#include "open_with_shell.h"
#include "operation_boxes.h"
#include "ostrova.h"
#include "output_paths.h"
#include "prompts.h"
#include "temp_names.h"
#include "text_conversion.h"
#include "validity_report.h"
#include "validity_report_dialog.h"
#include "verification_lines.h"
#include "window_retirement.h"

namespace {

// Trims a copy, so a path of only spaces counts as a cancel.
bool blank(const wxString& text) { return wxString(text).Trim(true).empty(); }

// Empty names are skipped; the name is converted to local bytes for the C library, and a failed
// removal is ignored.
void removeFile(const wxString& name) {
    if (!name.empty()) remove(LocalBytes(name).c_str());
}

}  // namespace

NodeInfo* frmDocument::selectedPayload() const {
    const wxDataViewItem item = m_envelopeTree->GetSelection();
    // dynamic_cast gives nullptr when a node's data is not a NodeInfo.
    return item.IsOk() ? dynamic_cast<NodeInfo*>(m_envelopeTree->GetItemData(item)) : nullptr;
}

void frmDocument::openDocument(const wxString& path, const wxString& secondPath) {
    frmMain* main = dynamic_cast<frmMain*>(GetMDIParentFrame());
    // Opening goes through the main window; under any other parent the call does nothing.
    if (main != nullptr) main->OpenSignedDocument(path, secondPath);
}

void frmDocument::openExtracted(const wxString& target) {
    if (desktop::IsSignedDocumentName(target))
        openDocument(target, "");
    else
        OpenWithShell(target, true);
}

void frmDocument::OnToolExtract(wxCommandEvent&) {
    desktop::HandlerScope inHandler(this);
    wxString target = desktop::ContentName(Path);
    // The user is asked for a path only when the default content name already exists; otherwise
    // the content is written there directly.
    if (wxFileExists(target))
        target = AskSavePath(target, this, "Estrai il documento.", desktop::ExtractionWildcard(target));
    if (blank(target)) return desktop::ShowCancelled(this);
    if (!desktop::CopyContentOver(ContentFile, target)) return desktop::ShowWriteFailure(this);
    if (desktop::prompts().MessageBox("Aprire il documento estratto ?", "Aprire...", wxYES_NO | wxICON_QUESTION,
                                      this) == wxYES)
        openExtracted(target);
}

void frmDocument::OnToolView(wxCommandEvent&) {
    desktop::HandlerScope inHandler(this);
    OpenWithShell(Path, true);
}

void frmDocument::OnEnvelopeTreeActivated(wxDataViewEvent&) {
    desktop::HandlerScope inHandler(this);
    const NodeInfo* info = selectedPayload();
    if (info == nullptr) return;
    if (info->GetKind() == desktop::KindCertificate) {
        const int index = info->GetIndex();
        // The bound uses the smaller of SignerCount and kCapacity, as the count may exceed the 50
        // records: with SignerCount 60, index 55 is refused.
        if (index < 0 || index >= std::min(SignerCount, kCapacity)) return;
        frmCertsDetails details(this, &Signers[index], SourceSigner);
        details.ShowModal();
        return;
    }
    if (info->GetKind() != desktop::KindDocument) return;
    // A time mark carries no content.
    if (wxString(Path).Trim(true).Upper().EndsWith(".TSR")) return;
    wxString target = desktop::ContentName(Path);
    if (wxFileExists(target))
        target = desktop::prompts().ChooseSavePath(
            {"Estrai il documento.", ".", desktop::ExtractionWildcard(target), target}, true, this);
    if (blank(target)) return desktop::ShowCancelled(this);
    if (!desktop::CopyContentOver(ContentFile, target)) return desktop::ShowWriteFailure(this);
    // Unlike the Extract tool, activation opens the copy without asking.
    openExtracted(target);
}

void frmDocument::OnToolValidateAt(wxCommandEvent&) {
    desktop::HandlerScope inHandler(this);
    wxDateTime when;
    {
        frmCheckValidita prompt(this);
        prompt.ShowModal();
        if (!prompt.IsConfirmed()) return;
        when = prompt.GetDateTime();
    }
    // GetTicks() is -1 before 1970; the milliseconds are not.
    const int64_t seconds = when.GetValue().GetValue() / 1000;
    // A signed and marked envelope is checked through its envelope part file; any other path is
    // checked as it is.
    const wxString envelope = desktop::DocumentTypeOf(Path) == desktop::MarkedEnvelope ? EnvelopePartFile : Path;

    // Into fresh records and a fresh content file: a failed check leaves
    // the window's records and content as the load made them.
    std::vector<TOLM_SIGNER> records(kCapacity);
    const wxString content = MakeTempFileName("");
    const int result = verifyDocument(envelope, content, seconds, records.data());
    // A negative result is a failure: only the new temporary file is removed.
    if (result < 0) {
        removeFile(content);
        desktop::prompts().MessageBox("Errore nel formato del file.", "Errore", wxOK | wxICON_ERROR, this);
        return;
    }
    // All 50 records are copied; result may exceed that, hence the min below.
    memcpy(Signers, records.data(), sizeof Signers);
    SignerCount = result;
    // The window owns one content file at a time: the old one is removed before the new one takes
    // its place.
    removeFile(ContentFile);
    ContentFile = content;

    const NodeInfo* info = selectedPayload();
    // With no node selected the records are still replaced, but no report is shown.
    if (info == nullptr) return;
    const wxString report = desktop::ValidityReport(Signers, std::min(SignerCount, kCapacity), info->GetIndex(), when,
                                                    desktop::app().GetInstallDir());
    frmShowValidita dialog(this, report);
    dialog.ShowModal();
}
