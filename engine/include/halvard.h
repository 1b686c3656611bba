/*
 * halvard.h - the whole public C interface of the signing library.
 *
 * Plain C functions and fixed-layout records. Every record the library fills
 * is allocated by the caller; every block the library hands out is released
 * with BASE_free. The record layouts are part of the interface (other
 * programs read them by offset), so each one is checked at compile time
 * below, under C99 as well as C++.
 */
#ifndef HALVARD_H
#define HALVARD_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(HALVARD_BUILDING)
#define HALVARD_API __attribute__((visibility("default")))
#else
#define HALVARD_API
#endif

#if defined(__GNUC__)
#define HALVARD_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define HALVARD_PRINTF(fmt, args)
#endif

#ifdef __cplusplus
#define HALVARD_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define HALVARD_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ------------------------------------------------------------------------
 * Result codes
 * ---------------------------------------------------------------------- */

/* Every current export answers one of these (or a count of records). */
typedef int TOLM_RESULT;

enum {
    TOLM_OK = 0,
    TOLM_FAIL = -1,
    TOLM_TSA_ACCOUNT_1000 = -152,  /* service answered "-1000" */
    TOLM_TSA_ACCOUNT_1010 = -153,  /* service answered "-1010" */
    TOLM_TSA_ACCOUNT_1020 = -154,  /* service answered "-1020" */
    TOLM_TSA_ACCOUNT_1021 = -155,  /* service answered "-1021" */
    TOLM_TSA_NO_MARKS_LEFT = -156, /* service answered "-1030" */
    TOLM_NOT_STARTED = -201,
    TOLM_ALREADY_STARTED = -204,
    TOLM_LOGIN_REFUSED = -207,
    TOLM_SETTINGS_ERROR = -291,
    TOLM_BAD_DIGEST = 1000
};

/* The CMS encryption exports answer codes of their own. */
enum {
    TOLM_CMS_ENCODE_FAIL = 1,   /* CMS_Encode */
    TOLM_CMS_DECODE_FAIL = 1000 /* CMS_Decode */
};

/* Revocation status values kept in TOLM_CERT.CrlStatus / OcspStatus. */
enum {
    TOLM_REV_GOOD = 0,
    TOLM_REV_REVOKED = 1,
    TOLM_REV_SUSPENDED = 6,
    TOLM_REV_ERROR = -1,
    TOLM_CRL_UNUSABLE = -294,
    TOLM_CRL_NOT_CHECKED = -295,
    TOLM_CRL_OFFLINE = -296,
    TOLM_OCSP_FAILED = -297,
    TOLM_OCSP_NOT_CHECKED = -298,
    TOLM_OCSP_NO_ADDRESS = -299,
    TOLM_OCSP_OFFLINE = -300
};

/* Sources of a verification date, kept in TOLM_CERT.NtpOk. */
enum { TOLM_DATE_LOCAL_CLOCK = 0, TOLM_DATE_NETWORK_TIME = 1, TOLM_DATE_CALLER = 2 };

/* ------------------------------------------------------------------------
 * Records
 * ---------------------------------------------------------------------- */

#pragma pack(push, 1)

/* Settings: installation root, then the INI fields, byte-packed. */
typedef struct TOLM_SETTINGS {
    char TolmRoot[513];
    char TolmCACode[129];
    char TolmCA[65];
    char TolmReserved[33]; /* always left empty by the library */
    char TolmRaCa[257];
    char TolmTsaPolicy[33];
    char TolmTsaUrl[257];
    char TolmTsaUser[33];
    char TolmTsaPassword[17];
    char TolmProxyName[129];
    char TolmProxyPort[9];
    char TolmProxyUser[33];
    char TolmProxyPassword[33];
    char TolmSocks5Name[129];
    char TolmSocks5Port[9];
    char TolmSocks5User[33];
    char TolmSocks5Password[33];
    char TolmSofToken; /* one character, not terminated */
} TOLM_SETTINGS;

/* One token found in a slot, byte-packed. */
typedef struct TOLM_CARD {
    char ProductName[17];
    char SlotId[129];
    char TokenIndex[129];
    char TokenLabel[129];
    char ModuleName[129];
    char ModuleName2[129];
    char TokenSerial[17];
} TOLM_CARD;

#pragma pack(pop)

/* One certificate, natural 4-byte alignment (the padding is part of it). */
typedef struct TOLM_CERT {
    int32_t CertSignOk;
    int32_t CertValidOk;
    int32_t CertRootOk;
    int32_t CrlStatus;
    char CommonName[129];
    char CountryName[65];
    char CACommonName[129];
    char CertPolicyId[65];
    char DomainComponentName[65];
    char DnQualifier[65];
    char DateOfBirth[16];
    char Email[65];
    char FiscalCode[21];
    char GivenName[65];
    char Issuer[1281];
    char LocalityName[65];
    int32_t NtpOk;
    char NotBefore[16];
    char NotAfter[16];
    char NickName[68];
    int32_t OcspStatus;
    char OrgName[65];
    char OrgUnitName[65];
    char Pseudonym[65];
    char PolicyID[65];
    char Subject[1281];
    char StateName[65];
    int32_t NonRepudiationOnly;
    char SerialNumber[65];
    char SurName[65];
    char Title[65];
    char Type;
    int32_t CertVersion;
    char KeyID[68];
    int32_t QcCompliance;
    int32_t QcLimitCurrency;
    int32_t QcLimitAmount;
    int32_t QcLimitExponent;
    int32_t QcRetentionPeriod;
    int32_t QcSSCD;
} TOLM_CERT;

/* One signer or counter-signer of an envelope. */
typedef struct TOLM_SIGNER {
    int32_t Index;
    int32_t TopLevel;
    int32_t Position;
    int32_t Reserved1;
    int32_t Reserved2;
    int32_t SignatureOk;
    int32_t CertFound;
    int32_t ParentIndex;
    TOLM_CERT SignerCert;
    char Reserved3[20];
    char SigningTime[16];
} TOLM_SIGNER;

/* The result of one time-mark check. */
typedef struct TOLM_TIMEMARK {
    char Policy[65];
    char Reserved[3];
    int32_t TokenSignatureOk;
    int32_t ImprintOk;
    char GenTime[16];
    TOLM_CERT TsaCert;
} TOLM_TIMEMARK;

/* Network-failure callback: an answer of 1 switches the library offline. */
typedef int (*TOLM_NETWORK_FUNCTION)(void);

