// The document window's tools that write envelopes and marks, with the real
// operations: SoftHSM2 cards, the loopback authority, the remote-signing
// test service, the prompt fake and the library. Each row checks what the
// main window was asked to open, with which second path, and whether the
// window that ran the tool closed; the replacement of a window by its own
// envelope runs with real windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cms_kit.h"
#include "document_frame.h"
#include "document_session.h"
#include "document_windows.h"
#include "engine_bridge.h"
#include "handover_queue.h"
#include "main_frame.h"
#include "marking_world.h"
#include "node_info.h"
#include "ostrova.h"
#include "remote_service.h"
#include "signing_operations.h"
#include "signing_world.h"
#include "stub_documents.h"
#include "temp_names.h"
#include "text_conversion.h"
#include "tree_driving.h"
#include "tsa_server.h"
#include "verification_lines.h"
#include "wait_until.h"
#include "window_retirement.h"
#include "wx_strings.h"

namespace {

using desktoptest::wx;
using desktoptest::childrenOf;
using desktoptest::lastChildOf;
using desktoptest::rootOf;
using desktoptest::selectAsClick;

using desktoptest::filesIn;
using desktoptest::registeredDocument;
using desktoptest::replace;
using desktoptest::runTool;
using desktoptest::saveAs;

using testkit::ScriptedBox;
using testkit::ScriptedFolder;
using testkit::ScriptedPin;
using testkit::ScriptedPrompt;
using testkit::gui::waitUntil;

// This is the notice shown after the user cancels; it is answered with OK.
const ScriptedBox kCancelled{"Operazione annullata dall'utente.", "Attenzione", wxOK | wxICON_INFORMATION, wxOK};
// This answer is used for every PIN prompt of card A in these tests.
const ScriptedPin kPin{"", "12345678"};

// The fixture installs the SoftHSM2 module and points card A at signer A's key. It sets save mode
// 0 and the loopback authority with an empty policy, goes online, and then shows the main window
// that every test drives.
class DocumentSigningTools : public desktoptest::SigningWorld {
protected:
    DocumentSigningTools() : tsa(desktoptest::markAuthority().tsa) {
        install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
        configureCard(cardA, signerA.keyId, "SoftHSM");
        Ostrova& app = desktop::app();
        app.ReadInstallDir();
        app.SetSaveMode("0");
        app.SetTsaUrl(wx(tsa.url()));
        app.SetTsaPolicy("");
        SET_NetworkState(1);
        frame = desktoptest::showMainWindowForDocuments();
    }
    ~DocumentSigningTools() override { desktoptest::closeMainWindowForDocuments(frame); }

    // Signed names open through OpenSignedDocument with the optional second path, and other names
    // through OpenPlainDocument. The window is then looked up by path, giving nullptr if none was
    // registered. The empty script means opening may ask nothing.
    frmDocument* open(const std::string& path, const std::string& second = "") {
        EXPECT_TRUE(testkit::fileExists(path)) << path;
        testkit::ScriptedPrompts nothingAsked;
        if (desktop::IsSignedDocumentName(wx(path)))
            frame->OpenSignedDocument(wx(path), wx(second));
        else
            frame->OpenPlainDocument(wx(path));
        auto found = OpenDocuments.find(wx(path));
        return found == OpenDocuments.end() ? nullptr : dynamic_cast<frmDocument*>(found->second);
    }
    // An envelope of a new file, signed on card A by the operation.
    std::string signedEnvelope(const std::string& name) {
        // SignFiles uses card A after one PIN prompt, and the envelope is named after the input
        // with .p7m added.
        const std::string input = file(name);
        desktoptest::WatchedPrompts prompts({kPin});
        wxArrayString inputs;
        inputs.Add(wx(input));
        const wxArrayString written = SignFiles(frame, inputs, wxArrayString(), true);
        EXPECT_EQ(written.size(), 1u);
        return input + ".p7m";
    }
    // Before the stand-ins that recorded the loads go.
    static void closeAll() {
        // The loop runs over a copy of OpenDocuments in case closing a window changes the map.
        // Yield then lets the closes complete before the map is cleared.
        for (auto& [path, doc] : std::map<wxString, wxAuiMDIChildFrame*>(OpenDocuments)) doc->Close(true);
        wxTheApp->Yield(true);
        OpenDocuments.clear();
    }
    // This selects the last child of the root's Firmatari node as a click would, and fails the
    // test when there is no such node.
    static void selectFirstSigner(frmDocument* window) {
        NodeTree* tree = window->GetEnvelopeTree();
        for (const wxDataViewItem& c : childrenOf(tree, rootOf(tree)))
            if (tree->GetItemText(c) == "Firmatari") {
                selectAsClick(tree, lastChildOf(tree, c));
                wxTheApp->Yield(true);
                return;
            }
        ADD_FAILURE() << "no signers";
    }
    // The document node is the root's first child; at() throws if the root has no children.
    static void selectDocumentNode(frmDocument* window) {
        NodeTree* tree = window->GetEnvelopeTree();
        selectAsClick(tree, childrenOf(tree, rootOf(tree)).at(0));
        wxTheApp->Yield(true);
    }

