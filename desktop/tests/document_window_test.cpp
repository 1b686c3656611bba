// The document window under the harness's display, opened from the main
// window on real files: envelopes made by the kits and verified against the
// test installation's root database, CRLs and OCSP answers from loopback
// peers, time marks of the test authority, and the interoperability
// samples. Checked through the tree, the result list and the tools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <ctime>
#include <wx/stattext.h>

#include <memory>
#include <string>
#include <vector>

#include "builtin_images.h"
#include "busy_scope.h"
#include "crl_server.h"
#include "document_windows.h"
#include "desktop_installation.h"
#include "dialog_testing.h"
#include "document_frame.h"
#include "document_session.h"
#include "engine_bridge.h"
#include "envelope_kit.h"
#include "halvard.h"
#include "http_server.h"
#include "main_frame.h"
#include "node_info.h"
#include "openssl_ocsp.h"
#include "ostrova.h"
#include "revocation.h"
#include "scoped_env.h"
#include "screenshot.h"
#include "sntp_responder.h"
#include "scripted_prompts.h"
#include "temp_dir.h"
#include "temp_names.h"
#include "text_conversion.h"
#include "token_forms.h"
#include "tree_driving.h"
#include "tsa_cert.h"
#include "tsa_server.h"
#include "wait_until.h"
#include "wx_strings.h"

namespace {

using desktoptest::wx;
using desktoptest::utf8;
using desktoptest::lastChildOf;
using desktoptest::rowIsRed;
using desktoptest::clickRow;
using desktoptest::rowInView;
using desktoptest::selectAsClick;

using desktoptest::filesIn;
using desktoptest::findNode;
using desktoptest::registeredDocument;

using testkit::Credential;
using testkit::gui::waitUntil;
namespace env = testkit::envelope;

// One node as the test reads it: depth below the root, text, image.
struct Shown {
    // Depth counts levels below the root node, which has depth 0. Image is the tree's image index
    // for the node, compared as a bare number against what each test expects.
    int depth;
    std::string text;
    int image;
    // All three fields must match, so a node with the right text but a different image, as when a
    // signer's verdict changes, fails the comparison.
    bool operator==(const Shown& o) const { return depth == o.depth && text == o.text && image == o.image; }
};
// Lets gtest print a Shown in a failed EXPECT_EQ, so a tree mismatch lists each node as {depth,
// "text", image}.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "{" << s.depth << ", \"" << s.text << "\", " << s.image << "}";
}

// One line of the result list as read back: the check from column 0, its result from column 1, and
// whether rowIsRed reports the line as red.
struct Row {
    std::string check, result;
    // Red takes part in equality, so an expected plain line that comes out red fails even when
    // both texts match.
    bool red;
    bool operator==(const Row& o) const { return check == o.check && result == o.result && red == o.red; }
};
// Prints red or plain rather than a bool, so a failed comparison of result lines reads directly.
std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "{\"" << r.check << "\", \"" << r.result << "\", " << (r.red ? "red" : "plain") << "}";
}

// Searches every shown top-level window, depth first through all its children, for a static text
// whose label equals desktop::kBusyText. Hidden top-level windows are skipped, so a notice inside
// one does not count.
bool anyBusyNotice() {
    // Declared as std::function rather than auto so the lambda can call itself through the
    // captured reference while it recurses into children.
    std::function<bool(wxWindow*)> holds = [&](wxWindow* w) {
        if (auto* text = dynamic_cast<wxStaticText*>(w); text != nullptr && text->GetLabel() == desktop::kBusyText)
            return true;
        for (wxWindow* child : w->GetChildren())
            if (holds(child)) return true;
        return false;
    };
    // Stops at the first match; returns false when no shown top-level window holds the notice.
    for (wxWindow* top : wxTopLevelWindows)
        if (top->IsShown() && holds(top)) return true;
    return false;
}

// The scripted prompts, also noting for each box whether the busy notice
// was up and the main window disabled while it showed.
class WatchingPrompts : public testkit::ScriptedPrompts {
public:
    using ScriptedPrompts::ScriptedPrompts;
    // Records the state before delegating, so each entry describes the moment the box was
    // requested, while whatever raised it is still running.
    int MessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) override {
        // True only when the busy notice is shown, the main window exists and it is disabled; a
        // null theMainFrame records false.
        busyDuringBox.push_back(anyBusyNotice() && theMainFrame != nullptr && !theMainFrame->IsEnabled());
        return ScriptedPrompts::MessageBox(text, caption, style, parent);
    }
    // One entry per box, in the order the boxes came. Tests compare the whole vector, so an extra
    // or a missing box also fails.
    std::vector<bool> busyDuringBox;
};

// Each test gets a fresh process state rooted at its own installation and a main window for
// documents. The members below are built before the constructor body runs, so the installation
// already exists when its root is passed on.
class DocumentWindowTest : public ::testing::Test {
protected:
    DocumentWindowTest() {
        // Must come before the main window is shown, since that window is opened inside the
        // process state set up here.
        desktoptest::startAsFreshProcess(installation.root());
        frame = desktoptest::showMainWindowForDocuments();
    }
    ~DocumentWindowTest() override {
        // Teardown runs in reverse order: the main window held in frame is closed first, then the
        // fresh process state is stopped. A test that destroys the main window must therefore put
        // a new one in frame.
        desktoptest::closeMainWindowForDocuments(frame);
        desktoptest::stopAsFreshProcess();
    }

