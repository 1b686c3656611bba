// The trees of the document window and of the certificate chooser driven
// through the display: a double click on a row and Enter on the focused row
// run the row's activation and never open an editor on its text. Every row
// kind of both trees, each by both inputs.
#include <gtest/gtest.h>
#include <wx/testing.h>

#include <memory>
#include <string>
#include <vector>

#include "cert_chooser.h"
#include "cert_details.h"
#include "desktop_installation.h"
#include "document_frame.h"
#include "document_session.h"
#include "engine_bridge.h"
#include "envelope_kit.h"
#include "fake_xdg_open.h"
#include "halvard.h"
#include "main_frame.h"
#include "pki_kit.h"
#include "scripted_prompts.h"
#include "signing_world.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "tree_driving.h"
#include "tsa_cert.h"
#include "tsa_server.h"
#include "wait_until.h"
#include "window_environment.h"

namespace {

using desktoptest::doubleClickRow;
using desktoptest::editorOpen;
using desktoptest::findNodeIn;
using desktoptest::lastChildOf;
using desktoptest::pressEnterOnRow;
using testkit::gui::waitUntil;
using testkit::Credential;
namespace env = testkit::envelope;

enum class Input { DoubleClick, Enter };
const char* nameOf(Input input) { return input == Input::DoubleClick ? "double click" : "Enter"; }

// The details dialog answered at once, its "Firmatario" row noted.
class NoteDetails : public wxExpectModalBase<frmCertsDetails, NoteDetails> {
public:
    explicit NoteDetails(std::shared_ptr<std::string> shown) : shown_(std::move(shown)) {}

protected:
    int OnInvoked(frmCertsDetails* dialog) const override {
        *shown_ = LocalBytes(dialog->GetFieldList()->GetItemText(0, 1));
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "the certificate details"; }

private:
    std::shared_ptr<std::string> shown_;
};

// Counts the activations the tree sends and notes when the handlers that
// follow (the window's) have returned.
class ActivationWatch {
public:
    explicit ActivationWatch(NodeTree* tree) : tree_(tree) {
        tree_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &ActivationWatch::seen, this);
    }
    ~ActivationWatch() { tree_->Unbind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &ActivationWatch::seen, this); }
    int handled() const { return *handled_; }
    wxDataViewItem last() const { return last_; }

private:
    void seen(wxDataViewEvent& event) {
        last_ = event.GetItem();
        std::shared_ptr<int> handled = handled_;
        wxTheApp->CallAfter([handled] { ++*handled; });
        event.Skip();
    }
    NodeTree* tree_;
    wxDataViewItem last_;
    std::shared_ptr<int> handled_ = std::make_shared<int>(0);
};

// What activating a row does: nothing, the certificate details of a name,
// or the content written to a file and opened with the desktop's program.
struct Expected {
    std::string details;
    std::string extractedTo;
};

// Sends input on item and checks that its activation ran once, with what
// it should do, and left the label and no editor.
void expectActivation(NodeTree* tree, const wxDataViewItem& item, Input input, const Expected& expected) {
    ASSERT_TRUE(item.IsOk());
    const wxString label = tree->GetItemText(item);
    ActivationWatch watch(tree);
    const auto shown = std::make_shared<std::string>();
    const auto send = [&] {
        ASSERT_TRUE(input == Input::DoubleClick ? doubleClickRow(tree, item) : pressEnterOnRow(tree, item))
            << "the row on screen and focused";
        // Bounded below the default: a tree that edits instead fails every row.
        EXPECT_TRUE(waitUntil([&] { return watch.handled() > 0; }, std::chrono::seconds(10)))
            << "the activation handled";
    };
    if (expected.details.empty()) {
        send();
    } else {
        wxTEST_DIALOG(send(), NoteDetails(shown));
        EXPECT_EQ(*shown, expected.details);
    }
    EXPECT_EQ(watch.handled(), 1);
    EXPECT_EQ(watch.last(), item);
    if (!expected.extractedTo.empty()) {
        const auto& xdg = testkit::gui::windowEnvironment().xdgOpen();
        EXPECT_TRUE(waitUntil([&] { return xdg.calls().count({expected.extractedTo}) == 1; }))
            << "opened " << expected.extractedTo;
        EXPECT_EQ(testkit::readFile(expected.extractedTo), "contenuto firmato");
        remove(expected.extractedTo.c_str());
        xdg.clear();
    }
    wxTheApp->Yield(true);
    EXPECT_EQ(tree->GetItemText(item), label);
    EXPECT_FALSE(editorOpen(tree));
}