HALVARD_STATIC_ASSERT(sizeof(TOLM_SETTINGS) == 1746, "TOLM_SETTINGS layout");
HALVARD_STATIC_ASSERT(offsetof(TOLM_SETTINGS, TolmTsaUrl) == 1030, "TOLM_SETTINGS.TolmTsaUrl");
HALVARD_STATIC_ASSERT(offsetof(TOLM_SETTINGS, TolmProxyName) == 1337, "TOLM_SETTINGS.TolmProxyName");
HALVARD_STATIC_ASSERT(offsetof(TOLM_SETTINGS, TolmSocks5Name) == 1541, "TOLM_SETTINGS.TolmSocks5Name");
HALVARD_STATIC_ASSERT(offsetof(TOLM_SETTINGS, TolmSofToken) == 1745, "TOLM_SETTINGS.TolmSofToken");

HALVARD_STATIC_ASSERT(sizeof(TOLM_CARD) == 679, "TOLM_CARD layout");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CARD, TokenIndex) == 146, "TOLM_CARD.TokenIndex");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CARD, ModuleName) == 404, "TOLM_CARD.ModuleName");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CARD, TokenSerial) == 662, "TOLM_CARD.TokenSerial");

HALVARD_STATIC_ASSERT(sizeof(TOLM_CERT) == 4060, "TOLM_CERT layout");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CERT, CommonName) == 16, "TOLM_CERT.CommonName");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CERT, Issuer) == 701, "TOLM_CERT.Issuer");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CERT, NtpOk) == 2048, "TOLM_CERT.NtpOk");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CERT, NickName) == 2084, "TOLM_CERT.NickName");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CERT, OcspStatus) == 2152, "TOLM_CERT.OcspStatus");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CERT, Subject) == 2416, "TOLM_CERT.Subject");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CERT, NonRepudiationOnly) == 3764, "TOLM_CERT.NonRepudiationOnly");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CERT, CertVersion) == 3964, "TOLM_CERT.CertVersion");
HALVARD_STATIC_ASSERT(offsetof(TOLM_CERT, QcSSCD) == 4056, "TOLM_CERT.QcSSCD");

HALVARD_STATIC_ASSERT(sizeof(TOLM_SIGNER) == 4128, "TOLM_SIGNER layout");
HALVARD_STATIC_ASSERT(offsetof(TOLM_SIGNER, ParentIndex) == 28, "TOLM_SIGNER.ParentIndex");
HALVARD_STATIC_ASSERT(offsetof(TOLM_SIGNER, SignerCert) == 32, "TOLM_SIGNER.SignerCert");
HALVARD_STATIC_ASSERT(offsetof(TOLM_SIGNER, SigningTime) == 4112, "TOLM_SIGNER.SigningTime");

HALVARD_STATIC_ASSERT(sizeof(TOLM_TIMEMARK) == 4152, "TOLM_TIMEMARK layout");
HALVARD_STATIC_ASSERT(offsetof(TOLM_TIMEMARK, TokenSignatureOk) == 68, "TOLM_TIMEMARK.TokenSignatureOk");
HALVARD_STATIC_ASSERT(offsetof(TOLM_TIMEMARK, GenTime) == 76, "TOLM_TIMEMARK.GenTime");
HALVARD_STATIC_ASSERT(offsetof(TOLM_TIMEMARK, TsaCert) == 92, "TOLM_TIMEMARK.TsaCert");

/* ------------------------------------------------------------------------
 * Memory handed out by the library
 * ---------------------------------------------------------------------- */

/* Releases a block the library returned; NULL does nothing. */
HALVARD_API void BASE_free(void *p);
/* The same function under its older name. */
HALVARD_API void ENGINE_free_v2(void *p);

/* ------------------------------------------------------------------------
 * Settings
 *
 * The installation root comes from the registry value TolmRoot of
 * SOFTWARE\Brenvikor\tolm (or from root when it is not NULL); every other
 * field from the per-user file "<user folder>/.Ostrova/OstrovaCore.ini" when
 * it loads, else from "<root>/lib/OstrovaCore.ini". Passwords are stored
 * protected for the user and handed out in the clear.
 * ---------------------------------------------------------------------- */

/* Fills the record. TOLM_OK, or TOLM_SETTINGS_ERROR when root is NULL and the
 * registry key is missing, or when no settings file loads. */
HALVARD_API int Tolm_GetRegistry(TOLM_SETTINGS *settings, const char *root);
/* Writes the per-user file (the folder ".Ostrova" must exist). TOLM_OK, or
 * TOLM_SETTINGS_ERROR with the old file left as it was: folder missing, a
 * field without its terminator, a value holding CR or LF, or a write that
 * failed. */
HALVARD_API int Tolm_SetRegistry(const TOLM_SETTINGS *settings);

/* ------------------------------------------------------------------------
 * Engine start and stop
 *
 * Tolm_Initialize keeps a copy of the settings, loads every PKCS#11 module
 * of "<TolmRoot>/lib/tolmtoken.ini" (a module's token index is its 0-based
 * position among those that loaded) and fixes the database paths. The first
 * three arguments are not read (callers pass 0).
 * Results: TOLM_OK; TOLM_ALREADY_STARTED when modules are already loaded or
 * the token list cannot be loaded; TOLM_FAIL for a NULL record or no memory.
 * A started engine without any module accepts another start.
 * ---------------------------------------------------------------------- */

HALVARD_API int Tolm_Initialize(int, int, int, const TOLM_SETTINGS *settings);
/* Finalizes and unloads every module and drops the settings copy; always
 * TOLM_OK, also when the engine was not started. */
HALVARD_API int Tolm_Terminate(void);

/* ------------------------------------------------------------------------
 * Cards and certificates
 *
 * A card is named by two texts of its TOLM_CARD record: the slot id
 * (decimal, "%lu") and the token index (the module's 0-based position among
 * those that loaded). Both listings take the address of the caller's
 * pointer to an array of 50 records and write from (*array)[0] on.
 * ---------------------------------------------------------------------- */

/* Every token present in a slot of every module, at most 50; tokens whose
 * information cannot be read or whose manufacturer text begins "N/A" are left
 * out. The number of records written, or TOLM_NOT_STARTED (also for a NULL
 * array). */
HALVARD_API int Tolm_ListCards(TOLM_CARD **cards);
/* The certificate objects of one token (the third argument is not read;
 * callers pass 0). CertRootOk is 1 when the root database holds the issuer's
 * root; NickName is the object's CKA_ID (empty when longer than 67 bytes);
 * CrlStatus and OcspStatus say "not checked". A record whose certificate
 * cannot be read is cleared (with the same statuses). The number of
 * certificate objects (1..50), or TOLM_NOT_STARTED: engine not started, no
 * such card, no session, search failed, no certificate or more than 50, a
 * key id that cannot be read (the other records are written all the same). */
HALVARD_API int Tolm_ListCardCerts(const char *slotId, const char *tokenIndex, int, TOLM_CERT **certs);