    // A signer of the test root whose CRL (empty unless revoked) the test
    // serves; ocspUrl "" leaves OCSP out.
    Credential signer(const std::string& given, const std::string& surname, const std::string& ocspUrl = "",
                      const std::string& serial = "") {
        // The third value prefixes "TINIT-" to the surname, for example "TINIT-Rossi" for Mario
        // Rossi, so two signers with the same surname share it.
        testkit::CertSpec spec = testkit::signerSpec(given, surname, "TINIT-" + surname);
        // Every signer points its CRL distribution at the fixture's server. That server holds the
        // CRL makeCrlDer builds from the root alone, which the first test's CRL line reports as
        // valid.
        spec.crlUrls = {crl.url()};
        // With an empty ocspUrl the certificate carries no OCSP address, and its OCSP line then
        // reads "Estenzione non presente", as in the first test.
        if (!ocspUrl.empty()) spec.ocspUrls = {ocspUrl};
        // A fixed serial lets a test list the certificate in an OCSP index or a CRL before the
        // certificate is issued.
        if (!serial.empty()) spec.serial = serial;
        return root.issue(spec);
    }
    // Writes into the test's temporary folder and returns the full path, so callers can both open
    // the file and predict names derived from it.
    std::string write(const std::string& name, const std::string& bytes) const {
        testkit::writeFile(dir.file(name), bytes);
        return dir.file(name);
    }
    // Builds a DER envelope over the fixed content "contenuto firmato", signed by each credential
    // in signers. A credential also named in leftOut still signs, but its certificate is not put
    // in the envelope.
    std::string envelope(const std::string& name, const std::vector<const Credential*>& signers,
                         const std::vector<const Credential*>& leftOut = {}) {
        env::EnvelopeSpec spec;
        spec.content = "contenuto firmato";
        spec.signers = signers;
        spec.certificateLeftOut = leftOut;
        halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
        return write(name, env::der(p7.get()));
    }

    // Opens through the main window as a user would. The second path is the document a time mark
    // belongs to, or empty for none. Returns the window registered for path, which the tests
    // expect to be null when the load failed and the window closed.
    frmDocument* open(const std::string& path, const std::string& second = "") {
        frame->OpenSignedDocument(wx(path), wx(second));
        return registeredDocument(path);
    }

    // Flattens the tree in the order walkNodes visits it. Index checks such as nodes[3] for the
    // first signer and nodes[5] for its certificate rely on that order.
    static std::vector<Shown> tree(frmDocument* window) {
        std::vector<Shown> nodes;
        const NodeTree* t = window->GetEnvelopeTree();
        desktoptest::walkNodes(t, [&](const wxDataViewItem& item, int depth) {
            nodes.push_back({depth, utf8(t->GetItemText(item)), t->GetItemImage(item)});
        });
        return nodes;
    }
    // Selects the node as a click does and gives the list's rows.
    static std::vector<Row> select(frmDocument* window, const std::string& text) {
        const wxDataViewItem item = findNode(window, text);
        // A missing node records a failure and returns no rows, so the caller's comparison fails
        // instead of selecting an invalid item.
        EXPECT_TRUE(item.IsOk()) << text;
        if (!item.IsOk()) return {};
        selectAsClick(window->GetEnvelopeTree(), item);
        // Processes pending events, so the lines read are those filled in for this selection
        // rather than those of the node selected before.
        wxTheApp->Yield(true);
        std::vector<Row> rows;
        wxDataViewListCtrl* list = window->GetResultList();
        // The list must have exactly the two columns the Row fields are read from.
        EXPECT_EQ(list->GetColumnCount(), 2u);
        for (long i = 0; i < list->GetItemCount(); ++i)
            rows.push_back({utf8(list->GetTextValue(i, 0)), utf8(list->GetTextValue(i, 1)), rowIsRed(list, i)});
        return rows;
    }
    static std::string tools(frmDocument* window) {
        std::string states;
        // One character per tool id from 1005 to 1012, eight in all, with '1' when the tool is
        // enabled. For example, "11010100" means 1005, 1006, 1008 and 1010 are enabled and the
        // other four are not.
        for (int id = 1005; id <= 1012; ++id) states += window->GetTools()->GetToolEnabled(id) ? '1' : '0';
        return states;
    }
    static std::vector<std::string> temporaryFiles(frmDocument* window) {
        std::vector<std::string> names;
        // The names come in the order content, envelope part, mark part, and empty ones are
        // dropped. A plain signed envelope gives one name, a marked one three; index 1 is the
        // envelope part only when all three exist.
        for (const wxString& name :
             {window->GetContentFile(), window->GetEnvelopePartFile(), window->GetMarkPartFile()})
            if (!name.empty()) names.push_back(utf8(name));
        return names;
    }

    // Declared before installation and crl, which both use it, because members are initialised in
    // declaration order.
    Credential root = testkit::makeRoot("Document Window Root");
    // Built from the root, so the installation's root database holds it; the constructor roots the
    // fresh process state at installation.root().
    testkit::DesktopInstallation installation{{{&root}}};
    testkit::CrlServer crl{testkit::makeCrlDer(root)};
    testkit::TempDir dir;
    // Set by the constructor. The test that closes the main window replaces it with a new frmMain,
    // since the destructor closes whatever frame holds.
    frmMain* frame = nullptr;
};

// Kept as the byte sequence the expected text must contain, since list values are compared after
// utf8() conversion.
const std::string kAGrave = "\xC3\xA0";

