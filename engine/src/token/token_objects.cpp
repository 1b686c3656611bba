#include "token/token_objects.h"

namespace halvard::token {

bool findObjects(const TokenSession& session, CK_ATTRIBUTE* pattern, CK_ULONG patternCount, size_t limit,
                 std::vector<CK_OBJECT_HANDLE>* found) {
    const TOLM_MODULE& module = session.module();
    found->clear();
    if (!session.isOpen() || module.C_FindObjectsInit == nullptr || module.C_FindObjects == nullptr ||
        module.C_FindObjectsFinal == nullptr)
        return false;
    // Allocated first: nothing may throw between the search's start and its end.
    std::vector<CK_OBJECT_HANDLE> handles(limit);
    if (module.C_FindObjectsInit(session.handle(), pattern, patternCount) != CKR_OK) return false;

    size_t count = 0;
    bool ok = true;
    // Each round brings at least one handle, so at most limit rounds.
    while (count < limit) {
        CK_ULONG room = limit - count;
        CK_ULONG got = 0;
        if (module.C_FindObjects(session.handle(), handles.data() + count, room, &got) != CKR_OK || got > room) {
            ok = false;
            break;
        }
        if (got == 0) break;
        count += got;
    }
    module.C_FindObjectsFinal(session.handle());
    if (!ok) return false;
    handles.resize(count);
    *found = std::move(handles);
    return true;
}

bool readAttribute(const TokenSession& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string* value) {
    CK_C_GetAttributeValue get = session.module().C_GetAttributeValue;
    if (!session.isOpen() || get == nullptr) return false;
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    if (get(session.handle(), object, &attribute, 1) != CKR_OK) return false;
    CK_ULONG length = attribute.ulValueLen;
    if (length == CK_UNAVAILABLE_INFORMATION || length > kMaxAttributeLength) return false;
    std::string bytes(length, '\0');
    if (length != 0) {
        attribute.pValue = bytes.data();
        if (get(session.handle(), object, &attribute, 1) != CKR_OK || attribute.ulValueLen > length) return false;
        bytes.resize(attribute.ulValueLen);
    }
    *value = std::move(bytes);
    return true;
}

}  // namespace halvard::token
