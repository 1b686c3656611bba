/*
 * Carries out the plan that planCommandLine makes from this start's arguments in three steps: the
 * notice and splash closing first, then one action under an optional busy scope, then how start-up
 * goes on. Files come either from every argument after the option or from a selection list named
 * by the first of them, and each is resolved against StartDir when it is not found as given.
 * Documents to open go to the main window through the operation hooks or, in a later instance
 * without one, are handed over to the first instance.
 */
#include "command_line.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include <cstdlib>
#include <optional>

#include "busy_scope.h"
#include "command_options.h"
#include "engine_bridge.h"
#include "handover_queue.h"
#include "halvard.h"
#include "offline_question.h"
#include "operation_hooks.h"
#include "ostrova.h"
#include "output_paths.h"
#include "platform/selection_list.h"
#include "prompts.h"
#include "show_file.h"
#include "sign_and_mark.h"
#include "start_up.h"
#include "signing_operations.h"
#include "text_conversion.h"
#include "time_marking.h"

namespace desktop {

namespace {

// Every success box has the caption "Firma" and no owner, including those for marking and joining.
void successBox(const wxString& text) { prompts().MessageBox(text, "Firma", wxOK | wxICON_INFORMATION, nullptr); }

// The first instance opens the path, a later one hands it over.
void openOrHandOver(const wxString& path) {
    // With no main window the path is handed over to the first instance, whatever its kind.
    wxWindow* frame = operationHooks().mainWindow();
    if (frame == nullptr) {
        HandPathOver(path);
    } else if (IsSignedDocumentName(path)) {
        operationHooks().openDocument(frame, path, wxEmptyString);
    } else {
        operationHooks().openPlainDocument(frame, path);
    }
}

// The list's paths when argument names a selection list (a refused list
// has none); nothing when it names a document.
std::optional<wxArrayString> listPaths(const wxString& argument) {
    // Only NotAList falls back to the argument itself: a refused list yields its empty path list,
    // so it is never opened as a document.
    const platform::SelectionList list = platform::readSelectionList(LocalBytes(argument));
    if (list.outcome == platform::ListRead::NotAList) return std::nullopt;
    wxArrayString paths;
    // List lines are stored as UTF-8 bytes and are converted one by one.
    for (const std::string& path : list.paths) paths.Add(FromUtf8(path.c_str()));
    return paths;
}

// from skips the option itself; a name found neither as given nor under StartDir stays as written.
wxArrayString resolved(const wxArrayString& paths, size_t from = 0) {
    wxArrayString out;
    for (size_t i = from; i < paths.size(); ++i) out.Add(ResolveExistingArgument(paths[i]));
    return out;
}

// The list named by arguments[from], or every argument from there on.
wxArrayString filesFrom(const wxArrayString& arguments, size_t from) {
    // Only arguments[from] is tested as a list, so arguments[from] must exist; with "-fdm a.lst b"
    // the list's paths are used and "b" is dropped.
    if (std::optional<wxArrayString> list = listPaths(arguments[from])) return resolved(*list);
    return resolved(arguments, from);
}

// An output that does not exist yet goes under StartDir, not into the
// working folder (the installation's "bin").
wxString outputArgument(const wxString& path) {
    // An existing output is kept as found; "out.m7m" that exists nowhere becomes StartDir +
    // "/out.m7m".
    const wxString existing = ResolveExistingArgument(path);
    return wxFileName::FileExists(existing) ? existing : AbsoluteFromStartDir(path);
}

// SignFiles and TimeMarkFiles, asking for the folder.
using FileOperation = wxArrayString (*)(wxWindow*, const wxArrayString&, const wxArrayString&, bool);

// "-fd" and "-mt": argument 2, and argument 3 as the output when given.
void runOnOne(FileOperation operation, const wxArrayString& arguments, const wxString& success) {
    wxArrayString files, outputs;
    // arguments[0] is the option; an output name is passed only when exactly three arguments are
    // given.
    files.Add(ResolveExistingArgument(arguments[1]));
    if (arguments.size() == 3) outputs.Add(AbsoluteFromStartDir(arguments[2]));
    // The box shows only when the operation returns at least one file; these runs have no owner
    // window.
    if (!operation(nullptr, files, outputs, true).empty()) successBox(success);
}

// "-fdm" and "-mtm": the files of argument 2, no output names.
void runOnFiles(FileOperation operation, wxWindow* frame, const wxArrayString& arguments, const wxString& success) {
    // The frame is passed here, so with a main window it owns the operation's dialogs.
    if (!operation(frame, filesFrom(arguments, 1), {}, true).empty()) successBox(success);
}

bool join(const wxArrayString& arguments) {
    const wxString envelope = ResolveExistingArgument(arguments[1]);
    const wxString mark = ResolveExistingArgument(arguments[2]);
    // Without a fourth argument the name is derived: "/d/a.p7m" gives "/d/a.m7m".
    const wxString output = arguments.size() == 4 ? outputArgument(arguments[3]) : JoinedEnvelopeName(envelope);
    // The copies live until the statement returns, so the pointers given to M7M_union stay valid
    // during the call.
    const LocalCopy envelopeCopy(envelope), markCopy(mark), outputCopy(output);
    LibraryCall call;
    // A zero result from the library counts as success.
    return M7M_union(envelopeCopy.get(), markCopy.get(), outputCopy.get()) == 0;
}

// Plain paths, or the list named by argument 1.
void openPlain(const wxArrayString& arguments) {
    // No option precedes plain paths, so the list test uses arguments[0] and every argument is
    // opened or handed over.
    const std::optional<wxArrayString> list = listPaths(arguments[0]);
    for (const wxString& path : list ? *list : arguments) openOrHandOver(ResolveExistingArgument(path));
}

[[noreturn]] void exitAtOnce() {
    // The instance server is removed before the process ends.
    app().DeleteServer();
    wxExit();
    // This line is reached only if wxExit returns, so the function keeps its noreturn promise.
    std::abort();  // wxExit does not come back
}

}  // namespace

wxString JoinedEnvelopeName(const wxString& envelope) {
    // name is where the file name starts, just after the last '/', or 0 when there is none.
    const size_t name = envelope.find_last_of('/') == wxString::npos ? 0 : envelope.find_last_of('/') + 1;
    const size_t dot = envelope.find_last_of('.');
    // A dot in a folder name, or a leading dot, does not count: "/d.x/file" gives "/d.x/file.m7m"
    // and "/d/.h" gives "/d/.h.m7m".
    if (dot == wxString::npos || dot <= name) return envelope + ".m7m";
    // Only the last extension is replaced: "/d/a.b.pdf" gives "/d/a.b.m7m".
    return envelope.Left(dot) + ".m7m";
}

bool RunCommandLine(const wxArrayString& arguments) {
    wxWindow* frame = operationHooks().mainWindow();
    // The planner is told whether a main window exists, which is what marks this as the first
    // instance.
    const CommandPlan plan = planCommandLine(arguments, frame != nullptr);
    if (plan.multipleMarkNotice) successBox("Marca Multipla");
    if (plan.closeSplash) splash().closeIfOpen();
    // chosen stays -1 unless the chooser ran.
    int chosen = -1;
    {
        // The scope ends with the block, before the ending step, because exitAtOnce never returns
        // and would skip its destructor.
        std::optional<BusyScope> busy;
        if (plan.busy) busy.emplace();
        if (plan.usage) startUpHooks().showUsage();
        switch (plan.action) {
            case CommandAction::Nothing:
                break;
            case CommandAction::Chooser:
                // The chooser gets every argument after the option; no selection list is read
                // here.
                chosen = operationHooks().chooseOperation(frame, resolved(arguments, 1));
                break;
            case CommandAction::Sign:
                runOnOne(SignFiles, arguments, "Firma eseguita con successo");
                break;
            case CommandAction::TimeMark:
                runOnOne(TimeMarkFiles, arguments, "Marca eseguita con successo");
                break;
            case CommandAction::Open:
                for (const wxString& path : resolved(arguments, 1)) openOrHandOver(path);
                break;
            case CommandAction::SignAndMark:
                SignAndMarkFiles(frame, filesFrom(arguments, 1));
                break;
            case CommandAction::MarkFiles:
                runOnFiles(TimeMarkFiles, frame, arguments, "Marca eseguita con successo");
                break;
            case CommandAction::SignFiles:
                runOnFiles(SignFiles, frame, arguments, "Firma eseguita con successo");
                break;
            case CommandAction::Join:
                if (join(arguments)) successBox("Unione eseguita con successo");
                break;
            case CommandAction::Plain:
                openPlain(arguments);
                break;
        }
    }
    // The ending step runs after the busy scope has closed.
    switch (plan.then) {
        case CommandEnd::MainWindow:
            return true;
        case CommandEnd::End:
            // End returns false after removing the server instead of exiting at once.
            app().DeleteServer();
            return false;
        case CommandEnd::Exit:
            // exitAtOnce does not return, so this case needs no break.
            exitAtOnce();
        case CommandEnd::Chooser:
            // Only a chooser result of 0, meaning an operation ran, with a main window present
            // goes on to it; the default hook's -1 or a later instance exits.
            if (chosen == 0 && frame != nullptr) return true;
            exitAtOnce();
    }
    // Reached only when plan.then holds none of the listed values.
    return false;
}

}  // namespace desktop
