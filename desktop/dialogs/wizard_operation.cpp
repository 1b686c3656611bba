/*
 * Runs the operation chosen in the wizard's second step on the one file picked in the first step,
 * then opens the first written result in the main window. Each case calls one signing or marking
 * routine with a one-element list. Signing-and-marking chains two of them, passing the signed
 * envelope to the marking along with an explicit output name. A mark result ending in .TSR opens
 * together with the file it marks.
 */
#include "wizard_operation.h"

#include "main_frame.h"
#include "operation_wizard.h"
#include "sign_and_mark.h"
#include "signing_operations.h"
#include "time_marking.h"

namespace {

// A mark opens with the file it was made for.
void openMarkResult(frmMain* frame, const wxArrayString& written, const wxString& markedFile) {
    if (written.empty()) return;
    // The comparison is upper-cased, so "a.tsr" counts too. A .TSR result is a separate mark and
    // needs its marked file beside it; any other result opens alone.
    frame->OpenSignedDocument(written[0], written[0].Upper().EndsWith(".TSR") ? markedFile : wxString());
}

}  // namespace

void RunWizardOperation(frmMain* frame, frmWizzard1* step1, frmWizzard2* step2) {
    // Any null pointer leaves the chosen operation undone.
    if (frame == nullptr || step1 == nullptr || step2 == nullptr) return;
    const wxString path = step1->GetFilePath();
    const wxArrayString file(1, &path);
    switch (step2->GetOperation()) {
        case OpSignFile: {
            const wxArrayString written = SignFiles(frame, file, wxArrayString(), true);
            if (!written.empty()) frame->OpenSignedDocument(written[0], wxString());
            break;
        }
        case OpAddSignature: {
            const wxString written = AddSignature(frame, path);
            if (!written.empty()) frame->OpenSignedDocument(written, wxString());
            break;
        }
        case OpTimeMarkFile:
            openMarkResult(frame, TimeMarkFiles(frame, file, wxArrayString(), true), path);
            break;
        case OpSignAndMark: {
            // The folder question of the signing only counts when cancelled:
            // the result lies beside the source.
            SigningTemporaries temporary(1);
            const wxArrayString signedEnvelope = SignFiles(frame, file, temporary.Names(), true);
            if (signedEnvelope.empty()) break;
            // For example, "doc.pdf" is marked into "doc.pdf.m7m", whatever folder the signing's
            // temporaries used.
            const wxString output = path + ".m7m";
            const wxArrayString written = TimeMarkFiles(frame, signedEnvelope, wxArrayString(1, &output), false);
            openMarkResult(frame, written, signedEnvelope[0]);
            break;
        }
    }
}