/* ------------------------------------------------------------------------
 * PIN and PUK
 *
 * Each call opens its own session, logs in, makes the change, logs out and
 * closes the session, on every path. Results: TOLM_OK; TOLM_LOGIN_REFUSED
 * when the card refused the login (wrong or blocked code) or a code is NULL;
 * TOLM_FAIL when the engine is not started or the card refused the change.
 * A change the card made is TOLM_OK even when closing the session fails.
 * ---------------------------------------------------------------------- */

/* Login as user with oldPin, then C_SetPIN. No such card or no session:
 * TOLM_FAIL. */
HALVARD_API int Tolm_ChangeCardPassword(const char *slotId, const char *tokenIndex, const char *oldPin,
                                        const char *newPin);
/* Login as security officer with oldPuk, then C_SetPIN. No such card or no
 * session: TOLM_FAIL. */
HALVARD_API int Tolm_ChangeSsoCardPassword(const char *slotId, const char *tokenIndex, const char *oldPuk,
                                           const char *newPuk);
/* Login as security officer with puk, then C_InitPIN: sets and unblocks the
 * user PIN. No such card or no session: TOLM_LOGIN_REFUSED. */
HALVARD_API int Tolm_InitCardPassword(const char *slotId, const char *tokenIndex, const char *puk, const char *newPin);

/* ------------------------------------------------------------------------
 * Log
 *
 * Levels: 0 off, 1 errors, 2 errors and debug, 3 or more everything.
 * Records go to the appender file, or to standard output when none is set.
 * Pass outside text only as a %s argument, never as the format.
 * ---------------------------------------------------------------------- */

HALVARD_API void TRACE_setDebugMode(int level);
HALVARD_API void TRACE_setAppender(const char *path);
HALVARD_API void TRACE_info(const char *label, const char *format, ...) HALVARD_PRINTF(2, 3);
HALVARD_API void TRACE_debug(const char *label, const char *format, ...) HALVARD_PRINTF(2, 3);
HALVARD_API void TRACE_error(const char *label, const char *format, ...) HALVARD_PRINTF(2, 3);

HALVARD_API void ENGINE_setDebugMode(int level);
HALVARD_API void ENGINE_setAppender(const char *path);
HALVARD_API void ENGINE_info(const char *format, ...) HALVARD_PRINTF(1, 2);
HALVARD_API void ENGINE_debug(const char *format, ...) HALVARD_PRINTF(1, 2);
HALVARD_API void ENGINE_error(const char *format, ...) HALVARD_PRINTF(1, 2);

/* ------------------------------------------------------------------------
 * Network transport, network state and digest choice
 *
 * Transport settings travel as eight texts in this order: HTTP proxy host,
 * port, user, password, then SOCKS5 host, port, user, password; NULL or ""
 * means "not set".
 * ---------------------------------------------------------------------- */

/* The one transfer gate. GET, or POST when body is given (through the proxy
 * as a CONNECT tunnel when tunnel is set); one extra header line; server
 * credentials when user and password are both set; for https with caFile,
 * that file (PEM or DER) is the only trust, and any other URL with a caFile
 * is refused. "ldap" URLs go to the LDAP fetch.
 * Results: 0 data fetched (*data, *size set; release with BASE_free), or the
 * library is offline (nothing fetched, *data NULL); 1 the transfer brought no
 * data (and every LDAP fetch without a value); -1 the HTTP transfer failed.
 * With askOnFailure, any result but 0 calls the network-failure callback; an
 * answer of 1 takes the library offline. */
HALVARD_API int URL_Download_v2(const char *url, unsigned char **data, unsigned int *size, const char *user,
                                const char *password, const char *proxyHost, const char *proxyPort,
                                const char *proxyUser, const char *proxyPassword, const char *socksHost,
                                const char *socksPort, const char *socksUser, const char *socksPassword,
                                const char *header, const unsigned char *body, unsigned int bodySize, bool tunnel,
                                bool askOnFailure, const char *caFile);

/* Network state: 1 online (the initial state), anything else offline. */
HALVARD_API void SET_NetworkState(int state);
HALVARD_API int GET_NetworkState(void);
/* Installs the network-failure callback; NULL restores the default, which
 * answers 1 without asking. */
HALVARD_API void SET_NetworkFunction(TOLM_NETWORK_FUNCTION callback);

/* Keeps a copy of each transport text for the remote-signing client (NULL
 * clears it). Always 1. */
HALVARD_API int Tolm_SetProxy(const char *proxyHost, const char *proxyPort, const char *proxyUser,
                              const char *proxyPassword, const char *socksHost, const char *socksPort,
                              const char *socksUser, const char *socksPassword);

/* 1 when the network time (else the local clock) is at or after
 * 2010-09-02 22:00:01 UTC: sign with SHA-256 and the signing certificate v2
 * attribute; 0 before it: SHA-1. */
HALVARD_API int isCadesTime(void);

/* ------------------------------------------------------------------------
 * Remote signing
 *
 * SOAP requests to the remote-signing service named by url. Every request
 * needs a started library and the installation's "<TolmRoot>/db/root.cer"
 * intact (its digest is compared with the value built into the library); the
 * request then goes over https only, trusting that file alone, through the
 * proxy stored by Tolm_SetProxy, and never asks the network-failure callback.
 * Nothing is sent otherwise. A NULL otpType stands for "IK1".
 * ---------------------------------------------------------------------- */

/* 1 when a GET of url brought a non-empty body, else 0. */
HALVARD_API int WS_TestUrl(const char *url);
/* The account's certificates into the caller's 50 records: the certificate
 * fields, CertRootOk (issuer's root in the root database), NickName = the
 * service's certificate id (empty when longer than 67 characters), CrlStatus
 * and OcspStatus "not checked". Entries without a decodable certificate are
 * left out. The number of records written, or TOLM_FAIL. */
HALVARD_API int WS_retriveCerts(const char *url, const char *user, const char *password, TOLM_CERT *records,
                                const char *otpType);
/* Opens a session and writes its text into the area *out of size bytes
 * (terminator included). TOLM_OK, or TOLM_FAIL with the area empty, also when
 * the text does not fit. */
HALVARD_API int WS_GetSession(const char *url, const char *user, const char *password, char **out, int size);
/* Closes the session and writes the reply text as WS_GetSession does. */
HALVARD_API int WS_CloseSession(const char *url, const char *user, const char *password, const char *session,
                                char **out, int size);
/* The account's PIN (the last "key" of the certificate list reply), released
 * with BASE_free; NULL when there is none or the request failed. */
HALVARD_API char *Tolm_retrivePin(const char *url, const char *user, const char *password, const char *otpType);
/* Developer self-test: sends the first length bytes of message unchanged,
 * then lists the certificates of the test account named by the environment
 * variables OSTROVA_WS_TEST_USER and OSTROVA_WS_TEST_PASSWORD (skipped when
 * either is unset). The last argument is not read. */
HALVARD_API void WS_test(const char *url, const char *message, int length, int);

