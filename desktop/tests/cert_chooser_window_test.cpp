// The certificate chooser under the harness's display, through the real
// library: SoftHSM2 cards (also behind copies of the test module that hide
// cards or pad a serial) and the remote-signing test service. What a choice
// stores is read back from the written "config.ini".
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cert_chooser.h"
#include "cert_details.h"
#include "configured_cert.h"
#include "dialog_probes.h"
#include "dialog_testing.h"
#include "engine_bridge.h"
#include "fault_module_kit.h"
#include "grown_size.h"
#include "main_frame.h"
#include "node_info.h"
#include "ostrova.h"
#include "remote_service.h"
#include "signing_world.h"
#include "text_conversion.h"
#include "tree_driving.h"

namespace {

using desktoptest::activateByDoubleClick;
using desktoptest::childrenOf;
using desktoptest::findNodeIn;
using desktoptest::rootOf;
using desktoptest::selectAsClick;

using testkit::ScriptedBox;
using testkit::ScriptedPin;
using testkit::pkcs11::FaultModule;
using testkit::remote::RemoteService;

// The box the chooser is expected to show when Continua is pressed on a row that is not a
// certificate (the root, a card, the remote account), answered with OK; the dialog stays open
// after it.
const ScriptedBox kSelectOne{"E' necessario selezionare un certificato.", "Errore", wxOK | wxICON_ERROR, wxOK};
// The text of the box shown when the remote service refuses the password; the row that scripts it
// also expects nothing cached afterwards.
const char* const kRemoteFailed =
    "Errore di connessione con il server remoto o password errata\nimpossibile recuperare certificati remoti";

// A loopback port nothing listens on.
int closedPort() {
    // Binding to port 0 of the loopback address lets the kernel pick a free port; getsockname
    // reads it back, and the socket is closed so no one listens there when the port is used.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname takes the length in and writes the real length back, so it must be a variable.
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    // sin_port is in network byte order; ntohs turns it into the number a URL needs.
    return ntohs(address.sin_port);
}

// An item of the tree as the test reads it.
struct Item {
    std::string label;
    // The image index exactly as GetItemImage reports it; the tests compare it with 13, 3 and 4 as
    // given.
    int image;
    std::vector<Item> children;
};

// The chooser's controls, reached also on a chooser the program made.
struct Access : frmChoseCert {
    // Access derives from frmChoseCert only so that these pointers to member can name its
    // protected controls; applied to any frmChoseCert*, they reach a chooser the test did not
    // build, as ChooseRossi does.
    static NodeTree* tree(frmChoseCert* d) { return d->*(&Access::m_tree); }
    static wxButton* refresh(frmChoseCert* d) { return d->*(&Access::m_refresh); }
    static wxButton* cancel(frmChoseCert* d) { return d->*(&Access::m_cancel); }
    static wxButton* proceed(frmChoseCert* d) { return d->*(&Access::m_continue); }
};

// Copies the subtree depth first, each child in the order childrenOf gives, so one comparison
// covers a whole branch.
Item readItem(const NodeTree* tree, const wxDataViewItem& id) {
    Item item{LocalBytes(tree->GetItemText(id)), tree->GetItemImage(id), {}};
    for (const wxDataViewItem& child : childrenOf(tree, id)) item.children.push_back(readItem(tree, child));
    return item;
}

// A chooser of the test's own.
struct Chooser : frmChoseCert {
    using frmChoseCert::frmChoseCert;
    NodeTree* treeCtrl() { return Access::tree(this); }
    Item tree() { return readItem(treeCtrl(), rootOf(treeCtrl())); }
    Item read(const wxDataViewItem& id) { return readItem(treeCtrl(), id); }
    // The parent is passed through as given; the default is an unset item.
    wxDataViewItem find(const std::string& label, wxDataViewItem parent = wxDataViewItem()) {
        return findNodeIn(treeCtrl(), label, parent);
    }
};

// Selects item and presses "Continua".
void choose(frmChoseCert* dialog, const wxDataViewItem& item) {
    // An ASSERT in a void helper returns only from the helper; the calling test goes on and fails
    // on its own later checks.
    ASSERT_TRUE(item.IsOk());
    // Continua acts on the tree's current selection, so the item must be selected before the
    // button is pressed.
    selectAsClick(Access::tree(dialog), item);
    desktoptest::click(Access::proceed(dialog));
}

// Turns each item into "label image" (Rossi Mario with image 3 gives "Rossi Mario 3") and sorts
// them, so the checks do not depend on the order in which a card lists its certificates.
std::vector<std::string> labelsOf(const std::vector<Item>& items) {
    std::vector<std::string> labels;
    for (const Item& item : items) labels.push_back(item.label + " " + std::to_string(item.image));
    std::sort(labels.begin(), labels.end());
    return labels;
}

// Tests of the chooser built on the signing world; useSoftHsm installs only the SoftHSM test
// module, under the name "SoftHSM".
class CertChooser : public desktoptest::SigningWorld {
protected:
    void useSoftHsm() { install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}}); }
    // The account of the test service, ServerAS answering.
    void configureAccount(const RemoteService& service) {
        Ostrova& app = desktop::app();
        app.SetServerAS(FromUtf8(service.url().c_str()));
        // The second server is a loopback port with no listener, so any request sent there fails
        // to connect.
        app.SetServerAS2(wxString::Format("https://127.0.0.1:%d/RemoteSign", closedPort()));
        app.SetUserNameAS("tester");
        // The coin flip is pinned to 1 so the run does not depend on chance.
        desktop::useCoinFlip([] { return 1; });
    }
    // The test service's account password, as the prompts and the cache hold it.
    const wxString password = FromUtf8(RemoteService::account().password.c_str());
};

