// LDAP fetch of "ldap" URLs (CRL distribution points): one anonymous
// base-scope search, the values of every ";binary" attribute concatenated.
//
// The URL comes from a certificate anyone can make, and the directory is
// outside the system, so the fetch is bounded everywhere (transfer_limits.h):
// 3 s to connect, 2 s for the search (the server's time limit and the
// client's own wait for the whole result), the fetch's byte cap on the values
// and on each message the client library takes in, and no referral is
// followed (that would connect to hosts the server names, around the SOCKS5
// proxy).
#include <ldap.h>
#include <openldap.h>

#include <chrono>
#include <cstring>
#include <string>

#include "common/ossl.h"
#include "halvard.h"
#include "log/log.h"
#include "net/fetch.h"
#include "net/socks5.h"

namespace halvard::net {
namespace {

constexpr const char* kLdapLabel = "ldapFetch";
constexpr int kDefaultLdapPort = 389;
// Room for the message framing around the values within one message.
constexpr size_t kMessageSlack = size_t{64} << 10;

// A host name or address literal, nothing else: the host also becomes part
// of the URL handed to the client library, which reads spaces and commas as
// separators of further servers.
bool plainHost(const char* host) {
    if (host == nullptr || *host == '\0' || strlen(host) > 255) return false;
    for (const char* c = host; *c != '\0'; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '.' ||
                        *c == '-' || *c == '_' || *c == ':';
        if (!ok) return false;
    }
    return true;
}

bool endsWithBinary(const char* name) {
    static constexpr char kSuffix[] = ";binary";
    constexpr size_t suffixLength = sizeof kSuffix - 1;
    const size_t length = strlen(name);
    return length >= suffixLength + 1 && strcmp(name + length - suffixLength, kSuffix) == 0;
}

// Connected directly by the client library, or over a socket the SOCKS5
// proxy connected for us.
LdapPtr openDirectory(const LDAPURLDesc& url, int port, const Transport& transport) {
    LDAP* ld = nullptr;
    if (isSet(transport.socksHost)) {
        UniqueFd fd = socksldap(transport, url.lud_host, port);
        if (!fd.valid()) return nullptr;
        if (ldap_init_fd(fd.get(), LDAP_PROTO_TCP, nullptr, &ld) != LDAP_SUCCESS || ld == nullptr) return nullptr;
        fd.release();  // the connection is the client library's now
    } else {
        const bool literalV6 = strchr(url.lud_host, ':') != nullptr;
        const std::string server = std::string("ldap://") + (literalV6 ? "[" : "") + url.lud_host +
                                   (literalV6 ? "]" : "") + ":" + std::to_string(port);
        if (ldap_initialize(&ld, server.c_str()) != LDAP_SUCCESS || ld == nullptr) return nullptr;
    }
    return LdapPtr(ld);
}

bool configure(LDAP* ld, size_t maxBytes) {
    const int version = LDAP_VERSION3;
    timeval network{kLdapNetworkSeconds, 0};
    timeval search{kLdapSearchSeconds, 0};
    if (ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &network) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_TIMEOUT, &search) != LDAP_OPT_SUCCESS)
        return false;
    Sockbuf* sb = nullptr;
    if (ldap_get_option(ld, LDAP_OPT_SOCKBUF, &sb) != LDAP_OPT_SUCCESS || sb == nullptr) return false;
    ber_len_t maxIncoming = maxBytes > SIZE_MAX - kMessageSlack ? SIZE_MAX : maxBytes + kMessageSlack;
    return ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &maxIncoming) == 1;
}

// Appends the values of every ";binary" attribute of the entry, in the order
// the server sent them. False when they would pass the byte cap or memory
// runs out.
bool collectEntry(LDAP* ld, LDAPMessage* entry, size_t maxBytes, FetchBuffer* out) {
    BerElement* rawBer = nullptr;
    LdapTextPtr name(ldap_first_attribute(ld, entry, &rawBer));
    BerPtr ber(rawBer);
    for (; name; name.reset(ldap_next_attribute(ld, entry, ber.get()))) {
        if (!endsWithBinary(name.get())) continue;
        LdapValuesPtr values(ldap_get_values_len(ld, entry, name.get()));
        for (berval** v = values.get(); v != nullptr && *v != nullptr; ++v) {
            if ((*v)->bv_len > maxBytes - out->size()) {
                log::debug(kLdapLabel, "Values larger than %zu bytes refused", maxBytes);
                return false;
            }
            if (!out->append((*v)->bv_val, (*v)->bv_len)) return false;
        }
    }
    return true;
}

