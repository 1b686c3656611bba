// The main window's menu items of the PIN and PUK dialog and of the options
// dialog: each opens its dialog once, modally, over the main window.
#include <gtest/gtest.h>
#include <wx/menu.h>

#include <type_traits>

#include "builtin_images.h"
#include "desktop_installation.h"
#include "dialog_testing.h"
#include "engine_bridge.h"
#include "main_frame.h"
#include "options_dialog.h"
#include "ostrova.h"
#include "pin_puk_dialog.h"
#include "scripted_prompts.h"
#include "softhsm.h"
#include "text_conversion.h"

namespace {

// The dialog of class T shown modally with this title, over parent, and in
// this mode for the PIN and PUK dialog; closed at once.
template <class T>
class ExpectDialog : public wxExpectModalBase<T, ExpectDialog<T>> {
public:
    // The mode defaults to 0 because it is checked only for frmGestionePinPuk.
    ExpectDialog(const wxString& title, wxWindow* parent, int mode = 0) : title_(title), parent_(parent), mode_(mode) {}

protected:
    // Checks the title and the parent, and the mode for the PIN and PUK dialog, then returns
    // wxID_CANCEL so the dialog closes without acting.
    int OnInvoked(T* dialog) const override {
        EXPECT_EQ(dialog->GetTitle(), title_);
        EXPECT_EQ(dialog->GetParent(), parent_);
        // if constexpr keeps the GetMode call out of the frmConfig instance, which is not checked
        // for it.
        if constexpr (std::is_same_v<T, frmGestionePinPuk>) {
            EXPECT_EQ(dialog->GetMode(), mode_);
        }
        return wxID_CANCEL;
    }
    // The text wxWidgets uses to name the expected dialog when it is not shown.
    wxString GetDefaultDescription() const override { return "dialog \"" + title_ + "\""; }

private:
    wxString title_;
    wxWindow* parent_;
    int mode_;
};

class OptionsMenuTest : public ::testing::Test {
protected:
    // The PNG handler is registered only when absent, since image handlers are shared by the whole
    // process; the languages, a SoftHSM token and the token list are in place before the main
    // window is built, and theMainFrame is set to it.
    OptionsMenuTest() {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
        InitBitmaps();
        EXPECT_TRUE(desktop::app().LoadLanguages(FromUtf8((installation.root() + "lib/languages.xml").c_str())));
        hsm.createToken({"Carta"});
        installation.writeTokenList({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
        frame = new frmMain(nullptr);
        theMainFrame = frame;
    }
    // Closes the window, clears theMainFrame, stops the engine and deletes and nulls
    // engineSettingsBlock, so no later test meets this test's state.
    ~OptionsMenuTest() override {
        frame->Close(true);
        theMainFrame = nullptr;
        StopEngine();
        delete engineSettingsBlock;
        engineSettingsBlock = nullptr;
    }
    // Finds the item by its label under the "&Strumenti" menu and sends its menu event through the
    // frame, as a click would.
    void choose(const wxString& label) {
        wxMenuBar* bar = frame->GetMenuBar();
        const int id = bar->FindMenuItem("&Strumenti", label);
        ASSERT_NE(id, wxNOT_FOUND) << label;
        wxCommandEvent click(wxEVT_MENU, id);
        frame->ProcessWindowEvent(click);
    }

    testkit::DesktopInstallation installation;
    testkit::pkcs11::SoftHsm hsm;
    frmMain* frame = nullptr;
};

TEST_F(OptionsMenuTest, EachItemOpensItsDialogOnce) {
    testkit::ScriptedPrompts prompts;
    // Each wxTEST_DIALOG runs one menu choice and expects exactly that modal dialog, with its
    // title, the main window as its parent and the matching mode.
    wxTEST_DIALOG(choose("Cambio Pin"), ExpectDialog<frmGestionePinPuk>("Cambio Pin", frame, ChangePin));
    wxTEST_DIALOG(choose("Cambio Puk"), ExpectDialog<frmGestionePinPuk>("Cambio Puk", frame, ChangePuk));
    wxTEST_DIALOG(choose("Sblocco Pin"), ExpectDialog<frmGestionePinPuk>("Sblocco Pin", frame, UnblockPin));
    wxTEST_DIALOG(choose("Opzioni"), ExpectDialog<frmConfig>("Opzioni e Parametri", frame));
}

}  // namespace
