// The toolkit's side of the prompt interface.
#include "prompts.h"

#include <wx/msgdlg.h>

namespace desktop {
namespace {

class ToolkitPrompts : public Prompts {
public:
    int MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) override {
        return wxMessageBox(text, caption, style, parent);
    }
};

Prompts* installed = nullptr;

}  // namespace

Prompts& prompts() {
    static ToolkitPrompts toolkit;
    return installed != nullptr ? *installed : toolkit;
}

void usePrompts(Prompts* replacement) { installed = replacement; }

}  // namespace desktop
