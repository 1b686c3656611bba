/*
 * Runs PKCS#11 object searches and single-attribute reads over a session that SessionRef names
 * without owning. findObjects takes the three search steps in order (Init, FindObjects repeated,
 * Final) and keeps each answer in a Search, while readAttribute asks twice, first for the length
 * and then for the value. Both take the module's functions from the session's EntryPoints and call
 * nothing when the session is not open or a function they cannot do without is missing.
 */
#include "token/token_objects.h"

namespace halvard::token {

Search findObjects(const SessionRef& session, CK_ATTRIBUTE* pattern, CK_ULONG patternCount, size_t limit) {
    Search search;
    const EntryPoints& calls = session.calls();
    CK_C_FindObjectsInit init = calls.findObjectsInit();
    CK_C_FindObjects find = calls.findObjects();
    CK_C_FindObjectsFinal final = calls.findObjectsFinal();
    // A search that could not be ended again is never started.
    if (!session.isOpen() || init == nullptr || final == nullptr) return search;
    // Allocated first: nothing may throw between the search's start and its end.
    std::vector<CK_OBJECT_HANDLE> handles(limit);
    search.init = init(session.handle(), pattern, patternCount);
    if (search.init != CKR_OK) return search;

    size_t count = 0;
    // A module without C_FindObjects still has its started search ended below, and find stays
    // CKR_FUNCTION_NOT_SUPPORTED, so found stays empty.
    search.find = find != nullptr ? CKR_OK : CKR_FUNCTION_NOT_SUPPORTED;
    // Each round brings at least one handle, so at most limit rounds.
    while (search.find == CKR_OK && count < limit) {
        // For example, with limit 5 and count 3 the room is 2, and the module writes into slots 3
        // and 4 of handles.
        CK_ULONG room = limit - count;
        CK_ULONG got = 0;
        search.find = find(session.handle(), handles.data() + count, room, &got);
        if (search.find == CKR_OK && got > room) search.find = CKR_GENERAL_ERROR;
        // A round that brings no handle means there are no more matches: the loop ends with find
        // still CKR_OK and the search complete.
        if (search.find != CKR_OK || got == 0) break;
        count += got;
    }
    // Final's answer is kept but does not count towards complete().
    search.final = final(session.handle());
    if (search.find == CKR_OK) {
        // With limit 5 and rounds bringing 2 and then 0, count is 2 and the vector is cut to those
        // 2 handles.
        handles.resize(count);
        search.found = std::move(handles);
    }
    return search;
}

bool readAttribute(const SessionRef& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string* value) {
    CK_C_GetAttributeValue get = session.calls().getAttributeValue();
    if (!session.isOpen() || get == nullptr) return false;
    // A null pValue asks the module only for the value's length.
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    if (get(session.handle(), object, &attribute, 1) != CKR_OK) return false;
    CK_ULONG length = attribute.ulValueLen;
    if (length == CK_UNAVAILABLE_INFORMATION || length > kMaxAttributeLength) return false;
    std::string bytes(length, '\0');
    // A zero-length value skips the second query and is returned as an empty string, with true.
    if (length != 0) {
        attribute.pValue = bytes.data();
        if (get(session.handle(), object, &attribute, 1) != CKR_OK || attribute.ulValueLen > length) return false;
        // The second answer may be shorter than the first; the string is cut to the length
        // actually filled.
        bytes.resize(attribute.ulValueLen);
    }
    *value = std::move(bytes);
    return true;
}

}  // namespace halvard::token
