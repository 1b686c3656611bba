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

// The objects that match the template, in the order the module gives them,
// at most limit of them (ask for one more than you accept to learn that
// there are too many). C_FindObjects is repeated while it brings more, since
// a module may hand the matches out in parts. The search is always ended.
// False when the search cannot start or a step fails.
bool findObjects(const TokenSession& session, CK_ATTRIBUTE* pattern, CK_ULONG patternCount, size_t limit,
                 std::vector<CK_OBJECT_HANDLE>* found);

// One attribute's value: the length first, then the value. False when the
// module refuses either query, gives no usable length, or reports a value
// longer than the room it was given.
bool readAttribute(const TokenSession& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string* value);

}  // namespace halvard::token