TEST_F(DocumentWindowTest, OneSignerShowsTheTreeLinesAndTools) {
    const Credential mario = signer("Mario", "Rossi");
    // The ".pdf.p7m" name lets the content node be checked to name "contratto.pdf" in the same
    // folder, which is the envelope's name without ".p7m".
    const std::string path = envelope("contratto.pdf.p7m", {&mario});
    frmDocument* window = open(path);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(window->GetName(), "frame");
    EXPECT_EQ(utf8(window->GetTitle()), path);
    const std::string content = dir.file("contratto.pdf");
    // Six nodes: the root, the content, the signers group with its one signer, and the
    // certificates group with its one certificate. Images are compared too.
    EXPECT_EQ(tree(window), (std::vector<Shown>{{0, "Busta firmata", 2},
                                                {1, "Documento:" + content, 1},
                                                {1, "Firmatari", 12},
                                                {2, "Mario Rossi", 7},
                                                {1, "Certificati", 5},
                                                {2, "Mario Rossi", 3}}));
    // Before any selection, tools 1005, 1006, 1008 and 1010 are enabled.
    EXPECT_EQ(tools(window), "11010100");
    // The signed content went to the window's own temporary file.
    ASSERT_EQ(temporaryFiles(window).size(), 1u);
    // The temporary file holds exactly the signed content, not the envelope bytes.
    EXPECT_EQ(testkit::readFile(temporaryFiles(window)[0]), "contenuto firmato");

    // The content node gives two plain lines: the envelope's path and the content's name. The
    // tools do not change.
    EXPECT_EQ(select(window, "Documento:" + content),
              (std::vector<Row>{{"Busta", path, false}, {"Documento", content, false}}));
    EXPECT_EQ(tools(window), "11010100");
    // A group node fills no lines and leaves the tools as they were.
    const auto signerRows = select(window, "Firmatari");
    EXPECT_TRUE(signerRows.empty());
    EXPECT_EQ(tools(window), "11010100");
    // With a single signer, the last child of the signers group is that signer.
    const wxDataViewItem signerNode = lastChildOf(window->GetEnvelopeTree(), findNode(window, "Firmatari"));
    selectAsClick(window->GetEnvelopeTree(), signerNode);
    wxTheApp->Yield(true);
    // Selecting a signer also enables 1007 and 1012, which gives "11110101".
    EXPECT_EQ(tools(window), "11110101");
    EXPECT_EQ(window->GetResultList()->GetTextValue(0, 1), "Verificata e Corretta");
    // The certificate node: OCSP has no address, the CRL is good.
    const wxDataViewItem certNode = lastChildOf(window->GetEnvelopeTree(), findNode(window, "Certificati"));
    selectAsClick(window->GetEnvelopeTree(), certNode);
    wxTheApp->Yield(true);
    // The certificate node restores the tools seen before any selection.
    EXPECT_EQ(tools(window), "11010100");
    wxDataViewListCtrl* list = window->GetResultList();
    // Eight lines are shown, but the loop below compares only the first seven, as many as expected
    // holds.
    ASSERT_EQ(list->GetItemCount(), 8);
    const std::vector<Row> expected = {
        {"CN Certificato", "Rossi Mario", false},
        {"Verifica Firma", "Certificato Verificato e Corretto", false},
        {"Verifica periodo validit" + kAGrave, "Certificato valido", false},
        {"Tipo", "Certificato di sottoscrizione", false},
        {"Verifica Ocsp", "Estenzione non presente", false},
        {"Verifica CRL", "Certificato Valido", false},
        {"Verifica Root", "Certificato Verificato e Corretto", false},
    };
    // SCOPED_TRACE adds the index to each failure, so a mismatch names its line.
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((Row{utf8(list->GetTextValue(i, 0)), utf8(list->GetTextValue(i, 1)), rowIsRed(list, i)}),
                  expected[i]);
    }
}

TEST_F(DocumentWindowTest, CounterSignaturesALeftOutCertificateAndATeletexName) {
    const Credential anna = signer("Anna", "Bianchi");
    const Credential carlo = signer("Carlo", "Verdi");
    // The name parts are given as single bytes, which the existing comment below calls Latin-1.
    // The loop then turns the GN, SN and CN entries into TeletexStrings, so the window must
    // convert them for display.
    testkit::CertSpec latin = testkit::signerSpec("Nicol\xF2", "Citt\xE0", "TINIT-CITTA");
    for (testkit::NameEntry& entry : latin.subject)
        if (entry.field == "GN" || entry.field == "SN" || entry.field == "CN") entry.type = V_ASN1_T61STRING;
    // Set by hand because this spec is issued directly rather than through signer().
    latin.crlUrls = {crl.url()};
    const Credential teletex = root.issue(latin);
    const Credential hidden = signer("Nascosto", "Senza");

    // One signer each: the envelope's SET OF orders several by their bytes.
    env::EnvelopeSpec spec;
    spec.content = "x";
    spec.signers = {&anna};
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    // Adds a chain of two counter-signatures by carlo. The tree shows the second nested under the
    // first at depths 3 and 4, each with its own certificate node.
    env::attachCounterSignatureChain(p7.get(), carlo, 2);
    const std::string chain = write("chain.p7m", env::der(p7.get()));
    frmDocument* window = open(chain);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(tree(window), (std::vector<Shown>{{0, "Busta firmata", 2},
                                                {1, "Documento:" + dir.file("chain"), 1},
                                                {1, "Firmatari", 12},
                                                {2, "Anna Bianchi", 7},
                                                {3, "Carlo Verdi(Controfirma)", 7},
                                                {4, "Carlo Verdi(Controfirma)", 7},
                                                {1, "Certificati", 5},
                                                {2, "Anna Bianchi", 3},
                                                {2, "Carlo Verdi", 3},
                                                {2, "Carlo Verdi", 3}}));
    // Before any selection, the tools match those of the one-signer envelope.
    EXPECT_EQ(tools(window), "11010100");
    // Selecting a counter-signer enables the same tools as selecting a signer did in the first
    // test.
    select(window, "Carlo Verdi(Controfirma)");
    EXPECT_EQ(tools(window), "11110101");

    // Without its certificate the signer has no name but its empty common
    // name, and no certificate node.
    window = open(envelope("hidden.p7m", {&hidden}, {&hidden}));
    ASSERT_NE(window, nullptr);
    // The unnamed signer gets image 8, and the certificates group has no children.
    EXPECT_EQ(tree(window), (std::vector<Shown>{{0, "Busta firmata", 2},
                                                {1, "Documento:" + dir.file("hidden"), 1},
                                                {1, "Firmatari", 12},
                                                {2, "(CommonName)", 8},
                                                {1, "Certificati", 5}}));
    // Both lines come out red, and the second has an empty result.
    EXPECT_EQ(select(window, "(CommonName)"),
              (std::vector<Row>{{"Verifica firma", "Firma Corrotta", true},
                                {"Nessun certificato associabile con la firma", "", true}}));

    // A TeletexString (Latin-1) name shows its letters in the tree and the
    // lines.
    window = open(envelope("latin.p7m", {&teletex}));
    ASSERT_NE(window, nullptr);
    // The expected name, as utf8() of the tree text must give it.
    const std::string nicolo = "Nicol\xC3\xB2 Citt\xC3\xA0";
    const std::vector<Shown> nodes = tree(window);
    // The same six-node shape as any single signer: index 3 is the signer and index 5 its
    // certificate.
    ASSERT_EQ(nodes.size(), 6u);
    EXPECT_EQ(nodes[3], (Shown{2, nicolo, 7}));
    EXPECT_EQ(nodes[5], (Shown{2, nicolo, 3}));
    selectAsClick(window->GetEnvelopeTree(), lastChildOf(window->GetEnvelopeTree(), findNode(window, "Certificati")));
    wxTheApp->Yield(true);
    // A certificate's first line puts the surname before the given name, unlike the tree, just as
    // "Rossi Mario" did in the first test.
    EXPECT_EQ(utf8(window->GetResultList()->GetTextValue(0, 1)), "Citt\xC3\xA0 Nicol\xC3\xB2");
}

