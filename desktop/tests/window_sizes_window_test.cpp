// Every dialog and frame of the program under the harness's display, on
// real records (SoftHSM2 cards, an envelope of the test root): each shown
// control is at least its best size and lies whole inside its window, on
// every page of a notebook; the options dialog shows its whole tab row.
#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>

#include <functional>
#include <set>
#include <string>

#include "about_box.h"
#include "cert_chooser.h"
#include "cert_details.h"
#include "date_prompt.h"
#include "document_frame.h"
#include "document_session.h"
#include "envelope_kit.h"
#include "halvard.h"
#include "main_frame.h"
#include "operation_chooser.h"
#include "operation_wizard.h"
#include "ostrova.h"
#include "options_dialog.h"
#include "pin_prompt.h"
#include "pin_puk_dialog.h"
#include "signing_world.h"
#include "softhsm.h"
#include "text_conversion.h"
#include "update_dialog_base.h"
#include "usage_box.h"
#include "validity_report_dialog.h"
#include "wait_until.h"

namespace {

using testkit::gui::waitUntil;

std::string describe(wxWindow* control) {
    std::string kind = wxString(control->GetClassInfo()->GetClassName()).utf8_string();
    const std::string label = control->GetLabel().utf8_string();
    return label.empty() ? kind : kind + " \"" + label + "\"";
}

bool inside(const wxRect& outer, const wxRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.GetRight() <= outer.GetRight() &&
           inner.GetBottom() <= outer.GetBottom();
}

// The area where owner draws its children, on the screen. A frame's tool
// and status bars lie outside its client area, inside the frame.
wxRect clientOnScreen(wxWindow* owner) { return wxRect(owner->ClientToScreen(wxPoint(0, 0)), owner->GetClientSize()); }

bool isFrameBar(wxWindow* child) {
    auto* frame = dynamic_cast<wxFrame*>(child->GetParent());
    return frame != nullptr && (child == frame->GetToolBar() || child == frame->GetStatusBar());
}

// The controls shown on screen below parent, and the windows that hold no
// other (an HTML view): a control's own parts are its own, but a notebook's
// pages and a static box's children are the window's. An empty label draws
// nothing.
void eachShownControl(wxWindow* parent, const std::function<void(wxWindow*)>& visit) {
    for (wxWindow* child : parent->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShownOnScreen()) continue;
        const bool control = dynamic_cast<wxControl*>(child) != nullptr;
        const bool emptyLabel = dynamic_cast<wxStaticText*>(child) != nullptr && child->GetLabel().empty();
        if (emptyLabel) continue;
        if (control || child->GetChildren().empty()) visit(child);
        if (!control || dynamic_cast<wxBookCtrlBase*>(child) || dynamic_cast<wxStaticBox*>(child))
            eachShownControl(child, visit);
    }
}

// A view of rows (a tree, a list) scrolls them: it needs its best width, so
// that no column is cut, and the height its window gives it at the least.
bool isRowView(wxWindow* control) {
    return dynamic_cast<wxTreeCtrl*>(control) != nullptr || dynamic_cast<wxListCtrl*>(control) != nullptr ||
           dynamic_cast<wxDataViewCtrl*>(control) != nullptr;
}

// The check on the page now shown.
void expectWholeControls(wxWindow* window, const std::string& name) {
    const wxRect area = clientOnScreen(window);
    int checked = 0;
    eachShownControl(window, [&](wxWindow* control) {
        ++checked;
        const wxSize size = control->GetSize();
        wxSize best = control->GetBestSize();
        if (isRowView(control)) best.y = control->GetEffectiveMinSize().y;
        EXPECT_TRUE(size.x >= best.x && size.y >= best.y) << name << ": " << describe(control) << " is " << size.x
                                                          << "x" << size.y << ", needs " << best.x << "x" << best.y;
        // From the parent's side: a static box's own origin lies inside its frame.
        const wxRect rect(control->GetParent()->ClientToScreen(control->GetPosition()), size);
        const wxRect owner =
            isFrameBar(control) ? control->GetParent()->GetScreenRect() : clientOnScreen(control->GetParent());
        EXPECT_TRUE(inside(owner, rect) && (isFrameBar(control) || inside(area, rect)))
            << name << ": " << describe(control) << " at " << rect.x << "," << rect.y << " " << rect.width << "x"
            << rect.height << " lies outside its window (client area at " << area.x << "," << area.y << " "
            << area.width << "x" << area.height << ")";
    });
    EXPECT_GT(checked, 0) << name << ": no control shown";
}

