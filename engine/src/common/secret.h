// A byte buffer for PINs, passwords and keys: wiped when it goes away and
// without a stream operator, so it cannot reach a log by accident.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace halvard {

class Secret {
public:
    Secret() = default;
    explicit Secret(const char* text) { assign(text, text != nullptr ? strlen(text) : 0); }
    Secret(const void* data, size_t size) { assign(data, size); }
    Secret(const Secret& other) { assign(other.data(), other.size()); }
    Secret& operator=(const Secret& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    ~Secret() { wipe(); }

    void assign(const void* data, size_t size) {
        wipe();
        // Keep a terminator after the bytes so c_str() is always safe.
        bytes_.resize(size + 1);
        if (size != 0) memcpy(bytes_.data(), data, size);
        bytes_[size] = '\0';
    }
    const char* c_str() const { return bytes_.empty() ? "" : bytes_.data(); }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(c_str()); }
    size_t size() const { return bytes_.empty() ? 0 : bytes_.size() - 1; }
    bool empty() const { return size() == 0; }

private:
    void wipe() {
        if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
        bytes_.clear();
    }
    std::vector<char> bytes_;
};

}  // namespace halvard
