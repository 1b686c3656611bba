// The PIN and PUK dialog's listing and confirmation.
#include "pin_puk_dialog.h"

#include <wx/utils.h>

#include <cassert>
#include <cstdint>

#include "accessible_names.h"
#include "builtin_images.h"
#include "busy_scope.h"
#include "engine_bridge.h"
#include "ostrova.h"
#include "prompts.h"
#include "text_conversion.h"
#include "window_retirement.h"
#include "window_sizing.h"

namespace {

// Capacity of the card array handed to the library; listCards shows at most this many records,
// whatever count the library reports.
constexpr int kCardCapacity = 50;

struct ModeTexts {
    const char* title;
    const char* labels[3];
};

// Title and field labels per mode. PinPukMode starts at 1, so mode - 1 is the row: UnblockPin (3)
// picks row 2, whose first field is labelled Puk.
const ModeTexts& textsOf(PinPukMode mode) {
    assert(mode >= ChangePin && mode <= UnblockPin);
    static const ModeTexts texts[] = {
        {"Cambio Pin", {"Pin", "Nuovo Pin", "Conferma Pin"}},
        {"Cambio Puk", {"Puk", "Nuovo Puk", "Conferma Puk"}},
        {"Sblocco Pin", {"Puk", "Nuovo Pin", "Conferma Pin"}},
    };
    return texts[mode - 1];
}

// Serials of spare slots and of readers without a real card.
bool isListedSerial(const wxString& serial) { return serial.length() > 2 && serial != "0000000000000000"; }

// These boxes have no parent, unlike the library failure in listCards, which is shown over the
// dialog.
void attention(const wxString& text) {
    desktop::prompts().MessageBox(text, "Attenzione", wxOK | wxICON_INFORMATION, nullptr);
}

void error(const wxString& text) { desktop::prompts().MessageBox(text, "Errore", wxOK | wxICON_ERROR, nullptr); }

}  // namespace

// The {} value-initialises the array, so records the library does not fill start zeroed.
frmGestionePinPuk::frmGestionePinPuk(wxWindow* parent, PinPukMode mode)
    : frmGestionePinPukI(parent), mode_(mode), cards_(new TOLM_CARD[kCardCapacity]{}) {
    // The warning is repaired and the labels are set before GrowToContent, so the size is measured
    // on the final texts.
    FixUtf8Label(m_warning);
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    const ModeTexts& texts = textsOf(mode);
    SetTitle(texts.title);
    m_codeLabel->SetLabel(texts.labels[0]);
    m_newCodeLabel->SetLabel(texts.labels[1]);
    m_confirmCodeLabel->SetLabel(texts.labels[2]);
    desktop::NameFieldAfter(m_code, m_codeLabel);
    desktop::NameFieldAfter(m_newCode, m_newCodeLabel);
    desktop::NameFieldAfter(m_confirmCode, m_confirmCodeLabel);
    desktop::GrowToContent(this);
    // The first code field takes the keys: the list, focused, would choose
    // its first card for the user.
    m_code->SetFocus();
    listCards();
}

frmGestionePinPuk::~frmGestionePinPuk() = default;

void frmGestionePinPuk::listCards() {
    m_cardList->Clear();
    cardCount_ = 0;
    // Any nonzero result counts as a failure, and if stopping fails, starting is not tried. The
    // list stays empty and cardCount_ stays 0, so Conferma can only report that no card is
    // selected.
    if (StopEngine() != 0 || StartEngine() != 0) {
        desktop::prompts().MessageBox(
            "Non " + desktop::app().GetText("2") + " stato possibile recuperare informazioni sulle card installate.",
            "Errore", wxOK | wxICON_ERROR, this);
        return;
    }
    TOLM_CARD* array = cards_.get();
    {
        // Scoped to the listing call alone, so it has ended before the records are read.
        desktop::LibraryCall call;
        cardCount_ = Tolm_ListCards(&array);
    }
    // Serials are right-trimmed before the check. For example, "AB   " trims to "AB", length 2,
    // and is not listed.
    for (int k = 0; k < cardCount_ && k < kCardCapacity; ++k) {
        const wxString serial = FromLocalField(cards_[k].TokenSerial).Trim(true);
        // The record index, not the position: hidden cards shift positions.
        if (isListedSerial(serial)) m_cardList->Append("Seriale Carta: " + serial, reinterpret_cast<void*>(k));
    }
    // The user picks the card: none is chosen for them.
    m_cardList->SetSelection(wxNOT_FOUND);
}

