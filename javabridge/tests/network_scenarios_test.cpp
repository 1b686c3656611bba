// The network roads in a real JVM: time marks at the loopback authority,
// remote signing and sessions at the test service, the network-failure road,
// the methods before init, and the null-argument table.
#include <sys/stat.h>
#include <unistd.h>

#include "free_port.h"
#include "halvard.h"
#include "malvoc_fixture.h"
#include "run_program.h"
#include "tsa_cert.h"

namespace malvoctest {
namespace {

// openssl's own check of a ".tsr" against the document and the authority.
testkit::ProgramResult verifyTimeMark(const std::string& document, const std::string& tsr, const std::string& tsaRoot,
                                      const std::string& tsaCert) {
    // -untrusted supplies the authority's certificate as a chain element, and -CAfile is the only
    // trust anchor.
    return testkit::runProgram(
        {"openssl", "ts", "-verify", "-data", document, "-in", tsr, "-CAfile", tsaRoot, "-untrusted", tsaCert});
}

// Two marks of one document. The first uses the default digest 1. The second uses digest 0 with a
// policy OID and empty transport texts, and the text check below shows it as sha1.
TEST_F(MalvocTest, TimeMarksVerifyWithOpenssl) {
    // Non-ASCII file names check that paths cross the bridge intact.
    const std::string document = home_.work("documento-\xC3\xBC-\xF0\x9D\x84\x9E.txt");
    writeDocument(document);
    const std::string sha256 = home_.work("marca-\xC3\xBC.tsr");
    const std::string sha1 = home_.work("marca-sha1.tsr");
    std::vector<Param> withPolicy = timeMarkParams(document, sha1, 0);
    withPolicy[1] = "1.3.6.1.4.1.99999.1.1";
    // Indices 7 to 14 are set to empty text instead of null.
    for (size_t i = 7; i < withPolicy.size(); ++i) withPolicy[i] = "";  // empty transport texts: not set

    const JvmRun r = run({
        {"init", {}},
        {"GetTimeMark", timeMarkParams(document, sha256)},
        {"GetTimeMark", withPolicy},
        {"release", {}},
    });
    // Asserted, not expected, so the indexing below never reads past the vector.
    ASSERT_EQ(r.answers.size(), 4u);
    EXPECT_EQ(r.answers[0].number(), TOLM_OK);
    EXPECT_EQ(r.answers[1].number(), TOLM_OK);
    EXPECT_EQ(r.answers[2].number(), TOLM_OK);
    for (const std::string& tsr : {sha256, sha1}) {
        SCOPED_TRACE(tsr);
        const testkit::ProgramResult check = verifyTimeMark(document, tsr, tsaRootPath(), tsa().certPath());
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_NE(check.output.find("Verification: OK"), std::string::npos) << check.output;
    }
    // -reply -text prints the response fields that the two searches look for.
    const std::string text = testkit::runProgram({"openssl", "ts", "-reply", "-in", sha1, "-text"}).output;
    EXPECT_NE(text.find("Hash Algorithm: sha1"), std::string::npos) << text;
    EXPECT_NE(text.find("Policy OID: 1.3.6.1.4.1.99999.1.1"), std::string::npos) << text;
}

// A hostile authority's answer is no mark: the call fails and an older
// ".tsr" stays as it was; the replayer's first, honest answer is written.
TEST_F(MalvocTest, ForgedOrReplayedMarksAreRefused) {
    const std::string document = home_.work("documento.txt");
    writeDocument(document);
    // Both servers sign with the same authority, so only the forge mode sets them apart.
    const testkit::Credential root = testkit::makeRoot("Ostrova Java Hostile TSA Root");
    const testkit::Credential authority = testkit::makeTsa(root);
    testkit::TsaServerOptions broken;
    broken.forge = "broken-signature";
    testkit::TsaServer forger(authority, broken);
    testkit::TsaServerOptions replaying;
    replaying.forge = "replay";
    testkit::TsaServer replayer(authority, replaying);
    // Replaces only the URL at index 3 and puts the output in the user's work folder.
    const auto at = [&](const testkit::TsaServer& server, const std::string& out) {
        std::vector<Param> params = timeMarkParams(document, home_.work(out));
        params[3] = server.url();
        return params;
    };
    const std::string older = home_.work("vecchia.tsr");
    // A file already at the output path, to check that a refused mark leaves it untouched.
    testkit::writeFile(older, "the mark from yesterday");

    const JvmRun r = run({
        {"init", {}},
        {"GetTimeMark", at(forger, "falsa.tsr")},
        {"GetTimeMark", at(forger, "vecchia.tsr")},
        {"GetTimeMark", at(replayer, "prima.tsr")},
        {"GetTimeMark", at(replayer, "ripetuta.tsr")},
        {"release", {}},
    });
    ASSERT_EQ(r.answers.size(), 6u);
    // Answer indices follow call indices: 0 is init, and 1 to 4 are the four marks.
    EXPECT_EQ(r.answers[1].number(), TOLM_FAIL);
    EXPECT_EQ(r.answers[2].number(), TOLM_FAIL);
    EXPECT_EQ(r.answers[3].number(), TOLM_OK) << "the replayer's first answer is honest";
    EXPECT_EQ(r.answers[4].number(), TOLM_FAIL);
    EXPECT_FALSE(testkit::fileExists(home_.work("falsa.tsr")));
    EXPECT_EQ(testkit::readFile(older), "the mark from yesterday");
    // The replayer's last answer is its first one again.
    EXPECT_TRUE(testkit::readFile(home_.work("prima.tsr")) == replayer.lastAnswer());
    // The replayed answer is refused, so no file is created for it.
    EXPECT_FALSE(testkit::fileExists(home_.work("ripetuta.tsr")));
}

// openssl's own check of an envelope made by the remote service's keys.
testkit::ProgramResult verifyEnvelope(const std::string& envelope, const std::string& caFile, const std::string& out,
                                      const std::string& detachedContent = "") {
    // -cades with DER input writes the verified content to out. -content is added only for a
    // detached signature.
    std::vector<std::string> argv = {"openssl", "cms",    "-verify", "-cades", "-binary", "-inform", "DER",
                                     "-in",     envelope, "-CAfile", caFile,   "-out",    out};
    if (!detachedContent.empty()) argv.insert(argv.end(), {"-content", detachedContent});
    return testkit::runProgram(argv);
}

TEST_F(MalvocTest, RemoteSigningSessionsAndPin) {
    SKIP_WITHOUT_TEST_TRUST();
    const std::string document = home_.work("documento.bin");
    const std::string content = writeDocument(document);
    const std::string attached = home_.work("firmato-\xC3\xBC.p7m");
    const std::string detached = home_.work("staccato.p7m");
    const std::string saved = home_.work("remoto.der");
    const std::string logFolder = home_.work("log");
    // A private folder for traceInit, whose log is searched at the end of the test.
    ASSERT_EQ(mkdir(logFolder.c_str(), 0700), 0);
    const std::string url = remoteUrl();
    const std::string& user = remoteUser();
    const std::string& password = remotePassword();
    // A non-ASCII one-time password, searched for later in the service's request bodies.
    const char* const otp = "otp-\xC3\xBC";

    // answerOf(2) refers to createSession's string answer, because call 0 is init and call 1 is
    // traceInit.
    const JvmRun r = run({
        {"init", {}},
        {"traceInit", {logFolder, "3"}},
        {"createSession", {url, user, password}},
        {"retrivePin", {url, user, password, kNull}},
        {"remotesign", {document, attached, url, "RS-0001", user, password, otp, Param::answerOf(2), "0", kNull}},
        {"remotesign", {document, detached, url, "RS-0002", user, password, otp, kNull, "1", "IK1"}},
        {"saveCertsToFile", {url, "RS-0001", user, password, saved, kNull}},
        {"closeSession", {url, user, password, Param::answerOf(2)}},
        {"release", {}},
    });
    ASSERT_EQ(r.answers.size(), 9u);
    EXPECT_EQ(r.answers[0].number(), TOLM_OK);
    const std::string session = r.answers[2].text;
    EXPECT_EQ(r.answers[2].kind, "str");
    // rfind with position 0 is a prefix check.
    EXPECT_EQ(session.rfind("SESSION-", 0), 0u) << session;
    EXPECT_EQ(r.answers[3].kind, "str");
    EXPECT_EQ(r.answers[3].text, testkit::remote::RemoteService::account().pin);
    EXPECT_EQ(r.answers[4].number(), TOLM_OK);
    EXPECT_EQ(r.answers[5].number(), TOLM_OK);
    EXPECT_EQ(r.answers[6].number(), TOLM_OK);
    EXPECT_EQ(r.answers[7].text, "OK");
    EXPECT_EQ(r.answers[8].number(), TOLM_OK);

    const testkit::ProgramResult a = verifyEnvelope(attached, service().caPemPath(), home_.work("a.out"));
    EXPECT_EQ(a.exitCode, 0) << a.output;
    EXPECT_EQ(testkit::readFile(home_.work("a.out")), content);
    const testkit::ProgramResult d = verifyEnvelope(detached, service().caPemPath(), home_.work("d.out"), document);
    EXPECT_EQ(d.exitCode, 0) << d.output;
    EXPECT_EQ(testkit::readFile(saved), service().certificate("RS-0001").certDer());
    // closeSession with the same session leaves none open.
    EXPECT_EQ(service().openSessions(), 0);

    // The session and the OTP password reached the service as the Java
    // caller wrote them; the detached signature went without a session.
    bool sawSession = false, sawOtp = false;
    int signRequests = 0;
    for (const auto& request : service().requests()) {
        // Only bodies containing ":signop" count, and the two remotesign calls should give two.
        if (request.body.find(":signop") == std::string::npos) continue;
        ++signRequests;
        sawSession |= request.body.find(session) != std::string::npos;
        sawOtp |= request.body.find(otp) != std::string::npos;
    }
    EXPECT_EQ(signRequests, 2);
    EXPECT_TRUE(sawSession);
    EXPECT_TRUE(sawOtp);

    // The trace is written to jlog.log in the folder given to traceInit. The password, the PIN and
    // the session must not appear in it.
    const std::string log = testkit::readFile(logFolder + "/jlog.log");
    for (const std::string& secret : {password, testkit::remote::RemoteService::account().pin, session})
        EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log: " << secret;
}

TEST_F(MalvocTest, AfterANetworkFailureTheLibraryStaysOffline) {
    const std::string document = home_.work("documento.txt");
    writeDocument(document);
    std::vector<Param> dead = timeMarkParams(document, home_.work("morta.tsr"));
    // A port taken from freeTcpPort, where the mark is expected to fail.
    dead[3] = "http://127.0.0.1:" + std::to_string(testkit::freeTcpPort()) + "/tsa";
    const std::string& user = remoteUser();
    const std::string& password = remotePassword();

    // Calls 0 to 8. The dead mark is at 2, and a second init at 6 restarts the library in the same
    // JVM.
    const JvmRun r = run({
        {"init", {}},
        {"GetTimeMark", timeMarkParams(document, home_.work("prima.tsr"))},
        {"GetTimeMark", dead},
        {"GetTimeMark", timeMarkParams(document, home_.work("dopo.tsr"))},
        {"createSession", {remoteUrl(), user, password}},
        {"release", {}},
        {"init", {}},
        {"GetTimeMark", timeMarkParams(document, home_.work("riavvio.tsr"))},
        {"release", {}},
    });
    ASSERT_EQ(r.answers.size(), 9u);
    EXPECT_EQ(r.answers[1].number(), TOLM_OK) << "online at first";
    EXPECT_EQ(r.answers[2].number(), TOLM_FAIL);
    EXPECT_EQ(r.answers[3].number(), TOLM_FAIL) << "offline after the failure";
    // createSession while offline answers "KO" and, as the final check shows, sends nothing.
    EXPECT_EQ(r.answers[4].text, "KO");
    EXPECT_EQ(r.answers[6].number(), TOLM_OK);
    EXPECT_EQ(r.answers[7].number(), TOLM_FAIL) << "still offline after a restart of the library";
    EXPECT_TRUE(testkit::fileExists(home_.work("prima.tsr")));
    EXPECT_FALSE(testkit::fileExists(home_.work("dopo.tsr")));
    EXPECT_FALSE(testkit::fileExists(home_.work("riavvio.tsr")));
    EXPECT_EQ(service().count(), 0) << "nothing goes out offline";
}

// Every remote method is called before init, and release still answers OK.
TEST_F(MalvocTest, RemoteMethodsBeforeInitSendNothing) {
    const std::string document = home_.work("documento.bin");
    writeDocument(document);
    const std::string url = remoteUrl();
    const std::string& user = remoteUser();
    const std::string& password = remotePassword();
    const JvmRun r = run({
        {"remotesign", {document, home_.work("f.p7m"), url, "RS-0001", user, password, "otp", kNull, "0", kNull}},
        {"createSession", {url, user, password}},
        {"closeSession", {url, user, password, "SESSION-1"}},
        {"retrivePin", {url, user, password, kNull}},
        {"release", {}},
    });
    ASSERT_EQ(r.answers.size(), 5u);
    // remotesign reports not started, the two session methods answer "KO", and retrivePin answers
    // null.
    EXPECT_EQ(r.answers[0].number(), TOLM_NOT_STARTED);
    EXPECT_EQ(r.answers[1].text, "KO");
    EXPECT_EQ(r.answers[2].text, "KO");
    EXPECT_EQ(r.answers[3].kind, "null");
    EXPECT_EQ(r.answers[4].number(), TOLM_OK);
    EXPECT_FALSE(testkit::fileExists(home_.work("f.p7m")));
    EXPECT_EQ(service().count(), 0);
}

// traceInit appends only to a private file of the user's own: a link, another
// user's file and one anybody may write are refused (-1) and left as found.
TEST_F(MalvocTest, TheTraceFileMustBeTheUsersOwn) {
    // The target of the link case, which must end unchanged.
    const std::string victim = home_.work("victim.txt");
    testkit::writeFile(victim, "the victim's own\n");
    chmod(victim.c_str(), 0600);
    struct Case {
        const char* name;
        std::string folder;
        bool accepted;
    };
    auto folder = [&](const std::string& name) {
        const std::string path = home_.work(name);
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        return path;
    };
    // Each case gets a 0700 folder whose jlog.log is of a different kind.
    std::vector<Case> cases = {
        {"a link to another file", folder("link"), false},      {"a file anybody may write", folder("shared"), false},
        {"a file the group may write", folder("group"), false}, {"a folder in its place", folder("folder"), false},
        {"a FIFO nobody reads", folder("fifo"), false},
    };
    EXPECT_EQ(symlink(victim.c_str(), (cases[0].folder + "/jlog.log").c_str()), 0);
    testkit::writeFile(cases[1].folder + "/jlog.log", "shared\n");
    chmod((cases[1].folder + "/jlog.log").c_str(), 0666);
    testkit::writeFile(cases[2].folder + "/jlog.log", "group\n");
    // Mode 0620 gives the group write access.
    chmod((cases[2].folder + "/jlog.log").c_str(), 0620);
    EXPECT_EQ(mkdir((cases[3].folder + "/jlog.log").c_str(), 0700), 0);
    EXPECT_EQ(mkfifo((cases[4].folder + "/jlog.log").c_str(), 0600), 0);
    // chown to another uid needs root, so this case is only added then.
    if (geteuid() == 0) {
        cases.push_back({"another user's file", folder("foreign"), false});
        testkit::writeFile(cases.back().folder + "/jlog.log", "foreign\n");
        chmod((cases.back().folder + "/jlog.log").c_str(), 0644);
        EXPECT_EQ(chown((cases.back().folder + "/jlog.log").c_str(), 65534, 65534), 0);
    }
    cases.push_back({"the user's own file", folder("own"), true});
    testkit::writeFile(cases.back().folder + "/jlog.log", "earlier records\n");
    chmod((cases.back().folder + "/jlog.log").c_str(), 0600);
    // "new" has no jlog.log, so traceInit must create one.
    cases.push_back({"a new file", folder("new"), true});

    std::vector<std::string> before;
    std::vector<Call> calls = {{"init", {}}};
    for (const Case& c : cases) {
        struct stat info;
        // lstat does not follow the link. A FIFO is left unread, because opening one that nobody
        // writes would wait. Otherwise the current contents are kept, or empty text when the file
        // is absent.
        const bool regular = lstat((c.folder + "/jlog.log").c_str(), &info) == 0 && !S_ISFIFO(info.st_mode);
        before.push_back(
            regular && testkit::fileExists(c.folder + "/jlog.log") ? testkit::readFile(c.folder + "/jlog.log") : "");
        // Case i's answer is at i + 1, because init comes first.
        calls.push_back({"traceInit", {c.folder, "3"}});
    }
    calls.push_back({"release", {}});
    const JvmRun r = run(calls);
    ASSERT_EQ(r.answers.size(), calls.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.answers[i + 1].number(), c.accepted ? TOLM_OK : TOLM_FAIL);
        if (c.accepted) {
            const std::string log = testkit::readFile(c.folder + "/jlog.log");
            // The earlier contents must remain as a prefix, the init record must follow them, and
            // the mode must be 0600.
            EXPECT_EQ(log.compare(0, before[i].size(), before[i]), 0) << "appended, not replaced";
            EXPECT_NE(log.find("Message: Trace Inizializzato\n", before[i].size()), std::string::npos) << log;
            struct stat info;
            ASSERT_EQ(stat((c.folder + "/jlog.log").c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        } else if (c.folder.find("/folder") == std::string::npos && c.folder.find("/fifo") == std::string::npos) {
            EXPECT_EQ(testkit::readFile(c.folder + "/jlog.log"), before[i]);
        }
    }
    EXPECT_EQ(testkit::readFile(victim), "the victim's own\n");
}

// Each row nulls one parameter of an otherwise valid call and expects the answer without any
// effect.
TEST_F(MalvocTest, NullRequiredArgumentsAnswerWithoutALibraryCall) {
    const std::string document = home_.work("documento.bin");
    writeDocument(document);
    const std::string out = home_.work("uscita");
    const std::string url = remoteUrl();
    const std::string& user = remoteUser();
    const std::string& password = remotePassword();
    const std::string logFolder = home_.work("log");
    ASSERT_EQ(mkdir(logFolder.c_str(), 0700), 0);

    // Every other argument is valid: a call that slipped through would reach
    // the live authority or service, or write out.
    const std::map<std::string, std::vector<Param>> valid = {
        {"traceInit", {home_.work("altro"), "3"}},
        {"retrivePin", {url, user, password, kNull}},
        {"saveCertsToFile", {url, "RS-0001", user, password, out, kNull}},
        {"GetTimeMark", timeMarkParams(document, out)},
        {"createSession", {url, user, password}},
        {"closeSession", {url, user, password, "SESSION-1"}},
        {"remotesign", {document, out, url, "RS-0001", user, password, "otp", kNull, "0", kNull}},
    };
    struct Row {
        const char* method;
        int nulled;        // the parameter that is null
        const char* kind;  // the answer: "int", "str" or "null"
        const char* answer;
    };
    // Only the listed indices are nulled, and each row keeps the rest of its call as set out in
    // valid.
    const Row rows[] = {
        {"traceInit", 0, "int", "-1"},       {"retrivePin", 0, "null", ""},       {"retrivePin", 1, "null", ""},
        {"retrivePin", 2, "null", ""},       {"saveCertsToFile", 0, "int", "-1"}, {"saveCertsToFile", 1, "int", "-1"},
        {"saveCertsToFile", 2, "int", "-1"}, {"saveCertsToFile", 3, "int", "-1"}, {"saveCertsToFile", 4, "int", "-1"},
        {"GetTimeMark", 0, "int", "-1"},     {"GetTimeMark", 3, "int", "-1"},     {"GetTimeMark", 4, "int", "-1"},
        {"GetTimeMark", 5, "int", "-1"},     {"GetTimeMark", 6, "int", "-1"},     {"createSession", 0, "str", "KO"},
        {"createSession", 1, "str", "KO"},   {"createSession", 2, "str", "KO"},   {"closeSession", 0, "str", "KO"},
        {"closeSession", 1, "str", "KO"},    {"closeSession", 2, "str", "KO"},    {"closeSession", 3, "str", "KO"},
        {"remotesign", 0, "int", "-1"},      {"remotesign", 1, "int", "-1"},      {"remotesign", 2, "int", "-1"},
        {"remotesign", 3, "int", "-1"},      {"remotesign", 4, "int", "-1"},      {"remotesign", 5, "int", "-1"},
    };
    // init and traceInit come first, so row i's answer is at i + 2.
    std::vector<Call> calls = {{"init", {}}, {"traceInit", {logFolder, "3"}}};
    for (const Row& row : rows) {
        std::vector<Param> params = valid.at(row.method);
        params[static_cast<size_t>(row.nulled)] = kNull;
        calls.push_back({row.method, params});
    }
    // The log stayed where it was, and nothing went offline.
    calls.push_back({"retriveCert", {}});
    // Had a row reached the network and failed, this mark would fail, as the offline test shows.
    calls.push_back({"GetTimeMark", timeMarkParams(document, home_.work("controllo.tsr"))});
    calls.push_back({"release", {}});

    const JvmRun r = run(calls);
    ASSERT_EQ(r.answers.size(), calls.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const Answer& answer = r.answers[i + 2];
        SCOPED_TRACE(std::string(row.method) + " with parameter " + std::to_string(row.nulled) + " null");
        EXPECT_EQ(answer.kind, row.kind);
        EXPECT_EQ(answer.text, row.answer);
    }
    EXPECT_EQ(service().count(), 0) << "a null argument reached the service";
    EXPECT_FALSE(testkit::fileExists(out));
    EXPECT_FALSE(testkit::fileExists(home_.work("altro/jlog.log")));
    // calls.size() - 2 is that final GetTimeMark.
    EXPECT_EQ(r.answers[calls.size() - 2].number(), TOLM_OK) << "the library went offline";
    // Between the log's first record and retriveCert's, the library wrote
    // nothing: no row reached it. The null folder did not move the log.
    const std::string log = testkit::readFile(logFolder + "/jlog.log");
    const size_t first = log.find("Message: Trace Inizializzato\n");
    const size_t listing = log.find("Function:retriveCert\n\tMessage: RECUPERO CERTIFICATI");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(listing, std::string::npos) << log;
    // From the init record up to retriveCert's record. Any "Function:" inside would be a row that
    // wrote a record.
    const std::string between = log.substr(first, listing - first);
    EXPECT_EQ(between.find("Function:"), std::string::npos) << "records between:\n" << between;
}

}  // namespace
}  // namespace malvoctest
