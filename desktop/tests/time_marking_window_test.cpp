// Time-marking files against the loopback authority, with the prompts
// answered by the recording fake and the real library: where each mark
// goes, the boxes of every failure, where the batch ends, and that no road
// leaves a file of its own behind. Under the harness's display for the busy
// notice and the disabled windows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/frame.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "desktop_installation.h"
#include "engine_bridge.h"
#include "halvard.h"
#include "marking_world.h"
#include "operation_boxes.h"
#include "ostrova.h"
#include "scripted_prompts.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "time_marking.h"
#include "tsa_server.h"
#include "wx_strings.h"

namespace {

using desktoptest::wx;
using desktoptest::expectJoinOf;
using desktoptest::expectMarkOf;
using desktoptest::filesUnder;
using desktoptest::markAuthority;
using desktoptest::temporaryFiles;
using testkit::ScriptedBox;
using testkit::ScriptedFolder;
using testkit::ScriptedPrompt;
using testkit::ScriptedSavePath;

// Styles and text of the information and error boxes, compared exactly with what each scripted box
// is shown with.
const long kInfoStyle = wxOK | wxICON_INFORMATION;
const long kErrorStyle = wxOK | wxICON_ERROR;
const wxString kCancelledText = "Operazione annullata dall'utente.";

// The overwrite question for path, word for word. Its non-ASCII letter is built with FromUtf8 so
// that it reads the same under any locale.
wxString replaceQuestion(const std::string& path) {
    return wx(path) + " esiste gi" + FromUtf8("\xC3\xA0") + ".\nSostituirlo?";
}

// Each test gets a fresh installation that trusts the marking authority's root, loaded languages,
// a running engine, the work folders and a shown parent frame. Boxes are expected to be owned by
// that frame.
class TimeMarking : public ::testing::Test {
protected:
    TimeMarking() : installation(options()) {
        EXPECT_TRUE(app().LoadLanguages(wx(installation.root() + "lib/languages.xml")));
        EXPECT_EQ(StartEngine(), 0);
        for (const char* folder : {"work", "work/a", "work/b", "work/out"}) mkdir(dir.file(folder).c_str(), 0700);
        // A real shown frame, so each prompt's recorded parent can be compared with it.
        parent = new wxFrame(nullptr, wxID_ANY, "parent");
        parent->Show();
    }
    ~TimeMarking() override {
        // The frame goes first, through Destroy as wx top-level windows require, and the engine
        // stops after it; the temporary folder and the installation go afterwards, in reverse
        // order of declaration.
        parent->Destroy();
        StopEngine();
    }
    static testkit::DesktopInstallation::Options options() {
        testkit::DesktopInstallation::Options o;
        // The authority's root is the only root the installation is given.
        o.roots = {&markAuthority().root};
        return o;
    }
    static Ostrova& app() { return desktop::app(); }
    std::string at(const std::string& name) const { return dir.file("work/" + name); }