    testkit::TsaServer tsa;
    frmMain* frame = nullptr;
};

// Each row opens its source in a real window, optionally selects a node and runs one tool against
// its scripted prompts. The row then checks the paths the main window was asked to load and
// whether the window is still registered under its source. After all rows, the files written are
// checked with openssl and the mark helpers, and the set of temporary files must be unchanged.
TEST_F(DocumentSigningTools, EachToolOpensWhatItWroteAndClosesItsWindow) {
    const std::string envelope = signedEnvelope("atto.pdf");
    const std::string other = dir.file("altro.pdf.p7m");
    const std::string plain = file("nota.txt");
    struct Row {
        const char* name;
        std::string source;
        int tool;
        std::function<void(frmDocument*)> select;
        std::vector<ScriptedPrompt> script;
        std::vector<std::pair<std::string, std::string>> opened;
        bool retired;  // closed, or replaced by the window of its own path
    };
    // A cancelled save dialog ends in the cancel notice and keeps the window. Counter-signing with
    // the document node selected asks nothing and opens nothing. Marca on nota.txt opens
    // nota.txt.tsr with nota.txt as the second path. On atto.pdf.p7m, Marca opens atto.pdf.m7m
    // rather than atto.pdf.p7m.m7m.
    const std::vector<Row> rows = {
        {"Aggiungi Firma cancelled: nothing written",
         envelope,
         frmDocumentI::ID_ADD_SIGNATURE,
         nullptr,
         {kPin, saveAs(envelope, ""), kCancelled},
         {},
         false},
        {"Aggiungi Firma to another path",
         envelope,
         frmDocumentI::ID_ADD_SIGNATURE,
         nullptr,
         {kPin, saveAs(envelope, other)},
         {{other, ""}},
         true},
        {"Aggiungi Firma over the shown envelope",
         envelope,
         frmDocumentI::ID_ADD_SIGNATURE,
         nullptr,
         {kPin, saveAs(envelope, envelope), replace(envelope)},
         {{envelope, ""}},
         true},
        {"Firma on an envelope", envelope, frmDocumentI::ID_SIGN, nullptr, {kPin}, {{envelope + ".p7m", ""}}, true},
        {"ControFirma on the document node",
         envelope,
         frmDocumentI::ID_COUNTER_SIGN,
         selectDocumentNode,
         {},
         {},
         false},
        {"ControFirma on the signer",
         envelope,
         frmDocumentI::ID_COUNTER_SIGN,
         selectFirstSigner,
         {kPin, saveAs(envelope, other), replace(other)},
         {{other, ""}},
         true},
        {"Marca on a plain file: its mark, shown with the file",
         plain,
         frmDocumentI::ID_TIME_MARK,
         nullptr,
         {},
         {{plain + ".tsr", plain}},
         true},
        {"Marca on an envelope: the joined envelope",
         envelope,
         frmDocumentI::ID_TIME_MARK,
         nullptr,
         {},
         {{dir.file("atto.pdf.m7m"), ""}},
         true},
        {"Marca e Firma on a plain file",
         plain,
         frmDocumentI::ID_SIGN_AND_MARK,
         nullptr,
         {kPin},
         {{plain + ".m7m", ""}},
         true},
        {"Marca e Firma on an envelope",
         envelope,
         frmDocumentI::ID_SIGN_AND_MARK,
         nullptr,
         {kPin},
         {{envelope + ".m7m", ""}},
         true},
    };
    const std::set<std::string> temporaries = desktoptest::temporaryFiles();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop::installDocumentFrames();
        // The source opens before StubDocuments exists, so only what the tool opens afterwards is
        // recorded instead of loaded.
        frmDocument* window = open(row.source);
        ASSERT_NE(window, nullptr);
        if (row.select) row.select(window);
        // What the tool opens is recorded, not loaded.
        desktoptest::StubDocuments opened;
        {
            desktoptest::WatchedPrompts prompts(row.script);
            runTool(window, row.tool);
            EXPECT_EQ(prompts.boxesUnderNotice, 0);
        }
        std::vector<std::pair<std::string, std::string>> loads;
        for (const desktoptest::LoadCall& load : opened.loads)
            loads.push_back({LocalBytes(load.path), LocalBytes(load.secondPath)});
        EXPECT_EQ(loads, row.opened);
        // Yield lets a scheduled close run before the check. A retired window is no longer the one
        // registered under its source path, whether it was closed or replaced by a new window for
        // the same path.
        wxTheApp->Yield(true);
        EXPECT_EQ(registeredDocument(row.source) == window, !row.retired);
        // This closes the windows while this row's recorder still exists.
        closeAll();
    }
    // The envelopes written: a counter-signature that checks out, signers
    // that openssl accepts.
    const testkit::ProgramResult counter = testkit::cms::checkCounterSignatures(other);
    EXPECT_EQ(counter.exitCode, 0) << counter.output;
    // Firma on the envelope wrapped it again into envelope + ".p7m", which openssl must verify
    // against the test root.
    const testkit::ProgramResult outer = testkit::cms::opensslVerify(envelope + ".p7m", {rootPem, true, ""});
    EXPECT_EQ(outer.exitCode, 0) << outer.output;
    desktoptest::expectMarkOf(plain + ".tsr", plain);
    desktoptest::expectJoinOf(dir.file("atto.pdf.m7m"), envelope);
    // Signed on the way into a temporary envelope that is gone again.
    EXPECT_EQ(desktoptest::signedContent(desktoptest::envelopeOfJoin(plain + ".m7m")), testkit::readFile(plain));
    EXPECT_EQ(desktoptest::signedContent(desktoptest::envelopeOfJoin(envelope + ".m7m")), testkit::readFile(envelope));
    EXPECT_EQ(desktoptest::temporaryFiles(), temporaries);
}