/* ------------------------------------------------------------------------
 * Trusted-root database
 *
 * The signed root database ("<root>/db/root.db.p7m") is trusted only when its
 * envelope chains to the certificate built into the library. Tolm_Initialize
 * fixes its paths; Tolm_Terminate leaves them, so lookups still work after it.
 * ---------------------------------------------------------------------- */

/* The database's version text, released with BASE_free; NULL before the first
 * engine start, when the envelope does not verify, the per-user copy cannot
 * be written or read, or there is no version. */
HALVARD_API char *Tolm_GetRootVersion(void);
/* TOLM_OK when the envelope at path verifies against the built-in
 * certificate, TOLM_FAIL otherwise (also for NULL). */
HALVARD_API int Tolm_CheckContexDB(const char *path);
/* The signed root database path, owned by the library and valid until the
 * next engine start; NULL before the first start. */
HALVARD_API const char *Tolm_GetROOTDBFile(void);

/* ------------------------------------------------------------------------
 * Signing
 *
 * Every signing export names its key by a pair: slotOrUser and tokenOrUrl.
 * When tokenOrUrl begins with "http" the key is an account of the
 * remote-signing service (slotOrUser the user, selector the certificate id,
 * pinOrPassword the account password, otpPassword the one-time code);
 * otherwise it is on the card in slot slotOrUser of the module at token
 * index tokenOrUrl (the TOLM_CARD texts), selector is the certificate's key
 * id (TOLM_CERT.NickName) and pinOrPassword the PIN. digestSelector: 0 SHA-1,
 * 1 SHA-256 with the signingCertificateV2 attribute. session NULL signs
 * without a session; otpType NULL stands for "IK1".
 *
 * Envelopes are written (DER unless said otherwise) through a temporary file in the output's
 * folder, renamed over outputPath only when complete: on any failure no
 * output is left (an older file of that name stays as it was). An input and
 * output that are one file (under any name) are refused.
 *
 * Results: TOLM_OK; TOLM_NOT_STARTED; TOLM_LOGIN_REFUSED (card: the PIN was
 * refused); TOLM_BAD_DIGEST (digestSelector other than 0 or 1); TOLM_FAIL for
 * anything else. Tolm_SignDocument, Tolm_SignBigDocument and
 * Tolm_ReSignDocument log in to the card before they look at digestSelector,
 * Tolm_CounterSignDocument after.
 * ---------------------------------------------------------------------- */

/* inputPath, any file, signed into a new envelope that carries it. The
 * seventh argument is never read. */
HALVARD_API int Tolm_SignDocument(const char *slotOrUser, const char *tokenOrUrl, const char *selector,
                                  const char *inputPath, const char *outputPath, const char *pinOrPassword,
                                  const char *unused, int digestSelector, const char *otpPassword, const char *session,
                                  const char *otpType);
/* inputPath, a file of any size, signed without holding it in memory:
 * detached 0 writes an envelope that carries the file (BER, indefinite
 * lengths, streamed while the file is read), any other value a detached
 * signature (DER, no content; the file is read once). An input that cannot
 * be read whole, or that changes size while it is read, gives TOLM_FAIL. */
HALVARD_API int Tolm_SignBigDocument(const char *slotOrUser, const char *tokenOrUrl, const char *selector,
                                     const char *inputPath, const char *outputPath, const char *pinOrPassword,
                                     int detached, int digestSelector, const char *otpPassword, const char *session,
                                     const char *otpType);
/* The envelope at inputPath (DER/BER, PEM or bare base64) with one more
 * signer, appended after the others. Re-signing and counter-signing keep
 * every byte of the envelope apart from the elements they insert and the
 * lengths around them (PEM or base64 is written as the binary it holds).
 * An envelope without attached id-data content is refused. */
HALVARD_API int Tolm_ReSignDocument(const char *slotOrUser, const char *tokenOrUrl, const char *selector,
                                    const char *inputPath, const char *outputPath, const char *pinOrPassword,
                                    const char *unused, int digestSelector, const char *otpPassword,
                                    const char *session, const char *otpType);
/* The envelope at inputPath with a counter-signature of the signer at flat
 * index targetIndex of its signer list (the order of Tolm_VerifyDocument),
 * which is written into records (capacity of them: Index, TopLevel,
 * Position, ParentIndex only) as it stood before. An index outside the
 * records written gives TOLM_FAIL. unused1 and unused2 are never read. */
HALVARD_API int Tolm_CounterSignDocument(const char *slotOrUser, const char *tokenOrUrl, const char *selector,
                                         const char *inputPath, const char *outputPath, int unused1, int capacity,
                                         TOLM_SIGNER *records, int targetIndex, const char *pinOrPassword,
                                         const char *unused2, int digestSelector, const char *otpPassword,
                                         const char *session, const char *otpType);
/* The signer certificate of selector as DER at outputPath (written like an
 * envelope). A card's certificate is read without login. TOLM_OK or
 * TOLM_FAIL. */
HALVARD_API int Tolm_SaveCertToFile(const char *slotOrUser, const char *tokenOrUrl, const char *selector,
                                    const char *pinOrPassword, const char *outputPath, const char *otpType);

/* ------------------------------------------------------------------------
 * Envelope verification
 * ---------------------------------------------------------------------- */

/* Checks the signed envelope at envelopePath (DER/BER, PEM or bare base64)
 * and writes its signed content to contentPath (not written when it cannot
 * be opened; the checks go on). Clears capacity records, then fills one per
 * signer and counter-signer: top-level signers in the file's order, each
 * followed depth first by its counter-signers. installDir is never read; the
 * eight transport texts go to the revocation checks; date is seconds since
 * 1970-01-01 UTC, 0 or less meaning now (network time, else the local
 * clock; NtpOk tells which). Result: the number of records written (0 also
 * for capacity 0 or less or NULL records, with nothing written), or
 * TOLM_FAIL when the envelope cannot be read, its content cannot be
 * extracted, or contentPath names the envelope file itself. */
HALVARD_API int Tolm_VerifyDocument(const char *installDir, const char *envelopePath, const char *contentPath,
                                    const char *proxyHost, const char *proxyPort, const char *proxyUser,
                                    const char *proxyPassword, const char *socksHost, const char *socksPort,
                                    const char *socksUser, const char *socksPassword, int capacity, int64_t date,
                                    TOLM_SIGNER *records);

/* ------------------------------------------------------------------------
 * CMS encryption and passphrase ciphers
 *
 * Outputs are written to a temporary file beside them and renamed on
 * success: a failed call leaves no output (and an existing one as it was).
 * Input and output naming one file are refused.
 * ---------------------------------------------------------------------- */

/* Width of one recipient path slot of CMS_Encode (NUL-terminated). */
enum { TOLM_RECIPIENT_PATH_SIZE = 513 };

