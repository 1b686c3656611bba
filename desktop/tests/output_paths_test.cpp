// Where outputs go and how command-line names are found, on real folders,
// with the prompts answered by the recording fake.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/defs.h>

#include <string>

#include "desktop_installation.h"
#include "ostrova.h"
#include "output_paths.h"
#include "scripted_prompts.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "wx_strings.h"

namespace {

using desktoptest::wx;
using testkit::ScriptedBox;
using testkit::ScriptedFolder;
using testkit::ScriptedPrompts;
using testkit::ScriptedSavePath;

// The settings the functions read, set as start-up and the options would.
struct App : Ostrova {
    // Sets the inherited StartDir directly, as start-up would.
    void setStartDir(const wxString& folder) { StartDir = folder; }
};

// Never shown: only handed through to the prompts and compared.
char parentTag;
wxWindow* const kParent = reinterpret_cast<wxWindow*>(&parentTag);

class OutputPaths : public ::testing::Test {
protected:
    // Creates the folders the cases use under a fresh temporary folder; "my.docs" puts a dot in a
    // folder's name, and the start folder is set as the application's start folder.
    OutputPaths() {
        EXPECT_TRUE(app.LoadLanguages(wx(installation.root() + "lib/languages.xml")));
        for (const char* folder : {"doc", "start", "work", "my.docs"}) mkdir(dir.file(folder).c_str(), 0700);
        app.setStartDir(wx(dir.file("start")));
    }
    // Writes a one-byte file and returns its path.
    std::string file(const std::string& name) const {
        testkit::writeFile(dir.file(name), "x");
        return dir.file(name);
    }