// Every notebook below window, each page in turn.
void expectWholeOnEveryPage(wxWindow* window, const std::string& name) {
    expectWholeControls(window, name);
    std::function<void(wxWindow*)> pages = [&](wxWindow* parent) {
        for (wxWindow* child : parent->GetChildren()) {
            if (auto* book = dynamic_cast<wxBookCtrlBase*>(child)) {
                for (size_t page = 1; page < book->GetPageCount(); ++page) {
                    book->SetSelection(page);
                    ASSERT_TRUE(waitUntil([&] { return book->GetPage(page)->IsShownOnScreen(); }))
                        << name << ": page " << book->GetPageText(page).utf8_string() << " never shown";
                    expectWholeControls(window, name + ", page " + book->GetPageText(page).utf8_string());
                }
                book->SetSelection(0);
            }
            if (!child->IsTopLevel()) pages(child);
        }
    };
    pages(window);
}

// Shown on screen, and the events the showing queued handled (GTK's sizes
// of a mapped window come back through them).
void expectSettled(wxTopLevelWindow* window, const std::string& name) {
    ASSERT_TRUE(waitUntil([&] { return window->IsShownOnScreen(); })) << name << " never shown";
    bool handled = false;
    window->CallAfter([&] { handled = true; });
    ASSERT_TRUE(waitUntil([&] { return handled; })) << name << ": the events after showing never handled";
}

// Shows window as a user sees it, checks it and destroys it.
void expectWholeWindow(wxTopLevelWindow* window, const std::string& name, wxSize partSize) {
    window->Show();
    expectSettled(window, name);
    const wxSize size = window->GetSize();
    EXPECT_TRUE(size.x >= partSize.x && size.y >= partSize.y)
        << name << " is " << size.x << "x" << size.y << ", smaller than " << partSize.x << "x" << partSize.y;
    expectWholeOnEveryPage(window, name);
    window->Destroy();
    EXPECT_TRUE(waitUntil([&] { return wxTopLevelWindows.Find(window) == nullptr; })) << name << " never went";
}

class WindowSizes : public desktoptest::SigningWorld {
protected:
    WindowSizes() { install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}}); }

    // The certificate records the library lists on cardA.
    TOLM_CERT cardCertificate() {
        TOLM_CARD cards[8]{};
        TOLM_CARD* array = cards;
        TOLM_CERT certs[8]{};
        TOLM_CERT* certArray = certs;
        EXPECT_GE(Tolm_ListCards(&array), 1);
        EXPECT_GE(Tolm_ListCardCerts(cards[0].SlotId, cards[0].TokenIndex, 0, &certArray), 1);
        return certs[0];
    }
    const testkit::Credential signer = root.issue(testkit::signerSpec("Mario", "Rossi", "TINIT-RSSMRA"));
    std::string envelope() {
        testkit::envelope::EnvelopeSpec spec;
        spec.content = "contenuto firmato";
        spec.signers = {&signer};
        halvard::PKCS7Ptr p7 = testkit::envelope::makeEnvelope(spec);
        return file("firmato.pdf.p7m", testkit::envelope::der(p7.get()));
    }
};

