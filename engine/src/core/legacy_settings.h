// The settings of the older verification functions (the ENGINE_set...
// exports): the signed root database, its plain copy's path, the key-keyed
// CRL cache and the older transfers' proxy; and the older time-stamp
// service's address and account (the TSA_set... exports). Each is a copy owned by the
// library, NULL until set; they live until the process ends (stopping the
// engine leaves them).
#pragma once

namespace halvard::legacy {

// Each setter copies its text and drops the previous copy; NULL clears.
void setContextPath(const char* path);
void setDefaultDbPath(const char* path);
void setCrlCachePath(const char* path);
void setProxy(const char* proxy);
void setProxyUser(const char* user);
void setProxyPassword(const char* password);  // held in a wiping buffer
void setTsaUrl(const char* url);
void setTsaUser(const char* user);
void setTsaPassword(const char* password);  // held in a wiping buffer

// The stored texts, NULL when unset; valid until their setter runs again.
const char* contextPath();
const char* defaultDbPath();
const char* crlCachePath();
const char* proxy();
const char* proxyUser();
const char* proxyPassword();
const char* tsaUrl();
const char* tsaUser();
const char* tsaPassword();

}  // namespace halvard::legacy
