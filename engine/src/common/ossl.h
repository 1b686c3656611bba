// The owners registry: every C handle the engine, the console, the bridge and
// the test kits create (OpenSSL, SQLite, libcurl, OpenLDAP, libxml2) is held
// by one of these from the line that creates it, so an early return cannot
// leak. Each handle type has one owner here, its deleter named once.
#pragma once

#include <curl/curl.h>
#include <lber.h>
#include <ldap.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/http.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

// The engine's own ASN.1 types (envelope/signing_cert_v2.cpp defines them at
// global scope, as the crypto library's template macros expect).
struct HalvardCertIdV2;
struct HalvardSigningCertV2;
void HalvardCertIdV2_free(HalvardCertIdV2* id);
void HalvardSigningCertV2_free(HalvardSigningCertV2* value);

namespace halvard {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

namespace owners_detail {
// The RSA_METHOD interface is deprecated in OpenSSL 3.0 but is the one that
// lets a key live outside the process.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
inline void freeRsa(RSA* rsa) { RSA_free(rsa); }
inline void freeRsaMethod(RSA_METHOD* method) { RSA_meth_free(method); }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// A stack that owns its certificates frees them with it; one that borrows
// them frees only itself.
inline void freeCertStack(STACK_OF(X509) * certs) { sk_X509_pop_free(certs, X509_free); }
inline void freeBorrowedCertStack(STACK_OF(X509) * certs) { sk_X509_free(certs); }
inline void freeAsn1Sequence(ASN1_SEQUENCE_ANY* sequence) { sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free); }
inline void freeExtensionStack(STACK_OF(X509_EXTENSION) * extensions) {
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
}

inline void freeCryptoBytes(unsigned char* bytes) { OPENSSL_free(bytes); }
inline void freeCryptoText(char* text) { OPENSSL_free(text); }
inline void freeMallocBytes(unsigned char* bytes) { free(bytes); }
inline void freeMallocText(char* text) { free(text); }
inline void closeStdioFile(FILE* file) { fclose(file); }
inline void freeCurlText(char* text) { curl_free(text); }

// close_v2 still frees a database whose statement somehow outlives it.
inline void closeSqlite(sqlite3* db) { sqlite3_close_v2(db); }
inline void finalizeSqlite(sqlite3_stmt* stmt) { sqlite3_finalize(stmt); }
inline void freeSqliteBytes(unsigned char* bytes) { sqlite3_free(bytes); }

inline void freeLdapUrl(LDAPURLDesc* url) { ldap_free_urldesc(url); }
inline void unbindLdap(LDAP* ld) { ldap_unbind_ext_s(ld, nullptr, nullptr); }
inline void freeLdapMessage(LDAPMessage* message) { ldap_msgfree(message); }
inline void freeLdapText(char* text) { ldap_memfree(text); }
inline void freeLdapValues(berval** values) { ldap_value_free_len(values); }
// The element only: its buffer belongs to the message it was read from.
inline void freeBer(BerElement* ber) { ber_free(ber, 0); }
}  // namespace owners_detail

// Certificates, revocation lists, stores.
using X509Ptr = Owned<X509, X509_free>;
using X509CrlPtr = Owned<X509_CRL, X509_CRL_free>;
using X509RevokedPtr = Owned<X509_REVOKED, X509_REVOKED_free>;
using X509StorePtr = Owned<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509ExtensionPtr = Owned<X509_EXTENSION, X509_EXTENSION_free>;
using ExtensionStackPtr = Owned<STACK_OF(X509_EXTENSION), owners_detail::freeExtensionStack>;
using X509ReqPtr = Owned<X509_REQ, X509_REQ_free>;
using X509AttributePtr = Owned<X509_ATTRIBUTE, X509_ATTRIBUTE_free>;
using X509AlgorPtr = Owned<X509_ALGOR, X509_ALGOR_free>;
using CertStackPtr = Owned<STACK_OF(X509), owners_detail::freeCertStack>;
using BorrowedCertStackPtr = Owned<STACK_OF(X509), owners_detail::freeBorrowedCertStack>;

// Certificate extension values.
using GeneralNamePtr = Owned<GENERAL_NAME, GENERAL_NAME_free>;
using GeneralNamesPtr = Owned<GENERAL_NAMES, GENERAL_NAMES_free>;
using CertificatePoliciesPtr = Owned<CERTIFICATEPOLICIES, CERTIFICATEPOLICIES_free>;
using InfoAccessPtr = Owned<AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS_free>;
using DistPointsPtr = Owned<CRL_DIST_POINTS, CRL_DIST_POINTS_free>;

