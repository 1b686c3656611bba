// Owners for C handles: every OpenSSL (and other C library) object is held by
// one of these from the line that creates it, so an early return cannot leak.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace halvard {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using X509Ptr = Owned<X509, X509_free>;
using X509CrlPtr = Owned<X509_CRL, X509_CRL_free>;
using X509StorePtr = Owned<X509_STORE, X509_STORE_free>;
using PKCS7Ptr = Owned<PKCS7, PKCS7_free>;
using BioPtr = Owned<BIO, BIO_free_all>;
using PKeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;
using BigNumPtr = Owned<BIGNUM, BN_free>;
using SignerInfoPtr = Owned<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using CmsPtr = Owned<CMS_ContentInfo, CMS_ContentInfo_free>;

// Bytes the crypto library allocated (an i2d output).
inline void freeCryptoBytes(unsigned char* bytes) { OPENSSL_free(bytes); }
using CryptoBytesPtr = Owned<unsigned char, freeCryptoBytes>;

inline void closeStdioFile(FILE* file) { fclose(file); }
using FilePtr = Owned<FILE, closeStdioFile>;

}  // namespace halvard

// The libxml2 text writer, its memory buffer and the text it hands out
// (the BER dump and the card XML of the console tool and the Java bridge).
#include <libxml/xmlwriter.h>

namespace halvard {

using XmlBufferPtr = Owned<xmlBuffer, xmlBufferFree>;
using XmlWriterPtr = Owned<xmlTextWriter, xmlFreeTextWriter>;
// xmlFree is a variable holding the deallocator, not a function.
inline void freeXmlText(xmlChar* text) { xmlFree(text); }
using XmlTextPtr = Owned<xmlChar, freeXmlText>;

}  // namespace halvard