/* Encrypts the input for count certificate files (PEM or DER, one
 * certificate each) into S/MIME enveloped data: AES-256-CBC, one key
 * transport recipient per certificate, content taken as binary. TOLM_OK, or
 * TOLM_CMS_ENCODE_FAIL with "Error Encrypting Data" and the crypto library's
 * errors on standard error (count below 1 included). */
HALVARD_API int CMS_Encode(const char recipientPaths[][TOLM_RECIPIENT_PATH_SIZE], int count, const char *inputPath,
                           const char *outputPath);
/* Decrypts an S/MIME enveloped message with the key of the first card
 * certificate that is one of its recipients; the key transport (PKCS#1 v1.5)
 * runs on the card with the PIN. Needs a started library. TOLM_OK, or
 * TOLM_CMS_DECODE_FAIL. */
HALVARD_API int CMS_Decode(const char *inputPath, const char *outputPath, const char *pin);

/* AES text: 16-byte random IV, then the CBC ciphertext (PKCS#7 padding) of
 * the text's bytes without its terminator. keyLength 16 (AES-128) or 32
 * (AES-256). 0 with *out (release with BASE_free) and *outLength, or -1. */
HALVARD_API int AesEncrypt(const unsigned char *key, int keyLength, const char *text, unsigned char **out,
                           int *outLength);
/* The text back as a NUL-terminated block in *out (release with BASE_free):
 * 0, or -1 for a wrong key size, data shorter than an IV and one block or
 * not whole blocks after the IV, or a key that does not decrypt it. */
HALVARD_API int AesDecrypt(const unsigned char *key, int keyLength, const unsigned char *data, int dataLength,
                           char **out);
/* A PIN wrapped under SHA-256(passphrase): base64 of the AES-256 text, or
 * NULL. Release with BASE_free. */
HALVARD_API char *pinEncode(const char *passphrase, const char *pin);
/* The PIN back (release with BASE_free), or NULL: not base64, or the
 * passphrase does not unwrap it. */
HALVARD_API char *pinDecode(const char *passphrase, const char *wrapped);

/* ------------------------------------------------------------------------
 * BER dump (developer aid)
 *
 * Prints the file named by the environment variable OSTROVA_BER_DUMP_FILE
 * as an XML tree of its BER elements (tags, offsets, lengths) to standard
 * output, then a line about the byte after the first element. -1 with
 * nothing printed when the variable is unset, the file cannot be opened, or
 * the document cannot be made; else 0.
 * ---------------------------------------------------------------------- */

HALVARD_API int BER_TEST(void);

/* ------------------------------------------------------------------------
 * Time marks
 *
 * An RFC 3161 time-stamp response (".tsr") for the digest of a file, and its
 * check. Transport settings as for URL_Download_v2.
 * ---------------------------------------------------------------------- */

/* Asks the authority at tsaUrl (HTTP POST, "Content-Type:
 * application/timestamp-query", tsaUser/tsaPassword as basic credentials) for
 * a mark of the file: digestSelector 0 SHA-1, 1 SHA-256; policy NULL or ""
 * for none, else an object identifier (dotted or a known name). The reply is
 * written to outPath only when it is a granted mark (with or without
 * modifications) whose imprint is this file's digest; otherwise outPath is
 * left as it was.
 * Results: TOLM_OK; TOLM_TSA_ACCOUNT_1000 .. TOLM_TSA_NO_MARKS_LEFT when the
 * service answered one of its error texts; TOLM_FAIL for everything else
 * (bad selector or policy, unreadable file, transfer failed, offline,
 * unwritable output, a reply that is no such mark). */
HALVARD_API int TolmSec_GetTSATimeMark(const char *filePath, const char *policy, int digestSelector, const char *tsaUrl,
                                       const char *tsaUser, const char *tsaPassword, const char *outPath,
                                       const char *proxyHost, const char *proxyPort, const char *proxyUser,
                                       const char *proxyPassword, const char *socksHost, const char *socksPort,
                                       const char *socksUser, const char *socksPassword);

/* Checks the ".tsr" (DER response, its base64 text, or a bare token in PEM,
 * base64 or DER form) against the document and fills *record, cleared whole
 * first. TokenSignatureOk needs a signature that verifies with the
 * authority's certificate and that certificate's sole, critical
 * timeStamping usage. GenTime holds fourteen digits and "Z" (fractions of a
 * second dropped; empty when the time is malformed). TsaCert.CrlStatus and
 * OcspStatus stay "not checked" unless the revocation checks ran (they run
 * only for an authority certificate its trusted root signed).
 * Results: TOLM_OK when the file was read (a response without a token leaves
 * every flag 0); TOLM_FAIL when it cannot be read. */
HALVARD_API int Tolm_VerifyTimeMark(const char *tsrPath, const char *documentPath, TOLM_TIMEMARK *record,
                                    const char *proxyHost, const char *proxyPort, const char *proxyUser,
                                    const char *proxyPassword, const char *socksHost, const char *socksPort,
                                    const char *socksUser, const char *socksPassword);

/* ------------------------------------------------------------------------
 * ".m7m" envelopes: a signed envelope and its time mark in one MIME file
 * ---------------------------------------------------------------------- */

/* Joins the two files into outputPath. 0; 1 when an input cannot be opened,
 * outputPath is one of the inputs or cannot be created, or a write failed
 * (the output is then removed). */
HALVARD_API int M7M_union(const char *envelopePath, const char *timeMarkPath, const char *outputPath);
/* Splits an ".m7m" into its envelope and its time mark, both created or
 * truncated. 0; 1 when the file is not a readable ".m7m" (no file written),
 * an output is the input or the other output, or an output cannot be
 * written (both are then removed). */
HALVARD_API int M7M_divide(const char *m7mPath, const char *envelopeOutputPath, const char *timeMarkOutputPath);

/* ------------------------------------------------------------------------
 * Older token layer (P11_)
 *
 * One PKCS#11 module named by the caller (the token list and the engine's
 * modules are not used), one session held across calls, and results in the
 * family's own codes:
 *   0 success; -1 slot index not resolved, no key, P11_bind_token failed;
 *   1 P11_init: the loader failed; P11_login: a session is already held;
 *     P11_getSlotID: no module, negative index, list unreadable or index
 *     out of range;
 *   2 P11_init: module not loaded, C_Initialize failed (also: the engine
 *     holds that module file), NULL or empty path, or a session is held;
 *   3 P11_login: no module; closes: closing a session failed;
 *   4 P11_login: NULL PIN, slot information, session opening or login failed;
 *   5 no session held;
 *   6 P11_CloseAll: logout failed (or no session); P11_CloseLib: a session
 *     is still held;
 *   7, 8, 9 P11_getPrivateKeyHandleByID: search not started, no such key,
 *     key found but the search not finished cleanly;
 *   10, 11 signing not started (CKR_OPERATION_ACTIVE included), signing failed;
 *   12 key generation or import failed, or the kind is unknown or has all
 *     ten indices taken; 13 P11_LoadKey of kind 0;
 *   14 a certificate load refused or failed; 15 a data load failed;
 *   16, 17 a PIN function's new PIN, or its change, refused.
 * Key kinds: 0 "DS<i>", 1 "AUTH<i>", 2 "CNS<i>", 3 "FP11<i>" for one digit i.
 * A slot index is a position in the module's list of all slots (with or
 * without a token), never a slot id. Identifiers are texts without their
 * terminator. Calling order: P11_init, P11_login, object work, P11_CloseSession
 * or P11_CloseAll, P11_CloseLib. One thread at a time.
 * ---------------------------------------------------------------------- */

