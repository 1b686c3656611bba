/*
 * Signs a batch into temporary ".p7m" envelopes, then time-marks those envelopes into the ".m7m"
 * outputs. SigningTemporaries makes one temporary name per input, maps each signed envelope back
 * to its input's output by list position, and removes the files in its destructor as well. The
 * folder is asked only for the first input, and each input is shown to the user before anything is
 * signed.
 */
#include "sign_and_mark.h"

#include <wx/filefn.h>
#include <wx/msgdlg.h>

#include "operation_boxes.h"
#include "ostrova.h"
#include "output_paths.h"
#include "prompts.h"
#include "show_file.h"
#include "signing_operations.h"
#include "temp_names.h"
#include "time_marking.h"

SigningTemporaries::SigningTemporaries(size_t count) {
    for (size_t i = 0; i < count; ++i) names_.push_back(MakeTempFileName("") + ".p7m");
}

SigningTemporaries::~SigningTemporaries() { Remove(); }

wxArrayString SigningTemporaries::OutputsOf(const wxArrayString& signedNames, const wxArrayString& outputs) const {
    wxArrayString mapped;
    for (const wxString& name : signedNames) {
        // The temporary at position i pairs with outputs[i]; an unknown name or a missing output
        // maps to an empty name.
        const int at = names_.Index(name);
        mapped.push_back(at == wxNOT_FOUND || static_cast<size_t>(at) >= outputs.size() ? wxString() : outputs[at]);
    }
    return mapped;
}

void SigningTemporaries::Remove() {
    for (const wxString& name : names_)
        if (wxFileExists(name)) wxRemoveFile(name);
}

wxArrayString SignAndMarkFiles(wxWindow* frame, const wxArrayString& inputs) {
    SigningTemporaries temporaries(inputs.size());
    wxString folder;
    wxArrayString outputs;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (i == 0) {
            folder = AskOutputFolder(frame, inputs[i]);
            // The destructor removes the temporaries on this early cancel.
            if (folder.empty()) {
                desktop::ShowCancelled(nullptr);
                return wxArrayString();
            }
        }
        // Outputs are named beside their input: "/d/a.pdf" gives "/d/a.pdf.m7m", which moves into
        // the folder only in gathering modes.
        outputs.push_back(PlaceOutput(inputs[i] + ".m7m", folder));
        ShowFileToUser(frame, inputs[i]);
    }
    const wxArrayString signedEnvelopes = SignFiles(frame, inputs, temporaries.Names(), false);
    wxArrayString written;
    if (!signedEnvelopes.empty())
        written = TimeMarkFiles(frame, signedEnvelopes, temporaries.OutputsOf(signedEnvelopes, outputs), false);
    // The temporaries are removed before the success box.
    temporaries.Remove();
    if (!written.empty())
        desktop::prompts().MessageBox("Firma e Marca eseguita con successo", "Firma", wxOK | wxICON_INFORMATION,
                                      nullptr);
    return written;
}
