/*
 * Installs the object as the desktop prompt provider for its lifetime and plays a script of
 * expected prompts against the calls the code under test makes. Every prompt method first records
 * what was asked in shown_ or choosers_. It then takes the next scripted item through next<T>,
 * compares fields with non-fatal expectations tagged with the prompt's index, and returns the
 * scripted answer. next_ is the shared cursor. It advances only when the kind matches, so a prompt
 * of the wrong kind leaves the scripted item for the following call. A missing or mismatched item
 * is answered with that prompt's cancel value.
 */
#include "scripted_prompts.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

namespace testkit {
namespace {

// Builds the short text used in failure messages for a wrong kind or an item never shown. For
// example, ScriptedFolder{"Scegli una directory", ...} gives "folder chooser Scegli una
// directory".
wxString describe(const ScriptedPrompt& prompt) {
    struct Describe {
        wxString operator()(const ScriptedBox& box) const { return "message box " + box.caption + ": " + box.text; }
        wxString operator()(const ScriptedOpenFile& open) const { return "open-file chooser " + open.expected.message; }
        wxString operator()(const ScriptedSavePath& save) const { return "save chooser " + save.expected.message; }
        wxString operator()(const ScriptedFolder& folder) const { return "folder chooser " + folder.title; }
        wxString operator()(const ScriptedPin& pin) const { return "PIN prompt \"" + pin.prompt + "\""; }
        wxString operator()(const ScriptedChooser&) const { return "certificate chooser"; }
    };
    return std::visit(Describe{}, prompt);
}

// Compares the four fields as UTF-8 strings so failures print readably. Each mismatch is reported
// separately, with the prompt index.
void expectChooser(const desktop::FileChooser& shown, const desktop::FileChooser& expected, size_t index) {
    EXPECT_EQ(shown.message.utf8_string(), expected.message.utf8_string()) << "prompt " << index;
    EXPECT_EQ(shown.folder.utf8_string(), expected.folder.utf8_string()) << "prompt " << index;
    EXPECT_EQ(shown.wildcard.utf8_string(), expected.wildcard.utf8_string()) << "prompt " << index;
    EXPECT_EQ(shown.path.utf8_string(), expected.path.utf8_string()) << "prompt " << index;
}

// Converts each box into the variant, so a test with only message boxes can pass a plain box list.
std::vector<ScriptedPrompt> promptsOf(std::vector<ScriptedBox> boxes) {
    return std::vector<ScriptedPrompt>(boxes.begin(), boxes.end());
}

}  // namespace

ScriptedPrompts::ScriptedPrompts(std::vector<ScriptedBox> boxes) : ScriptedPrompts(promptsOf(std::move(boxes))) {}

ScriptedPrompts::ScriptedPrompts(std::vector<ScriptedPrompt> script) : script_(std::move(script)) {
    desktop::usePrompts(this);
}

// Uninstalls first. Every item from next_ onward was never consumed, and each one adds its own
// failure.
ScriptedPrompts::~ScriptedPrompts() {
    desktop::usePrompts(nullptr);
    for (size_t i = next_; i < script_.size(); ++i) ADD_FAILURE() << "never shown: " << describe(script_[i]);
}

template <class T>
const T* ScriptedPrompts::next(const wxString& shownWhat) {
    // Once the script is used up, every further prompt is a failure.
    if (next_ >= script_.size()) {
        ADD_FAILURE() << "unexpected " << shownWhat;
        return nullptr;
    }
    const T* expected = std::get_if<T>(&script_[next_]);
    if (expected == nullptr) {
        ADD_FAILURE() << "unexpected " << shownWhat << " (prompt " << next_ << "), expected "
                      << describe(script_[next_]);
        return nullptr;
    }
    // Advances only on a matching kind, so a wrong-kind prompt consumes nothing.
    ++next_;
    return expected;
}

int ScriptedPrompts::MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    shown_.push_back({text, caption, style, parent});
    // The index is captured before next() advances next_, so the messages name the prompt that was
    // matched.
    const size_t index = next_;
    const ScriptedBox* expected = next<ScriptedBox>("message box " + caption + ": " + text);
    // Answers an unexpected box as wxCANCEL.
    if (expected == nullptr) return wxCANCEL;
    EXPECT_EQ(text.utf8_string(), expected->text.utf8_string()) << "prompt " << index;
    EXPECT_EQ(caption.utf8_string(), expected->caption.utf8_string()) << "prompt " << index;
    EXPECT_EQ(style, expected->style) << "prompt " << index;
    return expected->answer;
}

desktop::OpenFileChoice ScriptedPrompts::ChooseOpenFile(const desktop::FileChooser& chooser, wxWindow* parent) {
    choosers_.push_back({ShownChooser::OpenFile, chooser, false, parent});
    const size_t index = next_;
    const ScriptedOpenFile* expected = next<ScriptedOpenFile>("open-file chooser " + chooser.message);
    // A cancelled open keeps the chooser's own start folder, matching the cancel form in
    // ScriptedOpenFile.
    if (expected == nullptr) return {"", chooser.folder};
    expectChooser(chooser, expected->expected, index);
    return expected->answer;
}

wxString ScriptedPrompts::ChooseSavePath(const desktop::FileChooser& chooser, bool confirmReplace, wxWindow* parent) {
    choosers_.push_back({ShownChooser::SavePath, chooser, confirmReplace, parent});
    const size_t index = next_;
    const ScriptedSavePath* expected = next<ScriptedSavePath>("save chooser " + chooser.message);
    if (expected == nullptr) return "";
    expectChooser(chooser, expected->expected, index);
    EXPECT_EQ(confirmReplace, expected->confirmReplace) << "prompt " << index;
    return expected->answer;
}

wxString ScriptedPrompts::ChooseFolder(const wxString& title, const wxString& folder, wxWindow* parent) {
    // A folder chooser is recorded as a FileChooser, with the title in message and the start
    // folder in folder.
    choosers_.push_back({ShownChooser::Folder, {title, folder, "", ""}, false, parent});
    const size_t index = next_;
    const ScriptedFolder* expected = next<ScriptedFolder>("folder chooser " + title);
    if (expected == nullptr) return "";
    EXPECT_EQ(title.utf8_string(), expected->title.utf8_string()) << "prompt " << index;
    EXPECT_EQ(folder.utf8_string(), expected->folder.utf8_string()) << "prompt " << index;
    return expected->answer;
}

desktop::SecretText ScriptedPrompts::AskPin(const wxString& prompt, wxWindow* parent) {
    choosers_.push_back({ShownChooser::Pin, {prompt, "", "", ""}, false, parent});
    const size_t index = next_;
    const ScriptedPin* expected = next<ScriptedPin>("PIN prompt \"" + prompt + "\"");
    // "-1" is the cancelled answer of the PIN prompt.
    if (expected == nullptr) return desktop::SecretText("-1");
    EXPECT_EQ(prompt.utf8_string(), expected->prompt.utf8_string()) << "prompt " << index;
    return desktop::SecretText(expected->answer);
}

wxString ScriptedPrompts::ChooseCertificate(wxWindow* parent) {
    choosers_.push_back({ShownChooser::Certificate, {}, false, parent});
    const ScriptedChooser* expected = next<ScriptedChooser>("certificate chooser");
    if (expected == nullptr) return "-1";
    // choose runs before the answer is returned, so whatever it stores is in place when the caller
    // reads the answer.
    if (expected->choose) expected->choose();
    return expected->answer;
}

}  // namespace testkit