TEST_F(DocumentWindowTest, RevocationFromOcspAndTheCrl) {
    // Four separate serials, so each certificate can be looked up by its own entry in the OCSP
    // index or in the revoking CRL.
    const std::string goodSerial = testkit::newSerial(), revokedSerial = testkit::newSerial(),
                      heldSerial = testkit::newSerial(), crlRevokedSerial = testkit::newSerial();
    testkit::OpensslOcspOptions options;
    options.ca = &root;
    options.signer = &root;
    // Index entries keyed by hex serial: one good, one revoked for keyCompromise, one revoked with
    // reason certificateHold.
    options.index = {{testkit::hexOfSerial(goodSerial), false, 0, ""},
                     {testkit::hexOfSerial(revokedSerial), true, 0, "keyCompromise"},
                     {testkit::hexOfSerial(heldSerial), true, 0, "certificateHold"}};
    // The root acts both as the CA and as the signer of the responder's answers.
    testkit::OpensslOcsp ocsp(options);
    // A good answer made 400 days ago, whose next update passed 399 days ago.
    testkit::HttpServer stale;
    stale.routes().Post("/ocsp", [&](const httplib::Request& request, httplib::Response& response) {
        testkit::OcspReplySpec old;
        // 400 * 86400 seconds is 34,560,000 seconds, or four hundred days. With nextUpdateAge at
        // 399 days, the answer's validity ended one day after it was made, 399 days ago.
        old.thisUpdateAge = 400 * 86400;
        old.withNextUpdate = true;
        old.nextUpdateAge = 399 * 86400;
        // Each answer is built from the request body received, so it concerns the certificate
        // asked about but is long past its next update.
        response.set_content(testkit::makeOcspResponseDer(request.body, root, old), "application/ocsp-response");
    });
    stale.start();
    testkit::CrlServer revokingCrl(
        testkit::makeCrlDer(root, testkit::CrlSpec{{{testkit::hexOfSerial(crlRevokedSerial), 0, -1}}}));
    testkit::CertSpec crlSpec = testkit::signerSpec("Revocato", "Crl", "TINIT-CRL");
    // The serial the revoking CRL lists; the spec has no OCSP address, so only the CRL can revoke
    // this certificate.
    crlSpec.serial = crlRevokedSerial;
    crlSpec.crlUrls = {revokingCrl.url()};

    // Per case: the images expected for the signer node and its certificate node, and the three
    // result lines checked.
    struct Case {
        const char* name;
        Credential signer;
        int signerImage, certImage;
        Row certificateLine, ocspLine, crlLine;
    };
    // Good outcomes expect images 7 and 3, revoked or held ones 8 and 4. A stale OCSP answer with
    // a good CRL makes the OCSP line red but keeps images 7 and 3.
    const Case cases[] = {
        // First: the issuer's CRL is cached once fetched.
        {"revoked in the CRL",
         root.issue(crlSpec),
         8,
         4,
         {"Verifica Certificato", "Certificato Non Valido", true},
         {"Verifica Ocsp", "Estenzione non presente", false},
         {"Verifica CRL", "Certificato Revocato", true}},
        {"good",
         signer("Buono", "Ocsp", ocsp.url(), goodSerial),
         7,
         3,
         {"Verifica Certificato", "Certificato Valido", false},
         {"Verifica Ocsp", "Certificato Valido", false},
         {"Verifica CRL", "Certificato Valido", false}},
        {"revoked",
         signer("Revocato", "Ocsp", ocsp.url(), revokedSerial),
         8,
         4,
         {"Verifica Certificato", "Certificato Non Valido", true},
         {"Verifica Ocsp", "Certificato Revocato", true},
         {"Verifica CRL", "Certificato Valido", false}},
        {"a stale answer, the CRL good",
         signer("Scaduto", "Ocsp", stale.url("/ocsp")),
         7,
         3,
         {"Verifica Certificato", "Certificato Valido", false},
         {"Verifica Ocsp", "Risposta non Valida", true},
         {"Verifica CRL", "Certificato Valido", false}},
        {"on hold",
         signer("Sospeso", "Ocsp", ocsp.url(), heldSerial),
         8,
         4,
         {"Verifica Certificato", "Certificato Non Valido", true},
         {"Verifica Ocsp", "Certificato Sospeso", true},
         {"Verifica CRL", "Certificato Valido", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is named after the case, so each case opens a path of its own.
        const std::string path = envelope(std::string(c.name) + ".p7m", {&c.signer});
        frmDocument* window = open(path);
        ASSERT_NE(window, nullptr);
        const std::vector<Shown> nodes = tree(window);
        ASSERT_EQ(nodes.size(), 6u);
        EXPECT_EQ(nodes[3].image, c.signerImage);
        EXPECT_EQ(nodes[5].image, c.certImage);
        // The signer's second line, at index 1, is the certificate verdict.
        selectAsClick(window->GetEnvelopeTree(), lastChildOf(window->GetEnvelopeTree(), findNode(window, "Firmatari")));
        wxTheApp->Yield(true);
        wxDataViewListCtrl* list = window->GetResultList();
        EXPECT_EQ((Row{utf8(list->GetTextValue(1, 0)), utf8(list->GetTextValue(1, 1)), rowIsRed(list, 1)}),
                  c.certificateLine);
        selectAsClick(window->GetEnvelopeTree(),
                      lastChildOf(window->GetEnvelopeTree(), findNode(window, "Certificati")));
        wxTheApp->Yield(true);
        // Reads from list, the same control whichever node is selected.
        const auto row = [&](long i) {
            return Row{utf8(list->GetTextValue(i, 0)), utf8(list->GetTextValue(i, 1)), rowIsRed(list, i)};
        };
        // Index 4 is the OCSP line and index 5 the CRL line, the same positions they have in the
        // first test.
        EXPECT_EQ(row(4), c.ocspLine);
        EXPECT_EQ(row(5), c.crlLine);
    }
}

TEST_F(DocumentWindowTest, OfflineBothChecksAreSkipped) {
    testkit::OpensslOcspOptions options;
    options.ca = &root;
    options.signer = &root;
    // The responder is started with no index entries.
    testkit::OpensslOcsp ocsp(options);
    // Offline: both checks skipped, the images stay good, the CRL line and
    // the signer's second line are red, the OCSP line is not.
    const Credential offline = signer("Senza", "Rete", ocsp.url(), testkit::newSerial());
    const std::string path = envelope("offline.p7m", {&offline});
    // Set before opening, so the checks made during loading already see the program offline.
    SET_NetworkState(0);
    frmDocument* window = open(path);
    ASSERT_NE(window, nullptr);
    const std::vector<Shown> nodes = tree(window);
    ASSERT_EQ(nodes.size(), 6u);
    // The images stay 7 and 3 although neither check ran.
    EXPECT_EQ(nodes[3].image, 7);
    EXPECT_EQ(nodes[5].image, 3);
    EXPECT_EQ(select(window, "Senza Rete")[1], (Row{"Verifica Certificato", "Certificato Non Valido", true}));
    selectAsClick(window->GetEnvelopeTree(), lastChildOf(window->GetEnvelopeTree(), findNode(window, "Certificati")));
    wxTheApp->Yield(true);
    wxDataViewListCtrl* list = window->GetResultList();
    EXPECT_EQ(utf8(list->GetTextValue(4, 1)), "Programma in stato OffLine");
    EXPECT_FALSE(rowIsRed(list, 4));
    EXPECT_EQ(utf8(list->GetTextValue(5, 1)), "Programma in stato OffLine");
    EXPECT_TRUE(rowIsRed(list, 5));
}

TEST_F(DocumentWindowTest, InteropEnvelopes) {
    // The samples' folder, taken from the OSTROVA_INTEROP_DIR macro.
    const std::string interop = OSTROVA_INTEROP_DIR;
    // Copied: the window writes nothing beside them, but their names matter.
    const auto copy = [&](const std::string& name) { return write(name, testkit::readFile(interop + "/" + name)); };

    frmDocument* three = open(copy("FD1-FD2-FEA.pdf.p7m"));
    ASSERT_NE(three, nullptr);
    // Three signers, counted by the window and matched by three signer nodes and three certificate
    // nodes.
    EXPECT_EQ(three->GetSignerCount(), 3);
    NodeTree* t = three->GetEnvelopeTree();
    EXPECT_EQ(t->GetChildCount(findNode(three, "Firmatari")), 3);
    EXPECT_EQ(t->GetChildCount(findNode(three, "Certificati")), 3);
    // Only depth-2 nodes, the signers and the certificates, are checked.
    for (const Shown& node : tree(three))
        if (node.depth == 2) {
            EXPECT_EQ(node.image % 2, 0) << node.text;  // 8 and 4: no trusted root here
        }

    // Two signers in all, where the top-level one has a single child node.
    frmDocument* counter = open(copy("cades-double-signing-time.p7m"));
    ASSERT_NE(counter, nullptr);
    ASSERT_EQ(counter->GetSignerCount(), 2);
    // The last top-level signer must have exactly one child, whose text carries "(Controfirma)".
    const wxDataViewItem top = lastChildOf(counter->GetEnvelopeTree(), findNode(counter, "Firmatari"));
    ASSERT_EQ(counter->GetEnvelopeTree()->GetChildCount(top), 1);
    EXPECT_TRUE(utf8(counter->GetEnvelopeTree()->GetItemText(lastChildOf(counter->GetEnvelopeTree(), top)))
                    .find("(Controfirma)") != std::string::npos);

    // Signer and counter-signer named by key identifier: read as CMS.
    frmDocument* keyNamed = open(copy("counterSig.p7m"));
    ASSERT_NE(keyNamed, nullptr);
    ASSERT_EQ(keyNamed->GetSignerCount(), 2);
    const wxDataViewItem keyTop = lastChildOf(keyNamed->GetEnvelopeTree(), findNode(keyNamed, "Firmatari"));
    ASSERT_EQ(keyNamed->GetEnvelopeTree()->GetChildCount(keyTop), 1);
    EXPECT_TRUE(utf8(keyNamed->GetEnvelopeTree()->GetItemText(lastChildOf(keyNamed->GetEnvelopeTree(), keyTop)))
                    .find("(Controfirma)") != std::string::npos);

    // On this sample the signer's first line must read "Firma Corrotta" in red.
    frmDocument* broken = open(copy("cades-broken-sig-tst.p7m"));
    ASSERT_NE(broken, nullptr);
    selectAsClick(broken->GetEnvelopeTree(), lastChildOf(broken->GetEnvelopeTree(), findNode(broken, "Firmatari")));
    wxTheApp->Yield(true);
    wxDataViewListCtrl* list = broken->GetResultList();
    EXPECT_EQ(utf8(list->GetTextValue(0, 1)), "Firma Corrotta");
    EXPECT_TRUE(rowIsRed(list, 0));
}

TEST_F(DocumentWindowTest, UnreadableEnvelopesCloseBeforeTheyAreShown) {
    const std::string interop = OSTROVA_INTEROP_DIR;
    // Another producer's broken encoding, and a DER SEQUENCE that is no envelope.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"malformed-cades.p7m", testkit::readFile(interop + "/malformed-cades.p7m")},
        {"sequence.p7m", std::string("\x30\x03\x02\x01\x01", 5)}};
    // Each file is checked the same way, with its own prompts object.
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = write(name, bytes);
        // Exactly one scripted box, the format error, answered with OK. WatchingPrompts also
        // records the busy state while it shows.
        WatchingPrompts prompts(
            std::vector<testkit::ScriptedBox>{{"Errore nel formato del file.", "Errore", wxOK | wxICON_ERROR, wxOK}});
        // The count of files in the temporary folder before opening; a failed load must leave it
        // unchanged.
        const size_t before = filesIn(GetTempDirectory()).size();
        EXPECT_EQ(open(path), nullptr);
        // The single box must have shown while the busy notice was up and the main window
        // disabled.
        EXPECT_EQ(prompts.busyDuringBox, std::vector<bool>{true});
        EXPECT_TRUE(OpenDocuments.empty());
        // Once the box is gone, the notice is removed and the main window is enabled again.
        EXPECT_FALSE(anyBusyNotice());
        EXPECT_TRUE(frame->IsEnabled());
        // Runs pending events first, so the page count reflects anything queued by the failed
        // open.
        wxTheApp->Yield(true);
        EXPECT_EQ(frame->GetNotebook()->GetPageCount(), 0u);
        EXPECT_EQ(filesIn(GetTempDirectory()).size(), before);
    }
}

