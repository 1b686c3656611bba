// Envelope check of the signed root database against the built-in certificate.
#include "db/root_envelope.h"

#include <openssl/err.h>

#include "common/digest_table.h"
#include "common/ossl.h"
#include "db/trust_anchor.h"
#include "halvard.h"
#include "log/log.h"
#include "platform/posix/posix_file.h"

namespace halvard {
namespace {

constexpr const char* kEnvelopeLabel = "ROOTDB_CheckContex";
// The largest root database plausibly shipped is far below this; it is the
// bound the engine keeps for envelope skeletons too. A FIFO or a device
// could otherwise feed the reader without end.
constexpr size_t kRootDatabaseCap = size_t{256} << 20;

int checkEnvelope(const char* path, std::string* content, log::Family family) {
    if (path == nullptr) {
        log::debug(family, kEnvelopeLabel, "ENGINE_CheckContex():variabile Contex Nulla");
        return -1;
    }
    ensureDigestTable();
    log::debug(family, kEnvelopeLabel, "ENGINE_CheckContex():Inizio Controllo Contex");

    X509Ptr anchor = rootdb::loadTrustAnchor();
    if (!anchor) {
        log::debug(family, kEnvelopeLabel, "Errore caricamento root interna.");
        return -1;
    }

    log::debug(family, kEnvelopeLabel, "ENGINE_CheckContex():Apertura file p7m %s", path);
    std::string der;
    if (!platform::readRegularFile(path, kRootDatabaseCap, &der)) {
        log::debug(family, kEnvelopeLabel, "ENGINE_CheckContex():P7M Errore apertura");
        return -1;
    }
    log::debug(family, kEnvelopeLabel, "ENGINE_CheckContex():P7M Contex aperto");

    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    PKCS7Ptr envelope(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
    if (!envelope) {
        log::debug(family, kEnvelopeLabel, "Pkcs7 Non Caricato");
        return -1;
    }

    X509StorePtr store(X509_STORE_new());
    if (!store) {
        log::debug(family, kEnvelopeLabel, "Impossibile creare lo store");
        return -1;
    }
    if (X509_STORE_add_cert(store.get(), anchor.get()) != 1) {
        log::debug(family, kEnvelopeLabel, "Impossibile caricare la root nello store");
        return -1;
    }

    // PKCS7_verify writes the content before it gives its verdict: it goes
    // to memory and is used only after success.
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out) return -1;
    if (PKCS7_verify(envelope.get(), nullptr, store.get(), nullptr, out.get(), 0) != 1) {
        // The older family's text carries no code.
        if (family == log::Family::trace)
            log::debug(family, kEnvelopeLabel, "ENGINE_CheckContex():P7M Non Valido codice %d", 0);
        else
            log::engineDebug("ENGINE_CheckContex():P7M Non Valido");
        return -1;
    }
    log::debug(family, kEnvelopeLabel, "ENGINE_CheckContex():P7M Valido");
    if (content != nullptr) {
        char* data = nullptr;
        long size = BIO_get_mem_data(out.get(), &data);
        content->assign(data != nullptr ? data : "", size > 0 ? static_cast<size_t>(size) : 0);
    }
    return 0;
}

}  // namespace

int checkRootDatabase(const char* path, log::Family family) {
    int result = checkEnvelope(path, nullptr, family);
    // What failed stays in the log, not in the error queue of the next caller.
    ERR_clear_error();
    return result;
}

namespace rootdb {

bool verifiedRootContent(const char* path, std::string* content, log::Family family) {
    bool ok = checkEnvelope(path, content, family) == 0;
    ERR_clear_error();
    return ok;
}

}  // namespace rootdb
}  // namespace halvard
