/*
 * Runs one wizard choice on a single file and opens the first result through the operation hooks.
 * Signing and time-marking each ask for the output folder. Sign-and-mark signs into a
 * SigningTemporaries name, then marks that envelope into path + ".m7m" with no second folder
 * question. The temporary is deleted when the case's scope ends.
 */
#include "wizard_operation.h"

#include "operation_hooks.h"
#include "sign_and_mark.h"
#include "signing_operations.h"
#include "time_marking.h"

namespace {

void openInFrame(wxWindow* frame, const wxString& path, const wxString& secondPath) {
    desktop::operationHooks().openDocument(frame, path, secondPath);
}

// A mark opens with the file it was made for.
void openMarkResult(wxWindow* frame, const wxArrayString& written, const wxString& markedFile) {
    if (written.empty()) return;
    // A ".tsr" result opens with markedFile as its second path, so "a.pdf.tsr" comes up together
    // with "a.pdf"; any other result opens alone.
    openInFrame(frame, written[0], written[0].Upper().EndsWith(".TSR") ? markedFile : wxString());
}

}  // namespace

void RunWizardOperation(wxWindow* frame, const wxString& path, int operation) {
    const wxArrayString file(1, &path);
    switch (operation) {
        case OpSignFile: {
            const wxArrayString written = SignFiles(frame, file, wxArrayString(), true);
            if (!written.empty()) openInFrame(frame, written[0], wxString());
            break;
        }
        case OpAddSignature: {
            const wxString written = AddSignature(frame, path);
            if (!written.empty()) openInFrame(frame, written, wxString());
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
            const wxString output = path + ".m7m";
            // askFolder is false because the output name is given, so no folder question is asked.
            const wxArrayString written = TimeMarkFiles(frame, signedEnvelope, wxArrayString(1, &output), false);
            openMarkResult(frame, written, signedEnvelope[0]);
            break;
        }
    }
}