// ASN.1 values.
using Asn1ObjectPtr = Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using Asn1StringPtr = Owned<ASN1_STRING, ASN1_STRING_free>;
using Asn1OctetStringPtr = Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using Asn1IntegerPtr = Owned<ASN1_INTEGER, ASN1_INTEGER_free>;
using Asn1EnumeratedPtr = Owned<ASN1_ENUMERATED, ASN1_ENUMERATED_free>;
using Asn1TimePtr = Owned<ASN1_TIME, ASN1_TIME_free>;
using Asn1GeneralizedTimePtr = Owned<ASN1_GENERALIZEDTIME, ASN1_GENERALIZEDTIME_free>;
using Asn1SequencePtr = Owned<ASN1_SEQUENCE_ANY, owners_detail::freeAsn1Sequence>;
using SigningCertV2Ptr = Owned<HalvardSigningCertV2, HalvardSigningCertV2_free>;
using CertIdV2Ptr = Owned<HalvardCertIdV2, HalvardCertIdV2_free>;

// Envelopes.
using PKCS7Ptr = Owned<PKCS7, PKCS7_free>;
using SignerInfoPtr = Owned<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using CmsPtr = Owned<CMS_ContentInfo, CMS_ContentInfo_free>;

// Keys, numbers, digests and ciphers.
using PKeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;
using PKeyCtxPtr = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using RsaPtr = Owned<RSA, owners_detail::freeRsa>;
using RsaMethodPtr = Owned<RSA_METHOD, owners_detail::freeRsaMethod>;
using BigNumPtr = Owned<BIGNUM, BN_free>;
using SecretBigNumPtr = Owned<BIGNUM, BN_clear_free>;  // private key components
using BnCtxPtr = Owned<BN_CTX, BN_CTX_free>;
using EvpMdCtxPtr = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using CipherCtxPtr = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

// OCSP and time-stamp messages.
using OcspCertIdPtr = Owned<OCSP_CERTID, OCSP_CERTID_free>;
using OcspRequestPtr = Owned<OCSP_REQUEST, OCSP_REQUEST_free>;
using OcspResponsePtr = Owned<OCSP_RESPONSE, OCSP_RESPONSE_free>;
using OcspBasicPtr = Owned<OCSP_BASICRESP, OCSP_BASICRESP_free>;
using TsRespPtr = Owned<TS_RESP, TS_RESP_free>;
using TsReqPtr = Owned<TS_REQ, TS_REQ_free>;
using TsMsgImprintPtr = Owned<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using TsStatusInfoPtr = Owned<TS_STATUS_INFO, TS_STATUS_INFO_free>;
using TsTstInfoPtr = Owned<TS_TST_INFO, TS_TST_INFO_free>;

// The crypto library's HTTP client (the older OCSP exchange).
using HttpReqCtxPtr = Owned<OSSL_HTTP_REQ_CTX, OSSL_HTTP_REQ_CTX_free>;

// Streams, files and bytes.
using BioPtr = Owned<BIO, BIO_free_all>;
using FilePtr = Owned<FILE, owners_detail::closeStdioFile>;
// Bytes and text the crypto library allocated (an i2d output, a hex text).
using CryptoBytesPtr = Owned<unsigned char, owners_detail::freeCryptoBytes>;
using CryptoTextPtr = Owned<char, owners_detail::freeCryptoText>;
using MallocBytesPtr = Owned<unsigned char, owners_detail::freeMallocBytes>;
using MallocTextPtr = Owned<char, owners_detail::freeMallocText>;

// SQLite. Declare the database before its statements so they are finalised
// first.
using SqliteDb = Owned<sqlite3, owners_detail::closeSqlite>;
using SqliteStmt = Owned<sqlite3_stmt, owners_detail::finalizeSqlite>;
using SqliteBytesPtr = Owned<unsigned char, owners_detail::freeSqliteBytes>;

// libcurl.
using CurlPtr = Owned<CURL, curl_easy_cleanup>;
using CurlSlistPtr = Owned<curl_slist, curl_slist_free_all>;
using CurlTextPtr = Owned<char, owners_detail::freeCurlText>;

// OpenLDAP.
using LdapUrlPtr = Owned<LDAPURLDesc, owners_detail::freeLdapUrl>;
using LdapPtr = Owned<LDAP, owners_detail::unbindLdap>;
using LdapMessagePtr = Owned<LDAPMessage, owners_detail::freeLdapMessage>;
using LdapTextPtr = Owned<char, owners_detail::freeLdapText>;
using LdapValuesPtr = Owned<berval*, owners_detail::freeLdapValues>;
using BerPtr = Owned<BerElement, owners_detail::freeBer>;

// libxml2.
using XmlDocPtr = Owned<xmlDoc, xmlFreeDoc>;
using XmlParserCtxtPtr = Owned<xmlParserCtxt, xmlFreeParserCtxt>;
using XmlBufferPtr = Owned<xmlBuffer, xmlBufferFree>;
using XmlTextWriterPtr = Owned<xmlTextWriter, xmlFreeTextWriter>;
// xmlFree is a variable holding the deallocator, not a function.
inline void freeXmlText(xmlChar* text) { xmlFree(text); }
using XmlTextPtr = Owned<xmlChar, freeXmlText>;

}  // namespace halvard