// In save mode 1 the tool first asks for a folder. Cancelling there shows the cancel notice and
// writes, loads and leaves nothing behind, and the window stays registered.
TEST_F(DocumentSigningTools, SignAndMarkCancelledAtTheFolderSignsNothing) {
    const std::string plain = file("bozza.txt");
    desktop::app().SetSaveMode("1");
    frmDocument* window = open(plain);
    ASSERT_NE(window, nullptr);
    const std::set<std::string> before = desktoptest::filesUnder(dir.path());
    const std::set<std::string> temporaries = desktoptest::temporaryFiles();
    desktoptest::StubDocuments opened;
    {
        desktoptest::WatchedPrompts prompts({ScriptedFolder{"Scegli una directory", wx(dir.path()), ""}, kCancelled});
        runTool(window, frmDocumentI::ID_SIGN_AND_MARK);
    }
    EXPECT_TRUE(opened.loads.empty());
    wxTheApp->Yield(true);
    EXPECT_EQ(registeredDocument(plain), window);
    EXPECT_EQ(desktoptest::filesUnder(dir.path()), before);
    EXPECT_EQ(desktoptest::temporaryFiles(), temporaries);
}

// Through the remote account, Firma asks only one prompt, answered with a one-time code. It then
// loads plain + ".p7m" and retires the plain file's window, and the envelope must verify against
// the service's CA.
TEST_F(DocumentSigningTools, FirmaSignsThroughTheRemoteAccount) {
    using testkit::remote::RemoteService;
    if (!RemoteService::rootTrusted()) GTEST_SKIP() << "the build refuses the test service root";
    RemoteService service;
    configureRemoteAccount(service.url(), "RS-0001", RemoteService::account().password);
    const std::string plain = file("delibera.txt");
    frmDocument* window = open(plain);
    ASSERT_NE(window, nullptr);
    desktoptest::StubDocuments opened;
    {
        desktoptest::WatchedPrompts prompts({ScriptedPin{"", "otp-4711"}});
        runTool(window, frmDocumentI::ID_SIGN);
        EXPECT_EQ(prompts.boxesUnderNotice, 0);
    }
    ASSERT_EQ(opened.loads.size(), 1u);
    EXPECT_EQ(LocalBytes(opened.loads[0].path), plain + ".p7m");
    wxTheApp->Yield(true);
    EXPECT_EQ(registeredDocument(plain), nullptr);
    closeAll();
    const testkit::ProgramResult check = testkit::cms::opensslVerify(plain + ".p7m", {service.caPemPath(), true, ""});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

// The old window must still exist when its own tool returns. Afterwards the registry holds a
// different window for the same path, showing two signers. The notebook keeps one page, and the
// temporary folder holds as many files as before.
TEST_F(DocumentSigningTools, AddingASignatureToTheShownEnvelopeReplacesItsWindow) {
    const std::string envelope = signedEnvelope("contratto.pdf");
    frmDocument* old = open(envelope);
    ASSERT_NE(old, nullptr);
    const size_t temporaries = filesIn(GetTempDirectory()).size();
    bool aliveAtReturn = false;
    {
        desktoptest::WatchedPrompts prompts({kPin, saveAs(envelope, envelope), replace(envelope)});
        runTool(old, frmDocumentI::ID_ADD_SIGNATURE);
        // The old window counts as alive if it is still top-level or still has a parent.
        aliveAtReturn = std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), old) != wxTopLevelWindows.end() ||
                        old->GetParent() != nullptr;
    }
    EXPECT_TRUE(aliveAtReturn);
    EXPECT_EQ(OpenDocuments.count(wx(envelope)), 1u);
    frmDocument* now = dynamic_cast<frmDocument*>(OpenDocuments[wx(envelope)]);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old);
    EXPECT_EQ(now->GetSignerCount(), 2);
    wxTheApp->Yield(true);
    EXPECT_EQ(filesIn(GetTempDirectory()).size(), temporaries);
    EXPECT_EQ(frame->GetNotebook()->GetPageCount(), 1u);
}

