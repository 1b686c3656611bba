#include "scripted_prompts.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

namespace testkit {

ScriptedPrompts::ScriptedPrompts(std::vector<ScriptedBox> script) : script_(std::move(script)) {
    desktop::usePrompts(this);
}

ScriptedPrompts::~ScriptedPrompts() {
    desktop::usePrompts(nullptr);
    for (size_t i = shown_.size(); i < script_.size(); ++i)
        ADD_FAILURE() << "message box never shown: " << script_[i].caption << ": " << script_[i].text;
}

int ScriptedPrompts::MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    shown_.push_back({text, caption, style, parent});
    const size_t index = shown_.size() - 1;
    if (index >= script_.size()) {
        ADD_FAILURE() << "unexpected message box: " << caption << ": " << text;
        return wxCANCEL;
    }
    const ScriptedBox& expected = script_[index];
    EXPECT_EQ(text, expected.text) << "message box " << index;
    EXPECT_EQ(caption, expected.caption) << "message box " << index;
    EXPECT_EQ(style, expected.style) << "message box " << index;
    return expected.answer;
}

}  // namespace testkit