/* Loads the module and calls its C_Initialize. A module held without a
 * session is finalised and unloaded first; with a session held nothing is
 * touched (2). 0, 1, 2. */
HALVARD_API int P11_init(const char *modulePath);
/* The module's vendor entry point C_EXT_Bind(value, &out), looked up now:
 * out (preset to 0) when it answers 0; -1 without a module, without the
 * entry point or for any other answer. An out of 0xFFFFFFFF also reads -1. */
HALVARD_API int32_t P11_bind_token(uint32_t value);
/* Opens a read-write session on the slot at slotIndex and logs in as user.
 * The session stays held even when the login fails (4): P11_login answers 1
 * until a close. 0, 1, 3, 4, -1. */
HALVARD_API int P11_login(const char *pin, int slotIndex);
/* The slot id at slotIndex. 0; 1; or the module's answer to its second
 * C_GetSlotList (*slotId is written only on 0). */
HALVARD_API int P11_getSlotID(int slotIndex, unsigned long *slotId);
/* C_CloseSession of the held session; 0 at once without one. 0, 3. */
HALVARD_API int P11_CloseSession(void);
/* C_Logout, then C_CloseSession also when the logout failed. 0, 3, 6. */
HALVARD_API int P11_CloseAll(void);
/* C_CloseAllSessions of the slot at slotIndex; a held session on another
 * slot is closed too. 0, 3, -1. */
HALVARD_API int P11_CloseAllSession(int slotIndex);
/* C_Finalize and unload of the module. 0; 6 with a session held (module kept). */
HALVARD_API int P11_CloseLib(void);

/* 1 when a search on the held session with the template finds an object,
 * else 0. attributes: count PKCS#11 CK_ATTRIBUTE records (unsigned long
 * type, void *value, unsigned long length); NULL with count 0 asks for any
 * object. Exported under the C++ name of
 * int P11_ObjectExists(CK_ATTRIBUTE *, unsigned long), bound here so that C
 * and C++ callers reach it alike. */
HALVARD_API int P11_ObjectExists(void *attributes, unsigned long count) __asm__("_Z16P11_ObjectExistsP12CK_ATTRIBUTEm");
/* 1 when the held session sees a private key (certificate, any data
 * object) with that CKA_ID and the search ends cleanly, else 0. */
HALVARD_API int P11_PKeyExists(const char *id);
HALVARD_API int P11_CertificateExists(const char *id);
HALVARD_API int P11_DataExists(void);
/* The private key of that CKA_ID; it becomes the current key (also on 9).
 * 0, 5, 7, 8, 9. */
HALVARD_API int P11_getPrivateKeyHandleByID(const char *id, unsigned long *keyHandle);
/* CKM_RSA_PKCS over the bytes as given (pass a DigestInfo for a standard
 * signature) with the current key, the key of the last lookup, which
 * survives session changes. *signatureLength: room in, length out; a NULL
 * signature asks for the length only. Every call starts its own signing
 * operation and leaves none open: a length query or a too-small buffer (11,
 * with the length) costs the card one signature that is thrown away.
 * 0, 5, 10, 11, -1 (no current key). */
HALVARD_API int P11_SignData(const unsigned char *data, unsigned long dataLength, unsigned char *signature,
                             unsigned long *signatureLength);
/* The same with the key of id, looked up first (-1 when none is found). */
HALVARD_API int P11_SignData_v2(const unsigned char *data, unsigned long dataLength, unsigned char *signature,
                                unsigned long *signatureLength, const char *id);

/* An RSA pair made on the token in the held session under the kind's first
 * free index, labelled "<prefix>PublicKey#<i>" and "<prefix>PrivateKey#<i>"
 * ("CNS<i>" for kind 2). Both halves are token objects. 1024 bits, every
 * usage allowed. 0, 5, 12. */
HALVARD_API int P11_GenerateKey(int kind);
/* The same with bits bits; kind 0 pairs can neither encrypt, wrap, decrypt
 * nor unwrap. The identifier used (release with BASE_free), or NULL (no
 * session, unknown kind, bits below 1, refused). */
HALVARD_API char *P11_GenerateKey_v2(int kind, int bits);
/* A 1024-bit pair under the external CA's identifier (the nine bytes 01 to
 * 09) and label "External CA", whether or not one is there. 0, 5, 12. */
HALVARD_API int P11_GenerateKey_v3(void);
/* Stores a 1024-bit RSA pair under the kind's first free identifier, without
 * labels: privateKeyPem unencrypted ("RSA PRIVATE KEY" or "PRIVATE KEY"; an
 * encrypted key is refused, never prompted for), publicKeyPem its "PUBLIC
 * KEY" (public exponent of at most three bytes). Texts, pair and sizes are
 * checked before anything is created (12); a private key stays when only
 * the public one is refused (12). 0, 5, 12, 13 (kind 0, nothing read). */
HALVARD_API int P11_LoadKey(int kind, const char *privateKeyPem, const char *publicKeyPem);

/* The 16 serial bytes of the token in the slot at slotIndex, blank padded
 * as the token gives them, and a NUL; an empty text when the slot or token
 * cannot be read. Always allocated: release it with BASE_free. */
HALVARD_API char *P11_GetSerial(int slotIndex);
/* The PEM public key ("PUBLIC KEY") of the held session's public-key object
 * with CKA_ID id, allocated (release with BASE_free); on any failure a
 * constant "" that must not be released. */
HALVARD_API char *P11_GetPubKey(const char *id);

/* The PIN functions work on a session of their own on the slot at slotIndex
 * and refuse to run while the layer holds its session (1). Whatever fails,
 * they log out and close their session; the first failing step answers:
 * 4 a NULL code, an unknown user type, the session not opened or the login
 * refused; -1 slot index not resolved; 16, 17 refused; 6 logout; 3 close. */
/* As security officer with puk: the user PIN becomes newPin (16), then the
 * PUK newPuk (17). The second argument is not read. */
