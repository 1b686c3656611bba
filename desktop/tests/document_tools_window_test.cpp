// The document window's tools and node activation under the harness's
// display, on envelopes made by the kits and verified by the library over
// the test installation: the check at a chosen date against golden reports,
// extraction, viewing and the certificate details of a node. The harness
// fixes the time zone the reports' dates are shown in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/datectrl.h>
#include <wx/spinctrl.h>
#include <wx/timer.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "builtin_images.h"
#include "cert_details.h"
#include "crl_server.h"
#include "date_prompt.h"
#include "desktop_installation.h"
#include "document_frame.h"
#include "document_session.h"
#include "document_windows.h"
#include "engine_bridge.h"
#include "envelope_kit.h"
#include "fake_xdg_open.h"
#include "halvard.h"
#include "main_frame.h"
#include "node_info.h"
#include "openssl_ocsp.h"
#include "ostrova.h"
#include "pki_kit.h"
#include "revocation.h"
#include "scripted_prompts.h"
#include "temp_dir.h"
#include "temp_names.h"
#include "text_conversion.h"
#include "tree_driving.h"
#include "tsa_cert.h"
#include "tsa_server.h"
#include "validity_report_dialog.h"
#include "wait_until.h"
#include "window_environment.h"
#include "wx_strings.h"

namespace {

using desktoptest::wx;
using desktoptest::utf8;
using desktoptest::activateByDoubleClick;
using desktoptest::childrenOf;
using desktoptest::countNodes;
using desktoptest::lastChildOf;
using desktoptest::selectAsClick;

using desktoptest::filesIn;
using desktoptest::findNode;
using desktoptest::registeredDocument;
using desktoptest::runTool;

using testkit::Credential;
using testkit::utc;
using testkit::gui::waitUntil;
namespace env = testkit::envelope;

// lstat does not follow a final symbolic link, so a dangling link still counts as present; any
// failure, not only a missing path, gives false.
bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Scans every top-level window in list order and returns the first of type T that is both shown
// and modal, so a hidden or modeless T is skipped; nullptr when there is none.
template <class T>
T* shownModal() {
    for (wxWindow* top : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<T*>(top); dialog != nullptr && dialog->IsShown() && dialog->IsModal())
            return dialog;
    return nullptr;
}

// Runs act on the first modal dialog of type T, from a timer: timers fire
// in whichever modal loop is running, also one that starts later.
template <class T>
class WhenShown {
public:
    // The handler captures this, so the object must stay where it was built; every use here keeps
    // it as a local that outlives the tool call it watches.
    explicit WhenShown(std::function<void(T*)> act) : act_(std::move(act)) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // done_ is set and the timer stopped before act_ runs, because act_ may end this modal
            // loop or start another, and a later tick must not reach act_ a second time.
            if (T* dialog = shownModal<T>(); dialog != nullptr && !done_) {
                done_ = true;
                timer_.Stop();
                act_(dialog);
            }
        });
        // Polls every 20 ms; if no modal T ever appears, act_ never runs and done() stays false.
        timer_.Start(20);
    }
    // True once act_ has been called, which tells a caller that the dialog did appear.
    bool done() const { return done_; }

private:
    std::function<void(T*)> act_;
    wxTimer timer_;
    bool done_ = false;
};

// The report dialog as it was shown.
struct ShownReport {
    // False when no report dialog appeared; every other field then keeps its default.
    bool shown = false;
    // The report's HTML, converted to UTF-8 for the golden comparison.
    std::string html;
    std::string title;
    // The dialog's full size, which the first test expects to be 481 by 510.
    wxSize size;
    // The window the dialog was made a child of; the tests expect the document window.
    wxWindow* parent = nullptr;
    // Whether the dialog's icon has the same pixels as the built-in bitmap of that name.
    bool vellumarkIcon = false;
    std::string names;  // the dialog's and the HTML window's
    // Whether the HTML window was created with the wxVSCROLL style flag.
    bool verticalScroll = false;
};

// Sizes are compared before memcmp so the length never runs past either buffer; wxImage keeps 3
// RGB bytes per pixel, so a 16x16 image compares 768 bytes and any alpha is ignored.
bool sameImage(const wxBitmap& a, const wxBitmap& b) {
    const wxImage x = a.ConvertToImage(), y = b.ConvertToImage();
    return x.IsOk() && y.IsOk() && x.GetSize() == y.GetSize() &&
           memcmp(x.GetData(), y.GetData(), static_cast<size_t>(x.GetWidth()) * x.GetHeight() * 3) == 0;
}

// Each test gets its own installation trusting a fixed root, an empty CRL server, a temporary
// folder and the main window sized for double-clicking rows.
class ToolsWindowTest : public ::testing::Test {
protected:
    // The fresh-process start must come before the main window is shown, so that window starts
    // under the test installation's root.
    ToolsWindowTest() {
        desktoptest::startAsFreshProcess(installation.root());
        frame = desktoptest::showMainWindowForDocuments();
        // Room for the rows a test double-clicks.
        frame->SetSize(0, 0, 1000, 760);
    }
    // Undoes the constructor in reverse order: the main window closes before the process state is
    // stopped.
    ~ToolsWindowTest() override {
        desktoptest::closeMainWindowForDocuments(frame);
        desktoptest::stopAsFreshProcess();
    }

