// The document window's tools that write a new envelope: signing, a
// parallel signature and a counter-signature.
// Each opens what it wrote through the main window and then closes this
// window; a file written over the shown envelope replaces this window, which
// the handler guard keeps alive until the handler has returned.
#include "document_frame.h"
#include "signing_operations.h"
#include "verification_lines.h"
#include "window_retirement.h"

namespace {

wxArrayString only(const wxString& path) {
    wxArrayString list;
    list.Add(path);
    return list;
}

}  // namespace

void frmDocument::openWritten(const wxString& written) {
    if (written.empty()) return;
    // The main window replaces this window when written is its own path.
    const bool replaced = written == Path;
    openDocument(written, "");
    if (!replaced) Close();
}

void frmDocument::OnToolSign(wxCommandEvent&) {
    desktop::HandlerScope inHandler(this);
    const wxArrayString written = SignFiles(this, only(Path), wxArrayString(), true);
    if (written.empty()) return;
    openDocument(wxString(written[0]).Trim(true), "");
    Close();
}

void frmDocument::OnToolAddSignature(wxCommandEvent&) {
    desktop::HandlerScope inHandler(this);
    openWritten(AddSignature(this, Path));
}

void frmDocument::OnToolCounterSign(wxCommandEvent&) {
    desktop::HandlerScope inHandler(this);
    const NodeInfo* info = selectedPayload();
    if (info == nullptr || info->GetKind() != desktop::KindEnvelopeSigner) return;
    openWritten(CounterSign(this, Path, SignerCount, info->GetIndex(), Signers));
}