// Runs the search and collects as the entries arrive, one message at a
// time, so that only one message is ever held besides the values.
bool search(LDAP* ld, const LDAPURLDesc& url, size_t maxBytes, FetchBuffer* out) {
    using Clock = std::chrono::steady_clock;
    const char* base = url.lud_dn != nullptr ? url.lud_dn : "";
    const char* filter = url.lud_filter != nullptr ? url.lud_filter : "(objectClass=*)";
    timeval limit{kLdapSearchSeconds, 0};
    int id = 0;
    int rc = ldap_search_ext(ld, base, LDAP_SCOPE_BASE, filter, url.lud_attrs, 0, nullptr, nullptr, &limit,
                             LDAP_NO_LIMIT, &id);
    if (rc != LDAP_SUCCESS) {
        log::debug(kLdapLabel, "Ricerca non eseguita: %s", ldap_err2string(rc));
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kLdapSearchSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        timeval wait{0, 0};
        if (left > 0) wait = {static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
        LDAPMessage* raw = nullptr;
        const int type = left > 0 ? ldap_result(ld, id, LDAP_MSG_ONE, &wait, &raw) : 0;
        LdapMessagePtr message(raw);
        if (type == 0) {
            log::debug(kLdapLabel, "%s", "Ricerca: tempo scaduto");
            ldap_abandon_ext(ld, id, nullptr, nullptr);
            return false;
        }
        if (type < 0) {
            log::debug(kLdapLabel, "%s", "Ricerca: connessione fallita");
            return false;
        }
        if (type == LDAP_RES_SEARCH_ENTRY) {
            if (!collectEntry(ld, message.get(), maxBytes, out)) return false;
        } else if (type == LDAP_RES_SEARCH_RESULT) {
            int result = LDAP_OTHER;
            if (ldap_parse_result(ld, message.get(), &result, nullptr, nullptr, nullptr, nullptr, 0) != LDAP_SUCCESS)
                return false;
            if (result != LDAP_SUCCESS && result != LDAP_SIZELIMIT_EXCEEDED) {
                log::debug(kLdapLabel, "Ricerca fallita: %d", result);
                return false;
            }
            return true;
        }
        // Search references are not followed.
    }
}

}  // namespace

int ldapFetch(const FetchRequest& request, FetchBuffer* out) {
    out->clear();
    LDAPURLDesc* raw = nullptr;
    if (request.url == nullptr || ldap_url_parse(request.url, &raw) != LDAP_URL_SUCCESS) {
        log::debug(kLdapLabel, "%s", "URL LDAP non valida");
        return TOLM_FAIL;
    }
    LdapUrlPtr url(raw);
    // Plain TCP only: ldaps and ldapi are other schemes.
    if (url->lud_scheme == nullptr || strcmp(url->lud_scheme, "ldap") != 0 || !plainHost(url->lud_host)) {
        log::debug(kLdapLabel, "%s", "URL LDAP rifiutata");
        return TOLM_FAIL;
    }
    const int port = url->lud_port > 0 ? url->lud_port : kDefaultLdapPort;
    LdapPtr ld = openDirectory(*url, port, request.transport);
    const size_t maxBytes = limitsOf(request).maxBytes;
    if (!ld || !configure(ld.get(), maxBytes)) {
        log::debug(kLdapLabel, "%s", "Connessione LDAP non riuscita");
        return TOLM_FAIL;
    }
    if (!search(ld.get(), *url, maxBytes, out)) {
        out->clear();
        return TOLM_FAIL;
    }
    return TOLM_OK;
}

}  // namespace halvard::net
