// PKCS#11 attribute templates of the older token layer, built with their
// values in one place: booleans are one byte, every CK_ULONG value (class,
// key type, certificate type, modulus bits) is a CK_ULONG of this platform
// (8 bytes here: a 4-byte class makes SoftHSM2 find nothing, silently), and
// texts go without a terminator. The values are wiped with the template,
// since key components pass through it.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace halvard::token {

class AttributeTemplate {
public:
    AttributeTemplate() = default;
    ~AttributeTemplate();
    AttributeTemplate(const AttributeTemplate&) = delete;
    AttributeTemplate& operator=(const AttributeTemplate&) = delete;

    AttributeTemplate& addUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
    AttributeTemplate& addBool(CK_ATTRIBUTE_TYPE type, bool value);
    AttributeTemplate& addBytes(CK_ATTRIBUTE_TYPE type, const std::string& bytes);

    // For the module, which takes a non-const template.
    CK_ATTRIBUTE* data() { return attributes_.data(); }
    CK_ULONG count() const { return attributes_.size(); }

private:
    AttributeTemplate& add(CK_ATTRIBUTE_TYPE type, std::string value);

    std::deque<std::string> values_;  // a deque: growing it moves no value
    std::vector<CK_ATTRIBUTE> attributes_;
};

}  // namespace halvard::token
