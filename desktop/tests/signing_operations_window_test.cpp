// The signing operations with the prompt fake and the real library: SoftHSM2
// cards (directly or behind the fault-injecting test module) and the
// remote-signing test service. Every envelope written is read back by
// openssl (signers), by countersig_check.py (counter-signatures) and by our
// own verifier; every box is checked for its text, caption, icon, owner and
// for the busy notice being gone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/frame.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "configured_cert.h"
#include "engine_bridge.h"
#include "fault_module_kit.h"
#include "operation_boxes.h"
#include "ostrova.h"
#include "remote_service.h"
#include "signing_operations.h"
#include "signing_world.h"
#include "text_conversion.h"

namespace {

using desktoptest::replace;
using desktoptest::saveAs;
using testkit::ScriptedBox;
using testkit::ScriptedChooser;
using testkit::ScriptedFolder;
using testkit::ScriptedPin;
using testkit::ScriptedPrompt;
using testkit::pkcs11::FaultModule;
using testkit::remote::RemoteService;

// Each scripted box fixes the text, caption and style a box must show and the button the fake
// answers with; all four end on OK, so the operation gets wxOK back.
const ScriptedBox kCancelled{"Operazione annullata dall'utente.", "Attenzione", wxOK | wxICON_INFORMATION, wxOK};
const ScriptedBox kPinRefused{"Attenzione, Pin immesso errato o pin bloccato.", "Errore", wxOK | wxICON_ERROR, wxOK};
const ScriptedBox kSignFailed{"Errore in fase di firma.", "Errore", wxOK | wxICON_ERROR, wxOK};
const ScriptedBox kWriteFailed{kWriteFailedText, "Errore", wxOK | wxICON_ERROR, wxOK};
// PIN answers for the two cards: kPinA's second field equals the second field of cardA's Token,
// and kPinB's that of cardB.
const ScriptedPin kPinA{"", "12345678"};
const ScriptedPin kPinB{"", "11223344"};

// Turns UTF-8 bytes from the test folders into the wxString the operations take.
wxString text(const std::string& bytes) { return FromUtf8(bytes.c_str()); }

wxArrayString list(const std::vector<std::string>& paths) {
    wxArrayString texts;
    for (const std::string& path : paths) texts.Add(text(path));
    return texts;
}

// Sorted names of a folder without "." and "..", so a whole folder can be compared with a fixed
// vector, for example to show that no temporary file was left beside the envelope.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Tolm_VerifyDocument into 50 records (resized to those written).
std::vector<TOLM_SIGNER> verified(const std::string& envelope) {
    // The library is held through desktop::LibraryCall for the call; the content is extracted into
    // a scratch file that goes with the TempDir, 50 is the capacity passed, and a result of zero
    // or less fails the test and gives an empty vector.
    std::vector<TOLM_SIGNER> records(50);
    testkit::TempDir scratch;
    const std::string content = scratch.file("content");
    desktop::LibraryCall call;
    const int result = Tolm_VerifyDocument(nullptr, envelope.c_str(), content.c_str(), nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, 50, 0, records.data());
    EXPECT_GT(result, 0) << envelope;
    records.resize(result > 0 ? static_cast<size_t>(result) : 0);
    return records;
}

// The common names of the envelope's signers that verify, sorted (the
// records follow the encoding order of the signer set).
std::vector<std::string> goodSigners(const std::string& envelope) {
    std::vector<std::string> names;
    for (const TOLM_SIGNER& signer : verified(envelope))
        if (signer.SignatureOk == 1) names.push_back(signer.SignerCert.CommonName);
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a shown frame as the owner every operation is called with; expectBoxesClean
// checks each box and chooser against it, and it is destroyed with the fixture.
class SigningOperations : public desktoptest::SigningWorld {
protected:
    SigningOperations() : owner(new wxFrame(nullptr, wxID_ANY, "owner")) { owner->Show(); }
    ~SigningOperations() override { owner->Destroy(); }

    void useSoftHsm() { install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}}); }

    // An envelope of input signed by signerA through the operation.
    std::string envelopeOf(const std::string& input, const wxString& module = "SoftHSM") {
        // Only kPinA is scripted, so the input must not have an envelope beside it yet, since that
        // would raise a save question; the returned path is input plus ".p7m" whatever the save
        // settings, not the path SignFiles wrote.
        configureCard(cardA, signerA.keyId, module);
        desktoptest::WatchedPrompts prompts({kPinA});
        const wxArrayString written = SignFiles(owner, list({input}), wxArrayString(), true);
        EXPECT_EQ(written.size(), 1u);
        return input + ".p7m";
    }

    // Every box of the operation owned by owner, none under the notice.
    void expectBoxesClean(const desktoptest::WatchedPrompts& prompts) {
        // The box text is streamed so a failing parent check names the box.
        for (const testkit::ShownBox& box : prompts.shown()) EXPECT_EQ(box.parent, owner) << box.text;
        for (const testkit::ShownChooser& asked : prompts.choosers()) EXPECT_EQ(asked.parent, owner);
        // WatchedPrompts counts a box when the busy notice was showing or its parent was disabled
        // as it came up; any such box fails here, and the notice must also be gone at the end.
        EXPECT_EQ(prompts.boxesUnderNotice, 0);
        EXPECT_FALSE(desktoptest::busyNoticeShown());
    }

    void expectVerifies(const std::string& envelope, const std::string& caFile) {
        // An exit code of 0 means openssl accepted the envelope against caFile; its output is
        // printed on failure.
        const testkit::ProgramResult check = testkit::cms::opensslVerify(envelope, {caFile, true, ""});
        EXPECT_EQ(check.exitCode, 0) << envelope << "\n" << check.output;
    }

    wxFrame* owner;
};