    // Valid from 2020 to 2040, so it covers every date the tests check, up to 2031.
    static Credential fixedRoot() {
        testkit::CertSpec spec;
        spec.subject = {{"C", "IT", V_ASN1_PRINTABLESTRING}, {"O", "Ostrova Test"}, {"CN", "Tools Root"}};
        spec.notBefore = utc(2020, 1, 1);
        spec.notAfter = utc(2040, 1, 1);
        return testkit::makeRoot(spec);
    }

    // A signer valid from 2021 to 2030 under the CRL crlUrl (the test's
    // empty one by default).
    Credential signer(const std::string& given, const std::string& surname, const std::string& ocspUrl = "",
                      const std::string& serial = "", const std::string& crlUrl = "") {
        // Each signer's certificate runs from 2021 to 2030, so a check in 2031 falls after its end
        // and gives the expired report.
        testkit::CertSpec spec = testkit::signerSpec(given, surname, "TINIT-" + surname);
        spec.notBefore = utc(2021, 1, 1);
        spec.notAfter = utc(2030, 1, 1);
        // An empty crlUrl falls back to the fixture's server, whose CRL is made from the root
        // alone.
        spec.crlUrls = {crlUrl.empty() ? crl.url() : crlUrl};
        // Without an ocspUrl the certificate carries no OCSP address at all.
        if (!ocspUrl.empty()) spec.ocspUrls = {ocspUrl};
        // A chosen serial lets a CRL or an OCSP index built beforehand name this certificate; when
        // empty, the serial is left to the kit's spec.
        if (!serial.empty()) spec.serial = serial;
        return root.issue(spec);
    }
    // Returns the full path, so callers can open the file just written.
    std::string write(const std::string& name, const std::string& bytes) const {
        testkit::writeFile(dir.file(name), bytes);
        return dir.file(name);
    }
    // Signed on 2024-01-02 12:00 UTC.
    halvard::PKCS7Ptr signedData(const std::vector<const Credential*>& signers,
                                 const std::string& content = "contenuto firmato") {
        // The signing time is given as UTCTime text, inside each signer's 2021 to 2030 validity.
        env::EnvelopeSpec spec;
        spec.content = content;
        spec.signers = signers;
        spec.signingTimeType = V_ASN1_UTCTIME;
        spec.signingTimeText = "240102120000Z";
        return env::makeEnvelope(spec);
    }
    std::string envelope(const std::string& name, const std::vector<const Credential*>& signers,
                         const std::string& content = "contenuto firmato") {
        // The envelope is written in DER form under the given name inside the test folder.
        halvard::PKCS7Ptr p7 = signedData(signers, content);
        return write(name, env::der(p7.get()));
    }

    // second is passed through for windows that need a separate document, as with a time mark; the
    // result is the window registered for path, or nullptr when none was opened.
    frmDocument* open(const std::string& path, const std::string& second = "") {
        frame->OpenSignedDocument(wx(path), wx(second));
        return registeredDocument(path);
    }
    // The ASSERT only returns from this helper, so callers go on; Yield(true) lets the selection
    // handlers run before the next step.
    static void select(frmDocument* window, const wxDataViewItem& item) {
        ASSERT_TRUE(item.IsOk());
        selectAsClick(window->GetEnvelopeTree(), item);
        wxTheApp->Yield(true);
    }
    // Selects the last row under the signers node; a non-empty name then moves the selection to
    // that node, while an empty one leaves the last signer selected.
    static void selectSigner(frmDocument* window, const std::string& name) {
        select(window, lastChildOf(window->GetEnvelopeTree(), findNode(window, "Firmatari")));
        if (!name.empty()) select(window, findNode(window, name));
    }
    // Reports a failure when the double-click went unhandled, but still returns.
    static void activate(frmDocument* window, const wxDataViewItem& item) {
        ASSERT_TRUE(item.IsOk());
        EXPECT_TRUE(activateByDoubleClick(window->GetEnvelopeTree(), item)) << "the activation handled";
    }

