// The PIN and PUK dialog under the harness's display, against SoftHSM2
// tokens and the fault-injecting test module, through the real library:
// the listing, the confirmation's messages and what the card holds after
// each attempt (seen by the next opening).
#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_installation.h"
#include "dialog_probes.h"
#include "engine_bridge.h"
#include "fault_module_kit.h"
#include "grown_size.h"
#include "ostrova.h"
#include "pin_puk_dialog.h"
#include "run_program.h"
#include "scripted_prompts.h"
#include "softhsm.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "wait_until.h"

namespace {

using desktoptest::PinPukDialog;
using testkit::ScriptedBox;
using testkit::pkcs11::FaultModule;
using testkit::pkcs11::SoftHsm;
using testkit::pkcs11::Token;

wxString utf8(const char* text) { return FromUtf8(text); }

const ScriptedBox kDone{"Operazione eseguita con successo", "Attenzione", wxOK | wxICON_INFORMATION, wxOK};
const ScriptedBox kWrongPin{"Pin Errato,possibile blocco della carta", "Errore", wxOK | wxICON_ERROR, wxOK};
const ScriptedBox kWrongPuk{"Puk Errato,possibile blocco della carta", "Errore", wxOK | wxICON_ERROR, wxOK};
const ScriptedBox kNoCard{"E' necessario selezionare un dispositivo dalla lista.", "Attenzione",
                          wxOK | wxICON_INFORMATION, wxOK};

// A card of SoftHSM2 with the test module over the same store; the library
// is stopped and forgotten at the end, so the next installation's root is
// read again.
class PinPukTest : public ::testing::Test {
protected:
    PinPukTest() {
        EXPECT_TRUE(desktop::app().LoadLanguages(FromUtf8((installation.root() + "lib/languages.xml").c_str())));
    }
    ~PinPukTest() override { forgetEngine(); }
    static void forgetEngine() {
        StopEngine();
        delete engineSettingsBlock;
        engineSettingsBlock = nullptr;
    }
    void install(const std::vector<testkit::pkcs11::TokenEntry>& tokens) {
        installation.writeTokenList(tokens);
        forgetEngine();
    }
    // One opening: selects the card (when select is set), types the codes
    // and confirms; the boxes are expected in order, each without parent.
    // True when the dialog closed.
    bool attempt(PinPukMode mode, bool select, const char* code, const char* newCode, const char* confirm,
                 const std::vector<ScriptedBox>& boxes) {
        testkit::ScriptedPrompts prompts(boxes);
        PinPukDialog dialog(nullptr, mode);
        showAndSettle(dialog);
        if (select) {
            EXPECT_TRUE(dialog.selectTheCard());
        } else {
            EXPECT_EQ(dialog.m_cardList->GetSelection(), wxNOT_FOUND) << "a card chosen for the user";
        }
        dialog.type(code, newCode, confirm);
        dialog.click(dialog.m_confirm);
        for (const testkit::ShownBox& box : prompts.shown()) EXPECT_EQ(box.parent, nullptr) << box.text;
        // The codes do not stay in the fields after a call.
        if (!dialog.IsShown()) {
            EXPECT_EQ(dialog.m_code->GetValue(), "");
            EXPECT_EQ(dialog.m_newCode->GetValue(), "");
            EXPECT_EQ(dialog.m_confirmCode->GetValue(), "");
        }
        return !dialog.IsShown();
    }

