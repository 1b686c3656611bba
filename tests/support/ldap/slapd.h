// A private slapd for a test: its own configuration, database, pid file and
// port under the build tree, holding entries below "o=test". Anonymous
// clients may read everything; the kit writes as the instance's own root,
// with a password made at start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace testkit {

struct LdapAttribute {
    std::string name;  // e.g. "certificateRevocationList;binary"
    std::vector<std::string> values;
};

class Slapd {
public:
    static constexpr const char* kSuffix = "o=test";

    Slapd();
    ~Slapd();
    Slapd(const Slapd&) = delete;
    Slapd& operator=(const Slapd&) = delete;

    int port() const { return port_; }
    // "ldap://127.0.0.1:<port>/" followed by rest (DN and query).
    std::string url(const std::string& rest = "") const;

    // Adds the entry, replacing one of the same DN.
    void put(const std::string& dn, const std::vector<LdapAttribute>& attributes);
    void remove(const std::string& dn);
    // A cRLDistributionPoint entry "cn=<cn>,o=test" holding the DER CRL;
    // returns its DN.
    std::string putCrl(const std::string& cn, const std::string& crlDer);

    // The server's own output (start-up errors).
    std::string output() const;

private:
    // Removed with everything in it, also when the start fails.
    struct Folder {
        std::string path;
        ~Folder();
    };
    void add(const std::string& dn, const std::vector<LdapAttribute>& attributes);

    Folder dir_;
    std::string rootPassword_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testkit
