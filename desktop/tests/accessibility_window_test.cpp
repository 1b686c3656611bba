// What a screen reader reads of the desktop's windows: the accessibility
// tree of this very process, read over a private accessibility bus by a
// separate AT-SPI client (python3-pyatspi), while the test keeps the
// toolkit's events going so that the windows answer. The names are checked
// against what the controls show.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "about_box.h"
#include "accessibility_reading.h"
#include "cert_chooser.h"
#include "cert_details.h"
#include "date_prompt.h"
#include "desktop_installation.h"
#include "document_frame.h"
#include "document_session.h"
#include "envelope_kit.h"
#include "main_frame.h"
#include "ostrova.h"
#include "pin_prompt.h"
#include "pki_kit.h"
#include "running_program.h"
#include "scripted_prompts.h"
#include "signing_world.h"
#include "softhsm.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "tree_driving.h"
#include "validity_report.h"
#include "validity_report_dialog.h"
#include "wait_until.h"

namespace {

using desktoptest::Accessible;
using desktoptest::accessibleTree;
using desktoptest::childrenOf;
using desktoptest::clickNamed;
using desktoptest::describe;
using desktoptest::findNode;
using desktoptest::hasNameContaining;
using desktoptest::hasNamed;
using desktoptest::lastChildOf;
using desktoptest::rootOf;
using desktoptest::selectAsClick;
using desktoptest::subtreeNamed;
using desktoptest::unnamed;
using testkit::gui::waitUntil;

class AccessibleDocumentWindow : public ::testing::Test {
protected:
    AccessibleDocumentWindow() {
        desktoptest::startAsFreshProcess(installation.root());
        frame = desktoptest::showMainWindowForDocuments();
    }
    ~AccessibleDocumentWindow() override {
        desktoptest::closeMainWindowForDocuments(frame);
        desktoptest::stopAsFreshProcess();
    }

    // Anna Bianchi's envelope opened as fileName with its signer's node
    // selected and its result lines shown; NULL when it did not open.
    frmDocument* openWithSignerSelected(const std::string& fileName) {
        testkit::envelope::EnvelopeSpec spec;
        spec.content = "contenuto firmato";
        spec.signers = {&anna};
        const std::string path = dir.file(fileName);
        testkit::writeFile(path, testkit::envelope::der(testkit::envelope::makeEnvelope(spec).get()));
        testkit::ScriptedPrompts prompts;
        frame->OpenSignedDocument(FromUtf8(path.c_str()), "");
        frmDocument* window = desktoptest::registeredDocument(path);
        if (window == nullptr) return nullptr;
        NodeTree* tree = window->GetEnvelopeTree();
        const wxDataViewItem signer = lastChildOf(tree, findNode(window, "Firmatari"));
        EXPECT_TRUE(signer.IsOk());
        if (!signer.IsOk()) return nullptr;
        selectAsClick(tree, signer);
        EXPECT_GT(window->GetResultList()->GetItemCount(), 0);
        return window;
    }

