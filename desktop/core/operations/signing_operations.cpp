#include "signing_operations.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <cassert>
#include <vector>

#include "busy_scope.h"
#include "configured_cert.h"
#include "engine_bridge.h"
#include "operation_boxes.h"
#include "ostrova.h"
#include "output_paths.h"
#include "prompts.h"
#include "settings_table.h"
#include "sibling_temp.h"
#include "text_conversion.h"

namespace {

constexpr int kCardCapacity = 50;
constexpr int kPinRefused = -207;
const char* const kEnvelopeTitle = "Salva Busta Firmata.";
const char* const kEnvelopeWildcard = "File firmati digitalmente (*.p7m)|*.p7m";

void attention(const wxString& text, wxWindow* parent) {
    desktop::prompts().MessageBox(text, "Attenzione", wxOK | wxICON_INFORMATION, parent);
}

void error(const wxString& text, wxWindow* parent) {
    desktop::prompts().MessageBox(text, "Errore", wxOK | wxICON_ERROR, parent);
}

void signingFailed(int result, wxWindow* parent) {
    error(result == kPinRefused ? "Attenzione, Pin immesso errato o pin bloccato." : "Errore in fase di firma.",
          parent);
}

// Any entry of that name, a folder or a dangling link included.
bool entryExists(const wxString& path) {
    struct stat info;
    return lstat(LocalBytes(path).c_str(), &info) == 0;
}

struct CallTexts;

// The certificate an operation signs with, settled once at its start.
class SigningKey {
public:
    SigningKey() = default;
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The availability check, the chooser and the PIN prompt; false after
    // the box that ends the operation.
    bool settle(wxWindow* parent);
    bool remote() const { return remote_; }

    int sign(const char* input, const char* output) const;
    int resign(const char* input, const char* output) const;
    int counterSign(const char* input, const char* output, int signerCount, int target, TOLM_SIGNER* signers) const;

private:
    bool checkAvailable();
    CallTexts texts() const;

    std::vector<TOLM_CARD> cards_ = std::vector<TOLM_CARD>(kCardCapacity);
    int matched_ = -1;
    bool remote_ = false;
    wxString slot_, token_;
    desktop::SecretText typed_{"-1"};
};

bool SigningKey::checkAvailable() {
    int count = 0;
    return IsConfiguredCertAvailable(cards_.data(), &count, &matched_);
}

bool SigningKey::settle(wxWindow* parent) {
    desktop::Prompts& prompts = desktop::prompts();
    if (checkAvailable()) {
        typed_ = prompts.AskPin("", parent);
    } else if (prompts.ChooseCertificate(parent) == "0") {
        typed_ = prompts.AskPin("", parent);
        if (!checkAvailable()) typed_ = desktop::SecretText("-1");
    }
    if (typed_.cancelled()) {
        desktop::ShowCancelled(parent);
        return false;
    }
    Ostrova& app = desktop::app();
    remote_ = app.GetToken().StartsWith("http");
    if (!remote_ && app.GetSerial().empty()) {
        attention(
            "Il software non " + app.GetText("2") + " stato configurato selezionare un certificato\n e riprovare.",
            parent);
        return false;
    }
    if (remote_) {
        slot_ = app.GetSlot();
        token_ = app.GetToken();
    } else {
        assert(matched_ >= 0);
        // The card as listed now: the stored Slot and Token may name another
        // reader's card since the card moved.
        slot_ = FromLocalField(cards_[matched_].SlotId);
        token_ = FromLocalField(cards_[matched_].TokenIndex);
    }
    return true;
}

// Windows disabled and the busy notice up for the library call only, so
// that both are gone before any box about its result.
template <class Call>
int underBusyNotice(Call call) {
    desktop::BusyScope busy;
    desktop::LibraryCall libraryCall;
    return call();
}

// The code-page copies of one library call, the secrets wiped after it.
struct CallTexts {
    CallTexts(const wxString& slotText, const wxString& tokenText, const wxString& secretText, const wxString& otpText,
              bool remote)
        : slot(slotText),
          token(tokenText),
          cert(desktop::app().GetCert()),
          secret(secretText, desktop::LocalCopy::Secret),
          otp(otpText, desktop::LocalCopy::Secret),
          otpType(desktop::app().GetUserDomainAS()),
          otpOrNone(remote ? otp.get() : nullptr) {}
    const desktop::LocalCopy slot, token, cert, secret, otp, otpType;
    const char* const otpOrNone;
};

// Card: the typed PIN; remote account: its cached password, the typed text
// as one-time code.
CallTexts SigningKey::texts() const {
    if (!remote_) return CallTexts(slot_, token_, typed_.text(), typed_.text(), false);
    const desktop::SecretText cached(desktop::app().GetCachedPassword());
    return CallTexts(slot_, token_, cached.text(), typed_.text(), true);
}

int SigningKey::sign(const char* input, const char* output) const {
    const CallTexts t = texts();
    return Tolm_SignDocument(t.slot.get(), t.token.get(), t.cert.get(), input, output, t.secret.get(), nullptr,
                             desktop::app().GetCadesFlag(), t.otpOrNone, nullptr, t.otpType.get());
}

int SigningKey::resign(const char* input, const char* output) const {
    const CallTexts t = texts();
    return Tolm_ReSignDocument(t.slot.get(), t.token.get(), t.cert.get(), input, output, t.secret.get(), nullptr,
                               desktop::app().GetCadesFlag(), t.otpOrNone, nullptr, t.otpType.get());
}

int SigningKey::counterSign(const char* input, const char* output, int signerCount, int target,
                            TOLM_SIGNER* signers) const {
    const CallTexts t = texts();
    return Tolm_CounterSignDocument(t.slot.get(), t.token.get(), t.cert.get(), input, output, signerCount,
                                    kCardCapacity, signers, target, t.secret.get(), nullptr,
                                    desktop::app().GetCadesFlag(), t.otpOrNone, nullptr, t.otpType.get());
}

}  // namespace