TEST_F(WindowSizes, EveryDialogShowsEachControlWhole) {
    const TOLM_CERT cert = cardCertificate();
    struct Case {
        const char* name;
        wxSize partSize;
        std::function<wxTopLevelWindow*()> make;
    };
    const Case cases[] = {
        {"Vellumark Info", {463, 307}, [] { return new frmAbout(nullptr); }},
        {"usage box",
         {404, 318},
         [] {
             return new frmUsage(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(404, 318),
                                 wxDEFAULT_DIALOG_STYLE);
         }},
        {"Richiesta Pin", {317, 188}, [] { return new frmLogin(nullptr); }},
        {"Verifica validita' al", {365, 120}, [] { return new frmCheckValidita(nullptr); }},
        {"Seleziona Certificato", {591, 389}, [] { return new frmChoseCert(nullptr, 0); }},
        {"Info Certificato", {465, 559}, [&] { return new frmCertsDetails(nullptr, &cert, SourceCertificate); }},
        {"Gestione Pin e Puk", {437, 410}, [] { return new frmGestionePinPuk(nullptr, ChangePin); }},
        {"Opzioni e Parametri", {470, 290}, [] { return new frmConfig(nullptr); }},
        {"Scegli Operazione",
         {196, 190},
         [this] {
             wxArrayString files;
             files.Add(FromUtf8(file("a.pdf").c_str()));
             return new frmContext(nullptr, files);
         }},
        {"wizard, first step", {473, 286}, [] { return new frmWizzard1(nullptr); }},
        {"wizard, second step",
         {473, 286},
         [this] { return new frmWizzard2(nullptr, FromUtf8(file("b.p7m").c_str())); }},
        {"Aggiornamento in corso...", {263, 145}, [] { return new frmUpdateI(nullptr); }},
        {"Risultati controllo di validita'",
         {481, 510},
         [] { return new frmShowValidita(nullptr, "<html><body><p>Firma valida</p></body></html>"); }},
    };
    for (const Case& c : cases) expectWholeWindow(c.make(), c.name, c.partSize);
}

TEST_F(WindowSizes, TheMainWindowAndADocumentWindowShowEachControlWhole) {
    SET_NetworkState(0);  // the signer's revocation is not looked up
    desktop::app().ReadInstallDir();
    frmMain* frame = desktoptest::showMainWindowForDocuments();
    const std::string path = envelope();
    frame->OpenSignedDocument(FromUtf8(path.c_str()), wxEmptyString);
    frmDocument* document = desktoptest::registeredDocument(path);
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(waitUntil([&] { return document->IsShownOnScreen(); })) << "the document window never shown";
    expectSettled(frame, "main window");
    const wxSize size = frame->GetSize();
    EXPECT_TRUE(size.x >= 500 && size.y >= 300) << "main window " << size.x << "x" << size.y;
    expectWholeControls(frame, "main window");
    expectWholeControls(document, "document window");
    desktoptest::closeMainWindowForDocuments(frame);
    SET_NetworkState(1);
}

// The tab row of the options dialog without scroll arrows: every tab is
// found under some point of the notebook's top edge.
TEST_F(WindowSizes, TheOptionsDialogShowsAllItsTabsAndKeepsItsContentWhenResized) {
    auto* dialog = new frmConfig(nullptr);
    dialog->Show();
    expectSettled(dialog, "the options dialog");
    wxNotebook* book = nullptr;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* found = dynamic_cast<wxNotebook*>(child)) book = found;
    ASSERT_NE(book, nullptr);
    std::set<int> seen;
    for (int y = 0; y < 40; y += 4)
        for (int x = 0; x < book->GetSize().x; x += 3) {
            const int tab = book->HitTest(wxPoint(x, y));
            if (tab != wxNOT_FOUND) seen.insert(tab);
        }
    EXPECT_EQ(seen.size(), book->GetPageCount()) << "tabs shown of " << book->GetPageCount();

    EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER)) << "the options dialog can be resized";
    // A resizable window never goes below what its content needs.
    const wxSize least = dialog->GetMinSize();
    dialog->SetSize(wxSize(100, 100));
    EXPECT_TRUE(dialog->GetSize().x >= least.x && dialog->GetSize().y >= least.y);
    dialog->Destroy();
    EXPECT_TRUE(waitUntil([&] { return wxTopLevelWindows.Find(dialog) == nullptr; }));
}

}  // namespace
