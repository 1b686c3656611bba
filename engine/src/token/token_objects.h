// Object searches and attribute reads in a card session. The module is
// outside code: every count and length it reports is checked before it is
// used, and none is ever trusted to size an allocation on its own.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstddef>
#include <string>
#include <vector>

#include "token/token_session.h"

namespace halvard::token {

// Longest attribute value read from a card. Certificates and keys are a few
// kilobytes; a longer length (CK_UNAVAILABLE_INFORMATION among them) is a
// failed query.
constexpr CK_ULONG kMaxAttributeLength = 1024 * 1024;

// One search: the module's answer to each of its three steps and the
// handles found. A step that was not taken, or whose function the module
// lacks, keeps CKR_FUNCTION_NOT_SUPPORTED; a C_FindObjects that claims more
// handles than it had room for counts as CKR_GENERAL_ERROR.
struct Search {
    CK_RV init = CKR_FUNCTION_NOT_SUPPORTED;
    CK_RV find = CKR_FUNCTION_NOT_SUPPORTED;
    CK_RV final = CKR_FUNCTION_NOT_SUPPORTED;
    std::vector<CK_OBJECT_HANDLE> found;

    // Started and every C_FindObjects answered (the final step aside).
    bool complete() const { return init == CKR_OK && find == CKR_OK; }
    // The first match of a complete search, or CK_INVALID_HANDLE.
    CK_OBJECT_HANDLE first() const { return complete() && !found.empty() ? found.front() : CK_INVALID_HANDLE; }
};

// The objects that match the template, in the order the module gives them,
// at most limit of them (ask for one more than you accept to learn that
// there are too many). C_FindObjects is repeated while it brings more, since
// a module may hand the matches out in parts. A search that started is
// always ended with C_FindObjectsFinal. found is empty unless complete().
Search findObjects(const SessionRef& session, CK_ATTRIBUTE* pattern, CK_ULONG patternCount, size_t limit);

// One attribute's value: the length first, then the value. False when the
// module refuses either query, gives no usable length, or reports a value
// longer than the room it was given.
bool readAttribute(const SessionRef& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string* value);

}  // namespace halvard::token
