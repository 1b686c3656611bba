/*
 * Builds the shared test world once, and the per-test installations tessut runs in. world() makes
 * a single World on first use: a SoftHSM2 store with tokens Carta and Vuota, two signing
 * identities on Carta, a time-stamping authority, and module copies whose token attributes are
 * rewritten to hide tokens or replace serials. Installation lays out a temporary root, user
 * folder, working folder and registry file, going only as far as its Fixture asks. run() starts
 * tessut in that working folder with environment variables pointing at them. runCases runs each
 * Case in a fresh Installation and compares standard output, exit status and the working folder's
 * names.
 */
#include "tessut_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>
#include <filesystem>

#include <gtest/gtest.h>

#include "cms_kit.h"
#include "remote_service.h"
#include "engine_fixture.h"
#include "rootdb_kit.h"
#include "tsa_cert.h"

namespace tessuttest {

namespace {

using testkit::pkcs11::FaultModule;

const char* kHidden = "N/A";  // the library leaves out tokens of this maker

// Hides a token from one module copy by giving the token with that label the manufacturer the
// library skips.
void hide(FaultModule& module, const std::string& label) { module.rewriteToken(label, "manufacturer", kHidden); }

}  // namespace

// Initialisers run in the header's declaration order: dir comes before the module copies placed in
// it, and tsaRoot comes before tsa, which it issues.
World::World()
    : signingRoot(testkit::makeRoot("Ostrova Test Firma CA")),
      tsaRoot(testkit::makeRoot("Ostrova Test TSA Root")),
      tsa(testkit::makeTsa(tsaRoot)),
      cartaOnly(dir.path(), "carta"),
      vuotaOnly(dir.path(), "vuota"),
      spareOnly(dir.path(), "spare"),
      zeroSerial(dir.path(), "zero"),
      latinSerial(dir.path(), "latin"),
      noToken(dir.path(), "none") {
    hsm.createToken(carta);
    hsm.createToken(vuota);
    signer01 = testkit::cms::addCardIdentity(hsm, carta, "01", signingRoot,
                                             testkit::signerSpec("Mario", "Rossi", "RSSMRA80A01H501U"));
    signer02 = testkit::cms::addCardIdentity(hsm, carta, "02", signingRoot,
                                             testkit::signerSpec("Anna", "Bianchi", "BNCNNA80A41H501X"));
    cartaSlot = std::to_string(hsm.slotOf(carta.label));
    // pkcs11-tool prints "ID:  3031" for each object, in the card's order.
    const std::string objects = hsm.pkcs11Tool(carta, {"--list-objects", "--type", "cert"});
    // One entry per "ID:" in the listing, in the card's order. The id 3031, or an "ID:" with
    // nothing after it, counts as "01"; any other id counts as "02".
    for (size_t at = objects.find("ID:"); at != std::string::npos; at = objects.find("ID:", at + 1)) {
        const size_t hex = objects.find_first_not_of(' ', at + 3);
        cartaCertIds.push_back(hex == std::string::npos || objects.compare(hex, 4, "3031") == 0 ? "01" : "02");
    }
    // Any count but two stops here, and the exception reaches whichever test first called world().
    if (cartaCertIds.size() != 2) throw std::runtime_error("Carta lists " + objects);
    signingRootPem = dir.file("signing-root.pem");
    signingRoot.writeCertPem(signingRootPem);
    tsaRootPem = dir.file("tsa-root.pem");
    tsaRoot.writeCertPem(tsaRootPem);
    tsaPem = dir.file("tsa.pem");
    tsa.writeCertPem(tsaPem);

    // The spare slot has a blank label.
    for (FaultModule* module : {&cartaOnly, &zeroSerial, &latinSerial}) {
        hide(*module, vuota.label);
        hide(*module, "");
    }
    cartaOnly.rewriteToken(carta.label, "serial", kCartaSerial);
    zeroSerial.rewriteToken(carta.label, "serial", "0000000000000000");
    latinSerial.rewriteToken(carta.label, "serial", "CART\xE8-\xE9");
    hide(vuotaOnly, carta.label);
    hide(vuotaOnly, "");
    vuotaOnly.rewriteToken(vuota.label, "serial", kVuotaSerial);
    hide(spareOnly, carta.label);
    hide(spareOnly, vuota.label);
    hide(noToken, "*");
}

// A function-local static: built on the first call and shared by every later test in the process.
World& world() {
    static World instance;
    return instance;
}

std::string tessutPath() { return TESSUT_PROGRAM; }

// The document is written for every fixture, NoConfig included; each later step is left out by the
// fixtures that return before it.
Installation::Installation(Fixture fixture) {
    World& w = world();
    root_ = dir_.file("root");
    user_ = dir_.file("user");
    work_ = dir_.file("work");
    registry_ = dir_.file("registry.ini");
    std::filesystem::create_directories(root_ + "/lib");
    std::filesystem::create_directories(root_ + "/db");
    std::filesystem::create_directories(user_ + "/.Ostrova");
    std::filesystem::create_directories(work_);
    testkit::writeFile(workFile(kDocument), kDocumentText);
    if (fixture == Fixture::NoConfig) return;

    // A registry file with CR LF line ends whose TolmRoot names the installation root with a
    // trailing slash.
    testkit::writeFile(registry_, "[SOFTWARE\\Brenvikor\\tolm]\r\nTolmRoot=" + root_ + "/\r\n");
    if (fixture == Fixture::NoSettings) return;
    testkit::writeFile(root_ + "/lib/OstrovaCore.ini", "[Ostrova]\r\n");
    // A signed root database listing both CAs, so Carta's envelopes and the TSA's marks chain to
    // roots it lists.
    testkit::rootdb::Database db;
    db.rows = {testkit::rootdb::rowFor(w.signingRoot.cert()), testkit::rootdb::rowFor(w.tsaRoot.cert())};
    testkit::rootdb::writeSignedRootDb(root_ + "/db/root.db.p7m", db);

    using testkit::pkcs11::writeTokenList;
    // NoConfig and NoSettings never get here, and NoStart writes no token list. Every other
    // fixture lists one or two module copies, in the order given.
    switch (fixture) {
        case Fixture::NoConfig:
        case Fixture::NoSettings:
        case Fixture::NoStart:
            break;
        case Fixture::NoCard:
            writeTokenList(root_, {{"Nessuna", w.noToken.path()}});
            break;
        case Fixture::Cards:
            writeTokenList(root_, {{"Carta", w.cartaOnly.path()}, {"Vuota", w.vuotaOnly.path()}});
            break;
        case Fixture::SpareSlot:
            writeTokenList(root_, {{"Libera", w.spareOnly.path()}});
            break;
        case Fixture::ZeroSerial:
            writeTokenList(root_, {{"Zero", w.zeroSerial.path()}});
            break;
        case Fixture::LatinSerial:
            writeTokenList(root_, {{"Latin", w.latinSerial.path()}});
            break;
    }
}

testkit::ProgramOutput Installation::run(const std::vector<std::string>& args, const std::string& input,
                                         const std::string& timeServer) const {
    std::vector<std::string> argv{tessutPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::runProgram(argv, how(input, timeServer));
}

// "$@" expands to tessut and its arguments as separate words, so none of them needs quoting, while
// the shell parses the redirection text. exec makes the exit status tessut's own.
testkit::ProgramOutput Installation::runRedirected(const std::vector<std::string>& args,
                                                   const std::string& redirection) const {
    // Arguments reach the shell as its own positional parameters, unquoted by nobody.
    std::vector<std::string> argv{"sh", "-c", "exec \"$@\" " + redirection, "sh", tessutPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::runProgram(argv, how("", ""));
}

// OSTROVA_TIME_SERVER is set only for a non-empty timeServer; otherwise the test run's own setting
// applies.
testkit::ProgramRun Installation::how(const std::string& input, const std::string& timeServer) const {
    testkit::ProgramRun how;
    how.input = input;
    how.folder = work_;
    how.setEnv = {{"OSTROVA_REGISTRY_FILE", registry_}, {"USERPROFILE", user_}, {"HOME", user_}};
    if (!timeServer.empty()) how.setEnv.emplace_back("OSTROVA_TIME_SERVER", timeServer);
    return how;
}

void Installation::installRemoteRoot() const {
    std::filesystem::copy_file(testkit::remote::RemoteService::rootCerPath(), root_ + "/db/root.cer",
                               std::filesystem::copy_options::overwrite_existing);
}

std::vector<std::string> Installation::workFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The expected folder is the case's written files, plus the document, plus whatever the before
// hook left (each added once), sorted. For example, written {"doc.m7m"} with a hook that creates
// doc.m7m.tmp expects {doc.m7m, doc.m7m.tmp, doc.txt}. Any other file left behind fails the case.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation(c.fixture);
        if (c.remoteRoot) installation.installRemoteRoot();
        std::vector<std::string> expected = c.written;
        expected.push_back(kDocument);
        if (c.before) c.before(installation);
        for (const auto& name : installation.workFiles())
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        const testkit::ProgramOutput result = installation.run(c.args, c.input, c.timeServer);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(installation.workFiles(), expected);
        // The after hook runs once the checks above are recorded, so files it creates are not part
        // of the comparison.
        if (c.after) c.after(installation);
    }
}

}  // namespace tessuttest