class TimeMarkWindowTest : public DocumentWindowTest {
protected:
    // A mark of the test authority for the file, through the library.
    std::string mark(const std::string& file, const std::string& tsrName) {
        // The mark is written next to the file under tsrName, and its path is returned.
        const std::string out = dir.file(tsrName);
        desktop::LibraryCall call;
        // Only the file, the authority's URL and the output path are set, inside a LibraryCall
        // scope. A nonzero return prints the server's output alongside the failure.
        EXPECT_EQ(TolmSec_GetTSATimeMark(file.c_str(), "", 1, tsa.url().c_str(), "", "", out.c_str(), "", "", "", "",
                                         "", "", "", ""),
                  0)
            << tsa.output();
        return out;
    }
    std::vector<Row> markRows(frmDocument* window) {
        // The last child of "Marca Temporale", which the marked-envelope test shows to be a node
        // whose text starts with "Data:".
        const wxDataViewItem date = lastChildOf(window->GetEnvelopeTree(), findNode(window, "Marca Temporale"));
        EXPECT_TRUE(date.IsOk());
        selectAsClick(window->GetEnvelopeTree(), date);
        wxTheApp->Yield(true);
        std::vector<Row> rows;
        wxDataViewListCtrl* list = window->GetResultList();
        for (long i = 0; i < list->GetItemCount(); ++i)
            rows.push_back({utf8(list->GetTextValue(i, 0)), utf8(list->GetTextValue(i, 1)), rowIsRed(list, i)});
        return rows;
    }
    // Declared before tsa, which is built from it, because members are initialised in declaration
    // order.
    Credential tsaCredential = testkit::makeTsa(root);
    testkit::TsaServer tsa{tsaCredential};
};