    testkit::DesktopInstallation installation;
    App app;
    testkit::TempDir dir;
};

TEST_F(OutputPaths, ComposeJoinsTheFolderAndTheFileName) {
    struct Case {
        const char* proposed;
        const char* folder;
        const char* expected;
    };
    // Only the file name after the last slash is kept, so "/my.docs/a" joins as "a"; an empty
    // folder gives the bare name instead of a path under "/".
    const Case cases[] = {
        {"/doc/a.pdf.p7m", "/doc", "/doc/a.pdf.p7m"}, {"/doc/a.pdf.p7m", "/out", "/out/a.pdf.p7m"},
        {"/doc/a.pdf.p7m", "", "a.pdf.p7m"},  // never the file-system root
        {"a.pdf.p7m", "/out", "/out/a.pdf.p7m"},      {"/my.docs/a", "/out", "/out/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        EXPECT_EQ(ComposeOutputPath(c.proposed, c.folder), c.expected);
    }
}

// A path whose folder exists is kept; otherwise the start folder and a slash are put before the
// whole given path, so "a.pdf" becomes start + "/a.pdf".
TEST_F(OutputPaths, AbsoluteFromStartDirJoinsOnlyWithoutAnExistingFolder) {
    const wxString start = wx(dir.file("start"));
    const struct {
        const char* name;
        wxString path;
        wxString expected;
    } cases[] = {
        {"existing folder", wx(dir.file("doc/a.pdf")), wx(dir.file("doc/a.pdf"))},
        {"missing folder", wx(dir.file("none/a.pdf")), start + "/" + wx(dir.file("none/a.pdf"))},
        {"bare name", "a.pdf", start + "/a.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AbsoluteFromStartDir(c.path), c.expected);
    }
}

// A name in the working folder is returned as given, even when the start folder has one too; one
// found only in the start folder gets that folder's path; a missing name, or one that is a folder,
// is returned unchanged.
TEST_F(OutputPaths, ResolveExistingArgumentPrefersTheWorkingFolder) {
    file("work/here.pdf");
    file("work/both.pdf");
    file("start/both.pdf");
    file("start/there.pdf");
    mkdir(dir.file("start/folder.pdf").c_str(), 0700);  // a folder is no file
    // The working folder is saved and restored afterwards, so other tests keep their own;
    // get_current_dir_name allocates the name, hence the free.
    char* previous = get_current_dir_name();
    ASSERT_EQ(chdir(dir.file("work").c_str()), 0);
    const wxString start = wx(dir.file("start"));
    const struct {
        const char* given;
        wxString expected;
    } cases[] = {
        {"here.pdf", "here.pdf"}, {"there.pdf", start + "/there.pdf"}, {"both.pdf", "both.pdf"},
        {"none.pdf", "none.pdf"}, {"folder.pdf", "folder.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(ResolveExistingArgument(c.given), c.expected);
    }
    EXPECT_EQ(chdir(previous), 0);
    free(previous);
}

TEST_F(OutputPaths, AskOutputFolderFollowsTheSaveMode) {
    struct Case {
        const char* name;
        const char* mode;
        const char* saveDir;
        std::vector<testkit::ScriptedPrompt> script;
        const char* expected;
        const char* input = "/doc/a.pdf";
    };
    const std::string start = dir.file("start");
    const ScriptedFolder chooser{"Scegli una directory", "/doc", "/chosen"};
    ScriptedFolder cancelled = chooser;
    cancelled.answer = "";
    // Modes "", "0" and unknown "7" answer the source's folder; "1" asks, opening at that folder,
    // and a cancel answers empty; "2" answers the fixed folder, or empty without asking when there
    // is none; a bare name in mode "0" has no folder, so it answers empty.
    const Case cases[] = {
        {"empty: beside the source", "", "/fixed", {}, "/doc"},
        {"0: beside the source", "0", "/fixed", {}, "/doc"},
        {"1: chosen", "1", "/fixed", {chooser}, "/chosen"},
        {"1: cancelled", "1", "/fixed", {cancelled}, ""},
        {"2: the fixed folder", "2", "/fixed", {}, "/fixed"},
        {"2 without a folder: cancelled", "2", "", {}, ""},
        {"7: beside the source", "7", "/fixed", {}, "/doc"},
        {"0 with a bare name: cancelled", "0", "/fixed", {}, "", "a.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.SetSaveMode(c.mode);
        app.SetSaveDir(c.saveDir);
        ScriptedPrompts prompts(c.script);
        EXPECT_EQ(AskOutputFolder(kParent, c.input), c.expected);
        // Every chooser shown must have the caller's parent.
        for (const testkit::ShownChooser& shown : prompts.choosers()) EXPECT_EQ(shown.parent, kParent);
    }
}

// A later input of a batch: only a bare name beside its source differs from
// the first input's answer.
TEST_F(OutputPaths, AskLaterOutputFolderGivesABareNameTheStartFolder) {
    // Unlike AskOutputFolder, a bare name in modes "0", "" or "7" gets the start folder; mode "2"
    // answers as before, and no case may show a prompt.
    const std::string start = dir.file("start");
    const struct {
        const char* mode;
        const char* saveDir;
        const char* input;
        std::string expected;
    } cases[] = {
        {"0", "/fixed", "a.pdf", start},       {"", "/fixed", "a.pdf", start}, {"7", "/fixed", "a.pdf", start},
        {"0", "/fixed", "/doc/a.pdf", "/doc"}, {"2", "", "a.pdf", ""},         {"2", "/fixed", "a.pdf", "/fixed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.input);
        app.SetSaveMode(c.mode);
        app.SetSaveDir(c.saveDir);
        ScriptedPrompts prompts;
        EXPECT_EQ(AskLaterOutputFolder(kParent, c.input), wx(c.expected));
    }
}

TEST_F(OutputPaths, AskSavePathPutsTheProposedExtensionInPlace) {
    const wxString title = "Salva Busta Firmata.";
    const wxString wildcard = "File firmati digitalmente (*.p7m)|*.p7m";
    const std::string doc = dir.file("doc");
    struct Case {
        std::string proposed;
        std::string chosen;
        std::string expected;
    };
    // The proposed extension runs from the first dot of the file name, here ".pdf.p7m": a chosen
    // ".pdf" or no extension gets it completed, a chosen trailing ".p7m" is replaced, so
    // "b.txt.p7m" becomes "b.txt.pdf.p7m", and trailing blanks are dropped.
    const Case cases[] = {
        {doc + "/a.pdf.p7m", doc + "/b.pdf", doc + "/b.pdf.p7m"},
        {doc + "/a.pdf.p7m", doc + "/b", doc + "/b.pdf.p7m"},
        {doc + "/a.pdf.p7m", doc + "/b.txt.p7m", doc + "/b.txt.pdf.p7m"},
        {doc + "/a.pdf.p7m", doc + "/b.pdf.p7m  ", doc + "/b.pdf.p7m"},
        // The dot of a folder is no extension.
        {dir.file("my.docs/a.pdf.p7m"), dir.file("my.docs/x"), dir.file("my.docs/x.pdf.p7m")},
        // No proposed extension: the chosen one stays.
        {doc + "/README", doc + "/readme.txt", doc + "/readme.txt"},
        {doc + "/README", doc + "/readme", doc + "/readme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const wxString proposed = wx(c.proposed);
        // The chooser is expected to open in the proposed file's folder, with the proposed name
        // preset.
        const wxString folder = proposed.BeforeLast('/');
        ScriptedPrompts prompts({ScriptedSavePath{{title, folder, wildcard, proposed}, false, wx(c.chosen)}});
        EXPECT_EQ(AskSavePath(proposed, kParent, title, wildcard).utf8_string(), c.expected);
        ASSERT_EQ(prompts.choosers().size(), 1u);
        EXPECT_EQ(prompts.choosers()[0].parent, kParent);
    }
}

TEST_F(OutputPaths, AskSavePathAsksBeforeReplacingAndEndsOnCancel) {
    const wxString title = "Salva Marca.";
    const wxString wildcard = "Marca temporale (*.tsr)|*.tsr";
    const wxString folder = wx(dir.file("doc"));
    const wxString proposed = folder + "/a.tsr";
    const wxString existing = wx(file("doc/old.tsr"));
    const wxString fresh = folder + "/new.tsr";
    const auto save = [&](const wxString& preset, const wxString& answer) {
        return ScriptedSavePath{{title, folder, wildcard, preset}, false, answer};
    };
    // The question asked when the chosen file exists, titled as the save dialog and with Yes and
    // No buttons.
    const auto replace = [&](int answer) {
        return ScriptedBox{existing + FromUtf8(" esiste gi\xC3\xA0.\nSostituirlo?"), title, wxYES_NO | wxICON_WARNING,
                           answer};
    };
    struct Case {
        const char* name;
        std::vector<testkit::ScriptedPrompt> script;
        wxString expected;
    };
    // No on the question reopens the chooser preset to the existing name; Yes returns the existing
    // path; a cancel or an answer of blanks only returns an empty path.
    const Case cases[] = {
        {"existing, No, then a new name: the dialog opens on the existing one",
         {save(proposed, existing), replace(wxNO), save(existing, fresh)},
         fresh},
        {"existing, Yes", {save(proposed, existing), replace(wxYES)}, existing},
        {"cancelled", {save(proposed, "")}, ""},
        {"blanks only", {save(proposed, "   ")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompts prompts(c.script);
        EXPECT_EQ(AskSavePath(proposed, kParent, title, wildcard), c.expected);
        // Every box shown must have the caller's parent.
        for (const testkit::ShownBox& box : prompts.shown()) EXPECT_EQ(box.parent, kParent);
    }
}

}  // namespace
