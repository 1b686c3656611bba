// The main window as start-up shows it without a window manager, on the
// screens a user has, with one, two and three envelopes side by side: the
// window is the screen's, and every tool of every pane is on screen or
// behind the tool bar's overflow arrow, as GTK lays the bar out and as a
// screen reader reads it, and is reached by a click and by the keyboard.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/display.h>
#include <wx/toolbar.h>
#include <wx/filedlg.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "accessibility_reading.h"
#include "date_prompt.h"
#include "desktop_installation.h"
#include "dialog_testing.h"
#include "document_frame.h"
#include "document_session.h"
#include "keyboard_tool_bar.h"
#include "main_frame.h"
#include "pki_kit.h"
#include "prompts.h"
#include "scripted_prompts.h"
#include "run_program.h"
#include "running_program.h"
#include "softhsm.h"
#include "start_up_windows.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "tree_driving.h"
#include "wait_until.h"
#include "when_modal.h"

namespace {

using testkit::gui::waitUntil;

// What GTK shows of one tool bar: the labels of the tools laid out inside
// it and whether the overflow arrow is there for the others.
struct BarState {
    std::vector<std::string> shown, hidden;
    bool arrow = false;
    int width = 0;  // as GTK allocated it
};

void noteArrow(GtkWidget* child, gpointer data) {
    // The bar's one internal child that is not a tool item is its arrow.
    if (!GTK_IS_TOOL_ITEM(child) && gtk_widget_get_visible(child) && gtk_widget_get_child_visible(child))
        *static_cast<bool*>(data) = true;
}

BarState stateOf(wxToolBar* bar) {
    BarState state;
    GtkWidget* inner = desktop::GtkToolbarOf(bar);
    if (!GTK_IS_TOOLBAR(inner)) return state;
    GtkToolbar* toolbar = GTK_TOOLBAR(inner);
    GtkAllocation box;
    gtk_widget_get_allocation(GTK_WIDGET(toolbar), &box);
    state.width = box.width;
    for (int i = 0; i < gtk_toolbar_get_n_items(toolbar); ++i) {
        GtkToolItem* item = gtk_toolbar_get_nth_item(toolbar, i);
        if (GTK_IS_SEPARATOR_TOOL_ITEM(item)) continue;
        const wxToolBarToolBase* tool = bar->GetToolByPos(i);
        const std::string label = tool != nullptr ? LocalBytes(tool->GetLabel()) : "?";
        GtkAllocation at;
        gtk_widget_get_allocation(GTK_WIDGET(item), &at);
        const bool inside = gtk_widget_get_child_visible(GTK_WIDGET(item)) && gtk_widget_get_mapped(GTK_WIDGET(item)) &&
                            at.x >= box.x && at.x + at.width <= box.x + box.width;
        (inside ? state.shown : state.hidden).push_back(label);
    }
    gtk_container_forall(GTK_CONTAINER(toolbar), noteArrow, &state.arrow);
    return state;
}

// The screen point at the middle of the bar's tool labelled label; none
// when it is not laid out.
std::optional<wxPoint> middleOfTool(wxToolBar* bar, const std::string& label) {
    GtkWidget* inner = desktop::GtkToolbarOf(bar);
    if (!GTK_IS_TOOLBAR(inner)) return std::nullopt;
    GtkToolbar* toolbar = GTK_TOOLBAR(inner);
    for (int i = 0; i < gtk_toolbar_get_n_items(toolbar); ++i) {
        const wxToolBarToolBase* tool = bar->GetToolByPos(i);
        if (tool == nullptr || LocalBytes(tool->GetLabel()) != label) continue;
        GtkWidget* item = GTK_WIDGET(gtk_toolbar_get_nth_item(toolbar, i));
        GtkWidget* top = gtk_widget_get_toplevel(item);
        GtkAllocation at;
        gtk_widget_get_allocation(item, &at);
        int x = 0, y = 0, originX = 0, originY = 0;
        if (!gtk_widget_translate_coordinates(item, top, at.width / 2, at.height / 2, &x, &y)) return std::nullopt;
        gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
        return wxPoint(originX + x, originY + y);
    }
    return std::nullopt;
}

// What of the bar holds the focus: a tool's label, "arrow" for the overflow
// arrow, "" for nothing of the bar.
std::string focusedPartOf(wxToolBar* bar) {
    GtkWidget* inner = desktop::GtkToolbarOf(bar);
    GtkWidget* top = gtk_widget_get_toplevel(inner);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    if (focus == nullptr || !gtk_widget_is_ancestor(focus, inner)) return "";
    for (GtkWidget* w = focus; w != nullptr && w != inner; w = gtk_widget_get_parent(w))
        if (GTK_IS_TOOL_BUTTON(w)) {
            const char* label = gtk_tool_button_get_label(GTK_TOOL_BUTTON(w));
            return label != nullptr ? label : "?";
        }
    return "arrow";
}

// The label of the item selected in the open menu; "" with no menu open.
std::string selectedMenuItem() {
    GtkWidget* grab = gtk_grab_get_current();
    if (grab == nullptr || !GTK_IS_MENU_SHELL(grab)) return "";
    GtkWidget* item = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(grab));
    if (item == nullptr || !GTK_IS_MENU_ITEM(item)) return "-";
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    return label != nullptr ? label : "?";
}