TEST_F(TimeMarkWindowTest, AMarkedEnvelopeShowsSignersAndItsMark) {
    const Credential mario = signer("Mario", "Rossi");
    const std::string p7m = envelope("atto.txt.p7m", {&mario});
    const std::string tsr = mark(p7m, "atto.txt.p7m.tsr");
    const std::string m7m = dir.file("atto.txt.m7m");
    {
        desktop::LibraryCall call;
        // Joins the envelope and the mark into the file at m7m; the assertion treats 0 as success.
        ASSERT_EQ(M7M_union(p7m.c_str(), tsr.c_str(), m7m.c_str()), 0);
    }
    frmDocument* window = open(m7m);
    ASSERT_NE(window, nullptr);
    const std::vector<Shown> nodes = tree(window);
    // Eight nodes: the six of a signed envelope plus the mark group and its date node.
    ASSERT_EQ(nodes.size(), 8u);
    EXPECT_EQ(nodes[0], (Shown{0, "Busta firmata e marcata", 2}));
    EXPECT_EQ(nodes[3], (Shown{2, "Mario Rossi", 7}));
    EXPECT_EQ(nodes[6], (Shown{1, "Marca Temporale", 11}));
    EXPECT_EQ(nodes[7].depth, 2);
    EXPECT_EQ(nodes[7].text.rfind("Data:", 0), 0u);
    // Before any selection only 1005 and 1010 are enabled, fewer tools than a plain envelope's
    // "11010100".
    EXPECT_EQ(tools(window), "10000100");
    const std::vector<Row> rows = markRows(window);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], (Row{"Verifica Marca", "Verificata e Corretta", false}));
    EXPECT_EQ(rows[4], (Row{"CN Certificato", "Ostrova Test TSA", false}));
    EXPECT_EQ(tools(window), "10000100");
    // A signer of a marked envelope enables only "Valida al".
    selectAsClick(window->GetEnvelopeTree(), lastChildOf(window->GetEnvelopeTree(), findNode(window, "Firmatari")));
    wxTheApp->Yield(true);
    EXPECT_EQ(tools(window), "10000101");
    // Three temporary files: content, envelope part and mark part. The envelope part holds the
    // p7m's bytes unchanged.
    EXPECT_EQ(temporaryFiles(window).size(), 3u);
    EXPECT_EQ(testkit::readFile(utf8(window->GetEnvelopePartFile())), testkit::readFile(p7m));
}

TEST_F(TimeMarkWindowTest, ATimeMarkWithAndWithoutItsDocument) {
    const std::string document = write("relazione.txt", "relazione");
    const std::string tsr = mark(document, "relazione.txt.tsr");
    Ostrova& app = desktop::app();

    // With its document: nothing is asked.
    frmDocument* known = open(tsr, document);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(tree(known)[0], (Shown{0, "Marca", 2}));
    // Only tool 1005 is enabled for a mark on its own.
    EXPECT_EQ(tools(known), "10000000");
    EXPECT_EQ(markRows(known)[0], (Row{"Verifica Marca", "Verificata e Corretta", false}));
    // A mark opened with its document gets no content file.
    EXPECT_TRUE(known->GetContentFile().empty());

    // Without: the question starts in the last folder, preset to the
    // mark's name without ".tsr"; the last folder becomes the chosen one.
    const wxString elsewhere = wx(installation.home());
    app.SetLastDir(elsewhere);
    // The expected question: a title naming the mark, elsewhere as the starting folder, a filter
    // for all files and document as the preset name. ScriptedOpenFile checks the request against
    // it.
    const desktop::FileChooser question{"Seleziona un file da associare alla marca " + wx(tsr), elsewhere,
                                        "Tutti i file (*.*)|*", wx(document)};
    {
        testkit::ScriptedPrompts prompts(
            std::vector<testkit::ScriptedPrompt>{testkit::ScriptedOpenFile{question, {wx(document), wx(dir.path())}}});
        frmDocument* asked = open(tsr);
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(markRows(asked)[0], (Row{"Verifica Marca", "Verificata e Corretta", false}));
        EXPECT_EQ(app.GetLastDir(), wx(dir.path()));
    }
    // A cancel: "Annullata" and the window closes.
    {
        app.SetLastDir(elsewhere);
        // An empty chosen name acts as a cancel and is followed by the scripted error box; the
        // load fails.
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{
            testkit::ScriptedOpenFile{question, {"", elsewhere}},
            testkit::ScriptedBox{"Operazione Annullata dall'utente.", "Errore", wxOK | wxICON_ERROR, wxOK}});
        EXPECT_EQ(open(tsr), nullptr);
        EXPECT_TRUE(OpenDocuments.empty());
    }
    // Another producer's mark against a document it does not belong to.
    const std::string foreign =
        write("d-trust.tsr", testkit::readFile(std::string(OSTROVA_INTEROP_DIR) + "/d-trust.tsr"));
    frmDocument* wrong = open(foreign, document);
    ASSERT_NE(wrong, nullptr);
    const std::vector<Row> rows = markRows(wrong);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (Row{"Verifica Marca", "Associazione Marca documento errata", true}));
    EXPECT_EQ(tree(wrong).back().image, 10);
}