TEST_F(CertChooser, CardsAreListedByRecordHiddenOnesLeftOutAndAPaddedSerialStoredWhole) {
    FaultModule hidden(dir.path(), "nascosto"), reader(dir.path(), "lettore");
    hidden.rewriteToken("*", "serial", "0000000000000000");
    reader.rewriteToken("CartaA", "serial", "0000000000000000");
    reader.rewriteToken("CartaB", "serial", "AB12");
    install({{"Nascosto", hidden.path()}, {"SoftHSM", testkit::pkcs11::kSoftHsmModule}, {"Lettore", reader.path()}});
    testkit::ScriptedPrompts prompts;
    Chooser dialog(nullptr, 0);
    dialog.Show();
    EXPECT_EQ(dialog.GetTitle(), "Seleziona un certificato di firma.");
    EXPECT_EQ(dialog.GetSize(), desktoptest::grownSize(&dialog, wxSize(591, 389)));
    EXPECT_TRUE(dialog.HasFlag(wxSTAY_ON_TOP));
    EXPECT_EQ(dialog.GetResult(), "-1");

    const Item root = dialog.tree();
    EXPECT_EQ(root.label, "Dispositivi");
    EXPECT_EQ(root.image, 13);
    // The hidden module's records come first: every block stays its card's.
    ASSERT_EQ(root.children.size(), 3u);
    std::vector<std::vector<std::string>> softHsmCards;
    for (size_t i = 0; i < 2; ++i) {
        const Item& card = root.children[i];
        // The SoftHSM cards are shown by their serial, whose label is 16 characters long.
        EXPECT_EQ(card.label.size(), 16u) << card.label;
        EXPECT_EQ(card.image, 13);
        softHsmCards.push_back(labelsOf(card.children));
    }
    // The two SoftHSM cards can appear in either order, so their sorted certificate lists are
    // compared as a sorted pair.
    std::sort(softHsmCards.begin(), softHsmCards.end());
    EXPECT_EQ(softHsmCards,
              (std::vector<std::vector<std::string>>{{"Bianchi Mario 4", "Rossi Mario 3"}, {"Verdi Mario 3"}}));
    const Item& padded = root.children[2];
    EXPECT_EQ(padded.label, "AB12");
    EXPECT_EQ(labelsOf(padded.children), std::vector<std::string>{"Verdi Mario 3"});

    // Chooses the certificate under the AB12 card, so the checks below see how a short serial is
    // stored.
    choose(&dialog, dialog.find("Verdi Mario", dialog.find("AB12")));
    EXPECT_EQ(dialog.GetResult(), "0");
    EXPECT_FALSE(dialog.IsShown());

    // Rereads the written config.ini, so the checks see what was saved, not values held in memory.
    reloadSettings();
    Ostrova& app = desktop::app();
    // Stored padded to 16 characters: "AB12" followed by 12 spaces.
    EXPECT_EQ(LocalBytes(app.GetSerial()), "AB12            ");
    EXPECT_EQ(app.GetModule(), "Lettore");
    EXPECT_EQ(app.GetCert(), "firma-b");
    EXPECT_EQ(app.GetToken(), "2");
    // A buffer of 50 card records for the call to fill; matched starts at -1 and is set to the
    // index of the record that matches the stored choice.
    std::vector<TOLM_CARD> cards(50);
    int count = 0, matched = -1;
    EXPECT_TRUE(IsConfiguredCertAvailable(cards.data(), &count, &matched));
    ASSERT_GE(matched, 0);
    EXPECT_EQ(FromLocalField(cards[matched].SlotId), app.GetSlot());
    EXPECT_STREQ(cards[matched].TokenIndex, "2");
}