    // "Valida al" answered with when (an invalid date: Annulla); the report
    // dialog, when one was shown, is read and closed.
    static ShownReport checkAt(frmDocument* window, const wxDateTime& when) {
        // Both watchers are armed before runTool, because the tool's modal loops only return after
        // the dialogs close; their timers fire inside those loops, and the prompt is answered
        // before the report is read.
        ShownReport seen;
        WhenShown<frmCheckValidita> prompt([&](frmCheckValidita* shown) {
            // An invalid date cancels the prompt, so no report appears and seen.shown stays false.
            if (!when.IsValid()) {
                shown->EndModal(wxID_CANCEL);
                return;
            }
            // Each control found by its id is cast to its type and filled: for 2031-03-01 08:30:05
            // the picker gets the date alone and the three spin controls get 8, 30 and 5.
            dynamic_cast<wxDatePickerCtrl*>(shown->FindWindow(1019))->SetValue(when.GetDateOnly());
            dynamic_cast<wxSpinCtrl*>(shown->FindWindow(1020))->SetValue(when.GetHour());
            dynamic_cast<wxSpinCtrl*>(shown->FindWindow(1021))->SetValue(when.GetMinute());
            dynamic_cast<wxSpinCtrl*>(shown->FindWindow(1022))->SetValue(when.GetSecond());
            // The click is sent to the OK button rather than calling EndModal, so the dialog's own
            // handler reads the values that were just set.
            wxWindow* ok = shown->FindWindow(1023);
            wxCommandEvent click(wxEVT_BUTTON, ok->GetId());
            click.SetEventObject(ok);
            ok->ProcessWindowEvent(click);
        });
        // Everything is read while the report is still shown, and only then is it closed with OK.
        WhenShown<frmShowValidita> report([&](frmShowValidita* shown) {
            seen.shown = true;
            seen.html = utf8(shown->GetReport());
            seen.title = utf8(shown->GetTitle());
            seen.size = shown->GetSize();
            seen.parent = shown->GetParent();
            wxBitmap icon;
            // The icon is copied into a bitmap so sameImage can compare its pixels with the
            // built-in image.
            icon.CopyFromIcon(shown->GetIcon());
            seen.vellumarkIcon = sameImage(icon, GetBitmapResource("vellumark"));
            seen.names = utf8(shown->GetName() + " " + shown->GetHtmlWindow()->GetName());
            seen.verticalScroll = shown->GetHtmlWindow()->HasFlag(wxVSCROLL);
            shown->EndModal(wxID_OK);
        });
        // Returns only after every modal dialog the tool opened has closed.
        runTool(window, frmDocumentI::ID_VALIDATE_AT);
        // Only the prompt must have appeared; cancelled and failing checks rightly show no report,
        // so the report watcher is not checked here.
        EXPECT_TRUE(prompt.done());
        return seen;
    }

    // The report against its golden file, the installation root put in for
    // "@ROOT@". OSTROVA_WRITE_GOLDEN=1 writes the file instead.
    void expectGolden(const std::string& html, const std::string& name) {
        // Each golden file sits in the build's golden folder under the case name plus ".html".
        const std::string file = std::string(OSTROVA_GOLDEN_DIR) + "/" + name + ".html";
        // The installation lives in a new temporary folder on each run, so paths under it are kept
        // in the golden files as a placeholder.
        std::string rootDir = utf8(desktop::app().GetInstallDir());
        // In write mode the report is stored and not compared, so the test cannot fail on its
        // content.
        if (getenv("OSTROVA_WRITE_GOLDEN") != nullptr) {
            std::string generic = html;
            // Replaces every occurrence of the root: with a root of /tmp/a, "/tmp/a/img.png" is
            // stored as "@ROOT@/img.png".
            for (size_t at; (at = generic.find(rootDir)) != std::string::npos;)
                generic.replace(at, rootDir.size(), "@ROOT@");
            testkit::writeFile(file, generic);
            return;
        }
        std::string expected = testkit::readFile(file);
        // 6 is the length of "@ROOT@"; every placeholder is put back to the current root before
        // comparing.
        for (size_t at; (at = expected.find("@ROOT@")) != std::string::npos;) expected.replace(at, 6, rootDir);
        EXPECT_EQ(html, expected) << name;
    }

    // Members are built in declaration order, so the root exists before the installation that
    // trusts it and the CRL it signs.
    Credential root = fixedRoot();
    testkit::DesktopInstallation installation{{{&root}}};
    // The CRL names no revoked certificate; signers built without a crlUrl point at this server.
    testkit::CrlServer crl{testkit::makeCrlDer(root)};
    testkit::TempDir dir;
    // Set by the constructor and closed by the destructor.
    frmMain* frame = nullptr;
};

// Made in the harness's time zone, which the report shows.
wxDateTime mid2024() { return wxDateTime(1, wxDateTime::Jun, 2024, 12, 0, 0); }

