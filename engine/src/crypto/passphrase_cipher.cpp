// AES-CBC texts and passphrase-wrapped PINs (formats in the header).
#include "crypto/passphrase_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/base64.h"
#include "common/ossl.h"

namespace halvard::crypto {
namespace {

// Only the two key sizes of the stored format are accepted. Any other length, 24 included, gives
// NULL, which aesEncrypt and aesDecrypt turn into -1 before key or data is read.
const EVP_CIPHER* cipherFor(int keyLength) {
    if (keyLength == 16) return EVP_aes_128_cbc();
    if (keyLength == 32) return EVP_aes_256_cbc();
    return nullptr;
}

// A malloc'ed area that is wiped and freed unless handed out.
class Scratch {
public:
    // A failed malloc leaves data_ NULL. Every caller tests get() before use, and the destructor
    // then does nothing.
    explicit Scratch(size_t size) : data_(static_cast<unsigned char*>(malloc(size))), size_(size) {}
    // The whole allocated size is cleansed, not only the bytes written, so output left by a step
    // that failed midway is wiped too.
    ~Scratch() {
        if (data_ != nullptr) {
            OPENSSL_cleanse(data_, size_);
            free(data_);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    unsigned char* get() const { return data_; }
    // After release the destructor neither wipes nor frees, and the block belongs to whoever
    // received the pointer.
    unsigned char* release() {
        unsigned char* data = data_;
        data_ = nullptr;
        return data;
    }

private:
    unsigned char* data_;
    size_t size_;
};

// SHA-256 of the passphrase's bytes: the AES-256 key of a wrapped PIN.
class PassphraseKey {
public:
    explicit PassphraseKey(const char* passphrase) {
        // strlen bytes are hashed, so the terminator is left out. ok_ stays false when EVP_Digest
        // fails, and pinEncode and pinDecode then return NULL.
        ok_ = EVP_Digest(passphrase, strlen(passphrase), bytes_, nullptr, EVP_sha256(), nullptr) == 1;
    }
    // Runs on every return path of pinEncode and pinDecode, so the key bytes never outlive the
    // call.
    ~PassphraseKey() { OPENSSL_cleanse(bytes_, sizeof bytes_); }
    PassphraseKey(const PassphraseKey&) = delete;
    PassphraseKey& operator=(const PassphraseKey&) = delete;
    bool ok() const { return ok_; }
    const unsigned char* bytes() const { return bytes_; }
    static constexpr int kLength = 32;

private:
    unsigned char bytes_[kLength];
    bool ok_ = false;
};

}  // namespace

int aesEncrypt(const unsigned char* key, int keyLength, const char* text, unsigned char** out, int* outLength) {
    const EVP_CIPHER* cipher = cipherFor(keyLength);
    if (cipher == nullptr || key == nullptr || text == nullptr || out == nullptr || outLength == nullptr) return -1;
    const size_t length = strlen(text);
    // The bound keeps IV plus text plus padding within int, the length type of the EVP calls and
    // of *outLength. For example, a 100-byte text reserves 16+100+16=132 bytes and yields
    // 16+112=128.
    if (length > static_cast<size_t>(INT_MAX) - 2 * kAesBlock) return -1;
    // IV, the text rounded up to whole blocks, and the block a whole text gains.
    const size_t capacity = kAesBlock + length + kAesBlock;
    Scratch area(capacity);
    if (area.get() == nullptr) return -1;
    // The random IV fills the first block of the output and is also the IV handed to EncryptInit,
    // so the output carries it ahead of the ciphertext.
    if (RAND_bytes(area.get(), kAesBlock) != 1) return -1;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key, area.get()) != 1) return -1;
    int body = 0;
    int tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), area.get() + kAesBlock, &body, reinterpret_cast<const unsigned char*>(text),
                          static_cast<int>(length)) != 1)
        return -1;
    // Final writes the padding after the body. A text of exactly 16 bytes gives a body and tail of
    // 32 bytes, so the output is 48 bytes in all.
    if (EVP_EncryptFinal_ex(ctx.get(), area.get() + kAesBlock + body, &tail) != 1) return -1;
    *outLength = kAesBlock + body + tail;
    *out = area.release();
    return 0;
}

