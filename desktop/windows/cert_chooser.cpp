// The certificate chooser's listing and the choice it stores.
#include "cert_chooser.h"

#include <wx/imaglist.h>
#include <wx/msgdlg.h>

#include <cstring>
#include <string>

#include "accessible_rows.h"
#include "busy_scope.h"
#include "builtin_images.h"
#include "cert_details.h"
#include "configured_cert.h"
#include "engine_bridge.h"
#include "node_info.h"
#include "ostrova.h"
#include "prompts.h"
#include "text_conversion.h"
#include "window_retirement.h"

namespace {

// Upper bound for the listed cards and for the certificates shown per card or account: larger
// counts are clamped, so a library reporting 60 cards shows the first 50.
constexpr int kCapacity = 50;
// Index of "chip" in kImages, used for the root, each card and the remote account; 3 and 4 are the
// certificate icons.
constexpr int kChipImage = 13;
constexpr int kGoodCertImage = 3;
constexpr int kOtherCertImage = 4;

// The tree's images by index; the chooser uses 3, 4 and 13.
const char* const kImages[] = {
    "busta_aperta", "firma",     "busta_chiusa", "certificati_ok", "certificati_bad", "certificati", "certificati",
    "firma_ok",     "firma_bad", "marca_ok",     "marca_bad",      "marche",          "firmatari",   "chip"};

// Spare slots and readers without a real card.
bool isListedSerial(const wxString& serial) { return serial.length() > 2 && serial != "0000000000000000"; }

// strnlen stops at N, so a field that fills its array without a terminating zero is read as
// exactly N bytes.
template <size_t N>
wxString fromUtf8Field(const char (&field)[N]) {
    return FromUtf8(std::string(field, strnlen(field, N)).c_str());
}

// Tree item data: for a card or the account node the index is its block in blocks_, for a
// certificate its place in that block; the tag "AS" marks the account.
NodeInfo* node(int index, const wxString& tag = wxString()) {
    auto* info = new NodeInfo;
    info->SetIndex(index);
    info->SetTag(tag);
    return info;
}

// Icon 3 only when both flags are exactly 1; CertRootOk 1 with NonRepudiationOnly 0 gives icon 4.
int imageOf(const TOLM_CERT& cert) {
    return cert.CertRootOk == 1 && cert.NonRepudiationOnly == 1 ? kGoodCertImage : kOtherCertImage;
}

}  // namespace

frmChoseCert::frmChoseCert(wxWindow* parent, int mode)
    : frmChoseCertI(parent), mode_(mode), cards_(new TOLM_CARD[kCapacity]{}) {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    auto* images = new wxImageList(32, 32, true);
    for (const char* name : kImages) images->Add(GetBitmapResource(name));
    m_tree->AssignImageList(images);
    desktop::NameDataView(m_tree, wxString(m_heading->GetLabel()).Trim(true));
    // The busy notice covers only this first listing, which runs before the dialog is shown.
    notice_ = std::make_unique<desktop::BusyScope>(nullptr, desktop::BusyScope::KeepWindows);
    buildTree();
    notice_.reset();
}

frmChoseCert::~frmChoseCert() = default;