    testkit::Credential root = testkit::makeRoot("Accessibility Root");
    testkit::Credential anna = root.issue(testkit::signerSpec("Anna", "Bianchi", "TINIT-BIANCHI"));
    testkit::DesktopInstallation installation{{{&root}}};
    testkit::TempDir dir;
    frmMain* frame = nullptr;
};

TEST_F(AccessibleDocumentWindow, TheTreeGivesTheSignerAndTheListItsResultLines) {
    frmDocument* window = openWithSignerSelected("atto.pdf.p7m");
    ASSERT_NE(window, nullptr);
    NodeTree* tree = window->GetEnvelopeTree();
    const wxDataViewItem signer = tree->GetSelection();
    wxDataViewListCtrl* list = window->GetResultList();

    const std::vector<Accessible> nodes = accessibleTree();
    SCOPED_TRACE(describe(nodes));
    EXPECT_TRUE(hasNamed(nodes, LocalBytes(tree->GetItemText(signer))));
    EXPECT_TRUE(hasNamed(nodes, "Anna Bianchi"));
    for (const wxDataViewItem& node : childrenOf(tree, rootOf(tree)))
        EXPECT_TRUE(hasNamed(nodes, LocalBytes(tree->GetItemText(node))));
    // The check is read with its status after it, the result as it stands.
    for (int row = 0; row < list->GetItemCount(); ++row)
        for (unsigned column : {0u, 1u}) {
            const std::string text = LocalBytes(list->GetTextValue(static_cast<unsigned>(row), column));
            const char* status = desktoptest::rowIsRed(list, static_cast<unsigned>(row)) ? ", Errore" : ", OK";
            EXPECT_TRUE(hasNamed(nodes, column == 0 ? text + status : text)) << text;
        }
    // Shown in the order they were added, the document node second (each
    // row's cell, its icon and its text read alike).
    std::vector<std::string> shown;
    for (const Accessible& n : nodes)
        if (n.role == "table cell" &&
            (n.name == "Busta firmata" || n.name.rfind("Documento:", 0) == 0 || n.name == "Firmatari" ||
             n.name == "Certificati") &&
            (shown.empty() || shown.back() != n.name.substr(0, 10)))
            shown.push_back(n.name.substr(0, 10));
    EXPECT_EQ(shown, (std::vector<std::string>{"Busta firm", "Documento:", "Firmatari", "Certificat"}));
    EXPECT_TRUE(hasNamed(nodes, "Verifica"));
    EXPECT_TRUE(hasNamed(nodes, "Risultato"));
    EXPECT_TRUE(hasNamed(nodes, "Strumenti", "tool bar")) << "the main window's tool bar";
}

// Each node and each result line read with its status after its text; the
// containers named; the pane after its file; the report's text readable.
TEST_F(AccessibleDocumentWindow, RowsCarryTheirStatusAndContainersTheirNames) {
    const std::string path = dir.file("stato.pdf.p7m");
    frmDocument* window = openWithSignerSelected("stato.pdf.p7m");
    ASSERT_NE(window, nullptr);
    NodeTree* tree = window->GetEnvelopeTree();
    wxDataViewListCtrl* list = window->GetResultList();
    const wxString report = desktop::ValidityReport(window->GetSigners(), window->GetSignerCount(), 0,
                                                    wxDateTime::Now(), desktop::app().GetInstallDir());
    frmShowValidita shownReport(window, report);
    shownReport.Show();
    // The reader writes a line break as "\\n".
    wxString reportText = shownReport.GetHtmlWindow()->ToText();
    ASSERT_FALSE(reportText.empty());
    reportText.Replace("\n", "\\n");
    installation.installDataFiles();
    desktop::app().ReadRootDir();
    frmAbout about(nullptr);
    about.Show();
    std::string licence = testkit::readFile(installation.root() + "lib/license.txt");
    ASSERT_FALSE(licence.empty());
    licence = licence.substr(0, licence.find('\n'));

    const std::vector<Accessible> nodes = accessibleTree();
    SCOPED_TRACE(describe(nodes));
    // The pane, the report and the about box, each by its title.
    for (const std::string& top :
         {path, std::string("Risultati controllo di validita'"), LocalBytes(about.GetTitle())}) {
        const std::vector<Accessible> below = subtreeNamed(nodes, top);
        EXPECT_GT(below.size(), 1u) << top;
        EXPECT_EQ(unnamed(below), "") << top;
    }
    for (const char* name : {"Strumenti del documento", "Contenuto del documento", "Risultati della verifica"})
        EXPECT_TRUE(hasNamed(nodes, name)) << name;
    EXPECT_TRUE(hasNamed(nodes, path)) << "the pane named after its file";
    // Nodes with a verdict read it after their text, the others their text.
    size_t withStatus = 0;
    desktoptest::walkNodes(tree, [&](const wxDataViewItem& item, int) {
        const std::string text = LocalBytes(tree->GetItemText(item)), status = LocalBytes(tree->GetItemStatus(item));
        if (!status.empty()) ++withStatus;
        EXPECT_TRUE(hasNamed(nodes, status.empty() ? text : text + ", " + status, "table cell")) << text;
    });
    EXPECT_EQ(withStatus, 2u) << "the signer and its certificate";
    for (int row = 0; row < list->GetItemCount(); ++row) {
        const std::string check = LocalBytes(list->GetTextValue(static_cast<unsigned>(row), 0));
        const bool red = desktoptest::rowIsRed(list, static_cast<unsigned>(row));
        EXPECT_TRUE(hasNamed(nodes, check + (red ? ", Errore" : ", OK"), "table cell")) << check;
    }
    EXPECT_TRUE(hasNamed(nodes, LocalBytes(reportText))) << "the report's text";
    EXPECT_TRUE(hasNameContaining(nodes, licence)) << "the licence's first line";
}

// The tab of each document, which the notebook draws itself, read by its
// file as the tab shows it, with its close button inside it; with one
// document and with two side by side.
TEST_F(AccessibleDocumentWindow, EveryTabIsReadWithItsCloseButton) {
    std::vector<std::string> paths;
    for (const char* name : {"primo.pdf.p7m", "secondo.pdf.p7m"}) {
        ASSERT_NE(openWithSignerSelected(name), nullptr) << name;
        paths.push_back(dir.file(name));
        const std::vector<Accessible> nodes = accessibleTree();
        SCOPED_TRACE(describe(nodes));
        EXPECT_EQ(unnamed(subtreeNamed(nodes, "Vellumark", "frame")), "");
        EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const Accessible& n) { return n.role == "page tab"; }),
                  static_cast<long>(paths.size()));
        for (const std::string& path : paths) {
            EXPECT_EQ(unnamed(subtreeNamed(nodes, path, "panel")), "") << path;
            const std::vector<Accessible> tab = subtreeNamed(nodes, path, "page tab");
            ASSERT_EQ(tab.size(), 2u) << path << ": the tab and its close button";
            EXPECT_TRUE(tab[0].hasState("showing")) << path;
            EXPECT_TRUE(tab[0].hasState("selected")) << path << ": its row's tab";
            EXPECT_EQ(tab[1].role, "push button");
            EXPECT_EQ(tab[1].name, "Chiudi " + path);
            EXPECT_TRUE(tab[1].hasState("showing")) << path;
        }
    }
}