HALVARD_API int P11_ChangePinPuk(int slotIndex, const char *unused, const char *puk, const char *newPin,
                                 const char *newPuk);
/* As userType (0 security officer, 1 user) with currentPin: that code
 * becomes newPin (17). */
HALVARD_API int P11_ChangePin(int slotIndex, const char *currentPin, const char *newPin, unsigned long userType);
/* As security officer with puk: the user PIN is set to newPin (17). */
HALVARD_API int P11_InitPin(int slotIndex, const char *puk, const char *newPin);

/* A PKCS#10 request for the pair with CKA_ID id on the held session, signed
 * by the token: SHA-256 for digestChoice 2, SHA-1 for any other value.
 * Subject C=IT, O, OU, CN=Richiesta Generata Da WQ, serialNumber, GN, SN,
 * dnQualifier=XXXXXX, title, in this order; a NULL entry, or one the crypto
 * library refuses, is left out. keyUsage (critical): nonRepudiation for an
 * id beginning with 'D', else digitalSignature and keyEncipherment. The key
 * becomes the current key. The PEM text, allocated (release with BASE_free);
 * on any failure a constant "" that must not be released. */
HALVARD_API char *P11_GetCSR(const char *id, int digestChoice, const char *givenName, const char *surname,
                             const char *organisation, const char *unit, const char *serialNumber, const char *title);

/* Certificate and data loads on the held session: token objects that stay.
 * Certificate objects carry class, CKC_X_509 type, serial (its magnitude's
 * bytes), subject, CKA_ID and value.
 * Beside the kind's first private key without a certificate (14 when there
 * is none, all ten taken or the kind unknown). 0, 5, 14 (also an
 * undecodable PEM, refused by the module). */
HALVARD_API int P11_LoadCert(int kind, const char *certificatePem);
/* Under id (CKA_ID and CKA_LABEL), 14 when a certificate of that id is
 * there. The text passes through a private file in "<user folder>/.wq"
 * (made 0700 when missing, never removed); the file is always removed,
 * and no folder or file is 14. 0, 5, 14. */
HALVARD_API int P11_LoadCert_v2(const char *id, const char *certificatePem);
/* Under id with label "External CA" and subject and issuer the bytes
 * 04 04 43 4E 3D 78. 0, 5, 14. */
HALVARD_API int P11_LoadCert_v3(const char *id, const char *certificatePem);
/* A data object labelled "PDATA" holding length bytes, under the kind's
 * first identifier that a private key and a data object (class and CKA_ID)
 * do not both carry, key or no key. It carries CKA_ID, which modules that
 * follow PKCS#11 (SoftHSM2 among them) refuse: 15 there. 0, 5, 15 (also a
 * negative length, an unknown kind, all ten taken). */
HALVARD_API int P11_LoadData(int kind, const unsigned char *data, long length);
/* The one certificate of a PEM PKCS#7 envelope through P11_LoadCert,
 * P11_LoadCert_v2, P11_LoadCert_v3 (under the external CA's identifier, the
 * first argument not read); 14 unless the envelope holds exactly one. */
HALVARD_API int P11_LoadCertPkcs7(int kind, const char *pkcs7Pem);
HALVARD_API int P11_LoadCertPkcs7_v2(const char *id, const char *pkcs7Pem);
HALVARD_API int P11_LoadCertPkcs7_v3(const char *unused, const char *pkcs7Pem);

/* The readers and checks need only P11_init: each opens a session of its own
 * without login on the slot at slotIndex (public objects) and closes it; the
 * held session and the current key stay as they are. index counts the
 * certificate objects in the module's search order, and every reader reads
 * the object at index itself. */
/* Certificate objects, at most 100; -1 without a module, slot or session;
 * 0 when the search fails. */
HALVARD_API int P11_CertNum(int slotIndex);
/* CKA_ID of the certificate at index, allocated (release with BASE_free);
 * on any failure a constant "" that must not be released. */
HALVARD_API char *P11_CertID(int slotIndex, int index);
/* The subject in the one-line form (at most 999 characters), allocated, or
 * the constant "" as P11_CertID. */
HALVARD_API char *P11_X509_Name(int slotIndex, int index);
/* notAfter as stored (13 or 15 characters, ending in Z), allocated (release
 * with BASE_free); NULL on any failure. */
HALVARD_API char *P11_X509_endDate(int slotIndex, int index);
/* The older certificate check (as PKCS7_X509_verify): 0, 1, 2, 5, 14; -1
 * when no certificate is read at index. */
HALVARD_API int P11_X509_verify(int slotIndex, int index);
/* The older OCSP and CRL checks against the root from the older root
 * database that signed the certificate: 5 when there is none, -1 when no
 * certificate is read at index, else the check's code (as PKCS7_X509_ocsp
 * and PKCS7_X509_crl). P11_X509_crl downloads the CRL of the first
 * distribution point and stores it in the CRL cache. */
HALVARD_API int P11_X509_ocsp(int slotIndex, int index);
HALVARD_API int P11_X509_crl(int slotIndex, int index);

/* ------------------------------------------------------------------------
 * Older verification functions
 *
 * An older generation kept in the interface, with settings of its own: each
 * setter keeps a copy of its text (NULL clears it) until the process ends;
 * Tolm_Terminate leaves them. They log through the ENGINE_ log family.
 * ---------------------------------------------------------------------- */

/* The signed root database the older root lookup and ENGINE_CheckContex read. */
HALVARD_API void ENGINE_setContext(const char *path);
/* The path whose folder holds the lookup's private plain copy (a new file
 * beside it, removed after each lookup; the path itself is never written). */
HALVARD_API void ENGINE_setDefaultDBPath(const char *path);
/* The older CRL cache, keyed by issuer key and issuer name. It never shares
 * a file with the per-user "crl.db": a file that holds the other table is
 * neither read, written nor replaced. */
HALVARD_API void ENGINE_setCRLCache(const char *path);
/* The proxy of URL_download, one "host:port" text used as it is (unset: no
 * proxy, whatever http_proxy says), and its credentials, sent only when both
 * are set. */
HALVARD_API void ENGINE_setProxy(const char *proxy);
HALVARD_API void ENGINE_setProxyUser(const char *user);
HALVARD_API void ENGINE_setProxyPassword(const char *password);

/* 0 when the envelope set by ENGINE_setContext verifies against the
 * certificate built into the library, -1 otherwise (also when no path is set
 * or the file is not an envelope). */
HALVARD_API int ENGINE_CheckContex(void);

/* GET of an http or https URL (at most one redirect; https verified against
 * the system's trust store) through the ENGINE_setProxy proxy; an HTTP error
 * page is data too. It ignores the network state and never calls the
 * network-failure callback. A connect time-out of 3 seconds, a transfer that
 * stalls for 60 seconds fails, replies are capped at 256 MiB.
 * Results: 0 with *data (release with BASE_free) and *size; 1 when no data
 * arrived, a failed transfer included (*data NULL, *size 0); -1 for a NULL
 * url, data or size. */