void frmChoseCert::buildTree() {
    Ostrova& app = desktop::app();
    TOLM_CARD* array = cards_.get();
    {
        desktop::LibraryCall call;
        cardCount_ = Tolm_ListCards(&array);
    }
    // A negative count lists no cards, and cards_ holds kCapacity entries, so any beyond that are
    // cut off.
    if (cardCount_ < 0) cardCount_ = 0;
    if (cardCount_ > kCapacity) cardCount_ = kCapacity;
    app.SetServerAS(app.GetServerAS().Trim(true));
    // One block per card plus one for the remote account when a server is set: 3 cards and a
    // server give 4 blocks, the account's at blocks_[3].
    blockCount_ = cardCount_ + (app.GetServerAS().empty() ? 0 : 1);
    blocks_.reset(new CertBlock[blockCount_]{});

    const wxDataViewItem root = m_tree->AddNode(wxDataViewItem(), "Dispositivi", kChipImage, nullptr, true);
    for (int k = 0; k < cardCount_; ++k) {
        const TOLM_CARD& card = cards_[k];
        static_assert(sizeof card.TokenSerial <= sizeof blocks_[k].Serial, "the header holds the serial");
        // The serial is copied into the block's header and the copy's last byte zeroed, so it
        // always ends within the card field's size.
        memcpy(blocks_[k].Serial, card.TokenSerial, sizeof card.TokenSerial);
        blocks_[k].Serial[sizeof card.TokenSerial - 1] = '\0';
        const wxString serial = FromLocalField(card.TokenSerial).Trim(true);
        // A skipped card keeps its block, so node indices stay equal to positions in cards_ and
        // blocks_.
        if (!isListedSerial(serial)) continue;
        const wxDataViewItem cardItem = m_tree->AddNode(root, serial, kChipImage, node(k), true);
        TOLM_CERT* certs = blocks_[k].Certs;
        int count;
        {
            desktop::LibraryCall call;
            const desktop::LocalCopy slot(FromLocalField(card.SlotId)), token(FromLocalField(card.TokenIndex));
            count = Tolm_ListCardCerts(slot.get(), token.get(), 0, &certs);
        }
        for (int i = 0; i < count && i < kCapacity; ++i) {
            const TOLM_CERT& cert = blocks_[k].Certs[i];
            m_tree->AddNode(cardItem, fromUtf8Field(cert.CommonName), imageOf(cert), node(i), false);
        }
    }
    app.SetUserNameAS(app.GetUserNameAS().Trim(true));
    // With a server but no user name the reserved block stays empty and no account node is added.
    if (!app.GetServerAS().empty() && !app.GetUserNameAS().empty()) listAccount(root);
    m_tree->ExpandAllNodes();
}

void frmChoseCert::listAccount(const wxDataViewItem& root) {
    Ostrova& app = desktop::app();
    const wxString user = app.GetUserNameAS();
    const wxString cachedFor = app.GetCachedPasswordUser();
    desktop::SecretText password;
    // A cached password is reused only when it was cached for this same user; otherwise the user
    // is asked, and cancelling adds no account node.
    if (!app.GetCachedPassword().empty() && !cachedFor.empty() && cachedFor == user) {
        password = desktop::SecretText(app.GetCachedPassword());
    } else {
        password = desktop::prompts().AskPin("Immetti password utente:" + user, this);
        if (password.cancelled()) return;
    }

    // One of the two servers is picked at random; when the test call returns 0 for it, the other
    // is used without being tested.
    const bool first = CoinFlip() == 1;
    wxString server = first ? app.GetServerAS() : app.GetServerAS2();
    {
        desktop::LibraryCall call;
        const desktop::LocalCopy url(server);
        if (WS_TestUrl(url.get()) == 0) server = first ? app.GetServerAS2() : app.GetServerAS();
    }

    // The account node is added before the fetch, so it stays, empty, when the fetch fails.
    const wxDataViewItem account =
        m_tree->AddNode(root, "Firma Remota utente " + user, kChipImage, node(cardCount_, "AS"), true);
    CertBlock& block = blocks_[cardCount_];
    int count;
    {
        desktop::LibraryCall call;
        const desktop::LocalCopy url(server), name(user), secret(password.text(), desktop::LocalCopy::Secret),
            otpType(app.GetUserDomainAS());
        count = WS_retriveCerts(url.get(), name.get(), secret.get(), block.Certs, otpType.get());
    }
    if (count < 1) {
        // True only during a refresh, where the busy notice is dropped before the error box; on
        // the first listing the notice is still held while the box shows.
        if (dropNoticeForErrors_) notice_.reset();
        desktop::prompts().MessageBox(
            "Errore di connessione con il server remoto o password errata\nimpossibile recuperare certificati remoti",
            "Errore", wxOK | wxICON_ERROR, this);
        return;
    }
    // Kept only once the service took it, so a wrong one is asked again.
    app.SetCachedPassword(password.text());
    app.SetCachedPasswordUser(user);
    for (int i = 0; i < count && i < kCapacity; ++i) {
        const TOLM_CERT& cert = block.Certs[i];
        m_tree->AddNode(account, fromUtf8Field(cert.CommonName), imageOf(cert), node(i), false);
    }
}