wxArrayString SignFiles(wxWindow* parent, const wxArrayString& inputs, const wxArrayString& outputs, bool askFolder) {
    wxArrayString written;
    SigningKey key;
    if (!key.settle(parent)) return written;
    // Beside the source means beside each source, also in a batch from
    // several folders.
    const bool besideEachSource = !desktop::gathersInOneFolder(desktop::currentSaveMode());
    wxString folder;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const wxString& input = inputs[i];
        if (askFolder && (i == 0 || besideEachSource)) {
            folder = i == 0 ? AskOutputFolder(parent, input) : AskLaterOutputFolder(parent, input);
            if (folder.empty()) {
                desktop::ShowCancelled(parent);
                return written;
            }
        }
        wxString output = i < outputs.size() ? outputs[i] : ComposeOutputPath(input + ".p7m", folder);
        if (wxFileExists(output)) {
            output = AskSavePath(output, parent, kEnvelopeTitle, kEnvelopeWildcard);
            if (output.empty()) {
                desktop::ShowCancelled(parent);
                return written;
            }
        }
        // The library leaves a file it could not replace as it was: only a
        // file this call made goes after a failure.
        const bool existed = entryExists(output);
        const int result = underBusyNotice([&] {
            const desktop::LocalCopy in(input), out(output);
            return key.sign(in.get(), out.get());
        });
        if (result == 0) {
            written.Add(output);
            continue;
        }
        signingFailed(result, parent);
        if (result == kPinRefused) break;
        if (!existed) unlink(LocalBytes(output).c_str());
    }
    return written;
}

namespace {

// AddSignature and CounterSign: the output settled, the work written to a
// temporary beside it and renamed over it only when the library succeeded.
template <class Work>
wxString writeEnvelope(wxWindow* parent, const wxString& envelope, Work work) {
    SigningKey key;
    if (!key.settle(parent)) return wxString();
    const wxString folder = AskOutputFolder(parent, envelope);
    if (folder.empty()) {
        desktop::ShowCancelled(parent);
        return wxString();
    }
    wxString output = ComposeOutputPath(envelope, folder);
    if (wxFileExists(output)) {
        output = AskSavePath(output, parent, kEnvelopeTitle, kEnvelopeWildcard);
        if (output.empty()) {
            if (!key.remote()) desktop::ShowCancelled(parent);
            return wxString();
        }
    }
    desktop::SiblingTemp temp(output);
    if (!temp.made()) {
        desktop::ShowWriteFailure(parent);
        return wxString();
    }
    const int result = underBusyNotice([&] {
        const desktop::LocalCopy in(envelope), out(temp.path());
        return work(key, in.get(), out.get());
    });
    if (result != 0) {
        signingFailed(result, parent);
        return wxString();
    }
    if (!temp.replaceTarget()) {
        desktop::ShowWriteFailure(parent);
        return wxString();
    }
    return output;
}

}  // namespace

wxString AddSignature(wxWindow* parent, const wxString& envelope) {
    return writeEnvelope(parent, envelope, [](const SigningKey& key, const char* input, const char* output) {
        return key.resign(input, output);
    });
}

wxString CounterSign(wxWindow* parent, const wxString& envelope, int signerCount, int target, TOLM_SIGNER* signers) {
    return writeEnvelope(parent, envelope, [&](const SigningKey& key, const char* input, const char* output) {
        return key.counterSign(input, output, signerCount, target, signers);
    });
}