class DocumentTreeInput : public ::testing::Test {
protected:
    DocumentTreeInput() {
        desktoptest::startAsFreshProcess(installation.root());
        frame = desktoptest::showMainWindowForDocuments();
        frame->SetSize(0, 0, 1000, 760);
    }
    ~DocumentTreeInput() override {
        desktoptest::closeMainWindowForDocuments(frame);
        desktoptest::stopAsFreshProcess();
    }
    Credential signer(const std::string& given, const std::string& surname) {
        return root.issue(testkit::signerSpec(given, surname, "TINIT-" + surname));
    }

    Credential root = testkit::makeRoot("Input Root");
    testkit::DesktopInstallation installation{{{&root}}};
    Credential tsaCredential = testkit::makeTsa(root);
    testkit::TsaServer tsa{tsaCredential};
    testkit::TempDir dir;
    frmMain* frame = nullptr;
};

TEST_F(DocumentTreeInput, EveryRowActsOnDoubleClickAndEnter) {
    const Credential anna = signer("Anna", "Bianchi");
    const Credential carlo = signer("Carlo", "Verdi");
    env::EnvelopeSpec spec;
    spec.content = "contenuto firmato";
    spec.signers = {&anna};
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    env::attachCounterSignatureChain(p7.get(), carlo, 1);
    const std::string p7m = dir.file("atto.txt.p7m");
    testkit::writeFile(p7m, env::der(p7.get()));
    const std::string tsr = dir.file("atto.txt.p7m.tsr"), m7m = dir.file("atto.txt.m7m");
    {
        desktop::LibraryCall call;
        ASSERT_EQ(TolmSec_GetTSATimeMark(p7m.c_str(), "", 1, tsa.url().c_str(), "", "", tsr.c_str(), "", "", "", "", "",
                                         "", "", ""),
                  0)
            << tsa.output();
        ASSERT_EQ(M7M_union(p7m.c_str(), tsr.c_str(), m7m.c_str()), 0);
    }
    testkit::ScriptedPrompts prompts;
    frame->OpenSignedDocument(FromUtf8(m7m.c_str()), "");
    frmDocument* window = desktoptest::registeredDocument(m7m);
    ASSERT_NE(window, nullptr);
    NodeTree* tree = window->GetEnvelopeTree();

    struct Row {
        const char* kind;
        wxDataViewItem item;
        Expected expected;
    };
    const Row rows[] = {
        {"envelope", findNodeIn(tree, "Busta firmata e marcata"), {}},
        {"document", findNodeIn(tree, "Documento:" + dir.file("atto.txt")), {"", dir.file("atto.txt")}},
        {"signer", findNodeIn(tree, "Anna Bianchi"), {}},
        {"counter-signer", findNodeIn(tree, "Carlo Verdi(Controfirma)"), {}},
        {"certificate", findNodeIn(tree, "Carlo Verdi"), {"Verdi Carlo", ""}},
        {"time mark", lastChildOf(tree, findNodeIn(tree, "Marca Temporale")), {}},
    };
    for (const Row& row : rows)
        for (Input input : {Input::DoubleClick, Input::Enter}) {
            SCOPED_TRACE(std::string(row.kind) + ", " + nameOf(input));
            expectActivation(tree, row.item, input, row.expected);
        }
}

class ChooserTreeInput : public desktoptest::SigningWorld {};

TEST_F(ChooserTreeInput, CardsDoNothingCertificatesShowTheirDetails) {
    install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    testkit::ScriptedPrompts prompts;
    frmChoseCert dialog(nullptr, 0);
    dialog.Show();
    NodeTree* tree = nullptr;
    for (wxWindow* child : dialog.GetChildren())
        if (auto* found = dynamic_cast<NodeTree*>(child); found != nullptr) tree = found;
    ASSERT_NE(tree, nullptr);
    const wxDataViewItem certificate = findNodeIn(tree, "Rossi Mario");
    ASSERT_TRUE(certificate.IsOk());
    const wxDataViewItem card = tree->GetItemParent(certificate);

    struct Row {
        const char* kind;
        wxDataViewItem item;
        Expected expected;
    };
    const Row rows[] = {
        {"card", card, {}},
        {"certificate", certificate, {"Rossi Mario", ""}},
    };
    for (const Row& row : rows)
        for (Input input : {Input::DoubleClick, Input::Enter}) {
            SCOPED_TRACE(std::string(row.kind) + ", " + nameOf(input));
            expectActivation(tree, row.item, input, row.expected);
        }
    EXPECT_EQ(dialog.GetResult(), "-1");
}

}  // namespace
