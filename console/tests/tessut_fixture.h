// What the tessut tests run the program against: a SoftHSM2 store with two
// cards seen through copies of the test module (each copy shows the tokens a
// test wants, with serials of its choosing), a signing CA and a time-stamping
// authority, and installations (registry file, installation root, user
// folder, working folder) of several kinds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fault_module_kit.h"
#include "pki_kit.h"
#include "run_program.h"
#include "softhsm.h"
#include "temp_dir.h"

namespace tessuttest {

using testkit::Credential;

// Made once per test process.
struct World {
    World();
    testkit::TempDir dir;
    testkit::pkcs11::SoftHsm hsm;
    testkit::pkcs11::Token carta{"Carta"};
    testkit::pkcs11::Token vuota{"Vuota"};  // a card without certificates
    Credential signingRoot;
    Credential signer01, signer02;  // certificates "01" and "02" on Carta
    Credential tsaRoot, tsa;
    std::string signingRootPem, tsaRootPem, tsaPem;
    std::string cartaSlot;
    // Carta's certificate key ids in the order the card lists them (the
    // token store's order, fixed for one store, not across stores).
    std::vector<std::string> cartaCertIds;
    // Module copies, each showing only some tokens.
    testkit::pkcs11::FaultModule cartaOnly, vuotaOnly, spareOnly, zeroSerial, latinSerial, noToken;
};
World& world();

constexpr const char* kCartaSerial = "CARTA00000000001";
constexpr const char* kVuotaSerial = "VUOTA00000000002";
// An ISO-8859-1 serial (0xE8, 0xE9), blank padded to sixteen by the card.
constexpr const char* kLatinSerial = "CART\xE8-\xE9         ";

enum class Fixture {
    NoConfig,     // no registry file
    NoSettings,   // the registry names a root without lib/OstrovaCore.ini
    NoStart,      // installation without a token list: the library does not start
    NoCard,       // a module that shows no token
    Cards,        // Carta (two certificates) at token index 0, Vuota at 1
    SpareSlot,    // SoftHSM2's uninitialised spare slot alone
    ZeroSerial,   // Carta with the serial sixteen zeros
    LatinSerial,  // Carta with an ISO-8859-1 serial
};

class Installation {
public:
    explicit Installation(Fixture fixture);
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // tessut with these arguments (after the program name), run in the
    // working folder with the installation's environment.
    testkit::ProgramOutput run(const std::vector<std::string>& args, const std::string& input = "",
                               const std::string& timeServer = "") const;
    // How run() starts it (working folder, environment), for a test that
    // starts tessut itself.
    testkit::ProgramRun environment() const { return how("", ""); }
    // The same through "sh -c" with a redirection of standard output.
    testkit::ProgramOutput runRedirected(const std::vector<std::string>& args, const std::string& redirection) const;

    const std::string& work() const { return work_; }
    std::string workFile(const std::string& name) const { return work_ + "/" + name; }
    // The names in the working folder, sorted.
    std::vector<std::string> workFiles() const;
    const std::string& root() const { return root_; }
    // The remote-signing service's root certificate as "<root>/db/root.cer".
    void installRemoteRoot() const;

private:
    testkit::ProgramRun how(const std::string& input, const std::string& timeServer) const;

    testkit::TempDir dir_;
    std::string root_, user_, work_, registry_;
};

// The sample document every working folder starts with.
constexpr const char* kDocument = "doc.txt";
constexpr const char* kDocumentText = "Contratto di prova\r\nriga due\n";

// The program under test.
std::string tessutPath();

// One run of tessut in a fresh installation, and what it must leave.
struct Case {
    const char* name;
    Fixture fixture;
    std::vector<std::string> args;
    std::string out;  // standard output, byte for byte
    int exitCode;
    std::vector<std::string> written;  // files the run leaves beside the document
    std::string input = "";            // standard input
    // Run before tessut (files a user already has) and after it (what the
    // written files must hold).
    std::function<void(const Installation&)> before = nullptr;
    std::function<void(const Installation&)> after = nullptr;
    std::string timeServer = "";  // OSTROVA_TIME_SERVER; empty: the test run's
    bool remoteRoot = false;      // install the remote-signing service's root.cer
};
void runCases(const std::vector<Case>& cases);

}  // namespace tessuttest