// The close button's action closes its document as a click on it does; the
// other one stays, with its tab.
TEST_F(AccessibleDocumentWindow, TheCloseButtonsActionClosesItsTab) {
    const std::string closed = dir.file("chiuso.pdf.p7m"), kept = dir.file("aperto.pdf.p7m");
    ASSERT_NE(openWithSignerSelected("chiuso.pdf.p7m"), nullptr);
    ASSERT_NE(openWithSignerSelected("aperto.pdf.p7m"), nullptr);
    ASSERT_TRUE(clickNamed("Chiudi " + closed));
    EXPECT_TRUE(waitUntil([&] { return desktoptest::registeredDocument(closed) == nullptr; }, std::chrono::seconds(30)))
        << "the document closed";
    EXPECT_TRUE(waitUntil([&] { return frame->GetNotebook()->GetPageCount() == 1; }, std::chrono::seconds(30)))
        << "one page left";
    EXPECT_NE(desktoptest::registeredDocument(kept), nullptr);
    const std::vector<Accessible> nodes = accessibleTree();
    SCOPED_TRACE(describe(nodes));
    EXPECT_FALSE(hasNamed(nodes, closed));
    EXPECT_FALSE(hasNamed(nodes, "Chiudi " + closed));
    EXPECT_TRUE(hasNamed(nodes, kept, "page tab"));
    EXPECT_TRUE(hasNamed(nodes, "Chiudi " + kept, "push button"));
}

// The certificate details of a signer: the field list read by its page's
// name, each row as "field, value" (the field alone without a value), the
// row on screen and the one selected said so.
TEST_F(AccessibleDocumentWindow, TheCertificateDetailsReadEveryField) {
    frmDocument* window = openWithSignerSelected("dettagli.pdf.p7m");
    ASSERT_NE(window, nullptr);
    frmCertsDetails details(nullptr, &window->GetSigners()[0], SourceSigner);
    details.Show();
    details.GetNotebook()->SetSelection(1);
    wxListCtrl* list = details.GetFieldList();
    ASSERT_EQ(list->GetItemCount(), 16);
    list->SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);

    const std::vector<Accessible> nodes = accessibleTree();
    SCOPED_TRACE(describe(nodes));
    EXPECT_EQ(unnamed(subtreeNamed(nodes, "Info Certificato")), "");
    EXPECT_TRUE(hasNamed(nodes, "Dettagli", "scroll pane"));
    const std::vector<Accessible> shown = subtreeNamed(nodes, "Dettagli", "list");
    ASSERT_EQ(shown.size(), 17u) << "the list and its rows";
    for (long row = 0; row < list->GetItemCount(); ++row) {
        const std::string field = LocalBytes(list->GetItemText(row, 0)), value = LocalBytes(list->GetItemText(row, 1));
        const Accessible& item = shown[static_cast<size_t>(row) + 1];
        EXPECT_EQ(item.role, "list item");
        EXPECT_EQ(item.name, value.empty() ? field : field + ", " + value);
        EXPECT_EQ(item.hasState("selected"), row == 3) << field;
    }
    EXPECT_EQ(shown[1].name, "Firmatario, Bianchi Anna");
    EXPECT_TRUE(shown[1].hasState("showing")) << "the first row, on screen";
}