TEST_F(CertChooser, TheRemoteAccountIsListedWithThePasswordOfItsUserOnly) {
    if (!RemoteService::rootTrusted()) GTEST_SKIP() << "the build refuses the test service root";
    RemoteService service;
    useSoftHsm();
    configureAccount(service);
    const wxString prompt = "Immetti password utente:tester";
    struct Row {
        const char* name;
        wxString cachedPassword, cachedUser;
        std::vector<testkit::ScriptedPrompt> script;
        bool accountItem;
        size_t certificates;
        wxString cachedAfter, cachedUserAfter;
    };
    // Each row sets the cached password and user, scripts the prompts, and gives whether the
    // account item appears, how many certificates it lists and what the cache holds afterwards;
    // for example, a password cached for "other" is asked again, and after the right answer it is
    // cached for "tester".
    const std::vector<Row> rows = {
        {"cached for the same user: no prompt", password, "tester", {}, true, 3, password, "tester"},
        {"cached for another user: asked",
         password,
         "other",
         {ScriptedPin{prompt, password}},
         true,
         3,
         password,
         "tester"},
        {"prompt cancelled: no account, no box", "", "", {ScriptedPin{prompt, "-1"}}, false, 0, "", ""},
        {"refused by the service: box, nothing cached",
         "",
         "",
         {ScriptedPin{prompt, "wrong"}, ScriptedBox{kRemoteFailed, "Errore", wxOK | wxICON_ERROR, wxOK}},
         true,
         0,
         "",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ostrova& app = desktop::app();
        app.SetCachedPassword(row.cachedPassword);
        app.SetCachedPasswordUser(row.cachedUser);
        testkit::ScriptedPrompts prompts(row.script);
        Chooser dialog(nullptr, 0);
        // The listing runs while the chooser is being built, before Show, so the prompts it raised
        // are already recorded here and must all have the chooser as parent.
        for (const testkit::ShownBox& box : prompts.shown()) EXPECT_EQ(box.parent, &dialog);
        for (const testkit::ShownChooser& asked : prompts.choosers()) EXPECT_EQ(asked.parent, &dialog);
        const wxDataViewItem account = dialog.find("Firma Remota utente tester");
        ASSERT_EQ(account.IsOk(), row.accountItem);
        if (account.IsOk()) {
            const Item item = dialog.read(account);
            EXPECT_EQ(item.image, 13);
            EXPECT_EQ(item.children.size(), row.certificates);
            for (const Item& cert : item.children) EXPECT_EQ(cert.label, "Rossi Mario");
        }
        EXPECT_EQ(app.GetCachedPassword(), row.cachedAfter);
        EXPECT_EQ(app.GetCachedPasswordUser(), row.cachedUserAfter);
    }
    // A refused password is asked again at the next opening.
    testkit::ScriptedPrompts again({ScriptedPin{prompt, "-1"}});
    Chooser dialog(nullptr, 0);
}

TEST_F(CertChooser, ContinueStoresOnlyACertificateAndAsksBeforeAnotherUsage) {
    useSoftHsm();
    Ostrova& app = desktop::app();
    const ScriptedBox question{"Attenzione si sta selezionando un certificato non di sottoscrizione\nContinuare?",
                               "Selezione Certificato...", wxYES_NO | wxICON_QUESTION, wxNO};
    ScriptedBox yes = question;
    yes.answer = wxYES;
    struct Row {
        const char* name;
        const char* item;  // "" the root
        std::vector<ScriptedBox> boxes;
        const char* cert;  // stored, nullptr: nothing stored, the dialog still open
    };
    // A row whose cert is nullptr expects the dialog still open, the result "-1" and no
    // certificate stored; any other row expects that certificate stored and the dialog closed.
    const Row rows[] = {
        {"the root", "", {kSelectOne}, nullptr},
        {"a card", "card", {kSelectOne}, nullptr},
        {"another usage answered No", "Bianchi Mario", {question}, nullptr},
        {"another usage answered Yes", "Bianchi Mario", {yes}, "auth-a"},
        {"non-repudiation only", "Rossi Mario", {}, "firma-a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared on each row, so a stored certificate can only come from this row's choice.
        app.SetCert("");
        testkit::ScriptedPrompts prompts(row.boxes);
        Chooser dialog(nullptr, 0);
        dialog.Show();
        const std::string item = row.item;
        const wxDataViewItem rossi = dialog.find("Rossi Mario");
        ASSERT_TRUE(rossi.IsOk());
        const wxDataViewItem target = item.empty()     ? rootOf(dialog.treeCtrl())
                                      : item == "card" ? dialog.treeCtrl()->GetItemParent(rossi)
                                                       : dialog.find(item);
        choose(&dialog, target);
        // The boxes that Continua raises have no parent, unlike the listing's prompts, which have
        // the chooser as parent.
        for (const testkit::ShownBox& box : prompts.shown()) EXPECT_EQ(box.parent, nullptr);
        if (row.cert == nullptr) {
            EXPECT_TRUE(dialog.IsShown());
            EXPECT_EQ(dialog.GetResult(), "-1");
            EXPECT_EQ(app.GetCert(), "");
            continue;
        }
        EXPECT_FALSE(dialog.IsShown());
        EXPECT_EQ(dialog.GetResult(), "0");
        reloadSettings();
        EXPECT_EQ(app.GetCert(), row.cert);
        EXPECT_EQ(app.GetModule(), "SoftHSM");
        EXPECT_EQ(app.GetToken(), "0");
    }
}

TEST_F(CertChooser, ARemoteChoiceStoresTheConfiguredServiceAndUser) {
    if (!RemoteService::rootTrusted()) GTEST_SKIP() << "the build refuses the test service root";
    RemoteService service;
    useSoftHsm();
    Ostrova& app = desktop::app();
    // ServerAS does not answer: the listing goes to ServerAS2.
    const wxString down = wxString::Format("https://127.0.0.1:%d/RemoteSign", closedPort());
    // Trailing spaces on the server and the user, which the chooser is expected to trim in place
    // when it is built.
    app.SetServerAS(down + "  ");
    app.SetServerAS2(FromUtf8(service.url().c_str()));
    app.SetUserNameAS("tester ");
    app.SetSerial("stale");
    app.SetModule("stale");
    desktop::useCoinFlip([] { return 1; });
    {
        testkit::ScriptedPrompts prompts({ScriptedPin{"Immetti password utente:tester", password}, kSelectOne});
        Chooser dialog(nullptr, 0);
        dialog.Show();
        // Both trimmed in place.
        EXPECT_EQ(app.GetServerAS(), down);
        EXPECT_EQ(app.GetUserNameAS(), "tester");
        const wxDataViewItem account = dialog.find("Firma Remota utente tester");
        choose(&dialog, account);
        // The account item is not a certificate: kSelectOne is shown, the dialog stays open and
        // nothing is stored.
        EXPECT_TRUE(dialog.IsShown());
        EXPECT_EQ(app.GetToken(), "");
        choose(&dialog, dialog.find("Rossi Mario", account));
        EXPECT_EQ(dialog.GetResult(), "0");
    }
    // The service was actually asked, so the listing reached ServerAS2.
    EXPECT_GT(service.count(), 0);
    reloadSettings();
    // The token stores the configured ServerAS after trimming, not the server that answered; the
    // slot stores the user, and the card serial and module from the earlier setup are cleared.
    EXPECT_EQ(app.GetToken(), down);
    EXPECT_EQ(app.GetSlot(), "tester");
    EXPECT_EQ(app.GetSerial(), "");
    EXPECT_EQ(app.GetModule(), "");
    EXPECT_EQ(app.GetCert(), "RS-0001");
}

TEST_F(CertChooser, RefreshListsATokenMadeSinceAndCancelStoresNothing) {
    useSoftHsm();
    testkit::ScriptedPrompts prompts;
    Chooser dialog(nullptr, 0);
    dialog.Show();
    EXPECT_EQ(dialog.tree().children.size(), 2u);
    EXPECT_FALSE(dialog.find("Neri Mario").IsOk());
    const testkit::pkcs11::Token cardC{"CartaC", "12345678", "87654321"};
    hsm.createToken(cardC);
    testkit::CertSpec spec = testkit::signerSpec("Mario", "Neri", "NRIMRA80A01H501U");
    testkit::cms::addCardIdentity(hsm, cardC, "firma-c", root, spec);
    // Refreshing twice shows the new card is listed once, three cards and not four; each refresh
    // must also end with no busy notice left showing.
    for (int press = 0; press < 2; ++press) {
        desktoptest::click(Access::refresh(&dialog));
        EXPECT_EQ(dialog.tree().children.size(), 3u);
        EXPECT_TRUE(dialog.find("Neri Mario").IsOk());
        EXPECT_FALSE(desktoptest::busyNoticeShown());
    }
    // The engine was started only once across the opening and both refreshes.
    EXPECT_EQ(engineStarted, 1);
    // A value set before Cancel must survive it: Cancel writes nothing.
    desktop::app().SetCert("kept");
    desktoptest::click(Access::cancel(&dialog));
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_EQ(dialog.GetResult(), "-1");
    EXPECT_EQ(desktop::app().GetCert(), "kept");
}

// The details of one certificate, shown over the chooser.
class ExpectDetails : public wxExpectModalBase<frmCertsDetails, ExpectDetails> {
public:
    // wxExpectModalBase calls OnInvoked when a modal frmCertsDetails is shown; the returned code
    // ends the dialog.
    ExpectDetails(wxWindow* parent, const std::string& commonName) : parent_(parent), commonName_(commonName) {}

protected:
    int OnInvoked(frmCertsDetails* dialog) const override {
        EXPECT_EQ(dialog->GetTitle(), "Info Certificato");
        EXPECT_EQ(dialog->GetParent(), parent_);
        wxListCtrl* fields = dialog->GetFieldList();
        bool named = false;
        // Passes when any row's value column contains the common name.
        for (long row = 0; row < fields->GetItemCount(); ++row)
            named = named || LocalBytes(fields->GetItemText(row, 1)).find(commonName_) != std::string::npos;
        EXPECT_TRUE(named) << commonName_;
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "the certificate details"; }

private:
    wxWindow* parent_;
    std::string commonName_;
};

TEST_F(CertChooser, ActivatingACertificateShowsItsDetails) {
    useSoftHsm();
    testkit::ScriptedPrompts prompts;
    Chooser dialog(nullptr, 0);
    dialog.Show();
    for (const char* name : {"Rossi Mario", "Bianchi Mario"}) {
        SCOPED_TRACE(name);
        const wxDataViewItem item = dialog.find(name);
        ASSERT_TRUE(item.IsOk());
        // wxTEST_DIALOG runs the double click and fails unless the details dialog is shown modally
        // during it.
        wxTEST_DIALOG(EXPECT_TRUE(activateByDoubleClick(dialog.treeCtrl(), item)), ExpectDetails(&dialog, name));
    }
    // Opening the details does not choose a certificate.
    EXPECT_EQ(dialog.GetResult(), "-1");
}

// The chooser as the toolkit shows it: the first certificate of Rossi
// chosen while its modal loop runs.
class ChooseRossi : public wxExpectModalBase<frmChoseCert, ChooseRossi> {
public:
    explicit ChooseRossi(wxWindow* parent) : parent_(parent) {}

protected:
    int OnInvoked(frmChoseCert* dialog) const override {
        EXPECT_EQ(dialog->GetParent(), parent_);
        EXPECT_EQ(dialog->GetMode(), 0);
        NodeTree* tree = Access::tree(dialog);
        // Choosing from inside the modal loop stores the choice and hides the dialog, which ends
        // that loop.
        choose(dialog, findNodeIn(tree, "Rossi Mario"));
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "the certificate chooser"; }

private:
    wxWindow* parent_;
};

TEST_F(CertChooser, TheMenuItemAndTheChooserQuestionStoreAChoice) {
    useSoftHsm();
    testkit::ScriptedPrompts none;
    frmMain* frame = new frmMain(nullptr);
    // The global must point at this frame while it is in use; it is cleared after the frame
    // closes.
    theMainFrame = frame;
    const int id = frame->GetMenuBar()->FindMenuItem("&Strumenti", "Seleziona Certificato");
    ASSERT_NE(id, wxNOT_FOUND);
    wxCommandEvent click(wxEVT_MENU, id);
    // The menu item "Seleziona Certificato" must open the chooser modally with the main frame as
    // parent.
    wxTEST_DIALOG(frame->ProcessWindowEvent(click), ChooseRossi(frame));
    reloadSettings();
    EXPECT_EQ(desktop::app().GetCert(), "firma-a");

    desktop::app().SetCert("");
    desktop::installCertificateWindow();
    // With no scripted prompts installed, ChooseCertificate reaches the chooser that ChooseRossi
    // answers, and it returns the chooser's result, "0".
    desktop::usePrompts(nullptr);
    wxString answer;
    wxTEST_DIALOG(answer = desktop::prompts().ChooseCertificate(frame), ChooseRossi(frame));
    EXPECT_EQ(answer, "0");
    EXPECT_EQ(desktop::app().GetCert(), "firma-a");
    // Both hooks are restored before the frame closes, so later tests start with the scripted
    // prompts and no certificate window.
    desktop::useCertificateWindow(nullptr);
    desktop::usePrompts(&none);
    frame->Close(true);
    theMainFrame = nullptr;
}

}  // namespace
