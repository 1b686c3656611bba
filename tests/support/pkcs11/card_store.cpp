/*
 * Implements the store-independent parts of CardStore on top of the virtual pkcs11Tool: key
 * generation and object import become pkcs11-tool argument lists run on the derived store's
 * module. It also maps CardStoreKind to concrete stores and display names, and turns raw ids into
 * the hex text pkcs11-tool takes. A kind missing from the switches reaches their fallbacks:
 * openCardStore throws and cardStoreName returns "kind" with the number.
 */
#include "card_store.h"

#include <stdexcept>

#include "opencryptoki.h"
#include "softhsm.h"
#include "temp_dir.h"

namespace testkit::pkcs11 {

void CardStore::generateRsaKey(const Token& token, const std::string& id, const std::string& label, int bits,
                               bool alwaysAuthenticate) const {
    // The key type is passed as "rsa:<bits>", so bits 1024 gives rsa:1024; the id goes through
    // hexText, so byte 0x01 becomes --id 01.
    std::vector<std::string> args = {"--keypairgen", "--key-type", "rsa:" + std::to_string(bits), "--id", hexText(id),
                                     "--label",      label};
    if (alwaysAuthenticate) args.push_back("--always-auth");
    pkcs11Tool(token, args);
}

void CardStore::importObject(const Token& token, const std::vector<std::string>& options,
                             const std::string& der) const {
    // A folder of its own: pkcs11-tool reads the object from a file.
    TempDir scratch;
    // The scratch folder lives until the method returns, after pkcs11Tool has read the file.
    std::string file = scratch.file("import.der");
    writeFile(file, der);
    std::vector<std::string> args = {"--write-object", file};
    args.insert(args.end(), options.begin(), options.end());
    pkcs11Tool(token, args);
}

void CardStore::importCertificate(const Token& token, const std::string& id, const std::string& label,
                                  const std::string& der) const {
    importObject(token, {"--type", "cert", "--id", hexText(id), "--label", label}, der);
}

void CardStore::importPrivateKey(const Token& token, const std::string& id, const std::string& label,
                                 const std::string& der, bool alwaysAuthenticate) const {
    std::vector<std::string> options = {"--type", "privkey", "--id", hexText(id), "--label", label};
    // --always-auth is added only for the private key; certificates never get it.
    if (alwaysAuthenticate) options.push_back("--always-auth");
    importObject(token, options, der);
}

// This order is the order of the test rows.
std::vector<CardStoreKind> cardStoreKinds() { return {CardStoreKind::SoftHsm2, CardStoreKind::OpenCryptoki}; }

std::unique_ptr<CardStore> openCardStore(CardStoreKind kind) {
    switch (kind) {
        case CardStoreKind::SoftHsm2:
            return std::make_unique<SoftHsm>();
        case CardStoreKind::OpenCryptoki:
            return std::make_unique<OpenCryptoki>();
    }
    // Reached only by a value outside the listed kinds, such as one cast from an int.
    throw std::runtime_error("no card store of kind " + std::to_string(static_cast<int>(kind)));
}

std::string cardStoreName(CardStoreKind kind) {
    switch (kind) {
        case CardStoreKind::SoftHsm2:
            return "SoftHSM2";
        case CardStoreKind::OpenCryptoki:
            return "opencryptoki";
    }
    return "kind" + std::to_string(static_cast<int>(kind));
}

std::ostream& operator<<(std::ostream& out, CardStoreKind kind) { return out << cardStoreName(kind); }

// Each byte gives two lower-case digits, high nibble first; bytes 0x01 0xAB give "01ab", and no
// bytes give an empty string.
std::string hexText(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace testkit::pkcs11