TEST_F(TimeMarkWindowTest, NoTemporaryFileOutlivesItsWindow) {
    const Credential mario = signer("Mario", "Rossi");
    const std::string p7m = envelope("a.p7m", {&mario});
    const std::string tsr = mark(p7m, "a.p7m.tsr");
    const std::string m7m = dir.file("a.m7m");
    {
        desktop::LibraryCall call;
        ASSERT_EQ(M7M_union(p7m.c_str(), tsr.c_str(), m7m.c_str()), 0);
    }
    // The temporary folder the windows use. It must be set for the emptiness checks below to mean
    // anything.
    const wxString folder = GetTempDirectory();
    ASSERT_FALSE(folder.empty());
    // True when none of the names exists any more.
    const auto gone = [](const std::vector<std::string>& names) {
        for (const std::string& name : names)
            if (testkit::fileExists(name)) return false;
        return true;
    };

    // Closed by the user.
    frmDocument* window = open(m7m);
    ASSERT_NE(window, nullptr);
    std::vector<std::string> files = temporaryFiles(window);
    ASSERT_EQ(files.size(), 3u);
    // files[1], the envelope part, exists while the window is open.
    EXPECT_TRUE(testkit::fileExists(files[1]));
    window->Close();
    // Checked straight after Close without waiting, so the files must be removed during Close; the
    // notebook page may go later, hence the wait.
    EXPECT_TRUE(gone(files));
    EXPECT_TRUE(OpenDocuments.empty());
    EXPECT_TRUE(waitUntil([&] { return frame->GetNotebook()->GetPageCount() == 0; }));
    // The whole folder must be empty, not just free of these three names.
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{});

    // Replaced by a new opening of its path.
    window = open(p7m);
    ASSERT_NE(window, nullptr);
    files = temporaryFiles(window);
    // Opening the same path again gives a new window. The old window's files may vanish only
    // later, hence waitUntil.
    frmDocument* again = open(p7m);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, window);
    EXPECT_TRUE(waitUntil([&] { return gone(files); }));
    const std::vector<std::string> kept = temporaryFiles(again);

    // A failed load of the same path replaces it and removes both.
    {
        // Overwriting p7m makes the next open of the same path fail.
        testkit::writeFile(p7m, "not an envelope");
        testkit::ScriptedPrompts prompts(
            std::vector<testkit::ScriptedBox>{{"Errore nel formato del file.", "Errore", wxOK | wxICON_ERROR, wxOK}});
        EXPECT_EQ(open(p7m), nullptr);
    }
    // The failed load also removes the window it replaced, with its files, and nothing stays
    // registered.
    EXPECT_TRUE(waitUntil([&] { return gone(kept); }));
    EXPECT_TRUE(OpenDocuments.empty());
    EXPECT_TRUE(waitUntil([&] { return filesIn(folder).empty(); }));

    // The main window's exit.
    window = open(m7m);
    ASSERT_NE(window, nullptr);
    files = temporaryFiles(window);
    // After the forced close every top-level window, document windows included, must disappear and
    // take its files with it.
    frame->Close(true);
    EXPECT_TRUE(waitUntil([&] { return wxTopLevelWindows.GetCount() == 0; }));
    EXPECT_TRUE(OpenDocuments.empty());
    EXPECT_TRUE(gone(files));
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
    // The destructor closes frame, so a fresh main window is made and also set as theMainFrame.
    frame = new frmMain(nullptr);
    theMainFrame = frame;
}

// The result list is a few lines high: selecting the mark whose CRL line (its
// last) failed brings that line into view; a node whose lines all passed
// then shows from its first line again. Selected by clicks on the display.
TEST_F(TimeMarkWindowTest, TheFirstFailedLineIsInView) {
    // The authority's distribution point answers with no CRL; network time
    // answers, so the time line passes.
    testkit::CrlServer garbage{"this is not a CRL"};
    // The authority's certificate points its CRL at the garbage server.
    testkit::CertSpec spec = testkit::tsaSpec("Ostrova Garbled CRL TSA");
    spec.crlUrls = {garbage.url()};
    const Credential garbledTsa = root.issue(spec);
    testkit::TsaServer garbledServer{garbledTsa};
    testkit::SntpResponder sntp;
    // The reply carries the current time, so the time check passes.
    sntp.setReply(testkit::SntpResponder::serverReply(testkit::SntpResponder::ntpSeconds(time(nullptr))));
    // Points the time lookup at the local responder for the duration of the test.
    testkit::ScopedEnv timeServer("OSTROVA_TIME_SERVER", sntp.address().c_str());

    const Credential mario = signer("Mario", "Rossi");
    const std::string p7m = envelope("visto.txt.p7m", {&mario});
    const std::string tsr = dir.file("visto.txt.p7m.tsr"), m7m = dir.file("visto.txt.m7m");
    {
        desktop::LibraryCall call;
        // The mark comes from garbledServer rather than the fixture's authority.
        ASSERT_EQ(TolmSec_GetTSATimeMark(p7m.c_str(), "", 1, garbledServer.url().c_str(), "", "", tsr.c_str(), "", "",
                                         "", "", "", "", "", ""),
                  0)
            << garbledServer.output();
        ASSERT_EQ(M7M_union(p7m.c_str(), tsr.c_str(), m7m.c_str()), 0);
    }
    // A fixed main window size gives the result list a fixed height.
    frame->SetSize(0, 0, 1000, 760);
    frmDocument* window = open(m7m);
    ASSERT_NE(window, nullptr);
    NodeTree* tree = window->GetEnvelopeTree();
    wxDataViewListCtrl* list = window->GetResultList();
    // 135 pixels high, which is too few to show all eight lines at once.
    EXPECT_EQ(list->GetSize().y, 135);

    // clickRow clicks on the display rather than calling selectAsClick, so the wait after it
    // covers the list being filled.
    ASSERT_TRUE(clickRow(tree, lastChildOf(tree, findNode(window, "Marca Temporale"))));
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 8; })) << "the mark's lines shown";
    std::vector<Row> rows;
    for (unsigned i = 0; i < 8; ++i)
        rows.push_back({utf8(list->GetTextValue(i, 0)), utf8(list->GetTextValue(i, 1)), rowIsRed(list, i)});
    EXPECT_EQ(rows[5], (Row{"Verifica Ora", "Eseguita tramite server ntp", false}));
    EXPECT_EQ(rows[7], (Row{"Verifica CRL", "Risposta non Valida", true}));
    // Every line before the last passed.
    for (size_t i = 0; i < 7; ++i) EXPECT_FALSE(rows[i].red) << i;
    EXPECT_TRUE(waitUntil([&] { return rowInView(list, list->RowToItem(7)); })) << "the CRL line in view";
    EXPECT_FALSE(rowInView(list, list->RowToItem(0))) << "the list shows only some of the lines";

    // The signer's certificate: eight lines, all passed.
    ASSERT_TRUE(clickRow(tree, lastChildOf(tree, findNode(window, "Certificati"))));
    // Waits on the first text as well as the count, because the mark node also had eight lines.
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 8 && list->GetTextValue(0, 0) == "CN Certificato"; }))
        << "the certificate's lines shown";
    for (unsigned i = 0; i < 8; ++i) EXPECT_FALSE(rowIsRed(list, i)) << i;
    EXPECT_TRUE(waitUntil([&] { return rowInView(list, list->RowToItem(0)); })) << "the first line in view";
}