// One signer checked inside and after its validity, then a cancelled prompt.
TEST_F(ToolsWindowTest, ValidityPeriodAtTwoDatesAndTheDialog) {
    const Credential mario = signer("Mario", "Rossi");
    frmDocument* window = open(envelope("periodo.txt.p7m", {&mario}));
    ASSERT_NE(window, nullptr);
    // An empty name leaves the signer row selected, which the check works on.
    selectSigner(window, "");

    // The middle of 2024 lies inside the signer's 2021 to 2030 validity.
    const ShownReport valid = checkAt(window, mid2024());
    ASSERT_TRUE(valid.shown);
    EXPECT_EQ(valid.title, "Risultati controllo di validita'");
    EXPECT_EQ(valid.size, wxSize(481, 510));
    EXPECT_EQ(valid.parent, window);
    EXPECT_TRUE(valid.vellumarkIcon);
    EXPECT_EQ(valid.names, "dialog htmlWindow");
    EXPECT_TRUE(valid.verticalScroll);
    expectGolden(valid.html, "valid-2024");

    // March 2031 falls after the certificate's 2030 end, so this report is the expired one.
    const ShownReport expired = checkAt(window, wxDateTime(1, wxDateTime::Mar, 2031, 8, 30, 5));
    ASSERT_TRUE(expired.shown);
    expectGolden(expired.html, "expired-2031");
    // The records are those of the last check.
    EXPECT_EQ(window->GetSigners()[0].SignerCert.CertValidOk, 0);

    // Annulla: no check, no report.
    const wxString content = window->GetContentFile();
    // Cancelling the prompt must leave the window's content file as it was.
    EXPECT_FALSE(checkAt(window, wxDateTime()).shown);
    EXPECT_EQ(window->GetContentFile(), content);
}

// Each revocation source is checked at a date before and a date after the revocation.
TEST_F(ToolsWindowTest, RevocationAtTheChosenDate) {
    const std::string crlRevoked = testkit::newSerial(), ocspRevoked = testkit::newSerial(),
                      ocspGood = testkit::newSerial();
    // before (1 February) and after (1 April) fall on either side of this 1 March revocation.
    const time_t revokedAt = utc(2024, 3, 1);
    // This CRL lists only crlRevoked, revoked at revokedAt.
    testkit::CrlServer revokingCrl(
        testkit::makeCrlDer(root, testkit::CrlSpec{{{testkit::hexOfSerial(crlRevoked), revokedAt, -1}}}));
    testkit::OpensslOcspOptions options;
    options.ca = &root;
    options.signer = &root;
    // The responder reports ocspRevoked as revoked for key compromise and crlRevoked as good, so
    // the last case has the CRL and OCSP disagreeing.
    options.index = {{testkit::hexOfSerial(ocspGood), false, 0, ""},
                     {testkit::hexOfSerial(ocspRevoked), true, revokedAt, "keyCompromise"},
                     {testkit::hexOfSerial(crlRevoked), false, 0, ""}};
    testkit::OpensslOcsp ocsp(options);

    struct Case {
        const char* golden;
        Credential signer;
        wxDateTime when;
    };
    const wxDateTime before(1, wxDateTime::Feb, 2024, 9, 0, 0), after(1, wxDateTime::Apr, 2024, 9, 0, 0);
    // The OCSP-only cases keep the fixture's empty CRL, so only the responder can report the
    // revocation.
    const Case cases[] = {
        {"crl-revoked-before", signer("Revocato", "Crl", "", crlRevoked, revokingCrl.url()), before},
        {"crl-revoked-after", signer("Revocato", "Crl", "", crlRevoked, revokingCrl.url()), after},
        {"ocsp-revoked-before", signer("Revocato", "Ocsp", ocsp.url(), ocspRevoked), before},
        {"ocsp-revoked-after", signer("Revocato", "Ocsp", ocsp.url(), ocspRevoked), after},
        {"crl-revoked-ocsp-good", signer("Revocato", "Entrambi", ocsp.url(), crlRevoked, revokingCrl.url()), after},
    };
    // Each case opens its own envelope in its own window, which stays open for the rest of the
    // test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        frmDocument* window = open(envelope(std::string(c.golden) + ".p7m", {&c.signer}));
        ASSERT_NE(window, nullptr);
        selectSigner(window, "");
        const ShownReport report = checkAt(window, c.when);
        ASSERT_TRUE(report.shown);
        expectGolden(report.html, c.golden);
    }
}

