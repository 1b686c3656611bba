/*
 * Requests time marks from the configured time-stamping service for a batch of files and writes
 * them out. For each input, TimeMarkFiles first settles the output name: either the given name, or
 * one from defaultOutput and PlaceOutput, confirmed in the save dialog when it already exists. It
 * then checks the TSA address. A plain file has its ".tsr" written straight to the output by
 * requestMark. A ".p7m" envelope gets its mark in a temporary file, which joinInto merges with the
 * envelope into the ".m7m". The first failure or cancel shows its box and returns what was written
 * so far.
 */
#include "time_marking.h"

#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "busy_scope.h"
#include "engine_bridge.h"
#include "halvard.h"
#include "operation_boxes.h"
#include "ostrova.h"
#include "output_paths.h"
#include "platform/posix/file_id.h"
#include "prompts.h"
#include "settings_table.h"
#include "sibling_temp.h"
#include "temp_names.h"
#include "text_conversion.h"

const char* const kTimeMarkShopUrl = "https://marche.example.com";

namespace {

const char* const kJoinFailed = "Errore nella Generazione M7M.";

// The check ignores case, so "a.P7m" counts as an envelope; "a.p7m.bak" does not.
bool isEnvelope(const wxString& path) { return path.Upper().EndsWith(".P7M"); }

// The default output name, before any folder is applied.
wxString defaultOutput(const wxString& input) {
    // An envelope swaps its last extension, so "doc.pdf.p7m" gives "doc.pdf.m7m"; anything else
    // gains one, so "doc.pdf" gives "doc.pdf.tsr".
    if (isEnvelope(input)) return input.BeforeLast('.') + ".m7m";
    return input + ".tsr";
}

// No window owns this box, unlike the request errors, which take parent.
void notice(const wxString& text) {
    desktop::prompts().MessageBox(text, "Attenzione", wxOK | wxICON_INFORMATION, nullptr);
}

void requestFailed(int result, wxWindow* parent) {
    wxString text;
    // Any code between the two account constants, both bounds included, is taken as an account
    // problem, and the shop address goes into the text.
    if (result >= TOLM_TSA_ACCOUNT_1021 && result <= TOLM_TSA_ACCOUNT_1000)
        text = wxString("Account non valido\nper acquistare nuove marche visita il sito ") + kTimeMarkShopUrl;
    else if (result == TOLM_TSA_NO_MARKS_LEFT)
        text = wxString("Non ci sono marche disponibili per l'account\nper acquistare nuove marche visita il sito ") +
               kTimeMarkShopUrl;
    else
        text = "Errore nella richiesta TSA.";
    desktop::prompts().MessageBox(text, "Errore", wxOK | wxICON_ERROR, parent);
}

bool sameFile(const wxString& a, const wxString& b) {
    return platform::sameFile(LocalBytes(a).c_str(), LocalBytes(b).c_str());
}

// The request, with every window disabled and the busy notice up only for
// its length (boxes come after it).
int requestMark(const wxString& input, const wxString& markPath) {
    desktop::BusyScope busy;
    desktop::LibraryCall call;
    const desktop::LocalCopy file(input), out(markPath);
    // m holds the code-page copies of the service and proxy settings, kept alive until the library
    // call has returned.
    const desktop::MirrorCopies m;
    return TolmSec_GetTSATimeMark(file.get(), m.of(&Ostrova::GetTsaPolicy), desktop::app().GetCadesFlag(),
                                  m.of(&Ostrova::GetTsaUrl), m.of(&Ostrova::GetTsaUser), m.of(&Ostrova::GetTsaPassword),
                                  out.get(), m.of(&Ostrova::GetProxyName), m.of(&Ostrova::GetProxyPort),
                                  m.of(&Ostrova::GetProxyUser), m.of(&Ostrova::GetProxyPassword),
                                  m.of(&Ostrova::GetSocks5Name), m.of(&Ostrova::GetSocks5Port),
                                  m.of(&Ostrova::GetSocks5User), m.of(&Ostrova::GetSocks5Password));
}

// JoinFailed means the library refused the join; WriteFailed means the staged file could not be
// made or could not be put in place of the output.
enum class JoinOutcome { Written, JoinFailed, WriteFailed };

// The ".m7m" is made beside output and renamed over it only once whole, so
// a failed join never truncates a file the user agreed to replace.
JoinOutcome joinInto(const wxString& envelope, const wxString& mark, const wxString& output) {
    desktop::SiblingTemp staged(output);
    if (!staged.made()) return JoinOutcome::WriteFailed;
    int result;
    {
        // Only the library guard is taken here, with no busy scope, unlike in requestMark.
        desktop::LibraryCall call;
        const desktop::LocalCopy in(envelope), tsr(mark), out(staged.path());
        result = M7M_union(in.get(), tsr.get(), out.get());
    }
    if (result != 0) return JoinOutcome::JoinFailed;
    if (!staged.replaceTarget()) return JoinOutcome::WriteFailed;
    return JoinOutcome::Written;
}

}  // namespace