// Beside other documents, the window that "Aggiungi Firma" and "Marca"
// open (in place of the one they ran in) gets the same share of the width as the others, and is the one
// selected; a close shares the width again.
TEST_F(DocumentSigningTools, EveryPaneKeepsAnEqualShareOfTheWidth) {
    // A fixed frame size gives each of three panes roughly a third of 1024 pixels.
    frame->SetSize(0, 0, 1024, 768);
    const std::string first = signedEnvelope("primo.pdf"), second = signedEnvelope("secondo.pdf");
    const std::string third = signedEnvelope("terzo.pdf");
    const std::string other = dir.file("altro.pdf.p7m");
    // The widths of the open panes, once laid out, and the selected page.
    const auto widths = [&] {
        std::vector<int> all;
        for (const auto& entry : OpenDocuments) all.push_back(entry.second->GetSize().x);
        return all;
    };
    // Panes count as equal when each is wider than 50 pixels and the widest exceeds the narrowest
    // by at most 8; widths of 336, 338 and 340 would pass.
    const auto equalShares = [&](size_t count) {
        const std::vector<int> all = widths();
        if (all.size() != count) return false;
        const auto [low, high] = std::minmax_element(all.begin(), all.end());
        return *low > 50 && *high - *low <= 8;
    };
    const auto describe = [&] {
        std::string text;
        for (int width : widths()) text += std::to_string(width) + " ";
        return text;
    };
    const auto selected = [&] {
        wxAuiNotebook* notebook = frame->GetNotebook();
        return notebook->GetSelection() == wxNOT_FOUND ? nullptr : notebook->GetPage(notebook->GetSelection());
    };
    ASSERT_NE(open(first), nullptr);
    frmDocument* shown = open(second);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(open(third), nullptr);
    // waitUntil gives the layout time to settle, since it follows events still pending.
    EXPECT_TRUE(waitUntil([&] { return equalShares(3); })) << "after three openings: " << describe();
    {
        // Saving second's new signature as other replaces second's pane with other's. There are
        // still three panes, and the new one is selected.
        desktoptest::WatchedPrompts prompts({kPin, saveAs(second, other)});
        runTool(shown, frmDocumentI::ID_ADD_SIGNATURE);
    }
    EXPECT_TRUE(waitUntil([&] { return equalShares(3); })) << "after \"Aggiungi Firma\": " << describe();
    EXPECT_TRUE(waitUntil([&] { return selected() == OpenDocuments[wx(other)]; })) << "the new pane selected";
    {
        desktoptest::WatchedPrompts nothingAsked(std::vector<ScriptedPrompt>{});
        // Marking other replaces its pane with the one for altro.pdf.m7m, and other's entry leaves
        // OpenDocuments.
        runTool(dynamic_cast<frmDocument*>(OpenDocuments[wx(other)]), frmDocumentI::ID_TIME_MARK);
    }
    const std::string marked = dir.file("altro.pdf.m7m");
    ASSERT_EQ(OpenDocuments.count(wx(marked)), 1u);
    EXPECT_TRUE(waitUntil([&] { return OpenDocuments.count(wx(other)) == 0 && equalShares(3); }))
        << "after \"Marca\": " << describe();
    EXPECT_TRUE(waitUntil([&] { return selected() == OpenDocuments[wx(marked)]; })) << "the marked pane selected";
    // Closing one pane leaves two, which must share the width again.
    OpenDocuments[wx(first)]->Close();
    EXPECT_TRUE(waitUntil([&] { return equalShares(2); })) << "after a close: " << describe();
}

