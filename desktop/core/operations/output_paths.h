// Where the file operations put what they write, and how the command line's
// file names are found: beside the source, in the fixed folder, in a folder
// the user picks, or under a name confirmed in the save dialog. Paths are
// this system's: every join is "/". Nothing here keeps state; the settings
// are the application object's (SaveMode, SaveDir, StartDir).
#pragma once

#include <wx/string.h>

class wxWindow;

// folder + "/" + the file-name part of proposed; an empty folder gives the
// file name alone (a leading "/" would address the file-system root).
wxString ComposeOutputPath(const wxString& proposed, const wxString& folder);

// path itself when its folder part is an existing folder, else StartDir +
// "/" + path (a bare name has no folder part and is always joined).
wxString AbsoluteFromStartDir(const wxString& path);

// path when it names an existing file (a relative one against the working
// folder), else StartDir + "/" + path when that exists, else path.
wxString ResolveExistingArgument(const wxString& path);

// The output folder for the input by SaveMode: "1" asks (the folder chooser
// "Scegli una directory" owned by parent, starting at the input's folder),
// "2" is SaveDir as stored, anything else the input's folder. Empty when
// the user cancelled, for "2" with no SaveDir and for a bare name beside
// its source: callers take it as a cancellation.
wxString AskOutputFolder(wxWindow* parent, const wxString& inputPath);

// The same for a later input of a batch that goes beside each source: a
// bare name (a list's line that does not exist) gets StartDir instead of
// the empty answer, so the rest of the batch is still signed.
wxString AskLaterOutputFolder(wxWindow* parent, const wxString& inputPath);

// Where an output named beside its input goes once the batch's folder is
// known: into folder for the save modes that gather a batch in one folder
// ("1" and "2"), else (and with no folder) beside its input.
wxString PlaceOutput(const wxString& besideInput, const wxString& folder);

// The save chooser (caption title, starting in proposed's folder, preset
// to proposed) until a name is settled: trailing blanks cut, the proposed
// extension (everything after the file name's first '.') put in place of a
// different one, and an existing file replaced only after the Yes/No
// question. A chosen extension stays when proposed has none. Empty when
// cancelled or when nothing but blanks was typed.
wxString AskSavePath(const wxString& proposed, wxWindow* parent, const wxString& title, const wxString& wildcard);
