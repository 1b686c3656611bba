// AES-256-GCM under a random key of the user's own, kept beside the settings.
#include "platform/protection/data_protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/posix/posix_file.h"

namespace platform {
namespace {

// Every stored value starts with this prefix; the base64 after it holds nonce, cipher text and
// tag, in that order.
constexpr char kPrefix[] = "ostrova-protected:v1:";
constexpr size_t kPrefixSize = sizeof kPrefix - 1;
// A 32-byte key for AES-256, a 12-byte GCM nonce and a 16-byte tag.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// The key, wiped when it goes away.
struct Key {
    // The destructor wipes the bytes, so every return path of the callers clears the key.
    unsigned char bytes[kKeySize];
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

std::string keyFilePath(const std::string& userFolder) { return userFolder + "/.Ostrova/OstrovaCore.key"; }

enum class KeyRead { Ok, Missing, Unusable };

KeyRead readKey(const std::string& path, Key& key) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only ENOENT allows a new key to be made; any other failure is Unusable, so an existing key
    // file is never replaced.
    if (fd < 0) return errno == ENOENT ? KeyRead::Missing : KeyRead::Unusable;
    struct stat st {};
    // The key must be a regular file of exactly 32 bytes; any other size is Unusable.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeySize);
    size_t got = 0;
    while (ok && got < kKeySize) {
        ssize_t n = readRetrying(fd, key.bytes + got, kKeySize - got);
        if (n <= 0)
            ok = false;
        else
            got += static_cast<size_t>(n);
    }
    close(fd);
    return ok ? KeyRead::Ok : KeyRead::Unusable;
}

// Exclusive creation: two writers racing both end up with the one key that
// reached the disk first.
KeyRead createKey(const std::string& path, Key& key) {
    // The key is drawn before the open, so a failing random source leaves no file behind.
    if (RAND_priv_bytes(key.bytes, kKeySize) != 1) return KeyRead::Unusable;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // On EEXIST the other writer's file is read, and its size check also turns down a file still
    // shorter than 32 bytes.
    if (fd < 0) return errno == EEXIST ? readKey(path, key) : KeyRead::Unusable;
    bool ok = writeAll(fd, key.bytes, kKeySize) && fsync(fd) == 0;
    // close is checked after fsync as well; on any failure the file is unlinked so a later call
    // can make a new key.
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(path.c_str());
        return KeyRead::Unusable;
    }
    return KeyRead::Ok;
}

std::string base64(const std::vector<unsigned char>& bytes) {
    // Four characters for every three bytes, rounded up: a 29-byte blob (nonce, one plain byte,
    // tag) gives 40 characters.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

bool unbase64(const char* text, size_t size, std::vector<unsigned char>& bytes) {
    // Only padded base64 is accepted; empty text or a length that is not a multiple of 4 is
    // refused.
    if (size == 0 || size % 4 != 0) return false;
    bytes.assign(size / 4 * 3, 0);
    int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text), static_cast<int>(size));
    if (n < 0) return false;
    // The decoder counts the padding as zero bytes.
    size_t padding = text[size - 1] == '=' ? (text[size - 2] == '=' ? 2 : 1) : 0;
    bytes.resize(static_cast<size_t>(n) - padding);
    return true;
}

}  // namespace

bool isProtectedValue(const char* value) { return value != nullptr && strncmp(value, kPrefix, kPrefixSize) == 0; }

bool protectValue(const std::string& userFolder, const char* plain, size_t size, std::string& stored) {
    // Nonce, text and tag together stay within INT32_MAX, because the EVP calls take int lengths.
    if (userFolder.empty() || size > static_cast<size_t>(INT32_MAX) - kNonceSize - kTagSize) return false;
    Key key;
    std::string path = keyFilePath(userFolder);
    KeyRead state = readKey(path, key);
    // A key is created only when none exists; a present but unusable key makes the call fail.
    if (state == KeyRead::Missing) state = createKey(path, key);
    if (state != KeyRead::Ok) return false;

    std::vector<unsigned char> blob(kNonceSize + size + kTagSize);
    unsigned char* nonce = blob.data();
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + size;
    // Each call draws a new nonce and stores it at the front of the blob, so one value protected
    // twice gives two different texts.
    if (RAND_bytes(nonce, kNonceSize) != 1) return false;

    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    // Encrypt, finish, then fetch the tag into the last 16 bytes of the blob; the tag can be read
    // only after Final, and any failing step returns false.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &n, reinterpret_cast<const unsigned char*>(plain),
                          static_cast<int>(size)) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + n, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
        return false;
    // stored is assigned only on success, so a failure leaves the caller's string as it was.
    stored = kPrefix + base64(blob);
    return true;
}

bool unprotectValue(const std::string& userFolder, const std::string& stored, char* out, size_t capacity,
                    size_t& length) {
    length = 0;
    // out is zeroed first, so a failure leaves none of its earlier contents behind.
    if (capacity > 0) memset(out, 0, capacity);
    if (userFolder.empty() || !isProtectedValue(stored.c_str())) return false;
    std::vector<unsigned char> blob;
    // A blob shorter than nonce plus tag holds no value; an empty plain text gives a valid 28-byte
    // blob.
    if (!unbase64(stored.data() + kPrefixSize, stored.size() - kPrefixSize, blob) ||
        blob.size() < kNonceSize + kTagSize)
        return false;
    size_t size = blob.size() - kNonceSize - kTagSize;
    // The plain text is as long as the cipher text, so it must fit in capacity before decryption
    // writes into out.
    if (size > capacity) return false;

    Key key;
    // Unlike protectValue, no key is created here, since a new key could not open any stored
    // value.
    if (readKey(keyFilePath(userFolder), key) != KeyRead::Ok) return false;
    unsigned char* nonce = blob.data();
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + size;
    auto* plain = reinterpret_cast<unsigned char*>(out);

    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    // The expected tag is set before Final, which is where GCM checks it; DecryptUpdate has
    // already written into out by then.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
              EVP_DecryptUpdate(ctx.get(), plain, &n, cipher, static_cast<int>(size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), plain + n, &n) == 1;
    if (!ok) {
        // Nothing of an unauthenticated plain text may reach the caller.
        OPENSSL_cleanse(out, capacity);
        return false;
    }
    // length is set only once the tag has matched.
    length = size;
    return true;
}

}  // namespace platform