std::string describe(const BarState& state) {
    std::string text = "shown:";
    for (const std::string& label : state.shown) text += " \"" + label + "\"";
    text += "; hidden:";
    for (const std::string& label : state.hidden) text += " \"" + label + "\"";
    return text + (state.arrow ? "; with the arrow" : "; no arrow");
}

std::string text(const wxRect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) + "," +
           std::to_string(r.y);
}

std::string reachName(const ::testing::TestParamInfo<int>& info) {
    return "With" + std::to_string(info.param) + "Documents";
}

// Run once per screen size (OSTROVA_TEST_SCREEN, CMakeLists.txt).
class ToolReach : public ::testing::TestWithParam<int> {
protected:
    ToolReach() { desktoptest::startAsFreshProcess(installation.root()); }
    ~ToolReach() override {
        if (frame != nullptr) desktoptest::closeMainWindowForDocuments(frame);
        desktoptest::stopAsFreshProcess();
    }

    // An envelope of name signed by openssl with a certificate of the test root.
    std::string envelope(const std::string& name) {
        const std::string content = dir.file(name + ".txt");
        testkit::writeFile(content, "contenuto\n");
        const std::string path = dir.file(name + ".txt.p7m");
        testkit::runProgramOrThrow({"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                                    content, "-signer", dir.file("signer.pem"), "-inkey", dir.file("signer.key"),
                                    "-out", path});
        return path;
    }

    testkit::pkcs11::SoftHsm hsm;
    testkit::DesktopInstallation installation;
    testkit::TempDir dir;
    frmMain* frame = nullptr;
};