// Offline OCSP, a counter-signer, a signer inside a time-marked file, and names with markup, each
// against a golden report.
TEST_F(ToolsWindowTest, OfflineCounterSignerMarkedSignerAndCraftedNames) {
    testkit::OpensslOcspOptions options;
    options.ca = &root;
    options.signer = &root;
    // No index is set here, so the responder is given no entries for these certificates.
    testkit::OpensslOcsp ocsp(options);

    // Offline: OCSP "ERROR-" in the report, the local clock as the source.
    {
        // The signer names the responder, so the check would query it if the network were on.
        const Credential offline = signer("Senza", "Rete", ocsp.url(), testkit::newSerial());
        frmDocument* window = open(envelope("offline.p7m", {&offline}));
        ASSERT_NE(window, nullptr);
        selectSigner(window, "");
        // The network state is restored before the ASSERT, so a missing report still leaves the
        // network on for the later blocks.
        SET_NetworkState(0);
        const ShownReport report = checkAt(window, mid2024());
        SET_NetworkState(1);
        ASSERT_TRUE(report.shown);
        expectGolden(report.html, "offline");
    }
    // A counter-signer's report is its own.
    {
        const Credential anna = signer("Anna", "Bianchi"), carlo = signer("Carlo", "Verdi");
        halvard::PKCS7Ptr p7 = signedData({&anna});
        // Attaches a counter-signature made by the second credential to the envelope's signer.
        env::attachCounterSignatureChain(p7.get(), carlo, 1);
        frmDocument* window = open(write("contro.p7m", env::der(p7.get())));
        ASSERT_NE(window, nullptr);
        // The counter-signer's row is found by its label, which adds the counter-signature mark to
        // the name.
        selectSigner(window, "Carlo Verdi(Controfirma)");
        const ShownReport report = checkAt(window, mid2024());
        ASSERT_TRUE(report.shown);
        expectGolden(report.html, "counter-signer");
    }
    // A signer of a ".m7m" is checked through the envelope part.
    {
        const Credential mario = signer("Mario", "Rossi");
        const std::string p7m = envelope("atto.txt.p7m", {&mario});
        const Credential tsaCredential = testkit::makeTsa(root);
        testkit::TsaServer tsa(tsaCredential);
        const std::string tsr = dir.file("atto.txt.p7m.tsr"), m7m = dir.file("atto.txt.m7m");
        {
            // The library calls below are made while this object lives.
            desktop::LibraryCall call;
            // Asks the test TSA for a time mark on the envelope and writes it to tsr; the server's
            // output is shown on failure.
            ASSERT_EQ(TolmSec_GetTSATimeMark(p7m.c_str(), "", 1, tsa.url().c_str(), "", "", tsr.c_str(), "", "", "", "",
                                             "", "", "", ""),
                      0)
                << tsa.output();
            // Joins the envelope and its time mark into the .m7m file that is opened next.
            ASSERT_EQ(M7M_union(p7m.c_str(), tsr.c_str(), m7m.c_str()), 0);
        }
        frmDocument* window = open(m7m);
        ASSERT_NE(window, nullptr);
        selectSigner(window, "");
        const ShownReport report = checkAt(window, mid2024());
        ASSERT_TRUE(report.shown);
        expectGolden(report.html, "marked-signer");
    }
    // Markup in a name shows as text.
    const struct {
        const char* golden;
        const char *given, *surname;
    } names[] = {
        {"crafted-img", "<IMG src=\"image/firma_ok.png\">", "X"},
        {"ampersand-quote", "Rossi & \"Figli\"", "Srl"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.golden);
        const Credential crafted = signer(n.given, n.surname);
        frmDocument* window = open(envelope(std::string(n.golden) + ".p7m", {&crafted}));
        ASSERT_NE(window, nullptr);
        selectSigner(window, "");
        const ShownReport report = checkAt(window, mid2024());
        ASSERT_TRUE(report.shown);
        // Only this prefix is checked directly; the rest of the escaping is held by the golden
        // file.
        EXPECT_EQ(report.html.find("<IMG src=\"image/"), std::string::npos);
        expectGolden(report.html, n.golden);
    }
}

// A check that fails on a damaged envelope must keep the records, tree, content file and temporary
// files of the last good check.
TEST_F(ToolsWindowTest, AFailedCheckLeavesTheWindowAsItWas) {
    const Credential mario = signer("Mario", "Rossi");
    const std::string path = envelope("guasto.pdf.p7m", {&mario});
    frmDocument* window = open(path);
    ASSERT_NE(window, nullptr);
    selectSigner(window, "");
    // Counted after the window opened, so its own content file is part of this baseline.
    const size_t temporaries = filesIn(GetTempDirectory()).size();

    // Two good checks leave one content file.
    ASSERT_TRUE(checkAt(window, mid2024()).shown);
    ASSERT_TRUE(checkAt(window, mid2024()).shown);
    // The count matches the baseline, so repeated checks add no temporary files.
    EXPECT_EQ(filesIn(GetTempDirectory()).size(), temporaries);

    // A copy of the first 50 records, compared byte for byte after the failed check.
    std::vector<TOLM_SIGNER> records(window->GetSigners(), window->GetSigners() + 50);
    const int count = window->GetSignerCount();
    const wxString content = window->GetContentFile();
    const size_t nodes = countNodes(window->GetEnvelopeTree());
    // The envelope on disk is replaced with bytes that are not an envelope, so the next check
    // fails on the format.
    testkit::writeFile(path, "non una busta");
    {
        // The format error box is answered with OK, and its parent must be the document window.
        testkit::ScriptedPrompts prompts(
            std::vector<testkit::ScriptedBox>{{"Errore nel formato del file.", "Errore", wxOK | wxICON_ERROR, wxOK}});
        EXPECT_FALSE(checkAt(window, mid2024()).shown);
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.shown()[0].parent, window);
    }
    // The window stays registered under the same path after the failure.
    EXPECT_EQ(registeredDocument(path), window);
    EXPECT_EQ(window->GetSignerCount(), count);
    EXPECT_EQ(memcmp(records.data(), window->GetSigners(), sizeof(TOLM_SIGNER) * 50), 0);
    EXPECT_EQ(window->GetContentFile(), content);
    EXPECT_EQ(countNodes(window->GetEnvelopeTree()), nodes);
    EXPECT_EQ(filesIn(GetTempDirectory()).size(), temporaries);

    // "Estrai" still writes the content.
    {
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedBox>{
            {"Aprire il documento estratto ?", "Aprire...", wxYES_NO | wxICON_QUESTION, wxNO}});
        // Extraction works from the content kept earlier, not from the damaged file.
        runTool(window, frmDocumentI::ID_EXTRACT);
    }
    // The extracted file goes beside the envelope, named without the last extension.
    EXPECT_EQ(testkit::readFile(dir.file("guasto.pdf")), "contenuto firmato");

    window->Close();
    // Closing completes later, so the test waits until the window is unregistered.
    EXPECT_TRUE(waitUntil([&] { return registeredDocument(path) == nullptr; }));
    EXPECT_FALSE(exists(utf8(content)));
    // One file fewer than the baseline: closing removed the window's own content file.
    EXPECT_EQ(filesIn(GetTempDirectory()).size(), temporaries - 1);
}