class AccessibleDialogs : public desktoptest::SigningWorld {};

TEST_F(AccessibleDialogs, TheChooserNamesItsTreeAndEachCertificatesStatus) {
    install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    testkit::ScriptedPrompts prompts;
    frmChoseCert chooser(nullptr, 0);
    chooser.Show();
    const std::vector<Accessible> nodes = accessibleTree();
    SCOPED_TRACE(describe(nodes));
    EXPECT_EQ(unnamed(nodes), "");
    EXPECT_TRUE(hasNamed(nodes, "Dispositivi Trovati clicca sul certificato.", "tree table"));
    // Rossi's certificate is for signing, Bianchi's is not.
    EXPECT_TRUE(hasNamed(nodes, "Rossi Mario, OK", "table cell"));
    EXPECT_TRUE(hasNamed(nodes, "Bianchi Mario, Errore", "table cell"));
}

TEST_F(AccessibleDialogs, TheChooserGivesTheCertificateNames) {
    install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    testkit::ScriptedPrompts prompts;
    frmChoseCert dialog(nullptr, 0);
    dialog.Show();
    const std::vector<Accessible> nodes = accessibleTree();
    SCOPED_TRACE(describe(nodes));
    for (const char* name : {"Rossi Mario", "Bianchi Mario", "Verdi Mario", "Dispositivi"})
        EXPECT_TRUE(hasNamed(nodes, name)) << name;
}

TEST_F(AccessibleDialogs, TheInputFieldsAreNamedByTheirLabels) {
    frmLogin pin(nullptr);
    pin.SetPrompt("Immetti il PIN della carta");
    pin.Show();
    frmCheckValidita date(nullptr);
    date.Show();
    const std::vector<Accessible> nodes = accessibleTree();
    SCOPED_TRACE(describe(nodes));
    EXPECT_TRUE(hasNamed(nodes, "Immetti il PIN della carta", "password text"));
    for (const char* name : {"Ora", "Minuti", "Secondi"}) EXPECT_TRUE(hasNamed(nodes, name, "spin button")) << name;
    EXPECT_TRUE(hasNamed(nodes, "Data", "text")) << "the date's text field";
}

// A message box of the real program is read by its caption, not by GTK's
// name for its kind ("Error").
TEST(AccessibleMessageBox, IsNamedByItsCaption) {
    using namespace std::chrono_literals;
    testkit::pkcs11::SoftHsm hsm;
    testkit::DesktopInstallation installation;
    installation.installDataFiles();
    testkit::TempDir dir;
    testkit::TempDir runtime;
    const std::string broken = dir.file("rotto.p7m");
    testkit::writeFile(broken, "not an envelope");
    testkit::gui::RunningProgram program({VELLUMARK_PROGRAM, broken},
                                         {{{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
                                           {"USERPROFILE", installation.home()},
                                           {"XDG_RUNTIME_DIR", runtime.path()}},
                                          {}});
    ASSERT_NE(program.waitForWindow("Errore", 60s), 0u) << program.output();
    std::vector<Accessible> nodes;
    EXPECT_TRUE(waitUntil(
        [&] {
            nodes = accessibleTree(program.pid());
            return hasNamed(nodes, "Errore nel formato del file.");
        },
        std::chrono::seconds(30)))
        << describe(nodes);
    EXPECT_TRUE(hasNamed(nodes, "Errore", "alert")) << describe(nodes);
    EXPECT_FALSE(hasNamed(nodes, "Error")) << describe(nodes);
    program.stop();
}

}  // namespace
