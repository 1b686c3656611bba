/*
 * Runs a private slapd from a configuration written into a fresh folder under the peer run
 * directory, with a random root password. The start tries up to five free ports and keeps the
 * first process that both listens and is still running, then adds the "o=test" suffix entry. put,
 * remove and add each open their own connection bound as root, and put is a remove followed by an
 * add. The folder is deleted by its own destructor, also when the constructor throws after
 * creating it.
 */
#include "slapd.h"

#include <ldap.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "free_port.h"
#include "temp_dir.h"

namespace testkit {
namespace {

std::string randomPassword() {
    std::random_device device;
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // Each of the 32 characters is one of the 16 hex digits, picked from random_device.
    for (int i = 0; i < 32; ++i) text += kDigits[device() % 16];
    return text;
}

std::string privateFolder() {
    std::filesystem::create_directories(OSTROVA_PEER_RUN_DIR);
    std::string pattern = std::string(OSTROVA_PEER_RUN_DIR) + "/slapd-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder, so pattern becomes the folder's
    // path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

struct Connection {
    LDAP* ld = nullptr;
    // Unbinding in the destructor releases the connection also when a bind or operation throws.
    ~Connection() {
        if (ld != nullptr) ldap_unbind_ext_s(ld, nullptr, nullptr);
    }
};

// A connection bound as the instance's root.
void bindAsRoot(Connection* c, const std::string& url, const std::string& password) {
    if (ldap_initialize(&c->ld, url.c_str()) != LDAP_SUCCESS) throw std::runtime_error("ldap_initialize");
    const int version = LDAP_VERSION3;
    // The protocol version is set before the bind; ldap_initialize does not contact the server.
    ldap_set_option(c->ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // The berval points into password without copying, which holds because the bind is
    // synchronous.
    berval secret{password.size(), const_cast<char*>(password.data())};
    const std::string dn = std::string("cn=admin,") + Slapd::kSuffix;
    const int rc = ldap_sasl_bind_s(c->ld, dn.c_str(), LDAP_SASL_SIMPLE, &secret, nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) throw std::runtime_error(std::string("slapd bind: ") + ldap_err2string(rc));
}

}  // namespace

Slapd::Folder::~Folder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

// dir_ is constructed first, so any later throw still removes the folder through its destructor.
Slapd::Slapd() : dir_{privateFolder()}, rootPassword_(randomPassword()) {
    const std::string data = dir_.path + "/data";
    std::filesystem::create_directories(data);
    const std::string conf =
        "include /etc/ldap/schema/core.schema\n"
        "pidfile " +
        dir_.path +
        "/slapd.pid\n"
        "argsfile " +
        dir_.path +
        "/slapd.args\n"
        "modulepath /usr/lib/ldap\n"
        "moduleload back_mdb\n"
        "database mdb\n"
        "suffix \"" +
        kSuffix +
        "\"\n"
        "rootdn \"cn=admin," +
        kSuffix +
        "\"\n"
        "rootpw " +
        rootPassword_ +
        "\n"
        "directory " +
        data +
        "\n"
        "maxsize 67108864\n";
    writeFile(dir_.path + "/slapd.conf", conf);
    // The file holds the root password in plain text, so it is limited to its owner.
    chmod((dir_.path + "/slapd.conf").c_str(), 0600);
    // slapd takes no port 0: retry when the free port was taken meanwhile.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        port_ = freeTcpPort();
        // A process not kept is destroyed at the end of the iteration, which stops it.
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{"slapd", "-d", "0", "-f", dir_.path + "/slapd.conf", "-h",
                                     "ldap://127.0.0.1:" + std::to_string(port_) + "/"},
            dir_.path + "/output.txt");
        // An open port alone is not enough: another program may hold it while this slapd has
        // already exited.
        if (waitForTcpPort(port_) && process->running()) process_ = std::move(process);
    }
    // output.txt is appended by every attempt, so the message holds all of their output.
    if (!process_) throw std::runtime_error("slapd did not start: " + output());
    // Added, not put: slapd 2.5 drops the connection when asked to delete
    // from an empty database.
    add(kSuffix, {{"objectClass", {"organization"}}, {"o", {"test"}}});
}

// The server is stopped here in the body, before dir_ removes its folder.
Slapd::~Slapd() { process_.reset(); }

std::string Slapd::url(const std::string& rest) const {
    return "ldap://127.0.0.1:" + std::to_string(port_) + "/" + rest;
}

// remove accepts a missing entry, so put works for new DNs; between the two steps the entry is
// absent.
void Slapd::put(const std::string& dn, const std::vector<LdapAttribute>& attributes) {
    remove(dn);
    add(dn, attributes);
}

void Slapd::add(const std::string& dn, const std::vector<LdapAttribute>& attributes) {
    Connection c;
    bindAsRoot(&c, url(), rootPassword_);

    // All arrays are sized before any pointers are taken, and values[i] is complete before its
    // addresses are collected, so no reallocation moves data that mods points to.
    std::vector<std::vector<berval>> values(attributes.size());
    std::vector<std::vector<berval*>> valuePointers(attributes.size());
    std::vector<LDAPMod> mods(attributes.size());
    std::vector<LDAPMod*> modPointers;
    for (size_t i = 0; i < attributes.size(); ++i) {
        for (const auto& v : attributes[i].values) values[i].push_back({v.size(), const_cast<char*>(v.data())});
        for (auto& bv : values[i]) valuePointers[i].push_back(&bv);
        // The LDAP API expects null-terminated arrays of values and of modifications.
        valuePointers[i].push_back(nullptr);
        // Binary values are sent by length, so DER bytes holding zeros pass intact.
        mods[i].mod_op = LDAP_MOD_ADD | LDAP_MOD_BVALUES;
        mods[i].mod_type = const_cast<char*>(attributes[i].name.c_str());
        mods[i].mod_bvalues = valuePointers[i].data();
        modPointers.push_back(&mods[i]);
    }
    modPointers.push_back(nullptr);
    const int rc = ldap_add_ext_s(c.ld, dn.c_str(), modPointers.data(), nullptr, nullptr);
    if (rc != LDAP_SUCCESS) throw std::runtime_error("slapd add " + dn + ": " + ldap_err2string(rc));
}

void Slapd::remove(const std::string& dn) {
    Connection c;
    bindAsRoot(&c, url(), rootPassword_);
    const int rc = ldap_delete_ext_s(c.ld, dn.c_str(), nullptr, nullptr);
    // A missing entry is not an error, so deleting something that is not there succeeds.
    if (rc != LDAP_SUCCESS && rc != LDAP_NO_SUCH_OBJECT)
        throw std::runtime_error(std::string("slapd delete: ") + ldap_err2string(rc));
}

std::string Slapd::putCrl(const std::string& cn, const std::string& crlDer) {
    // For cn "ca1" the DN is "cn=ca1,o=test".
    const std::string dn = "cn=" + cn + "," + kSuffix;
    put(dn, {{"objectClass", {"cRLDistributionPoint"}}, {"cn", {cn}}, {"certificateRevocationList;binary", {crlDer}}});
    return dn;
}

std::string Slapd::output() const { return readFile(dir_.path + "/output.txt"); }

}  // namespace testkit