// Accepts only items two levels below the root, the certificates; the root, cards and account give
// null, as does an index outside blockCount_ blocks or kCapacity entries.
const TOLM_CERT* frmChoseCert::recordOf(const wxDataViewItem& item) const {
    if (!item.IsOk()) return nullptr;
    // A certificate's parent is a card or the account, never the root.
    const wxDataViewItem parent = m_tree->GetItemParent(item);
    if (!parent.IsOk() || !m_tree->GetItemParent(parent).IsOk()) return nullptr;
    const auto* info = static_cast<const NodeInfo*>(m_tree->GetItemData(item));
    const auto* parentInfo = static_cast<const NodeInfo*>(m_tree->GetItemData(parent));
    if (info == nullptr || parentInfo == nullptr) return nullptr;
    const int block = parentInfo->GetIndex(), index = info->GetIndex();
    if (block < 0 || block >= blockCount_ || index < 0 || index >= kCapacity) return nullptr;
    return &blocks_[block].Certs[index];
}

void frmChoseCert::OnRefreshClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    {
        // A restart sees the cards inserted since; a library that does not
        // start lists none.
        desktop::LibraryCall call;
        StopEngine();
        StartEngine();
    }
    // The tree is emptied first so no item keeps indices into the blocks about to be freed and
    // rebuilt.
    m_tree->Clear();
    notice_ = std::make_unique<desktop::BusyScope>(nullptr, desktop::BusyScope::KeepWindows);
    blocks_.reset();
    blockCount_ = 0;
    // Lets listAccount drop the busy notice before a connection error during this listing.
    dropNoticeForErrors_ = true;
    buildTree();
    dropNoticeForErrors_ = false;
    notice_.reset();
}

void frmChoseCert::OnTreeItemActivated(wxDataViewEvent&) {
    desktop::HandlerScope scope(this);
    const TOLM_CERT* record = recordOf(m_tree->GetSelection());
    if (record == nullptr) return;
    // A copy: the details must not read a block that a refresh replaces.
    const TOLM_CERT copy = *record;
    frmCertsDetails details(this, &copy, SourceCertificate);
    details.ShowModal();
}

void frmChoseCert::OnCancelClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    // "-1" tells the caller of chooseCertificate the choice was cancelled; a stored choice gives
    // "0".
    result_ = "-1";
    Close();
}

void frmChoseCert::OnContinueClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    const wxDataViewItem item = m_tree->GetSelection();
    const TOLM_CERT* record = recordOf(item);
    if (record == nullptr) {
        desktop::prompts().MessageBox("E' necessario selezionare un certificato.", "Errore", wxOK | wxICON_ERROR,
                                      nullptr);
        return;
    }
    // A certificate not meant for non-repudiation alone is taken only after the user answers Yes.
    if (record->NonRepudiationOnly != 1 &&
        desktop::prompts().MessageBox(
            "Attenzione si sta selezionando un certificato non di sottoscrizione\nContinuare?",
            "Selezione Certificato...", wxYES_NO | wxICON_QUESTION, nullptr) != wxYES)
        return;
    Ostrova& app = desktop::app();
    // recordOf found a record, so this parent has item data and its index is a card's or the
    // account's.
    const auto* parentInfo = static_cast<const NodeInfo*>(m_tree->GetItemData(m_tree->GetItemParent(item)));
    // For the remote account the token holds the server address and the slot the user name; serial
    // and module are cleared.
    if (parentInfo->GetTag() == "AS") {
        app.SetToken(app.GetServerAS());
        app.SetSlot(app.GetUserNameAS());
        app.SetSerial("");
        app.SetModule("");
    } else {
        // The serial untrimmed: the availability check compares it exactly.
        const TOLM_CARD& card = cards_[parentInfo->GetIndex()];
        app.SetSlot(FromLocalField(card.SlotId));
        app.SetToken(FromLocalField(card.TokenIndex));
        app.SetSerial(FromLocalField(card.TokenSerial));
        app.SetModule(FromLocalField(card.ModuleName));
    }
    app.SetCert(FromLocalField(record->NickName));
    // A failed save is not reported: the choice holds for this run.
    app.SaveSettings();
    result_ = "0";
    Close();
}

namespace {

// Shows the chooser modally and reads its result before destroying it.
wxString chooseCertificate(wxWindow* parent) {
    auto* dialog = new frmChoseCert(parent, 0);
    dialog->ShowModal();
    const wxString result = dialog->GetResult();
    dialog->Destroy();
    return result;
}

}  // namespace

namespace desktop {

// Called from main before the toolkit starts, so the chooser is in place before any window asks
// for a certificate.
void installCertificateWindow() { useCertificateWindow(chooseCertificate); }

}  // namespace desktop