TEST_P(ToolReach, EveryToolIsShownOrBehindTheArrow) {
    const int documents = GetParam();
    const testkit::Credential root = testkit::makeRoot("Reach Test Root");
    const testkit::Credential signer = root.issue(testkit::signerSpec("Rita", "Raggio", "RTRGG-RAGGIO"));
    signer.writeCertPem(dir.file("signer.pem"));
    signer.writeKeyPem(dir.file("signer.key"));
    frame = desktoptest::showMainWindowForDocuments();
    // As start-up shows it, with no window manager to maximise it.
    desktop::ShowMainWindow(frame);
    const wxRect screen = wxDisplay(frame).GetGeometry();
    std::vector<frmDocument*> windows;
    std::vector<std::string> paths;
    for (int i = 0; i < documents; ++i) {
        const std::string path = envelope("atto" + std::to_string(i));
        paths.push_back(path);
        frame->OpenSignedDocument(FromUtf8(path.c_str()), wxString());
        windows.push_back(desktoptest::registeredDocument(path));
        ASSERT_NE(windows.back(), nullptr) << path;
    }
    // Laid out by GTK at the width the pane gives the bar.
    const auto settled = [&] {
        for (frmDocument* window : windows) {
            const BarState state = stateOf(window->GetTools());
            if (state.width < 50 || std::abs(state.width - window->GetTools()->GetSize().x) > 2) return false;
            if (state.shown.empty() || (!state.hidden.empty() && !state.arrow)) return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(settled, std::chrono::seconds(20))) << "the tool bars laid out at their panes' widths";
    // The whole window on the screen, so is every pane.
    EXPECT_TRUE(frame->GetScreenRect() == screen) << text(frame->GetScreenRect()) << " on " << text(screen);
    for (frmDocument* window : windows) {
        const BarState state = stateOf(window->GetTools());
        EXPECT_TRUE(state.hidden.empty() || state.arrow) << describe(state);
        EXPECT_FALSE(state.shown.empty()) << describe(state);
        EXPECT_TRUE(screen.Contains(window->GetScreenRect())) << text(window->GetScreenRect());
    }

    // As a screen reader reads each pane's bar: every tool a button, those
    // not on screen the ones behind the arrow. (The arrow itself is GTK's
    // own part of the bar, outside the accessibility tree.)
    const std::vector<desktoptest::Accessible> nodes = desktoptest::accessibleTree();
    for (size_t i = 0; i < windows.size(); ++i) {
        const std::vector<desktoptest::Accessible> bar =
            desktoptest::subtreeNamed(desktoptest::subtreeNamed(nodes, paths[i]), "Strumenti del documento");
        ASSERT_FALSE(bar.empty()) << paths[i] << "\n" << desktoptest::describe(nodes);
        const BarState state = stateOf(windows[i]->GetTools());
        std::vector<std::string> showing;
        for (const char* tool : {"Firma", "Aggiungi Firma", "ControFirma", "Marca", "Marca e Firma", "Estrai",
                                 "Visualizza", "Valida al"}) {
            const auto button = std::find_if(bar.begin(), bar.end(), [&](const desktoptest::Accessible& node) {
                return node.role == "push button" && node.name == tool;
            });
            ASSERT_NE(button, bar.end()) << tool << " missing in " << paths[i] << "\n" << desktoptest::describe(bar);
            if (button->hasState("showing")) showing.push_back(tool);
        }
        EXPECT_EQ(showing, state.shown) << paths[i] << ": " << describe(state);
        EXPECT_TRUE(showing.size() == 8 || state.arrow) << paths[i] << ": " << describe(state);
    }

    // A click through the display on the last pane's "Firma": with no
    // certificate configured it asks for one, and cancelling is told.
    const std::optional<wxPoint> firma = middleOfTool(windows.back()->GetTools(), "Firma");
    ASSERT_TRUE(firma) << "\"Firma\" not laid out";
    testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{
        testkit::ScriptedChooser{"-1", nullptr},
        testkit::ScriptedBox{"Operazione annullata dall'utente.", "Attenzione", wxOK | wxICON_INFORMATION, wxOK}});
    wxUIActionSimulator input;
    input.MouseMove(*firma);
    EXPECT_TRUE(waitUntil([&] { return wxGetMousePosition() == *firma; })) << "the pointer over \"Firma\"";
    input.MouseClick();
    EXPECT_TRUE(waitUntil([&] { return prompts.shown().size() == 1; }, std::chrono::seconds(20)))
        << "the click never ran \"Firma\"";

    // The keyboard from the first pane's tree to its last tool, "Valida
    // al": Shift+Tab up to the bar, Right along it, through the arrow's menu
    // when the tool is behind it, Enter; its date prompt cancelled.
    frmDocument* first = windows.front();
    wxToolBar* bar = first->GetTools();
    // The signer's node selected by a click: "Valida al" acts on a signer.
    NodeTree* tree = first->GetEnvelopeTree();
    const wxDataViewItem signerNode = desktoptest::lastChildOf(tree, desktoptest::findNodeIn(tree, "Firmatari"));
    ASSERT_TRUE(signerNode.IsOk());
    ASSERT_TRUE(desktoptest::clickRow(tree, signerNode));
    ASSERT_TRUE(waitUntil([&] { return bar->GetToolEnabled(frmDocumentI::ID_VALIDATE_AT); }));
    ASSERT_TRUE(waitUntil([&] { return wxWindow::FindFocus() == first->GetEnvelopeTree(); })) << "the tree focused";
    input.Char(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(waitUntil([&] { return focusedPartOf(bar) == "Firma"; })) << "Shift+Tab gave the bar no focus";
    std::string part = "Firma";
    for (int step = 0; step < 10 && part != "Valida al" && part != "arrow"; ++step) {
        const std::string before = part;
        input.Char(WXK_RIGHT);
        ASSERT_TRUE(waitUntil([&] { return (part = focusedPartOf(bar)) != before; })) << "Right stayed on " << before;
    }
    bool prompted = false;
    // Cancelled by a click on its "Annulla".
    desktoptest::whenModal<frmCheckValidita>([&](frmCheckValidita* prompt) {
        prompted = true;
        wxWindow* cancel = prompt->FindWindowByLabel("Annulla");
        if (cancel == nullptr) {
            ADD_FAILURE() << "no \"Annulla\" on the date prompt";
            return prompt->EndModal(wxID_CANCEL);
        }
        const wxPoint middle = cancel->GetScreenRect().GetPosition() + cancel->GetSize() / 2;
        wxUIActionSimulator click;
        click.MouseMove(middle);
        click.MouseClick();
    });
    if (part != "arrow") {
        ASSERT_EQ(part, "Valida al");
    } else {
        input.Char(WXK_RETURN);
        // The menu of the tools behind the arrow, "Valida al" its last item.
        std::string item;
        ASSERT_TRUE(waitUntil([&] { return !(item = selectedMenuItem()).empty(); })) << "the arrow's menu never opened";
        for (int step = 0; step < 10 && item != "Valida al"; ++step) {
            const std::string before = item;
            input.Char(WXK_DOWN);
            ASSERT_TRUE(waitUntil([&] { return (item = selectedMenuItem()) != before; }))
                << "Down stayed on " << before;
        }
    }
    input.Char(WXK_RETURN);
    EXPECT_TRUE(waitUntil([&] { return prompted; }, std::chrono::seconds(20))) << "\"Valida al\" never asked its date";
    EXPECT_TRUE(waitUntil([] {
        for (wxWindow* window : wxTopLevelWindows)
            if (dynamic_cast<frmCheckValidita*>(window) != nullptr) return false;
        return true;
    })) << "the click left the date prompt open";
}

INSTANTIATE_TEST_SUITE_P(Panes, ToolReach, ::testing::Values(1, 2, 3), reachName);

// The program's own save chooser (the toolkit's), with no window manager:
// shown, it is no larger than the screen once GTK has mapped and sized it.
class SaveChooserOnScreen : public wxExpectModalBase<wxFileDialog, SaveChooserOnScreen> {
public:
    SaveChooserOnScreen(const wxRect& screen, std::optional<wxRect>* seen) : screen_(screen), seen_(seen) {}

protected:
    int OnInvoked(wxFileDialog* chooser) const override {
        chooser->Show();
        GtkWindow* window = GTK_WINDOW(chooser->GetHandle());
        EXPECT_TRUE(waitUntil(
            [&] {
                GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
                if (shown == nullptr || !gdk_window_is_viewable(shown)) return false;
                int x = 0, y = 0, width = 0, height = 0;
                gdk_window_get_origin(shown, &x, &y);
                gtk_window_get_size(window, &width, &height);
                *seen_ = wxRect(x, y, width, height);
                return screen_.Contains(**seen_);
            },
            std::chrono::seconds(20)))
            << "the chooser, once shown, never fitted the screen";
        chooser->Hide();
        return wxID_CANCEL;
    }
    wxString GetDefaultDescription() const override { return "the save chooser on the screen"; }

private:
    wxRect screen_;
    std::optional<wxRect>* seen_;
};

TEST_F(ToolReach, TheSaveChooserFitsTheScreen) {
    frame = desktoptest::showMainWindowForDocuments();
    desktop::ShowMainWindow(frame);
    const wxRect screen = wxDisplay(frame).GetGeometry();
    desktop::FileChooser what;
    what.message = "Estrai il documento.";
    what.folder = FromUtf8(dir.path().c_str());
    what.wildcard = "Tutti i file (*.*)|*";
    std::optional<wxRect> seen;
    wxString chosen;
    wxTEST_DIALOG(chosen = desktop::prompts().ChooseSavePath(what, false, frame), SaveChooserOnScreen(screen, &seen));
    EXPECT_TRUE(chosen.empty());
    ASSERT_TRUE(seen) << "the chooser never showed";
    EXPECT_TRUE(screen.Contains(*seen)) << text(*seen) << " on " << text(screen);
}

// The window's place and size as the X server has it.
std::optional<wxRect> geometryOf(testkit::gui::WindowId window) {
    const testkit::ProgramResult result =
        testkit::runProgram({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)});
    const std::string text = "\n" + result.output;
    wxRect rect;
    int found = 0;
    for (const auto& [key, field] : {std::pair<const char*, int*>{"X=", &rect.x},
                                     {"Y=", &rect.y},
                                     {"WIDTH=", &rect.width},
                                     {"HEIGHT=", &rect.height}}) {
        const size_t at = text.find(std::string("\n") + key);
        if (at == std::string::npos) continue;
        *field = atoi(text.c_str() + at + 1 + strlen(key));
        ++found;
    }
    if (found != 4) return std::nullopt;
    return rect;
}