// Where extraction writes the content depending on what already exists, and when the result is
// opened.
TEST_F(ToolsWindowTest, ExtractWritesBesideTheEnvelopeOrAsksWhere) {
    const Credential mario = signer("Mario", "Rossi");
    // The fake desktop opener records each path it is given; it is cleared so earlier tests do not
    // count.
    const testkit::gui::FakeXdgOpen& xdgOpen = testkit::gui::windowEnvironment().xdgOpen();
    xdgOpen.clear();
    const auto openQuestion = [](int answer) {
        return testkit::ScriptedBox{"Aprire il documento estratto ?", "Aprire...", wxYES_NO | wxICON_QUESTION, answer};
    };

    // No report.pdf yet: written without a question, then opened by the
    // desktop on Yes.
    const std::string pdfEnvelope = envelope("report.pdf.p7m", {&mario});
    // The content name is the envelope's name without ".p7m", so report.pdf.p7m extracts to
    // report.pdf.
    frmDocument* window = open(pdfEnvelope);
    ASSERT_NE(window, nullptr);
    const std::string pdf = dir.file("report.pdf");
    {
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{openQuestion(wxYES)});
        runTool(window, frmDocumentI::ID_EXTRACT);
    }
    EXPECT_EQ(testkit::readFile(pdf), "contenuto firmato");
    // The opener is called after the tool returns, so the test waits for it.
    EXPECT_TRUE(waitUntil([&] { return xdgOpen.calls().size() == 1; }));
    EXPECT_EQ(xdgOpen.calls(), (testkit::gui::FakeXdgOpen::Calls{{pdf}}));

    // report.pdf present: the save chooser with the extension's filter; an
    // existing choice is replaced after the question.
    testkit::writeFile(pdf, "vecchio");
    const std::string other = dir.file("altro.pdf");
    testkit::writeFile(other, "altro vecchio");
    {
        // The chooser is expected with this title, folder, filter and default path and is answered
        // with another existing file; the replace question follows, and No skips opening.
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{
            testkit::ScriptedSavePath{{"Estrai il documento.", wx(dir.path()),
                                       "File da Estrarre (*.pdf)|*.pdf|File da Estrarre (*.*)|*", wx(pdf)},
                                      false,
                                      wx(other)},
            testkit::ScriptedBox{wx(other + " esiste gi\xC3\xA0.\nSostituirlo?"), "Estrai il documento.",
                                 wxYES_NO | wxICON_WARNING, wxYES},
            openQuestion(wxNO)});
        runTool(window, frmDocumentI::ID_EXTRACT);
    }
    EXPECT_EQ(testkit::readFile(other), "contenuto firmato");
    // The file beside the envelope keeps its old bytes, since a different path was chosen.
    EXPECT_EQ(testkit::readFile(pdf), "vecchio");
    // Cancelled: the notice, nothing written.
    {
        // An empty answer from the chooser stands for cancel, which must bring up the notice.
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{
            testkit::ScriptedSavePath{{"Estrai il documento.", wx(dir.path()),
                                       "File da Estrarre (*.pdf)|*.pdf|File da Estrarre (*.*)|*", wx(pdf)},
                                      false,
                                      ""},
            testkit::ScriptedBox{"Operazione annullata dall'utente.", "Attenzione", wxOK | wxICON_INFORMATION, wxOK}});
        runTool(window, frmDocumentI::ID_EXTRACT);
    }
    EXPECT_EQ(testkit::readFile(pdf), "vecchio");

    // A content name without '.': the catch-all filter only.
    frmDocument* bare = open(envelope("LEGGIMI.p7m", {&mario}));
    // Its content name, LEGGIMI, has no extension.
    ASSERT_NE(bare, nullptr);
    // The file already exists, so the chooser appears, this time with only the catch-all filter.
    testkit::writeFile(dir.file("LEGGIMI"), "vecchio");
    {
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{
            testkit::ScriptedSavePath{
                {"Estrai il documento.", wx(dir.path()), "File da Estrarre (*.*)|*", wx(dir.file("LEGGIMI"))},
                false,
                wx(dir.file("LEGGIMI.txt"))},
            openQuestion(wxNO)});
        runTool(bare, frmDocumentI::ID_EXTRACT);
    }
    EXPECT_EQ(testkit::readFile(dir.file("LEGGIMI.txt")), "contenuto firmato");

    // A content that is itself an envelope opens in a document window.
    halvard::PKCS7Ptr inner = signedData({&mario});
    // The content is an envelope in DER form, so extracting interna.p7m.p7m gives interna.p7m.
    frmDocument* outer = open(envelope("interna.p7m.p7m", {&mario}, env::der(inner.get())));
    ASSERT_NE(outer, nullptr);
    {
        // Yes on an extracted envelope opens a new document window instead of calling the opener.
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{openQuestion(wxYES)});
        runTool(outer, frmDocumentI::ID_EXTRACT);
    }
    frmDocument* opened = registeredDocument(dir.file("interna.p7m"));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetSignerCount(), 1);
    EXPECT_EQ(registeredDocument(dir.file("interna.p7m.p7m")), outer);
    // The opener's single call is still the one from report.pdf.
    EXPECT_EQ(xdgOpen.calls().size(), 1u);
}

