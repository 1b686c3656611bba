// The operations of the remote-signing client behind the WS_ exports and the
// remote key: certificate list, account PIN, sessions, signing, the
// developer self-test. Every one goes through sendRequest, so each needs a
// started library and an intact root certificate before anything is sent.
#pragma once

#include <cstddef>
#include <string>

#include "common/ossl.h"
#include "halvard.h"
#include "remote/soap_message.h"

namespace halvard::remote {

// WS_retriveCerts: the account's certificates into records (at most 50), each
// a listing record with NickName = the entry's id. The count, or TOLM_FAIL.
int retrieveCerts(const char* url, const Identity& account, TOLM_CERT* records);

// Tolm_retrivePin: the text of the last `key` element of the certificate
// list reply, malloc'd; NULL when there is none.
char* retrievePin(const char* url, const Identity& account);

// WS_GetSession and WS_CloseSession: the reply text into out (size bytes with
// the terminator). TOLM_OK, or TOLM_FAIL with out empty, also when the text
// does not fit (never a cut text).
int getSession(const char* url, const char* user, const char* password, char* out, size_t size);
int closeSession(const char* url, const char* user, const char* password, const char* session, char* out, size_t size);

// The certificate of the remote key: the first entry of the list whose id
// matches selector (Algorithms of the card signing key: the texts after the
// first "-" compared), with its whole id in *keyId. None when nothing matches.
X509Ptr remoteSignerCertificate(const char* url, const Identity& account, const char* selector, std::string* keyId);

// What a signing request names besides the digest.
struct SignRequest {
    const char* url = nullptr;
    Identity account;  // with the OTP password and OTP type
    const char* certId = nullptr;
    const char* session = nullptr;  // NULL: signop, else signop2
};

// wsSignop: the raw digest (20 or 32 bytes) signed by the service. On entry
// *outLength is the capacity of output; on success the number of signature
// bytes written. TOLM_OK, or TOLM_FAIL (no reply, a status other than "OK",
// no signature, one that does not decode or does not fit).
int wsSignop(const unsigned char* digest, size_t length, const SignRequest& request, unsigned char* output,
             size_t* outLength);

// WS_test: the caller's message sent unchanged (reply dropped), then a
// certificate list for the test account of the environment, when one is set.
void wsTest(const char* url, const char* message, size_t length);

// The settings that name the self-test's account; no built-in default.
inline constexpr char kTestUserVariable[] = "OSTROVA_WS_TEST_USER";
inline constexpr char kTestPasswordVariable[] = "OSTROVA_WS_TEST_PASSWORD";

}  // namespace halvard::remote