    testkit::DesktopInstallation installation;
    testkit::TempDir dir;
    wxFrame* parent;
};

TEST_F(TimeMarking, MarksPlainFilesAndEnvelopesOrEndsTheBatchWithTheRightBox) {
    const wxString shop = kTimeMarkShopUrl;
    // The account and no-marks boxes name the shop address, so these texts are built from
    // kTimeMarkShopUrl rather than written out.
    const wxString account = "Account non valido\nper acquistare nuove marche visita il sito " + shop;
    const wxString noMarks =
        "Non ci sono marche disponibili per l'account\nper acquistare nuove marche visita il sito " + shop;
    const wxString tsrType = "Marca temporale (*.tsr)|*.tsr", m7mType = "File firmati e marcati (*.m7m)|*.m7m";
    const wxString workDir = wx(at("")).BeforeLast('/');
    // Served points the setting at this case's server, Empty leaves it empty and Blanks stores
    // three spaces.
    enum Url { Served, Empty, Blanks };
    struct Case {
        const char* name;
        std::vector<std::string> inputs;    // made with their own bytes unless in missing
        std::vector<std::string> outputs;   // given names
        std::vector<std::string> existing;  // made with "old" before the run; a folder when ending in /
        std::vector<std::string> missing;
        bool askFolder;
        const char* saveMode;
        std::string saveDir;
        Url url;
        testkit::TsaServerOptions tsa;
        std::vector<ScriptedPrompt> script;
        std::vector<wxWindow*> owners;     // of each box, in order
        std::vector<std::string> written;  // (input, output) pairs below in order
        std::vector<std::string> markedFrom;
    };
    // Server options that answer with text from request number from onward. The "-1030 from
    // request 2 of 2" case shows request 1 still gets its mark.
    auto errorText = [](const char* text, int from = 1) {
        testkit::TsaServerOptions o;
        o.errorText = text;
        o.errorFrom = from;
        return o;
    };
    testkit::TsaServerOptions rejection;
    rejection.status = "rejection";
    // Across the cases, a box raised after the user cancels, or for a service that is not
    // configured, has no parent, while request and write failures are owned by parent. In "no
    // service", the output name and the replace question are settled before the missing service
    // ends the batch. In the request-2 case, a failure ends the batch but keeps the marks already
    // written, so written holds only a.pdf.tsr.
    const std::vector<Case> cases = {
        {"plain file beside itself",
         {"a.pdf"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Served,
         {},
         {},
         {},
         {"a.pdf.tsr"},
         {"a.pdf"}},
        {"envelope into .m7m",
         {"a.pdf.p7m"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Served,
         {},
         {},
         {},
         {"a.pdf.m7m"},
         {"a.pdf.p7m"}},
        {"envelope in upper case",
         {"A.PDF.P7M"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Served,
         {},
         {},
         {},
         {"A.PDF.m7m"},
         {"A.PDF.P7M"}},
        {"existing output replaced on Yes",
         {"a.pdf"},
         {},
         {"a.pdf.tsr"},
         {},
         true,
         "0",
         "",
         Served,
         {},
         {ScriptedSavePath{{"Salva Marca.", workDir, tsrType, wx(at("a.pdf.tsr"))}, false, wx(at("a.pdf.tsr"))},
          ScriptedBox{replaceQuestion(at("a.pdf.tsr")), "Salva Marca.", wxYES_NO | wxICON_WARNING, wxYES}},
         {parent},
         {"a.pdf.tsr"},
         {"a.pdf"}},
        {"existing output, No, then another name",
         {"a.pdf"},
         {},
         {"a.pdf.tsr"},
         {},
         true,
         "0",
         "",
         Served,
         {},
         {ScriptedSavePath{{"Salva Marca.", workDir, tsrType, wx(at("a.pdf.tsr"))}, false, wx(at("a.pdf.tsr"))},
          ScriptedBox{replaceQuestion(at("a.pdf.tsr")), "Salva Marca.", wxYES_NO | wxICON_WARNING, wxNO},
          ScriptedSavePath{{"Salva Marca.", workDir, tsrType, wx(at("a.pdf.tsr"))}, false, wx(at("c.pdf.tsr"))}},
         {parent},
         {"c.pdf.tsr"},
         {"a.pdf"}},
        {"existing output, save cancelled",
         {"a.pdf"},
         {},
         {"a.pdf.tsr"},
         {},
         true,
         "0",
         "",
         Served,
         {},
         {ScriptedSavePath{{"Salva Marca.", workDir, tsrType, wx(at("a.pdf.tsr"))}, false, ""},
          ScriptedBox{kCancelledText, "Attenzione", kInfoStyle, wxOK}},
         {nullptr},
         {},
         {}},
        {"no service: the name is settled first",
         {"a.pdf.p7m"},
         {},
         {"a.pdf.m7m"},
         {},
         true,
         "0",
         "",
         Empty,
         {},
         {ScriptedSavePath{{"Salva Marca.", workDir, m7mType, wx(at("a.pdf.m7m"))}, false, wx(at("a.pdf.m7m"))},
          ScriptedBox{replaceQuestion(at("a.pdf.m7m")), "Salva Marca.", wxYES_NO | wxICON_WARNING, wxYES},
          ScriptedBox{"E' necessario configurare la TSA dal menu Opzioni", "Attenzione", kInfoStyle, wxOK}},
         {parent, nullptr},
         {},
         {}},
        {"a service of blanks",
         {"a.pdf"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Blanks,
         {},
         {ScriptedBox{"E' necessario configurare la TSA dal menu Opzioni", "Attenzione", kInfoStyle, wxOK}},
         {nullptr},
         {},
         {}},
        {"rejected",
         {"a.pdf.p7m"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Served,
         rejection,
         {ScriptedBox{"Errore nella richiesta TSA.", "Errore", kErrorStyle, wxOK}},
         {parent},
         {},
         {}},
        {"-1000",
         {"a.pdf"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Served,
         errorText("-1000"),
         {ScriptedBox{account, "Errore", kErrorStyle, wxOK}},
         {parent},
         {},
         {}},
        {"-1010",
         {"a.pdf.p7m"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Served,
         errorText("-1010"),
         {ScriptedBox{account, "Errore", kErrorStyle, wxOK}},
         {parent},
         {},
         {}},
        {"-1020",
         {"a.pdf"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Served,
         errorText("-1020"),
         {ScriptedBox{account, "Errore", kErrorStyle, wxOK}},
         {parent},
         {},
         {}},
        {"-1021",
         {"a.pdf"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Served,
         errorText("-1021"),
         {ScriptedBox{account, "Errore", kErrorStyle, wxOK}},
         {parent},
         {},
         {}},
        {"-1030",
         {"a.pdf"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Served,
         errorText("-1030"),
         {ScriptedBox{noMarks, "Errore", kErrorStyle, wxOK}},
         {parent},
         {},
         {}},
        {"-1030 from request 2 of 2",
         {"a.pdf", "b.pdf.p7m"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Served,
         errorText("-1030", 2),
         {ScriptedBox{noMarks, "Errore", kErrorStyle, wxOK}},
         {parent},
         {"a.pdf.tsr"},
         {"a.pdf"}},
        {"a missing plain file gets no mark",
         {"a.pdf"},
         {},
         {},
         {"a.pdf"},
         true,
         "0",
         "",
         Served,
         {},
         {ScriptedBox{"Errore nella richiesta TSA.", "Errore", kErrorStyle, wxOK}},
         {parent},
         {},
         {}},
        {"the join refuses the envelope itself",
         {"a.pdf.p7m"},
         {"a.pdf.p7m"},
         {},
         {},
         true,
         "0",
         "",
         Served,
         {},
         {ScriptedSavePath{{"Salva Marca.", workDir, m7mType, wx(at("a.pdf.p7m"))}, false, wx(at("a.pdf.p7m"))},
          ScriptedBox{replaceQuestion(at("a.pdf.p7m")), "Salva Marca.", wxYES_NO | wxICON_WARNING, wxYES},
          ScriptedBox{"Errore nella Generazione M7M.", "Errore", kErrorStyle, wxOK}},
         {parent, nullptr},
         {},
         {}},
        {"SaveDir names a missing folder: plain file",
         {"a.pdf"},
         {},
         {},
         {},
         true,
         "2",
         at("none"),
         Served,
         {},
         {ScriptedBox{"Errore nella richiesta TSA.", "Errore", kErrorStyle, wxOK}},
         {parent},
         {},
         {}},
        {"SaveDir names a missing folder: envelope",
         {"a.pdf.p7m"},
         {},
         {},
         {},
         true,
         "2",
         at("none"),
         Served,
         {},
         {ScriptedBox{kWriteFailedText, "Errore", kErrorStyle, wxOK}},
         {parent},
         {},
         {}},
        {"an envelope's output that is a folder",
         {"a.pdf.p7m", "b.pdf"},
         {},
         {"a.pdf.m7m/"},
         {},
         true,
         "0",
         "",
         Served,
         {},
         {ScriptedBox{kWriteFailedText, "Errore", kErrorStyle, wxOK}},
         {parent},
         {},
         {}},
        {"mode 0 keeps each output beside its input",
         {"a/x.pdf", "b/y.pdf.p7m"},
         {},
         {},
         {},
         true,
         "0",
         "",
         Served,
         {},
         {},
         {},
         {"a/x.pdf.tsr", "b/y.pdf.m7m"},
         {"a/x.pdf", "b/y.pdf.p7m"}},
        {"mode 1 gathers the batch in the chosen folder",
         {"a/x.pdf", "b/y.pdf.p7m"},
         {},
         {},
         {},
         true,
         "1",
         "",
         Served,
         {},
         {ScriptedFolder{"Scegli una directory", wx(at("a")), wx(at("out"))}},
         {},
         {"out/x.pdf.tsr", "out/y.pdf.m7m"},
         {"a/x.pdf", "b/y.pdf.p7m"}},
        {"mode 1, folder cancelled",
         {"a/x.pdf"},
         {},
         {},
         {},
         true,
         "1",
         "",
         Served,
         {},
         {ScriptedFolder{"Scegli una directory", wx(at("a")), ""},
          ScriptedBox{kCancelledText, "Attenzione", kInfoStyle, wxOK}},
         {nullptr},
         {},
         {}},
        {"mode 2 puts the batch in SaveDir",
         {"a/x.pdf", "b/y.pdf"},
         {},
         {},
         {},
         true,
         "2",
         at("out"),
         Served,
         {},
         {},
         {},
         {"out/x.pdf.tsr", "out/y.pdf.tsr"},
         {"a/x.pdf", "b/y.pdf"}},
        {"given names are used as they are",
         {"a/x.pdf", "b/y.pdf.p7m"},
         {"out/1.tsr", "out/2.m7m"},
         {},
         {},
         false,
         "1",
         "",
         Served,
         {},
         {},
         {},
         {"out/1.tsr", "out/2.m7m"},
         {"a/x.pdf", "b/y.pdf.p7m"}},
    };

    // Every case runs against the same app and engine, so each one rebuilds the work tree and
    // resets every setting it depends on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the whole work folder drops the previous case's outputs before the folders are
        // made again.
        std::filesystem::remove_all(at(""));
        for (const char* folder : {"work", "work/a", "work/b", "work/out"}) mkdir(dir.file(folder).c_str(), 0700);
        wxArrayString inputs, outputs;
        for (const std::string& input : c.inputs) {
            bool missing = false;
            // An input listed in missing is passed to TimeMarkFiles but never created.
            for (const std::string& m : c.missing) missing = missing || m == input;
            if (!missing) testkit::writeFile(at(input), "content of " + input);
            inputs.push_back(wx(at(input)));
        }
        for (const std::string& output : c.outputs) outputs.push_back(wx(at(output)));
        // A name ending in '/' becomes a folder. For example, "a.pdf.m7m/" makes the envelope's
        // output path a folder, so writing its join fails.
        for (const std::string& old : c.existing) {
            if (old.back() == '/')
                mkdir(at(old).c_str(), 0700);
            else
                testkit::writeFile(at(old), "old");
        }

        // A new server for each case, so errorFrom counts only this case's requests.
        testkit::TsaServer tsa(markAuthority().tsa, c.tsa);
        app().SetSaveMode(c.saveMode);
        app().SetSaveDir(wx(c.saveDir));
        app().SetTsaUrl(c.url == Served ? wx(tsa.url()) : c.url == Blanks ? wxString("   ") : wxString());
        app().SetTsaPolicy("");
        // Snapshots taken before the run, so anything the run adds can be found afterwards.
        const std::set<std::string> workBefore = filesUnder(at("")), tempBefore = temporaryFiles();

        wxArrayString written;
        {
            testkit::ScriptedPrompts prompts(c.script);
            written = TimeMarkFiles(parent, inputs, outputs, c.askFolder);
            ASSERT_EQ(prompts.shown().size(), c.owners.size());
            // Owners are compared by position, so the boxes must appear in the scripted order.
            for (size_t i = 0; i < c.owners.size(); ++i) EXPECT_EQ(prompts.shown()[i].parent, c.owners[i]) << i;
        }

        std::vector<std::string> writtenBytes;
        // Compared as local bytes, so a mismatch prints the paths as bytes rather than as toolkit
        // texts.
        for (const wxString& w : written) writtenBytes.push_back(LocalBytes(w));
        std::vector<std::string> expected;
        for (const std::string& w : c.written) expected.push_back(at(w));
        EXPECT_EQ(writtenBytes, expected);

        std::set<std::string> workExpected = workBefore;
        // written and markedFrom pair up by index. An output whose upper-cased name ends in .M7M,
        // such as "A.PDF.m7m", must be an envelope joined with its mark; any other output must be
        // a mark of its input.
        for (size_t i = 0; i < c.written.size() && i < c.markedFrom.size(); ++i) {
            workExpected.insert(c.written[i]);
            if (wx(c.written[i]).Upper().EndsWith(".M7M"))
                expectJoinOf(at(c.written[i]), at(c.markedFrom[i]));
            else
                expectMarkOf(at(c.written[i]), at(c.markedFrom[i]));
        }
        // Only the listed outputs may appear; a failed case must leave no partial or temporary
        // file in the work tree.
        EXPECT_EQ(filesUnder(at("")), workExpected) << "nothing but the marks is added";
        EXPECT_EQ(temporaryFiles(), tempBefore) << "no temporary mark is left";
        // A file that existed before the run and is not among the outputs keeps "old". For
        // example, after No and another name, a.pdf.tsr stays old while c.pdf.tsr is written.
        for (const std::string& old : c.existing) {
            if (old.back() == '/') continue;
            bool replaced = false;
            for (const std::string& w : c.written) replaced = replaced || w == old;
            if (!replaced) {
                EXPECT_EQ(testkit::readFile(at(old)), "old") << old;
            }
        }
        // Inputs must come through unchanged; a case with a missing input skips this, since that
        // file cannot be read.
        if (c.missing.empty()) {
            for (const std::string& input : c.inputs) EXPECT_EQ(testkit::readFile(at(input)), "content of " + input);
        }
        if (c.url == Blanks) {
            EXPECT_EQ(app().GetTsaUrl(), "") << "the setting keeps the trimmed value";
        }
    }
}

}  // namespace