// A write that fails must show the error and leave no file, no new window and no opener call.
TEST_F(ToolsWindowTest, AFailedCopyShowsTheErrorAndOpensNothing) {
    const Credential mario = signer("Mario", "Rossi");
    const testkit::gui::FakeXdgOpen& xdgOpen = testkit::gui::windowEnvironment().xdgOpen();
    xdgOpen.clear();
    frmDocument* window = open(envelope("cartella.p7m", {&mario}));
    ASSERT_NE(window, nullptr);
    // A folder with the content's name sits where the file would be written, so writing it fails.
    ASSERT_EQ(mkdir(dir.file("cartella").c_str(), 0700), 0);
    const std::vector<std::string> before = filesIn(wx(dir.path()));
    {
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{
            testkit::ScriptedBox{"Errore nella scrittura del file.", "Errore", wxOK | wxICON_ERROR, wxOK}});
        runTool(window, frmDocumentI::ID_EXTRACT);
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.shown()[0].parent, window);
    }
    EXPECT_EQ(filesIn(wx(dir.path())), before);
    EXPECT_TRUE(filesIn(wx(dir.file("cartella"))).empty());
    // Only the envelope's own window is open.
    EXPECT_EQ(OpenDocuments.size(), 1u);
    // Lets any queued call to the opener arrive before it is checked.
    wxTheApp->Yield(true);
    EXPECT_TRUE(xdgOpen.calls().empty());
}