// The rows under "Firmatari" as (depth below it, text), depth first.
std::vector<std::pair<int, std::string>> signerRows(frmDocument* window) {
    NodeTree* tree = window->GetEnvelopeTree();
    const wxDataViewItem signers = desktoptest::findNode(window, "Firmatari");
    std::vector<std::pair<int, std::string>> rows;
    if (signers.IsOk())
        desktoptest::walkNodes(
            tree,
            [&](const wxDataViewItem& item, int depth) {
                rows.push_back({depth, LocalBytes(tree->GetItemText(item))});
            },
            signers);
    return rows;
}

TEST_F(DocumentSigningTools, RowsStayWhereTheUserPutThem) {
    // Two parallel signers of another producer, in the order its encoder
    // wrote them.
    const testkit::Credential anna = root.issue(testkit::signerSpec("Anna", "Verdi", "VRSNUB41K04G695T"));
    const testkit::Credential bruno = root.issue(testkit::signerSpec("Bruno", "Neri", "NRKBSF58J09P054C"));
    for (const auto& [name, who] :
         {std::pair<const char*, const testkit::Credential*>{"anna", &anna}, {"bruno", &bruno}}) {
        who->writeCertPem(dir.file(std::string(name) + ".pem"));
        who->writeKeyPem(dir.file(std::string(name) + ".key"));
    }
    const std::string content = file("verbale.txt");
    const std::string envelope = dir.file("verbale.txt.p7m");
    // One openssl call with two signers makes Anna and Bruno parallel signers in openssl's order.
    // -nodetach embeds the content and DER gives a .p7m the program opens.
    testkit::runProgramOrThrow({"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in", content,
                                "-signer", dir.file("anna.pem"), "-inkey", dir.file("anna.key"), "-signer",
                                dir.file("bruno.pem"), "-inkey", dir.file("bruno.key"), "-out", envelope});
    frmDocument* window = open(envelope);
    ASSERT_NE(window, nullptr);
    const std::vector<std::pair<int, std::string>> before = signerRows(window);
    // The order read here is what must survive each reload.
    ASSERT_EQ(before.size(), 2u);

    // "Aggiungi Firma": the new signer is the last row, the others stay.
    {
        desktoptest::WatchedPrompts prompts({kPin, saveAs(envelope, envelope), replace(envelope)});
        runTool(window, frmDocumentI::ID_ADD_SIGNATURE);
    }
    wxTheApp->Yield(true);
    // The window is looked up again because adding a signature over the shown envelope replaced
    // it.
    window = registeredDocument(envelope);
    ASSERT_NE(window, nullptr);
    std::vector<std::pair<int, std::string>> expected = before;
    // Card A's signer is appended as the last row at depth 0.
    expected.push_back({0, "Mario Rossi"});
    EXPECT_EQ(signerRows(window), expected);

    // "ControFirma" on the first row: after the reload the counter-signature
    // hangs under that row.
    const std::string counterSigned = dir.file("controfirmato.txt.p7m");
    // The first of the two existing rows is the one the counter-signature must hang under.
    desktoptest::selectAsClick(window->GetEnvelopeTree(), desktoptest::findNode(window, before[0].second));
    wxTheApp->Yield(true);
    {
        desktoptest::WatchedPrompts prompts({kPin, saveAs(envelope, counterSigned)});
        runTool(window, frmDocumentI::ID_COUNTER_SIGN);
    }
    wxTheApp->Yield(true);
    frmDocument* reloaded = registeredDocument(counterSigned);
    ASSERT_NE(reloaded, nullptr);
    // The counter-signature appears at depth 1 right after the first row, moving the later rows
    // down by one.
    expected.insert(expected.begin() + 1, {1, "Mario Rossi(Controfirma)"});
    EXPECT_EQ(signerRows(reloaded), expected);
    const testkit::ProgramResult counter = testkit::cms::checkCounterSignatures(counterSigned);
    EXPECT_EQ(counter.exitCode, 0) << counter.output;
}

}  // namespace
