// The recording fake of the desktop's prompt interface: installed for its
// life, it answers the prompts of a script in order (message boxes, the
// open-file, save and folder choosers, the PIN prompt, the certificate
// chooser) and fails the test on a prompt the script does not expect
// (another kind, a different text, caption, style or chooser, or one more
// than the script holds) and on scripted prompts that were never shown. An
// unexpected prompt is answered as cancelled.
#pragma once

#include <wx/string.h>

#include <functional>
#include <variant>
#include <vector>

#include "prompts.h"

namespace testkit {

struct ScriptedBox {
    wxString text;
    wxString caption;
    long style;
    int answer;  // wxYES, wxNO, wxOK, wxCANCEL
};

// The chooser's fields are compared with expected, then answer is given.
struct ScriptedOpenFile {
    desktop::FileChooser expected;
    desktop::OpenFileChoice answer;  // a cancel: empty path, the start folder
};

struct ScriptedSavePath {
    desktop::FileChooser expected;
    bool confirmReplace;
    wxString answer;  // empty: cancelled
};

struct ScriptedFolder {
    wxString title;
    wxString folder;
    wxString answer;  // empty: cancelled
};

// The PIN prompt asked with exactly this prompt text (empty: the prompt's
// own line), answered with answer ("-1": cancelled).
struct ScriptedPin {
    wxString prompt;
    wxString answer;
};

// The certificate chooser, answered with answer ("0" chosen, "-1"
// cancelled) after choose (when set) has stored what the user picked.
struct ScriptedChooser {
    wxString answer;
    std::function<void()> choose;
};

using ScriptedPrompt =
    std::variant<ScriptedBox, ScriptedOpenFile, ScriptedSavePath, ScriptedFolder, ScriptedPin, ScriptedChooser>;

struct ShownBox {
    wxString text;
    wxString caption;
    long style;
    wxWindow* parent;
};

// A chooser as it was asked for (a folder chooser's title is in
// chooser.message, its start in chooser.folder; a PIN prompt's text is in
// chooser.message).
struct ShownChooser {
    enum Kind { OpenFile, SavePath, Folder, Pin, Certificate } kind;
    desktop::FileChooser chooser;
    bool confirmReplace;
    wxWindow* parent;
};

class ScriptedPrompts : public desktop::Prompts {
public:
    explicit ScriptedPrompts(std::vector<ScriptedBox> boxes = {});
    explicit ScriptedPrompts(std::vector<ScriptedPrompt> script);
    ~ScriptedPrompts() override;
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    int MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) override;
    desktop::OpenFileChoice ChooseOpenFile(const desktop::FileChooser& chooser, wxWindow* parent) override;
    wxString ChooseSavePath(const desktop::FileChooser& chooser, bool confirmReplace, wxWindow* parent) override;
    wxString ChooseFolder(const wxString& title, const wxString& folder, wxWindow* parent) override;
    desktop::SecretText AskPin(const wxString& prompt, wxWindow* parent) override;
    wxString ChooseCertificate(wxWindow* parent) override;

    // Every box shown so far, expected or not.
    const std::vector<ShownBox>& shown() const { return shown_; }
    // Every chooser asked for so far, expected or not.
    const std::vector<ShownChooser>& choosers() const { return choosers_; }

private:
    // The next scripted prompt when it is of kind T; otherwise the test
    // fails (what was shown is described by shownWhat) and the answer is
    // nullptr.
    template <class T>
    const T* next(const wxString& shownWhat);

    std::vector<ScriptedPrompt> script_;
    size_t next_ = 0;
    std::vector<ShownBox> shown_;
    std::vector<ShownChooser> choosers_;
};

}  // namespace testkit