int frmGestionePinPuk::changeCode(int k, const wxString& code, const wxString& newCode) const {
    const TOLM_CARD& card = cards_[k];
    const desktop::LocalCopy slot(FromLocalField(card.SlotId)), token(FromLocalField(card.TokenIndex));
    const desktop::LocalCopy old(code, desktop::LocalCopy::Secret), fresh(newCode, desktop::LocalCopy::Secret);
    desktop::LibraryCall call;
    // The first code is the current PIN for ChangePin and the PUK in the other two modes, matching
    // the labels from textsOf. A mode outside the three returns -1, which OnConfirmClick reports
    // as a failure.
    switch (mode_) {
        case ChangePin:
            return Tolm_ChangeCardPassword(slot.get(), token.get(), old.get(), fresh.get());
        case ChangePuk:
            return Tolm_ChangeSsoCardPassword(slot.get(), token.get(), old.get(), fresh.get());
        case UnblockPin:
            return Tolm_InitCardPassword(slot.get(), token.get(), old.get(), fresh.get());
    }
    return -1;
}

// The codes leave the fields as soon as they are used; the toolkit's own
// copies are beyond reach.
void frmGestionePinPuk::clearCodes() {
    m_code->Clear();
    m_newCode->Clear();
    m_confirmCode->Clear();
}

void frmGestionePinPuk::OnDeviceSelected(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    desktop::BusyScope busy(this);
}

void frmGestionePinPuk::OnRefreshClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    desktop::BusyScope busy(this);
    listCards();
}

void frmGestionePinPuk::OnCancelClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    Close();
}

void frmGestionePinPuk::OnConfirmClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    const int selected = m_cardList->GetSelection();
    if (selected == wxNOT_FOUND) {
        attention("E' necessario selezionare un dispositivo dalla lista.");
        return;
    }
    // This is the record index stored by listCards, so it indexes cards_ directly even when
    // earlier records were hidden.
    const int k = static_cast<int>(reinterpret_cast<intptr_t>(m_cardList->GetClientData(selected)));
    const wxString code = m_code->GetValue();
    // Trimmed only to see whether anything was typed: the code goes as typed.
    if (wxString(code).Trim(true).empty()) {
        attention(wxString(mode_ == ChangePin ? "Il Pin immesso " : "Il Puk immesso ") + desktop::app().GetText("2") +
                  " nullo");
        return;
    }
    const wxString newCode = m_newCode->GetValue();
    // A mismatch clears all three fields and closes the dialog without calling the library. Only
    // the first code is checked for blank, so an empty new code that matches an empty confirmation
    // still reaches the library.
    if (newCode != m_confirmCode->GetValue()) {
        clearCodes();
        attention(mode_ == ChangePuk ? "Il puk di conferma non corrisponde al puk inserito."
                                     : "Il pin di conferma non corrisponde al pin inserito.");
        Close();
        return;
    }
    const int result = changeCode(k, code, newCode);
    // The fields are cleared whatever the result, before any message box is shown.
    clearCodes();
    if (result == 0) {
        attention("Operazione eseguita con successo");
    } else if (result == -207) {
        error(mode_ == ChangePin ? "Pin Errato,possibile blocco della carta"
                                 : "Puk Errato,possibile blocco della carta");
    } else {
        static const char* const failures[] = {"Errore nella procedura di cambio pin",
                                               "Errore nella procedura di cambio puk",
                                               "Errore nella procedura di sblocco pin"};
        // There is one text per mode, indexed as in textsOf: ChangePuk (2) picks the second.
        error(failures[mode_ - 1]);
    }
    Close();
}