// Tokens other authorities write (OCSP responses among the revocation data,
// a signer named by key id, the authority's certificate not first) show
// their verdict as a plain one does, alone and inside an ".m7m"; a token
// whose ESS attribute names another certificate shows a bad signature.
TEST_F(TimeMarkWindowTest, TokenFormsShowTheirVerdict) {
    const Credential mario = signer("Mario", "Rossi");
    const std::string p7m = envelope("forme.txt.p7m", {&mario});
    // A mark the fixture's authority made for p7m, used as the base for the reshaped tokens.
    const std::string real = testkit::readFile(mark(p7m, "forme.txt.p7m.tsr"));
    // Its own key: a pooled one may be the authority's, whose key identifier
    // would then name this certificate too.
    testkit::CertSpec otherSpec;
    otherSpec.subject = {{"CN", "Altro Certificato"}};
    const Credential other = root.issue(otherSpec, testkit::newRsaKey());
    testkit::tsa::TokenForm cmsOnly;
    // The other certificate comes before the authority's, an OCSP answer sits among the revocation
    // data, and the signer is named by subject key id.
    cmsOnly.certificates = {&other, &tsaCredential};
    cmsOnly.ocspResponse = testkit::tsa::goodOcspResponse(tsaCredential, root);
    cmsOnly.subjectKeyId = true;
    testkit::tsa::TokenForm elsewhereBound;
    elsewhereBound.certificates = {&tsaCredential, &other};
    // The ESS attribute names the other certificate instead of the authority's.
    elsewhereBound.essNames = &other;
    struct Case {
        const char* name;
        // Held by reference; the forms above outlive the cases array.
        const testkit::tsa::TokenForm& form;
        Row verdict;
    };
    const Case cases[] = {
        {"cms-only", cmsOnly, Row{"Verifica Marca", "Verificata e Corretta", false}},
        {"ess-elsewhere", elsewhereBound, Row{"Verifica Marca", "Errore nella firma apposta alla marca", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // makeToken rebuilds the real token in the chosen form with the authority's credential;
        // its response is written as a .tsr.
        const testkit::tsa::MadeToken made = testkit::tsa::makeToken(real, tsaCredential, c.form);
        const std::string tsr = write(std::string(c.name) + ".tsr", made.response);
        // Checked first on its own with p7m as its document, then joined into an m7m, where the
        // first line must give the same verdict.
        frmDocument* alone = open(tsr, p7m);
        ASSERT_NE(alone, nullptr);
        std::vector<Row> rows = markRows(alone);
        ASSERT_EQ(rows.size(), 8u);
        EXPECT_EQ(rows[0], c.verdict);
        EXPECT_EQ(rows[4], (Row{"CN Certificato", "Ostrova Test TSA", false}));

        const std::string m7m = dir.file(std::string(c.name) + ".m7m");
        {
            desktop::LibraryCall call;
            ASSERT_EQ(M7M_union(p7m.c_str(), tsr.c_str(), m7m.c_str()), 0);
        }
        frmDocument* joined = open(m7m);
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(tree(joined)[0], (Shown{0, "Busta firmata e marcata", 2}));
        rows = markRows(joined);
        ASSERT_EQ(rows.size(), 8u);
        EXPECT_EQ(rows[0], c.verdict);
    }
}

TEST_F(DocumentWindowTest, APlainFileIsShownAsNotSigned) {
    const std::string path = write("nota.txt", "nota");
    frmDocument* window = open(path);
    ASSERT_NE(window, nullptr);
    // Two nodes: the root with image 0 and the content node naming the file itself.
    EXPECT_EQ(tree(window), (std::vector<Shown>{{0, "Documento non ancora firmato", 0}, {1, "Documento:" + path, 1}}));
    // Tools 1005, 1008, 1009 and 1011 are enabled, a different set from a signed envelope's.
    EXPECT_EQ(tools(window), "10011010");
    EXPECT_TRUE(select(window, "Documento:" + path).empty());
    // No temporary file is made; the plain file is shown as it is.
    EXPECT_TRUE(temporaryFiles(window).empty());
    window->Close();
    // Closing removes the window from OpenDocuments at once.
    EXPECT_TRUE(OpenDocuments.empty());
}

TEST_F(DocumentWindowTest, Screenshot) {
    const Credential mario = signer("Mario", "Rossi");
    // A fixed size, so each run captures the same layout.
    frame->SetSize(0, 0, 1000, 700);
    frmDocument* window = open(envelope("contratto.pdf.p7m", {&mario}));
    ASSERT_NE(window, nullptr);
    // The certificate node is selected so its lines fill the list in the screenshot.
    selectAsClick(window->GetEnvelopeTree(), lastChildOf(window->GetEnvelopeTree(), findNode(window, "Certificati")));
    wxTheApp->Yield(true);
    testkit::gui::saveScreenshot("document_window");
}

}  // namespace