int aesDecrypt(const unsigned char* key, int keyLength, const unsigned char* data, int dataLength, char** out) {
    const EVP_CIPHER* cipher = cipherFor(keyLength);
    if (cipher == nullptr || key == nullptr || data == nullptr || out == nullptr) return -1;
    // At least one block must follow the IV, since PKCS#7 padding always yields one. For example,
    // 40 bytes are refused because the 24 after the IV are not whole blocks; 48 bytes pass as 32
    // bytes of ciphertext.
    if (dataLength < 2 * kAesBlock || (dataLength - kAesBlock) % kAesBlock != 0) return -1;
    const int cipherLength = dataLength - kAesBlock;
    // One block of slack beyond the ciphertext, as the cipher may ask, and
    // the terminator.
    const size_t capacity = static_cast<size_t>(cipherLength) + kAesBlock + 1;
    Scratch plain(capacity);
    if (plain.get() == nullptr) return -1;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // The first 16 bytes of data are the IV, and decryption starts right after them.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key, data) != 1) return -1;
    int body = 0;
    int tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), plain.get(), &body, data + kAesBlock, cipherLength) != 1) return -1;
    // A wrong key usually shows up here, as a padding check that fails.
    if (EVP_DecryptFinal_ex(ctx.get(), plain.get() + body, &tail) != 1) return -1;
    const size_t length = static_cast<size_t>(body) + static_cast<size_t>(tail);
    // The terminator goes at length, inside the one byte of capacity kept for it.
    if (memchr(plain.get(), '\0', length) != nullptr) return -1;
    plain.get()[length] = '\0';
    *out = reinterpret_cast<char*>(plain.release());
    return 0;
}

char* pinEncode(const char* passphrase, const char* pin) {
    if (passphrase == nullptr || pin == nullptr) return nullptr;
    PassphraseKey key(passphrase);
    if (!key.ok()) return nullptr;
    unsigned char* sealed = nullptr;
    int sealedLength = 0;
    if (aesEncrypt(key.bytes(), PassphraseKey::kLength, pin, &sealed, &sealedLength) != 0) return nullptr;
    // Frees the ciphertext on every return below.
    MallocBytesPtr sealedOwner(sealed);
    // Base64 of n bytes takes 4*ceil(n/3) characters, plus one for the terminator. For example, a
    // 48-byte sealed PIN needs 4*16+1=65.
    size_t capacity = 4 * ((static_cast<size_t>(sealedLength) + 2) / 3) + 1;
    char* text = static_cast<char*>(malloc(capacity));
    if (text == nullptr) return nullptr;
    if (base64Encode(sealed, static_cast<size_t>(sealedLength), text, &capacity) != 0) {
        free(text);
        return nullptr;
    }
    return text;
}

char* pinDecode(const char* passphrase, const char* wrapped) {
    if (passphrase == nullptr || wrapped == nullptr) return nullptr;
    // Decoded base64 is never longer than its text, so the text's length bounds the buffer. The
    // INT_MAX check keeps the decoded length convertible to int for aesDecrypt.
    const size_t capacity = strlen(wrapped);
    if (capacity > static_cast<size_t>(INT_MAX)) return nullptr;
    Scratch sealed(capacity + 1);
    if (sealed.get() == nullptr) return nullptr;
    // A negative result means the text is not valid base64.
    const ptrdiff_t sealedLength = base64Decode(sealed.get(), wrapped, capacity);
    if (sealedLength < 0) return nullptr;
    PassphraseKey key(passphrase);
    if (!key.ok()) return nullptr;
    char* pin = nullptr;
    if (aesDecrypt(key.bytes(), PassphraseKey::kLength, sealed.get(), static_cast<int>(sealedLength), &pin) != 0)
        return nullptr;
    return pin;
}

}  // namespace halvard::crypto
