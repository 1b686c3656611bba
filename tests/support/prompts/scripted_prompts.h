// The recording fake of the desktop's prompt interface: installed for its
// life, it answers the message boxes of a script in order and fails the
// test on a box the script does not expect (a different text, caption or
// style, or one more than the script holds) and on scripted boxes that were
// never shown.
#pragma once

#include <wx/string.h>

#include <vector>

#include "prompts.h"

namespace testkit {

struct ScriptedBox {
    wxString text;
    wxString caption;
    long style;
    int answer;  // wxYES, wxNO, wxOK, wxCANCEL
};

struct ShownBox {
    wxString text;
    wxString caption;
    long style;
    wxWindow* parent;
};

class ScriptedPrompts : public desktop::Prompts {
public:
    explicit ScriptedPrompts(std::vector<ScriptedBox> script = {});
    ~ScriptedPrompts() override;
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    int MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) override;

    // Every box shown so far, expected or not.
    const std::vector<ShownBox>& shown() const { return shown_; }

private:
    std::vector<ScriptedBox> script_;
    std::vector<ShownBox> shown_;
};

}  // namespace testkit