// Activating a time-marked file's document node, a plain time mark's document node, and a
// counter-signer's certificate node.
TEST_F(ToolsWindowTest, ActivatingNodes) {
    const Credential mario = signer("Mario", "Rossi"), carlo = signer("Carlo", "Verdi");
    const testkit::gui::FakeXdgOpen& xdgOpen = testkit::gui::windowEnvironment().xdgOpen();
    xdgOpen.clear();

    // The document node of a ".m7m": the content, opened at once.
    const std::string p7m = envelope("atto.txt.p7m", {&mario});
    const Credential tsaCredential = testkit::makeTsa(root);
    testkit::TsaServer tsa(tsaCredential);
    const std::string tsr = dir.file("atto.txt.p7m.tsr"), m7m = dir.file("atto.txt.m7m");
    {
        desktop::LibraryCall call;
        ASSERT_EQ(TolmSec_GetTSATimeMark(p7m.c_str(), "", 1, tsa.url().c_str(), "", "", tsr.c_str(), "", "", "", "", "",
                                         "", "", ""),
                  0)
            << tsa.output();
        ASSERT_EQ(M7M_union(p7m.c_str(), tsr.c_str(), m7m.c_str()), 0);
    }
    frmDocument* marked = open(m7m);
    ASSERT_NE(marked, nullptr);
    // The content file does not exist yet, so activation writes it at once and opens it.
    activate(marked, findNode(marked, "Documento:" + dir.file("atto.txt")));
    EXPECT_EQ(testkit::readFile(dir.file("atto.txt")), "contenuto firmato");
    EXPECT_TRUE(waitUntil([&] { return xdgOpen.calls().size() == 1; }));
    EXPECT_EQ(xdgOpen.calls(), (testkit::gui::FakeXdgOpen::Calls{{dir.file("atto.txt")}}));

    // Present already: the toolkit-confirmed save chooser; cancelled, the
    // notice.
    {
        // The chooser here starts in "." and its true flag differs from the extraction tests; an
        // empty answer brings up the notice.
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{
            testkit::ScriptedSavePath{
                {"Estrai il documento.", ".", "File da Estrarre (*.txt)|*.txt|File da Estrarre (*.*)|*",
                 wx(dir.file("atto.txt"))},
                true,
                ""},
            testkit::ScriptedBox{"Operazione annullata dall'utente.", "Attenzione", wxOK | wxICON_INFORMATION, wxOK}});
        activate(marked, findNode(marked, "Documento:" + dir.file("atto.txt")));
    }
    // Chosen: written there and opened without a question.
    {
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{testkit::ScriptedSavePath{
            {"Estrai il documento.", ".", "File da Estrarre (*.txt)|*.txt|File da Estrarre (*.*)|*",
             wx(dir.file("atto.txt"))},
            true,
            wx(dir.file("copia.txt"))}});
        // A chosen path is written and opened without the open question.
        activate(marked, findNode(marked, "Documento:" + dir.file("atto.txt")));
    }
    EXPECT_EQ(testkit::readFile(dir.file("copia.txt")), "contenuto firmato");
    // A second opener call, for the chosen copy.
    EXPECT_TRUE(waitUntil([&] { return xdgOpen.calls().size() == 2; }));

    // A time mark's document node: nothing.
    const std::string plain = write("nota.txt", "nota");
    const std::string plainMark = dir.file("nota.txt.tsr");
    {
        desktop::LibraryCall call;
        ASSERT_EQ(TolmSec_GetTSATimeMark(plain.c_str(), "", 1, tsa.url().c_str(), "", "", plainMark.c_str(), "", "", "",
                                         "", "", "", "", ""),
                  0);
    }
    // The time mark is opened together with the file it marks.
    frmDocument* mark = open(plainMark, plain);
    ASSERT_NE(mark, nullptr);
    // The marked file is removed, so any file written by the activation would show up in the check
    // below.
    remove(plain.c_str());
    {
        // No answers are scripted for this activation.
        testkit::ScriptedPrompts nothing;
        activate(mark, findNode(mark, "Documento:" + plain));
    }
    EXPECT_FALSE(exists(plain));

    // A counter-signer's certificate node shows that counter-signer.
    halvard::PKCS7Ptr p7 = signedData({&mario});
    env::attachCounterSignatureChain(p7.get(), carlo, 1);
    frmDocument* counter = open(write("contro.p7m", env::der(p7.get())));
    ASSERT_NE(counter, nullptr);
    // Among the certificate children, the node whose text is the counter-signer's name is the one
    // activated.
    const wxDataViewItem certificates = findNode(counter, "Certificati");
    wxDataViewItem carloNode;
    for (const wxDataViewItem& c : childrenOf(counter->GetEnvelopeTree(), certificates))
        if (counter->GetEnvelopeTree()->GetItemText(c) == "Carlo Verdi") carloNode = c;
    ASSERT_TRUE(carloNode.IsOk());
    std::string shownName;
    wxWindow* owner = nullptr;
    // Column 1 of every row of the details list is joined with "|" for the name checks.
    WhenShown<frmCertsDetails> details([&](frmCertsDetails* shown) {
        owner = shown->GetParent();
        wxListCtrl* fields = shown->GetFieldList();
        for (long i = 0; i < fields->GetItemCount(); ++i) shownName += utf8(fields->GetItemText(i, 1)) + "|";
        shown->EndModal(wxID_OK);
    });
    activate(counter, carloNode);
    EXPECT_TRUE(details.done());
    EXPECT_EQ(owner, counter);
    // The details show the counter-signer's name with the surname first, and not the main
    // signer's.
    EXPECT_NE(shownName.find("Verdi Carlo"), std::string::npos) << shownName;
    EXPECT_EQ(shownName.find("Rossi Mario"), std::string::npos) << shownName;
}

// A file whose content looks like code brings up the warning before it is given to the opener.
TEST_F(ToolsWindowTest, ViewHandsThePathToTheDesktopAfterTheWarning) {
    const testkit::gui::FakeXdgOpen& xdgOpen = testkit::gui::windowEnvironment().xdgOpen();
    xdgOpen.clear();
    const std::string script = write("run.sh", "echo ciao\n");
    frmDocument* window = open(script);
    ASSERT_NE(window, nullptr);
    {
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedBox>{
            {"ATTENZIONE!!! Il file che si intende aprire sembra contenere codice eseguibile.\n"
             "Selezionare \"SI\" per eseguire il file prima della sottoscrizione o \"NO\" per procedere "
             "direttamente alla firma.",
             "ATTENZIONE!!! ", wxYES_NO | wxICON_QUESTION, wxYES}});
        // Yes to the warning hands the path to the desktop opener.
        runTool(window, frmDocumentI::ID_VIEW);
    }
    // The opener is called after the tool returns, so the test waits for that single call.
    EXPECT_TRUE(waitUntil([&] { return xdgOpen.calls().size() == 1; }));
    EXPECT_EQ(xdgOpen.calls(), (testkit::gui::FakeXdgOpen::Calls{{script}}));
}

}  // namespace