TEST_F(SigningOperations, BatchFromTwoFoldersGoesBesideEachSourceWithTheUmasksMode) {
    useSoftHsm();
    // Two sibling folders, so each envelope can be checked to land beside its own source and not
    // in one common folder.
    ASSERT_EQ(mkdir(dir.file("a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("b").c_str(), 0700), 0);
    const std::string x = file("a/x.pdf"), y = file("b/y.pdf");
    configureCard(cardA, signerA.keyId, "SoftHSM");
    // Save mode "0" is the one that writes each envelope beside its source without asking.
    desktop::app().SetSaveMode("0");
    // Umask 027 clears group write and every bit for others, so a file created for read and write
    // by all comes out as 0666 & ~027 = 0640, the mode checked below.
    const mode_t before = umask(027);
    desktoptest::WatchedPrompts prompts({kPinA});
    const wxArrayString written = SignFiles(owner, list({x, y}), wxArrayString(), true);
    // The umask is restored straight after the only call that writes, before any ASSERT can end
    // the test early.
    umask(before);
    expectBoxesClean(prompts);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(LocalBytes(written[0]), x + ".p7m");
    EXPECT_EQ(LocalBytes(written[1]), y + ".p7m");
    for (const std::string& envelope : {x + ".p7m", y + ".p7m"}) {
        struct stat info {};
        ASSERT_EQ(stat(envelope.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u) << envelope;
        expectVerifies(envelope, rootPem);
        EXPECT_EQ(goodSigners(envelope), std::vector<std::string>{"Rossi Mario"});
    }
    // Folder a holds just the source and its envelope: nothing else was created there.
    EXPECT_EQ(entriesOf(dir.file("a")), (std::vector<std::string>{"x.pdf", "x.pdf.p7m"}));
}

TEST_F(SigningOperations, AStaleSlotAndTokenSignWithTheCardAsListed) {
    // The extra module is listed first and so owns token index 0, which makes the stored index
    // name a card of another module.
    FaultModule other(dir.path(), "altro");
    install({{"Altro", other.path()}, {"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    // Stored before the card moved: token index 0 is now another module.
    configureCard(cardB, signerB.keyId, "SoftHSM", "999", "0");
    const std::string input = file("doc.txt");
    desktoptest::WatchedPrompts prompts({kPinB});
    const wxArrayString written = SignFiles(owner, list({input}), wxArrayString(), true);
    expectBoxesClean(prompts);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(goodSigners(input + ".p7m"), std::vector<std::string>{"Verdi Mario"});
    expectVerifies(input + ".p7m", rootPem);
}

TEST_F(SigningOperations, AModuleListedTwiceSignsOnce) {
    // Two copies of the test module under one name, each counting its own calls.
    FaultModule first(dir.path(), "first"), second(dir.path(), "second");
    install({{"Carta", first.path()}, {"Carta", second.path()}});
    configureCard(cardA, signerA.keyId, "Carta");
    const std::string input = file("doc.txt");
    // A second run would find the envelope and ask where to save it.
    desktoptest::WatchedPrompts prompts({kPinA});
    const wxArrayString written = SignFiles(owner, list({input}), wxArrayString(), true);
    expectBoxesClean(prompts);
    ASSERT_EQ(written.size(), 1u);
    // One copy logged in to and signed with, the other never touched.
    EXPECT_NE(first.calls("C_Sign") == 0, second.calls("C_Sign") == 0);
    // For each copy, being logged in to and being signed with go together: either both happened or
    // neither did.
    EXPECT_EQ(first.calls("C_Login") == 0, first.calls("C_Sign") == 0);
    EXPECT_EQ(second.calls("C_Login") == 0, second.calls("C_Sign") == 0);
    EXPECT_EQ(goodSigners(input + ".p7m"), std::vector<std::string>{"Rossi Mario"});
}

// The Part's edge cases, one row each: what is configured, what the user
// answers, the boxes, the result and the files left.
TEST_F(SigningOperations, EdgeCasesOfTheCommonStartAndTheBatch) {
    FaultModule fault(dir.path(), "carta");
    install({{"SoftHSM", testkit::pkcs11::kSoftHsmModule}, {"Fault", fault.path()}});
    const std::string a = file("a.txt"), b = file("b.txt"), c = file("c.txt"), missing = dir.file("missing.txt");
    // One edge case: configure sets up the settings and card, operation runs and joins its result,
    // script is what the user answers, and present and absent are the files expected afterwards.
    struct Row {
        const char* name;
        std::function<void()> configure;
        std::function<wxString()> operation;  // the result as one text, entries joined by "|"
        std::vector<ScriptedPrompt> script;
        std::string result;
        std::vector<std::string> present, absent;
    };
    Ostrova& app = desktop::app();
    const auto softHsm = [&] { configureCard(cardA, signerA.keyId, "SoftHSM"); };
    const auto throughFault = [&] { configureCard(cardA, signerA.keyId, "Fault"); };
    // Each row gets its own lambda, with files captured by value so the list outlives this call;
    // the paths returned are joined with "|", so one string compares both the order and the count,
    // for example a.txt.p7m|c.txt.p7m.
    const auto signFiles = [&](std::vector<std::string> files) {
        return [&, files] {
            wxString joined;
            for (const wxString& path : SignFiles(owner, list(files), wxArrayString(), true))
                joined += (joined.empty() ? "" : "|") + path;
            return joined;
        };
    };
    const std::string envelope = dir.file("e.txt.p7m");
    const auto addSignature = [&] { return AddSignature(owner, text(envelope)); };
    const wxString folder = text(dir.path());
    // Rows run in this order on one installation and share the input files; the loop below resets
    // outputs and settings between them.
    const std::vector<Row> rows = {
        {"three inputs, the second missing",
         softHsm,
         signFiles({a, missing, c}),
         {kPinA, kSignFailed},
         a + ".p7m|" + c + ".p7m",
         {a + ".p7m", c + ".p7m"},
         {missing + ".p7m"}},
        {"a bare first input that does not exist: cancelled after the PIN",
         softHsm,
         signFiles({"assente.txt", a}),
         {kPinA, kCancelled},
         "",
         {},
         {a + ".p7m", "assente.txt.p7m"}},
        {"a wrong PIN on the first of three",
         softHsm,
         signFiles({a, b, c}),
         {ScriptedPin{"", "00000000"}, kPinRefused},
         "",
         {},
         {a + ".p7m", b + ".p7m", c + ".p7m"}},
        {"a locked PIN",
         [&] {
             throughFault();
             // The fault module refuses the login with CKR_PIN_LOCKED; the row expects the same
             // refusal box as a wrong PIN.
             fault.failWith("C_Login", CKR_PIN_LOCKED);
         },
         signFiles({a, b}),
         {kPinA, kPinRefused},
         "",
         {},
         {a + ".p7m", b + ".p7m"}},
        {"an empty list still asks for the PIN", softHsm, signFiles({}), {kPinA}, "", {}, {}},
        {"the PIN prompt answered -1",
         softHsm,
         signFiles({a}),
         {ScriptedPin{"", "-1"}, kCancelled},
         "",
         {},
         {a + ".p7m"}},
        {"chooser 0 but still unusable",
         [&] { app.SetSerial("nessuna"); },
         signFiles({a}),
         {ScriptedChooser{"0", nullptr}, kPinA, kCancelled},
         "",
         {},
         {a + ".p7m"}},
        {"chooser cancelled",
         [&] { app.SetSerial("nessuna"); },
         signFiles({a}),
         {ScriptedChooser{"-1", nullptr}, kCancelled},
         "",
         {},
         {a + ".p7m"}},
        {"a certificate chosen in the chooser",
         [&] { app.SetSerial("nessuna"); },
         signFiles({a}),
         {ScriptedChooser{"0", softHsm}, kPinA},
         a + ".p7m",
         {a + ".p7m"},
         {}},
        {"folder chooser cancelled: no login",
         [&] {
             throughFault();
             // Save mode "1" asks for a folder after the PIN, and the scripted folder answer is
             // empty; the loop checks that C_Login was not called.
             app.SetSaveMode("1");
         },
         signFiles({a}),
         {kPinA, ScriptedFolder{"Scegli una directory", folder, ""}, kCancelled},
         "",
         {},
         {a + ".p7m"}},
        {"save dialog cancelled mid-batch",
         [&] {
             softHsm();
             // An existing b.txt.p7m makes the batch ask where to save b; the empty answer must
             // keep a's envelope, leave this content alone and stop before c.
             testkit::writeFile(b + ".p7m", "old");
         },
         signFiles({a, b, c}),
         {kPinA, saveAs(b + ".p7m", ""), kCancelled},
         a + ".p7m",
         {a + ".p7m", b + ".p7m"},
         {c + ".p7m"}},
        {"AddSignature's save dialog cancelled on a card",
         [&] {
             softHsm();
             // A placeholder envelope: the row expects the PIN, then the save question answered
             // empty, then the cancelled box, and the file must still be there afterwards.
             testkit::writeFile(envelope, "old");
         },
         addSignature,
         {kPinA, saveAs(envelope, ""), kCancelled},
         "",
         {envelope},
         {}},
        {"a password cached for another user: the chooser first",
         [&] {
             // Every service address uses port 1 on the loopback address; the row's script ends at
             // the chooser.
             app.SetToken("https://127.0.0.1:1/RemoteSign");
             app.SetServerAS("https://127.0.0.1:1/RemoteSign");
             app.SetServerAS2("https://127.0.0.1:1/RemoteSign");
             app.SetUserNameAS("tester");
             app.SetCachedPassword("segreto");
             // The cached password belongs to a user other than the account name set above, and
             // the row expects the chooser to come first.
             app.SetCachedPasswordUser("altro");
         },
         signFiles({a}),
         {ScriptedChooser{"-1", nullptr}, kCancelled},
         "",
         {},
         {a + ".p7m"}},
    };
    // Each row starts from the same state: no outputs left by the previous row, the settings the
    // rows change blanked, and no fault injected on login.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // unlink is allowed to fail for files a row never wrote.
        for (const std::string& path : {a + ".p7m", b + ".p7m", c + ".p7m", envelope}) unlink(path.c_str());
        for (auto set :
             {&Ostrova::SetSaveMode, &Ostrova::SetToken, &Ostrova::SetCachedPassword, &Ostrova::SetCachedPasswordUser})
            (app.*set)("");
        // Clears the CKR_PIN_LOCKED fault that the locked-PIN row injects.
        fault.clearFault("C_Login");
        row.configure();
        // Baseline for the folder row, whose login count must not change during its operation.
        const unsigned long loginsBefore = fault.calls("C_Login");
        {
            // The fake exists only around the operation and is destroyed before the files are
            // checked.
            desktoptest::WatchedPrompts prompts(row.script);
            EXPECT_EQ(LocalBytes(row.operation()), row.result);
            expectBoxesClean(prompts);
        }
        // rfind with position 0 tests for the "folder" prefix, which only the folder-chooser row
        // has.
        if (std::string(row.name).rfind("folder", 0) == 0) {
            EXPECT_EQ(fault.calls("C_Login"), loginsBefore);
        }
        for (const std::string& path : row.present) EXPECT_TRUE(testkit::fileExists(path)) << path;
        for (const std::string& path : row.absent) EXPECT_FALSE(testkit::fileExists(path)) << path;
        // The save question on b was cancelled, so its earlier bytes must be untouched.
        if (std::string(row.name) == "save dialog cancelled mid-batch") {
            EXPECT_EQ(testkit::readFile(b + ".p7m"), "old");
        }
        // The placeholder envelope and b's "old" file are not real envelopes, so openssl checks
        // only the envelopes the rows wrote.
        for (const std::string& path : row.present)
            if (path != envelope && path != b + ".p7m") expectVerifies(path, rootPem);
    }
}

TEST_F(SigningOperations, AFailingSignatureLeavesAnExistingOutputAsItWas) {
    FaultModule fault(dir.path(), "carta");
    install({{"Fault", fault.path()}});
    ASSERT_EQ(mkdir(dir.file("docs").c_str(), 0700), 0);
    // A folder of its own, so the final listing shows whether a temporary file was left.
    const std::string input = file("docs/doc.txt");
    const std::string envelope = envelopeOf(input, "Fault");
    configureCard(cardA, signerA.keyId, "Fault");
    const std::string before = testkit::readFile(envelope);
    // The fault is injected after the first envelope exists, so only the two later signatures
    // fail.
    fault.failWith("C_Sign", CKR_DEVICE_ERROR);
    {
        SCOPED_TRACE("SignFiles onto the envelope");
        // The save question proposes the existing envelope and is answered with it, the replace
        // question is answered Yes, and the failing card then gives the signing-error box.
        desktoptest::WatchedPrompts prompts({kPinA, saveAs(envelope, envelope), replace(envelope), kSignFailed});
        EXPECT_TRUE(SignFiles(owner, list({input}), wxArrayString(), true).empty());
        expectBoxesClean(prompts);
    }
    {
        SCOPED_TRACE("AddSignature over the envelope");
        desktoptest::WatchedPrompts prompts({kPinA, saveAs(envelope, envelope), replace(envelope), kSignFailed});
        EXPECT_EQ(AddSignature(owner, text(envelope)), "");
        expectBoxesClean(prompts);
    }
    // Neither failed write changed the bytes of the envelope that was confirmed for replacement.
    EXPECT_EQ(testkit::readFile(envelope), before);
    // No temporary files remain beside the source or the envelope.
    EXPECT_EQ(entriesOf(dir.file("docs")), (std::vector<std::string>{"doc.txt", "doc.txt.p7m"}));
}

TEST_F(SigningOperations, ARenameOntoAFolderGivesTheWriteFailureAndLeavesNoTemporary) {
    useSoftHsm();
    const std::string envelope = envelopeOf(file("doc.txt"));
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    // A directory with the envelope's name occupies the place the write must finally take.
    ASSERT_EQ(mkdir((out + "/doc.txt.p7m").c_str(), 0700), 0);
    // Save mode "2" writes into the configured save folder without asking, so the script holds
    // only the PIN and the write-failure box.
    desktop::app().SetSaveMode("2");
    desktop::app().SetSaveDir(text(out));
    configureCard(cardB, signerB.keyId, "SoftHSM");
    desktoptest::WatchedPrompts prompts({kPinB, kWriteFailed});
    EXPECT_EQ(AddSignature(owner, text(envelope)), "");
    expectBoxesClean(prompts);
    // The folder holds only the blocking directory, with no temporary file left from the failed
    // write.
    EXPECT_EQ(entriesOf(out), std::vector<std::string>{"doc.txt.p7m"});
}

TEST_F(SigningOperations, AParallelSignatureAndACounterSignatureOnTheCard) {
    useSoftHsm();
    const std::string envelope = envelopeOf(file("doc.txt"));
    configureCard(cardB, signerB.keyId, "SoftHSM");
    {
        // The parallel signature by cardB goes over the same envelope: save proposed and
        // confirmed, then replacement answered Yes.
        desktoptest::WatchedPrompts prompts({kPinB, saveAs(envelope, envelope), replace(envelope)});
        EXPECT_EQ(LocalBytes(AddSignature(owner, text(envelope))), envelope);
        expectBoxesClean(prompts);
    }
    expectVerifies(envelope, rootPem);
    EXPECT_EQ(goodSigners(envelope), (std::vector<std::string>{"Rossi Mario", "Verdi Mario"}));

    // Rossi's signature counter-signed by Verdi, into another folder.
    std::vector<TOLM_SIGNER> records = verified(envelope);
    // count keeps the number of real records; the resize only restores the 50-entry array.
    const int count = static_cast<int>(records.size());
    records.resize(50);
    // target ends as the index of the first record with signerA's common name; if there is none,
    // it equals count and the ASSERT stops the test.
    int target = 0;
    while (target < count && std::string(records[target].SignerCert.CommonName) != "Rossi Mario") ++target;
    ASSERT_LT(target, count);
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    // Save mode "1" asks for a folder, and the scripted answer moves the counter-signed envelope
    // into out.
    desktop::app().SetSaveMode("1");
    {
        desktoptest::WatchedPrompts prompts(
            {kPinB, ScriptedFolder{"Scegli una directory", text(dir.path()), text(out)}});
        EXPECT_EQ(LocalBytes(CounterSign(owner, text(envelope), count, target, records.data())), out + "/doc.txt.p7m");
        expectBoxesClean(prompts);
    }
    const std::string countersigned = out + "/doc.txt.p7m";
    expectVerifies(countersigned, rootPem);
    const testkit::ProgramResult counter = testkit::cms::checkCounterSignatures(countersigned);
    EXPECT_EQ(counter.exitCode, 0) << counter.output;
    // The records of the new envelope: the counter-signer under Rossi's.
    const std::vector<TOLM_SIGNER> after = verified(countersigned);
    // Two top-level signers plus one counter-signer.
    ASSERT_EQ(after.size(), 3u);
    // rossi stays -1 if no top-level record has signerA's name, and then each ParentIndex check
    // fails.
    int rossi = -1, counterSigners = 0;
    for (const TOLM_SIGNER& signer : after)
        if (signer.TopLevel == 1 && std::string(signer.SignerCert.CommonName) == "Rossi Mario") rossi = signer.Index;
    // Every record that is not top-level must be signerB's, must verify, and must point at
    // signerA's record as its parent.
    for (const TOLM_SIGNER& signer : after) {
        if (signer.TopLevel == 1) continue;
        ++counterSigners;
        EXPECT_STREQ(signer.SignerCert.CommonName, "Verdi Mario");
        EXPECT_EQ(signer.SignatureOk, 1);
        EXPECT_EQ(signer.ParentIndex, rossi);
    }
    EXPECT_EQ(counterSigners, 1);
}

TEST_F(SigningOperations, TheRemoteAccountSignsWithItsPasswordAndTheTypedCode) {
    // Skipped, rather than failed, when the remote test service's root is not accepted by this
    // build.
    if (!RemoteService::rootTrusted()) GTEST_SKIP() << "the build refuses the test service root";
    RemoteService service;
    useSoftHsm();
    configureRemoteAccount(service.url(), "RS-0001", RemoteService::account().password);
    const std::string input = file("doc.txt"), second = file("doc2.txt");
    const ScriptedPin code{"", "otp-4711"};
    {
        // A single code answer for a batch of two files, so the two signatures must not each ask
        // for one.
        desktoptest::WatchedPrompts prompts({code});
        EXPECT_EQ(SignFiles(owner, list({input, second}), wxArrayString(), true).size(), 2u);
        expectBoxesClean(prompts);
    }
    const std::string envelope = input + ".p7m";
    expectVerifies(envelope, service.caPemPath());
    expectVerifies(second + ".p7m", service.caPemPath());
    bool password = false, otp = false;
    for (const testkit::remote::Recorded& request : service.requests()) {
        // The cached password must appear in the userPWD element with its markup characters
        // escaped as entities, and the typed code must appear in otpPwd.
        password = password || request.body.find("<userPWD>pw&lt;&amp;&gt;") != std::string::npos;
        otp = otp || request.body.find(">otp-4711</otpPwd>") != std::string::npos;
    }
    EXPECT_TRUE(password);
    EXPECT_TRUE(otp);

    {
        desktoptest::WatchedPrompts prompts({code, saveAs(envelope, envelope), replace(envelope)});
        EXPECT_EQ(LocalBytes(AddSignature(owner, text(envelope))), envelope);
        expectBoxesClean(prompts);
    }
    {
        SCOPED_TRACE("the save dialog cancelled: no box on the remote path");
        // No cancelled box is scripted: on the remote path an empty save answer ends the operation
        // with no box and an empty result.
        desktoptest::WatchedPrompts prompts({code, saveAs(envelope, "")});
        EXPECT_EQ(AddSignature(owner, text(envelope)), "");
    }
    expectVerifies(envelope, service.caPemPath());
    std::vector<TOLM_SIGNER> records = verified(envelope);
    // The two signatures written above: the batch signature and the parallel one.
    EXPECT_EQ(records.size(), 2u);
    const int count = static_cast<int>(records.size());
    records.resize(50);
    {
        desktoptest::WatchedPrompts prompts({code, saveAs(envelope, envelope), replace(envelope)});
        // Record 0 is the one counter-signed; the result goes back over the same envelope after
        // the replace question.
        EXPECT_EQ(LocalBytes(CounterSign(owner, text(envelope), count, 0, records.data())), envelope);
        expectBoxesClean(prompts);
    }
    const testkit::ProgramResult counter = testkit::cms::checkCounterSignatures(envelope);
    EXPECT_EQ(counter.exitCode, 0) << counter.output;
    // A third record, the counter-signature, now sits in the envelope.
    EXPECT_EQ(verified(envelope).size(), 3u);
}

}  // namespace