HALVARD_API int URL_download(const char *url, unsigned char **data, unsigned int *size);

/* "Engine 1.00 BETA1", whatever the library's file version: a constant text
 * that must not be released. */
HALVARD_API const char *getLibraryVersion(void);

/* The getters below read one DER (or BER) envelope per call, never its PEM
 * or base64 forms: such a file is no envelope here. index is the 0-based
 * position of a signer info; an index outside the signer infos gives NULL or
 * -1. A signer's certificate is the one the envelope carries for its issuer
 * and serial, and when one signer info has none, no index has a
 * certificate. Returned texts are new and released with BASE_free. */

/* Writes the envelope's content (any size, not verified) to outPath through
 * a temporary file in its folder, renamed over outPath only when complete.
 * 0, or 1 with no output (an older file of that name stays as it was) when
 * the input cannot be read or has no content stream (a detached envelope),
 * the output cannot be written, or both paths name one file. */
HALVARD_API int PKCS7_export_data(const char *inPath, const char *outPath);
/* 0 when the file is a PKCS#7 structure of any content type, else 1. */
HALVARD_API int PKCS7_checkFormat(const char *path);
/* The NID of the structure's content type, -1 when it is none. */
HALVARD_API int PKCS7_type(const char *path);
/* The signer infos of a signed data, 0 for any other file. */
HALVARD_API int PKCS7_getSignerNum(const char *path);
/* The signer certificate's one-line subject name (at most 999 characters),
 * or NULL. */
HALVARD_API char *PKCS7_getSignerName(const char *path, int index);
/* The signer's signingTime attribute text as carried (UTCTime or
 * GeneralizedTime, at most 15 characters), or NULL when the file, the
 * signer or the attribute is missing or the attribute has another type. */
HALVARD_API char *PKCS7_getSignerTime(const char *path, int index);
/* The signature of the signer over the whole content: 0 verified; 1 not
 * verified (also every signer of a detached envelope, and RSASSA-PSS
 * signers); -1 no signer certificate; 13 a missing file or no DER envelope. */
HALVARD_API int PKCS7_getSignVerify(const char *path, int index);
/* The older certificate check of the signer's certificate: 0 valid, 1 not
 * signed by its trusted root, 2 expired, 5 no trusted root, 14 not a
 * non-repudiation certificate, -1 no certificate. */
HALVARD_API int PKCS7_X509_verify(const char *path, int index);
/* The OCSP status of the signer's certificate: 0 good, 1 revoked, 6
 * certificateHold, 4 no usable answer, 8 no responder address, -1 response
 * not signed for the root, or no certificate; 5 when no trusted root signed
 * the certificate (then no request is made). */
HALVARD_API int PKCS7_X509_ocsp(const char *path, int index);
/* The CRL status of the signer's certificate from the older CRL cache
 * (downloadFlag 0) or a download stored there first (1; any other flag reads
 * no CRL): 0 not listed, 1 revoked, 6 certificateHold, 9 no CRL, 3 expired,
 * 7 bad signature, -1 a CRL that cannot be checked, or no certificate; 5
 * when no trusted root signed the certificate (nothing is fetched). */
HALVARD_API int PKCS7_X509_crl(const char *path, int index, int downloadFlag);
/* The first 15 characters of the signer certificate's notAfter text, or
 * NULL. */
HALVARD_API char *PKCS7_X509_endDate(const char *path, int index);

/* Older time-stamp functions. A ".tsr" is read as a DER TimeStampResp only;
 * an ".m7m" as the ".m7m" reader reads it. Returned texts are new and
 * released with BASE_free. Nothing in the system calls these. */
/* The older time-stamp service's address, user and password: copies (NULL
 * clears). Without a user or password no credentials are sent. */
HALVARD_API void TSA_setUrl(const char *url);
HALVARD_API void TSA_setUser(const char *user);
HALVARD_API void TSA_setPassword(const char *password);
/* Writes the file's SHA-1 digest to standard output (40 lower-case hex
 * characters), asks the service by GET and writes its response as DER to
 * outPath: 0 a granted response for this file written; -1 the file cannot be
 * read, no address set, the transfer failed or the reply is no granted
 * response for this file; 19 the response cannot be written (no output). */
HALVARD_API int TSA_request(const char *filePath, const char *outPath);
/* The time mark against the document: 0 good, 1 revoked, 6 certificateHold
 * (the authority's certificate, by OCSP, cached CRL, downloaded CRL); -1 an
 * unreadable response or no signer certificate; 10 the token's signature
 * does not verify or its certificate is no time-stamping authority's; 11 no
 * root; 12 the imprint differs from the document's digest; 21 not signed by
 * the root; 22 the authority's certificate has expired; 3, 7, 9 from the
 * downloaded CRL check. */
HALVARD_API int TSA_Check(const char *tsrPath, const char *documentPath);
/* The first 15 characters of the generation time as carried, or NULL. */
HALVARD_API char *TSA_getdate(const char *tsrPath);
/* The token's serial number in decimal, or NULL. */
HALVARD_API char *TSA_getserial(const char *tsrPath);
/* The one-line subject of the token's first signer certificate, or NULL. */
HALVARD_API char *TSA_getSignerName(const char *tsrPath);
/* The digest of the text's bytes up to its NUL by crypto-library NID (4
 * MD5, 64 SHA-1, 117 RIPEMD-160, 672 SHA-256, 673 SHA-384, 674 SHA-512, 675
 * SHA-224) into out (up to 64 bytes), its length in *outLength: 0, or -1 for
 * any other identifier (41, SHA-0, among them) or a NULL argument. */
HALVARD_API int DIGEST_data(const char *text, unsigned char *out, unsigned int *outLength, int identifier);
/* TSA_Check's codes for the time mark of an ".m7m" against its envelope
 * part, and 1 for a file the reader refuses: so 1 means either revoked or
 * unreadable. -1 when the file reads but its time mark does not. */
HALVARD_API int M7M_Check(const char *m7mPath);
/* The time mark's values as TSA_getdate, TSA_getserial and
 * TSA_getSignerName give them, or NULL. */
HALVARD_API char *M7M_getdate(const char *m7mPath);
HALVARD_API char *M7M_getserial(const char *m7mPath);
HALVARD_API char *M7M_getSignerName(const char *m7mPath);
/* The envelope part's and the time-mark part's names, as far as the file
 * could be read, or NULL when none was read. */
HALVARD_API char *M7M_filename(const char *m7mPath);
HALVARD_API char *M7M_tsrname(const char *m7mPath);

#ifdef __cplusplus
}
#endif

#endif /* HALVARD_H */