// The real program on this screen, with no window manager: its main window
// is the screen's, the File menu answers the keyboard, and the open chooser
// it opens is no larger than the screen.
TEST(RealProgramOnScreen, TheMainWindowIsTheScreens) {
    using namespace std::chrono_literals;
    testkit::pkcs11::SoftHsm hsm;
    testkit::DesktopInstallation installation;
    installation.installDataFiles();
    testkit::TempDir runtime;
    const wxRect screen = wxDisplay(0u).GetGeometry();
    testkit::gui::RunningProgram program({VELLUMARK_PROGRAM}, {{{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
                                                                {"USERPROFILE", installation.home()},
                                                                {"XDG_RUNTIME_DIR", runtime.path()}},
                                                               {}});
    const testkit::gui::WindowId main = program.waitForWindow("Vellumark", 60s);
    ASSERT_NE(main, 0u) << program.output();
    const std::optional<wxRect> mainRect = geometryOf(main);
    ASSERT_TRUE(mainRect);
    EXPECT_EQ(mainRect->GetSize(), screen.GetSize()) << text(*mainRect);
    // "Apri Documento", the File menu's first item, from the keyboard.
    ASSERT_TRUE(program.key(main, "alt+f"));
    ASSERT_TRUE(program.keyIntoFocus("Return"));
    const testkit::gui::WindowId chooser = program.waitForWindow("Seleziona un file..", 60s);
    ASSERT_NE(chooser, 0u) << program.output();
    // GTK sizes the chooser once it is mapped; the program keeps it within.
    std::optional<wxRect> rect;
    EXPECT_TRUE(waitUntil(
        [&] {
            rect = geometryOf(chooser);
            return rect && screen.Contains(*rect);
        },
        std::chrono::seconds(20)))
        << (rect ? text(*rect) : "no geometry") << " on " << text(screen);
    program.stop();
}

}  // namespace
