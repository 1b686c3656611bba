// The document window's tools that write a new file: signing, a parallel
// signature, a counter-signature, a time mark, and signing then marking.
// Each opens what it wrote through the main window and then closes this
// window; a file written over the shown envelope replaces this window, which
// the handler guard keeps alive until the handler has returned.
#include "document_frame.h"
#include "operation_boxes.h"
#include "output_paths.h"
#include "sign_and_mark.h"
#include "signing_operations.h"
#include "time_marking.h"
#include "verification_lines.h"
#include "window_retirement.h"

namespace {

wxArrayString only(const wxString& path) {
    wxArrayString list;
    list.Add(path);
    return list;
}

bool isTimeMark(const wxString& path) { return path.Upper().EndsWith(".TSR"); }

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

void frmDocument::OnToolTimeMark(wxCommandEvent&) {
    desktop::HandlerScope inHandler(this);
    const wxArrayString written = TimeMarkFiles(this, only(Path), wxArrayString(), true);
    if (written.empty()) return;
    // A plain file's mark is shown with the file it belongs to.
    openDocument(written[0], isTimeMark(written[0]) ? Path : wxString());
    Close();
}

void frmDocument::OnToolSignAndMark(wxCommandEvent&) {
    desktop::HandlerScope inHandler(this);
    // The envelope signed on the way; removed on every road.
    SigningTemporaries temporary(1);
    const wxString folder = AskOutputFolder(this, Path);
    if (folder.empty()) return desktop::ShowCancelled(this);
    const wxString output = ComposeOutputPath(Path + ".m7m", folder);
    const wxArrayString signedEnvelopes = SignFiles(this, only(Path), temporary.Names(), false);
    if (signedEnvelopes.empty()) return;
    const wxArrayString written = TimeMarkFiles(this, signedEnvelopes, only(output), false);
    if (written.empty()) return;
    openDocument(written[0], isTimeMark(written[0]) ? signedEnvelopes[0] : wxString());
    temporary.Remove();
    Close();
}
