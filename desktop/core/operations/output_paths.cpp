#include "output_paths.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include "ostrova.h"
#include "prompts.h"
#include "settings_table.h"

namespace {

wxString folderPart(const wxString& path) { return wxFileName(path).GetPath(); }

// The text after the last '/', or the whole text.
wxString fileNamePart(const wxString& path) { return path.AfterLast('/'); }

// After the file name's first '.'; dots in folder names do not count.
wxString extensionOf(const wxString& path) {
    const wxString name = fileNamePart(path);
    const int dot = name.Find('.');
    if (dot == wxNOT_FOUND) return wxString();
    return name.Mid(dot + 1).Trim(true);
}

// path without the text from its file name's last '.' on.
wxString withoutLastExtension(const wxString& path) {
    const size_t nameStart = path.length() - fileNamePart(path).length();
    const size_t dot = path.rfind('.');
    if (dot == wxString::npos || dot < nameStart) return path;
    return path.Left(dot);
}

}  // namespace

wxString ComposeOutputPath(const wxString& proposed, const wxString& folder) {
    const wxString name = fileNamePart(proposed);
    if (folder.empty()) return name;
    return folder + "/" + name;
}

wxString AbsoluteFromStartDir(const wxString& path) {
    const wxString folder = folderPart(path);
    if (!folder.empty() && wxDirExists(folder)) return path;
    return desktop::app().GetStartDir() + "/" + path;
}

wxString ResolveExistingArgument(const wxString& path) {
    if (wxFileExists(path)) return path;
    const wxString underStart = desktop::app().GetStartDir() + "/" + path;
    if (wxFileExists(underStart)) return underStart;
    return path;
}

wxString AskOutputFolder(wxWindow* parent, const wxString& inputPath) {
    const wxString folder = folderPart(inputPath);
    const desktop::SaveMode mode = desktop::currentSaveMode();
    if (mode == desktop::SaveMode::AskFolder)
        return desktop::prompts().ChooseFolder("Scegli una directory", folder, parent);
    if (mode == desktop::SaveMode::FixedFolder) return desktop::app().GetSaveDir();
    // A bare first input (one that does not exist) has no folder: the empty
    // answer cancels, as the user is told.
    return folder;
}

wxString AskLaterOutputFolder(wxWindow* parent, const wxString& inputPath) {
    const wxString folder = AskOutputFolder(parent, inputPath);
    // A bare later name must not cancel what the batch has still to sign.
    if (folder.empty() && !desktop::gathersInOneFolder(desktop::currentSaveMode())) return desktop::app().GetStartDir();
    return folder;
}

wxString PlaceOutput(const wxString& besideInput, const wxString& folder) {
    if (folder.empty() || !desktop::gathersInOneFolder(desktop::currentSaveMode())) return besideInput;
    return ComposeOutputPath(besideInput, folder);
}

wxString AskSavePath(const wxString& proposed, wxWindow* parent, const wxString& title, const wxString& wildcard) {
    const wxString folder = folderPart(proposed);
    const wxString wanted = extensionOf(proposed);
    wxString current = proposed;
    for (;;) {
        current = desktop::prompts().ChooseSavePath({title, folder, wildcard, current}, false, parent);
        current.Trim(true);
        if (current.empty()) return wxString();
        if (!wanted.empty() && extensionOf(current) != wanted) current = withoutLastExtension(current) + "." + wanted;
        if (!wxFileExists(current)) return current;
        const wxString question = current + " esiste gi" + desktop::app().GetText("1") + ".\nSostituirlo?";
        if (desktop::prompts().MessageBox(question, title, wxYES_NO | wxICON_WARNING, parent) == wxYES) return current;
    }
}