wxArrayString TimeMarkFiles(wxWindow* parent, const wxArrayString& inputs, const wxArrayString& outputs,
                            bool askFolder) {
    Ostrova& app = desktop::app();
    wxArrayString written;
    wxString folder;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const wxString& input = inputs[i];
        const bool envelope = isEnvelope(input);
        // The folder is asked once, for the first input, and later inputs reuse it; without
        // askFolder it stays empty when passed to PlaceOutput.
        if (i == 0 && askFolder) {
            folder = AskOutputFolder(parent, input);
            if (folder.empty()) {
                desktop::ShowCancelled(nullptr);
                return written;
            }
        }

        wxString output;
        if (i < outputs.size()) {
            output = outputs[i];
        } else {
            output = PlaceOutput(defaultOutput(input), folder);
        }
        if (wxFileExists(output)) {
            output = AskSavePath(output, parent, "Salva Marca.",
                                 envelope ? "File firmati e marcati (*.m7m)|*.m7m" : "Marca temporale (*.tsr)|*.tsr");
            if (output.empty()) {
                desktop::ShowCancelled(nullptr);
                return written;
            }
        }

        // For every input, trailing blanks are trimmed and the trimmed address is stored back
        // before the emptiness check.
        wxString url = app.GetTsaUrl();
        url.Trim(true);
        app.SetTsaUrl(url);
        if (url.empty()) {
            notice("E' necessario configurare la TSA dal menu Opzioni");
            return written;
        }

        if (!envelope) {
            // The library writes beside the output and replaces it only
            // with a granted mark of this file; it refuses the input itself.
            const int result = requestMark(input, output);
            if (result != TOLM_OK) {
                requestFailed(result, parent);
                return written;
            }
            written.push_back(output);
            continue;
        }

        // The join would refuse to write over its own envelope: say so
        // before a mark is bought for nothing.
        if (sameFile(input, output)) {
            desktop::prompts().MessageBox(kJoinFailed, "Errore", wxOK | wxICON_ERROR, nullptr);
            return written;
        }
        // The raw mark goes to a temporary file, which is deleted both when the request fails and
        // after the join.
        const wxString mark = MakeTempFileName("");
        const int result = requestMark(input, mark);
        if (result != TOLM_OK) {
            wxRemoveFile(mark);
            requestFailed(result, parent);
            return written;
        }
        const JoinOutcome joined = joinInto(input, mark, output);
        // Whatever the join's outcome, the mark's temporary file is gone before any box is shown.
        wxRemoveFile(mark);
        if (joined == JoinOutcome::JoinFailed) {
            desktop::prompts().MessageBox(kJoinFailed, "Errore", wxOK | wxICON_ERROR, nullptr);
            return written;
        }
        if (joined == JoinOutcome::WriteFailed) {
            desktop::ShowWriteFailure(parent);
            return written;
        }
        written.push_back(output);
    }
    return written;
}