    // Shown, with the keyboard focus in it and the events of the showing
    // handled: where GTK would select a list row on its own.
    static void showAndSettle(PinPukDialog& dialog) {
        dialog.Show();
        ASSERT_TRUE(testkit::gui::waitUntil([&] {
            return dialog.IsShownOnScreen() && wxWindow::FindFocus() != nullptr;
        })) << "the dialog never shown with the focus";
        bool handled = false;
        dialog.CallAfter([&] { handled = true; });
        ASSERT_TRUE(testkit::gui::waitUntil([&] { return handled; })) << "the events after showing never handled";
    }
    // Whether token's code is pin, logged in through SoftHSM2 alone.
    static bool takesPin(const SoftHsm& hsm, Token token, const std::string& pin) {
        token.pin = pin;
        try {
            hsm.pkcs11Tool(token, {"--list-objects"});
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // The serial SoftHSM2 gave the token labelled label.
    static std::string serialOf(const Token& token) {
        const std::string listing =
            testkit::runProgramOrThrow({"pkcs11-tool", "--module", testkit::pkcs11::kSoftHsmModule, "-L"});
        const size_t at = listing.find("token label        : " + token.label + "\n");
        const size_t serial = listing.find("serial num         : ", at);
        if (at == std::string::npos || serial == std::string::npos) return "";
        const size_t from = serial + strlen("serial num         : ");
        return listing.substr(from, listing.find('\n', from) - from);
    }

    testkit::DesktopInstallation installation;
    testkit::TempDir dir;
    const Token card{"Carta", "12345678", "87654321"};
};

TEST_F(PinPukTest, TheModeSetsTitleAndLabels) {
    SoftHsm hsm;
    hsm.createToken(card);
    install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    struct Case {
        PinPukMode mode;
        const char* title;
        const char* labels[3];
    };
    const Case cases[] = {
        {ChangePin, "Cambio Pin", {"Pin", "Nuovo Pin", "Conferma Pin"}},
        {ChangePuk, "Cambio Puk", {"Puk", "Nuovo Puk", "Conferma Puk"}},
        {UnblockPin, "Sblocco Pin", {"Puk", "Nuovo Pin", "Conferma Pin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        testkit::ScriptedPrompts prompts;
        PinPukDialog dialog(nullptr, c.mode);
        EXPECT_EQ(dialog.GetTitle(), c.title);
        EXPECT_EQ(dialog.GetSize(), desktoptest::grownSize(&dialog, wxSize(437, 410)));
        EXPECT_EQ(dialog.m_codeLabel->GetLabel(), c.labels[0]);
        EXPECT_EQ(dialog.m_newCodeLabel->GetLabel(), c.labels[1]);
        EXPECT_EQ(dialog.m_confirmCodeLabel->GetLabel(), c.labels[2]);
        EXPECT_TRUE(dialog.m_code->HasFlag(wxTE_PASSWORD));
        EXPECT_EQ(dialog.m_cardList->GetCount(), 1u);
    }
}

TEST_F(PinPukTest, TheWarningReadsWithItsAccentsInEveryLocale) {
    testkit::DesktopInstallation::Options options;
    options.tokens = std::nullopt;
    testkit::DesktopInstallation bare(options);
    forgetEngine();
    const wxString warning = utf8(
        "ATTENZIONE!!! Se si eseguno pi\xC3\xB9 tentativi errati si rischia di bloccare il dispositivo\n"
        "che diventer\xC3\xA0 inutilizzabile.");
    const std::string before = setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(setlocale(LC_ALL, locale), nullptr);
        // No token list: the listing fails, the label is repaired all the same.
        testkit::ScriptedPrompts prompts(
            {{utf8("Non \xC3\xA8 stato possibile recuperare informazioni sulle card installate."), "Errore",
              wxOK | wxICON_ERROR, wxOK}});
        PinPukDialog dialog(nullptr, ChangePin);
        EXPECT_EQ(dialog.m_warning->GetLabel().utf8_string(), warning.utf8_string());
    }
    setlocale(LC_ALL, before.c_str());
}

// One row per attempt: what the card and the module are, what is typed, the
// message, whether the dialog closed, and then which codes the card takes.
struct Row {
    const char* name;
    PinPukMode mode;
    bool throughTestModule;  // else plain SoftHSM2
    std::vector<std::pair<const char*, CK_RV>> faults;
    const char* pin;  // the card's PIN before the attempt
    bool select;
    const char *code, *newCode, *confirm;
    std::vector<ScriptedBox> boxes;
    bool closes;
    // Afterwards (faults cleared): the PIN the card takes and one it refuses
    // (mode 1), or the PUK it takes and one it refuses (mode 2).
    PinPukMode checkMode;
    const char *takes, *refuses;
};

TEST_F(PinPukTest, ConfirmationTable) {
    const ScriptedBox mismatchPin{"Il pin di conferma non corrisponde al pin inserito.", "Attenzione",
                                  wxOK | wxICON_INFORMATION, wxOK};
    const ScriptedBox emptyPin{utf8("Il Pin immesso \xC3\xA8 nullo"), "Attenzione", wxOK | wxICON_INFORMATION, wxOK};
    const ScriptedBox emptyPuk{utf8("Il Puk immesso \xC3\xA8 nullo"), "Attenzione", wxOK | wxICON_INFORMATION, wxOK};
    const auto failure = [](const char* text) { return ScriptedBox{text, "Errore", wxOK | wxICON_ERROR, wxOK}; };
    const std::vector<Row> rows = {
        {"change PIN",
         ChangePin,
         false,
         {},
         "12345678",
         true,
         "12345678",
         "11112222",
         "11112222",
         {kDone},
         true,
         ChangePin,
         "11112222",
         "12345678"},
        {"change PUK",
         ChangePuk,
         false,
         {},
         "12345678",
         true,
         "87654321",
         "99998888",
         "99998888",
         {kDone},
         true,
         ChangePuk,
         "99998888",
         "87654321"},
        {"unblock with the SO PIN",
         UnblockPin,
         false,
         {},
         "12345678",
         true,
         "87654321",
         "55556666",
         "55556666",
         {kDone},
         true,
         ChangePin,
         "55556666",
         "12345678"},
        {"wrong PIN",
         ChangePin,
         false,
         {},
         "12345678",
         true,
         "00000000",
         "11112222",
         "11112222",
         {kWrongPin},
         true,
         ChangePin,
         "12345678",
         "11112222"},
        {"wrong PUK",
         ChangePuk,
         false,
         {},
         "12345678",
         true,
         "00000000",
         "99998888",
         "99998888",
         {kWrongPuk},
         true,
         ChangePuk,
         "87654321",
         "99998888"},
        {"locked PIN",
         ChangePin,
         true,
         {{"C_Login", CKR_PIN_LOCKED}},
         "12345678",
         true,
         "12345678",
         "11112222",
         "11112222",
         {kWrongPin},
         true,
         ChangePin,
         "12345678",
         "11112222"},
        {"close fails after the change",
         ChangePin,
         true,
         {{"C_CloseSession", CKR_GENERAL_ERROR}},
         "12345678",
         true,
         "12345678",
         "11112222",
         "11112222",
         {kDone},
         true,
         ChangePin,
         "11112222",
         "12345678"},
        {"new PIN refused",
         ChangePin,
         true,
         {{"C_SetPIN", CKR_PIN_LEN_RANGE}},
         "12345678",
         true,
         "12345678",
         "11112222",
         "11112222",
         {failure("Errore nella procedura di cambio pin")},
         true,
         ChangePin,
         "12345678",
         "11112222"},
        {"new PUK refused",
         ChangePuk,
         true,
         {{"C_SetPIN", CKR_PIN_LEN_RANGE}},
         "12345678",
         true,
         "87654321",
         "99998888",
         "99998888",
         {failure("Errore nella procedura di cambio puk")},
         true,
         ChangePuk,
         "87654321",
         "99998888"},
        {"unblock refused",
         UnblockPin,
         true,
         {{"C_InitPIN", CKR_PIN_LEN_RANGE}},
         "12345678",
         true,
         "87654321",
         "55556666",
         "55556666",
         {failure("Errore nella procedura di sblocco pin")},
         true,
         ChangePin,
         "12345678",
         "55556666"},
        {"blank PIN",
         ChangePin,
         false,
         {},
         "12345678",
         true,
         "   ",
         "11112222",
         "11112222",
         {emptyPin},
         false,
         ChangePin,
         "12345678",
         "11112222"},
        {"blank PUK",
         UnblockPin,
         false,
         {},
         "12345678",
         true,
         "  ",
         "55556666",
         "55556666",
         {emptyPuk},
         false,
         ChangePin,
         "12345678",
         "55556666"},
        {"a leading blank is part of the PIN",
         ChangePin,
         false,
         {},
         " 1234",
         true,
         " 1234",
         "11112222",
         "11112222",
         {kDone},
         true,
         ChangePin,
         "11112222",
         " 1234"},
        {"confirmation with a trailing blank",
         ChangePin,
         false,
         {},
         "12345678",
         true,
         "12345678",
         "11112222",
         "11112222 ",
         {mismatchPin},
         true,
         ChangePin,
         "12345678",
         "11112222"},
        {"no selection",
         ChangePin,
         false,
         {},
         "12345678",
         false,
         "12345678",
         "11112222",
         "11112222",
         {kNoCard},
         false,
         ChangePin,
         "12345678",
         "11112222"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SoftHsm store;
        const Token token{"Carta", row.pin, "87654321"};
        store.createToken(token);
        FaultModule fault(dir.path(), "carta");
        for (const auto& f : row.faults) fault.failWith(f.first, f.second);
        install({row.throughTestModule ? testkit::pkcs11::TokenEntry{"Fault", fault.path()}
                                       : testkit::pkcs11::TokenEntry{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
        EXPECT_EQ(attempt(row.mode, row.select, row.code, row.newCode, row.confirm, row.boxes), row.closes);

        for (const auto& f : row.faults) fault.clearFault(f.first);
        // The old code is refused now, the new one taken (changed to itself).
        EXPECT_TRUE(attempt(row.checkMode, true, row.refuses, row.refuses, row.refuses,
                            {row.checkMode == ChangePuk ? kWrongPuk : kWrongPin}));
        EXPECT_TRUE(attempt(row.checkMode, true, row.takes, row.takes, row.takes, {kDone}));
        StopEngine();
    }
}

TEST_F(PinPukTest, OnlyRealCardsAreListedByTheirRecordIndex) {
    SoftHsm hsm;
    hsm.createToken(card);
    FaultModule fault(dir.path(), "carta");
    fault.rewriteToken("Carta", "serial", "0000000000000000");
    // A change through the test module's card would be refused.
    fault.failWith("C_Login", CKR_GENERAL_ERROR);
    install({{"Fault", fault.path()}, {"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    {
        testkit::ScriptedPrompts prompts(std::vector<ScriptedBox>{kDone});
        PinPukDialog dialog(nullptr, ChangePin);
        dialog.Show();
        // The test module's card and the spare slots stay out of the list.
        ASSERT_EQ(dialog.m_cardList->GetCount(), 1u);
        const std::string item = LocalBytes(dialog.m_cardList->GetString(0));
        EXPECT_EQ(item.rfind("Seriale Carta: ", 0), 0u) << item;
        EXPECT_EQ(item.size(), strlen("Seriale Carta: ") + 16) << item;
        EXPECT_EQ(item.find("0000000000000000"), std::string::npos) << item;
        // Its record comes after the test module's ones.
        EXPECT_NE(dialog.m_cardList->GetClientData(0), nullptr);
        dialog.m_cardList->SetSelection(0);
        dialog.type("12345678", "11112222", "11112222");
        dialog.click(dialog.m_confirm);
        EXPECT_FALSE(dialog.IsShown());
    }
    // The new PIN is on the card, seen through SoftHSM2 alone.
    install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    EXPECT_TRUE(attempt(ChangePin, true, "12345678", "1", "1", {kWrongPin}));
    EXPECT_TRUE(attempt(ChangePin, true, "11112222", "11112222", "11112222", {kDone}));
}

// Two cards: none is chosen for the user, "Conferma" without a choice only
// asks for one, and the PIN that changes is the chosen card's.
TEST_F(PinPukTest, WithTwoCardsOnlyTheCardTheUserChoseChanges) {
    SoftHsm hsm;
    const Token second{"Seconda", "23456789", "98765432"};
    hsm.createToken(card);
    hsm.createToken(second);
    install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    const std::string chosenSerial = serialOf(second);
    ASSERT_FALSE(chosenSerial.empty());
    testkit::ScriptedPrompts prompts(std::vector<ScriptedBox>{kNoCard, kDone});
    PinPukDialog dialog(nullptr, ChangePin);
    showAndSettle(dialog);
    ASSERT_EQ(dialog.m_cardList->GetCount(), 2u);
    EXPECT_EQ(dialog.m_cardList->GetSelection(), wxNOT_FOUND) << "a card chosen for the user";

    dialog.type("23456789", "33334444", "33334444");
    dialog.click(dialog.m_confirm);
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(prompts.shown().size(), 1u);

    int row = wxNOT_FOUND;
    for (unsigned i = 0; i < dialog.m_cardList->GetCount(); ++i)
        if (LocalBytes(dialog.m_cardList->GetString(i)).find(chosenSerial) != std::string::npos) row = int(i);
    ASSERT_NE(row, wxNOT_FOUND) << "the second card is not listed";
    // As a click on the row does it.
    dialog.m_cardList->SetSelection(row);
    wxCommandEvent chosen(wxEVT_LISTBOX, dialog.m_cardList->GetId());
    chosen.SetInt(row);
    chosen.SetEventObject(dialog.m_cardList);
    dialog.m_cardList->ProcessWindowEvent(chosen);
    dialog.type("23456789", "33334444", "33334444");
    dialog.click(dialog.m_confirm);
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_EQ(prompts.shown().size(), 2u);
    forgetEngine();  // the cards' sessions closed before SoftHSM2 is asked
    EXPECT_TRUE(takesPin(hsm, second, "33334444"));
    EXPECT_TRUE(takesPin(hsm, card, card.pin));
}

// Opened as the menu opens it, modally, with one and with two cards: once
// it has the focus and its showing is handled, still no card is chosen.
TEST_F(PinPukTest, ShownModallyNoCardIsChosen) {
    for (const size_t cards : {1u, 2u}) {
        SCOPED_TRACE(cards);
        SoftHsm hsm;
        hsm.createToken(card);
        if (cards == 2) hsm.createToken({"Seconda", "23456789", "98765432"});
        install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
        testkit::ScriptedPrompts prompts;
        PinPukDialog dialog(nullptr, ChangePin);
        unsigned listed = 0;
        int selection = -2;
        dialog.CallAfter([&] {
            showAndSettle(dialog);
            listed = dialog.m_cardList->GetCount();
            selection = dialog.m_cardList->GetSelection();
            dialog.EndModal(wxID_CANCEL);
        });
        dialog.ShowModal();
        EXPECT_EQ(listed, cards);
        EXPECT_EQ(selection, wxNOT_FOUND) << "a card chosen for the user";
        forgetEngine();
    }
}

TEST_F(PinPukTest, RefreshSeesACardInsertedSinceTheOpening) {
    SoftHsm hsm;
    hsm.createToken(card);
    install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    testkit::ScriptedPrompts prompts;
    PinPukDialog dialog(nullptr, ChangePin);
    EXPECT_EQ(dialog.m_cardList->GetCount(), 1u);
    hsm.createToken({"Seconda"});
    dialog.click(dialog.m_refresh);
    EXPECT_EQ(dialog.m_cardList->GetCount(), 2u);
}

TEST_F(PinPukTest, WithoutATokenListTheListStaysEmpty) {
    testkit::DesktopInstallation::Options options;
    options.tokens = std::nullopt;
    testkit::DesktopInstallation bare(options);
    forgetEngine();
    const ScriptedBox restartFailed{utf8("Non \xC3\xA8 stato possibile recuperare informazioni sulle card installate."),
                                    "Errore", wxOK | wxICON_ERROR, wxOK};
    testkit::ScriptedPrompts prompts(std::vector<ScriptedBox>{restartFailed, restartFailed, kNoCard});
    PinPukDialog dialog(nullptr, ChangePin);
    dialog.Show();
    EXPECT_EQ(dialog.m_cardList->GetCount(), 0u);
    // "Aggiorna" tries again and fails the same way.
    dialog.click(dialog.m_refresh);
    EXPECT_EQ(dialog.m_cardList->GetCount(), 0u);
    dialog.type("12345678", "11112222", "11112222");
    dialog.click(dialog.m_confirm);
    EXPECT_TRUE(dialog.IsShown());
    ASSERT_EQ(prompts.shown().size(), 3u);
    // The listing's box is over the dialog, the confirmation's over nothing.
    EXPECT_EQ(prompts.shown()[0].parent, &dialog);
    EXPECT_EQ(prompts.shown()[1].parent, &dialog);
    EXPECT_EQ(prompts.shown()[2].parent, nullptr);
}

}  // namespace
