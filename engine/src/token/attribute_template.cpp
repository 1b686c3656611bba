/*
 * Stores each attribute value in a deque of strings and points a CK_ATTRIBUTE at it, so the
 * template stays valid while more values are added.
 */
#include "token/attribute_template.h"

#include <openssl/crypto.h>

namespace halvard::token {

AttributeTemplate::~AttributeTemplate() {
    for (auto& value : values_) OPENSSL_cleanse(value.data(), value.size());
}

AttributeTemplate& AttributeTemplate::add(CK_ATTRIBUTE_TYPE type, std::string value) {
    // Reserving first means the push_back cannot fail after the value is stored, which keeps
    // values_ and attributes_ in step.
    attributes_.reserve(attributes_.size() + 1);
    std::string& stored = values_.emplace_back(std::move(value));
    attributes_.push_back({type, stored.data(), stored.size()});
    return *this;
}

AttributeTemplate& AttributeTemplate::addUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
    // The value's native bytes, sizeof(CK_ULONG) long.
    return add(type, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

AttributeTemplate& AttributeTemplate::addBool(CK_ATTRIBUTE_TYPE type, bool value) {
    return add(type, std::string(1, value ? CK_TRUE : CK_FALSE));
}

AttributeTemplate& AttributeTemplate::addBytes(CK_ATTRIBUTE_TYPE type, const std::string& bytes) {
    return add(type, bytes);
}

}  // namespace halvard::token
