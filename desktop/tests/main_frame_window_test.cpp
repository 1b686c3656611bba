// The main window under the harness's display: its tools and menus, the
// online switch, and the opening, replacing and forgetting of documents
// through the registry, with stub document windows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "builtin_images.h"
#include "desktop_installation.h"
#include "dialog_testing.h"
#include "halvard.h"
#include "main_frame.h"
#include "offline_question.h"
#include "ostrova.h"
#include "screenshot.h"
#include "scripted_prompts.h"
#include "stub_documents.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "wait_until.h"
#include "window_retirement.h"

namespace {

using testkit::gui::waitUntil;

// A main window as start-up makes it (hidden), with the image set decoded.
class MainFrameTest : public ::testing::Test {
protected:
    // Registers PNG support before InitBitmaps decodes the image set. It then loads the
    // installation's language table and sets theMainFrame to the new frame.
    MainFrameTest() {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
        InitBitmaps();
        EXPECT_TRUE(desktop::app().LoadLanguages(FromUtf8((installation.root() + "lib/languages.xml").c_str())));
        frame = new frmMain(nullptr);
        theMainFrame = frame;
    }
    // Stub windows die later, during idle time, so the destructor waits for all of them. It then
    // puts the network state back to 1, so a test that went offline does not affect the next one.
    ~MainFrameTest() override {
        OpenDocuments.clear();
        // As the program ends: the close closes the documents first.
        frame->Close(true);
        theMainFrame = nullptr;
        EXPECT_TRUE(waitUntil([&] { return documents.alive.empty(); }));
        SET_NetworkState(1);
    }
    // Writes text, "x" by default, to the named file in the temporary folder and returns its full
    // path.
    std::string file(const std::string& name, const std::string& text = "x") const {
        testkit::writeFile(dir.file(name), text);
        return dir.file(name);
    }
    // Searches every menu for the label. It returns the item from the last menu that has a match,
    // or nullptr if none does.
    wxMenuItem* item(const wxString& label) const {
        wxMenuItem* found = nullptr;
        for (size_t m = 0; m < frame->GetMenuBar()->GetMenuCount(); ++m) {
            const int id = frame->GetMenuBar()->GetMenu(m)->FindItem(label);
            if (id != wxNOT_FOUND) found = frame->GetMenuBar()->FindItem(id);
        }
        return found;
    }
    // Each tab row of the split notebook is its own wxAuiTabCtrl child, so this counts the panes
    // that the documents occupy.
    size_t tabControls() const {
        size_t count = 0;
        for (wxWindow* child : frame->GetNotebook()->GetChildren())
            if (dynamic_cast<wxAuiTabCtrl*>(child) != nullptr) ++count;
        return count;
    }

    testkit::DesktopInstallation installation;
    testkit::TempDir dir;
    desktoptest::StubDocuments documents;
    frmMain* frame = nullptr;
};

// Sizes are compared first, so memcmp never reads past the smaller buffer. Only RGB data is
// compared, 3 bytes per pixel: a 16 by 16 image compares 768 bytes, and alpha is not compared.
bool samePixels(const wxBitmap& a, const wxBitmap& b) {
    const wxImage x = a.ConvertToImage(), y = b.ConvertToImage();
    return x.GetSize() == y.GetSize() &&
           memcmp(x.GetData(), y.GetData(), 3 * static_cast<size_t>(x.GetWidth()) * x.GetHeight()) == 0;
}

TEST_F(MainFrameTest, ToolsAndMenusAsTheProgramShowsThem) {
    EXPECT_EQ(frame->GetTitle(), "Vellumark");
    EXPECT_EQ(frame->GetName(), "frame");
    wxToolBar* tools = frame->GetToolBar();
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->GetName(), "toolbar");
    struct Tool {
        int id;
        const char* label;
        const char* tooltip;
        const char* image;
    };
    const Tool expected[] = {
        {1000, "Apri documento", "Apri Documento", "open"},
        {1001, "Apri Documento Firmato", "Apri Busta Firmata", "selezionabusta"},
        {1002, "Procedura guidata", "", "wizard"},
        {1003, "Info", "Informazioni su Vellumark", "info"},
        {1004, "Esci", "Esci", "esci"},
    };
    // Exactly five tools, in this order, with ids running from 1000 to 1004.
    ASSERT_EQ(tools->GetToolsCount(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].label);
        const wxToolBarToolBase* tool = tools->GetToolByPos(static_cast<int>(i));
        EXPECT_EQ(tool->GetId(), expected[i].id);
        EXPECT_EQ(tool->GetLabel(), expected[i].label);
        EXPECT_EQ(tool->GetShortHelp(), expected[i].tooltip);
        // The tool's picture must have the same pixels as the named built-in resource.
        EXPECT_TRUE(samePixels(tool->GetNormalBitmap(), GetBitmapResource(expected[i].image)));
    }
    EXPECT_EQ(frame->GetStatusBar()->GetName(), "status_line");

    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 2u);  // no "Window" menu
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Strumenti");
    const auto labels = [](wxMenu* menu) {
        std::vector<std::string> names;
        for (wxMenuItem* entry : menu->GetMenuItems())
            names.push_back(entry->IsSeparator() ? "-" : std::string(entry->GetItemLabel().utf8_str()));
        return names;
    };
    EXPECT_EQ(labels(bar->GetMenu(0)), (std::vector<std::string>{"Apri Documento", "Apri Busta Firmata", "-",
                                                                 "Stato OnLine", "Procedura Guidata", "-", "&Esci"}));
    EXPECT_EQ(labels(bar->GetMenu(1)), (std::vector<std::string>{"Gestione Pin Puk", "-", "Seleziona Certificato", "-",
                                                                 "&Opzioni", "A&ggiornamenti"}));
    // The first item of the second menu holds the PIN and PUK submenu.
    wxMenu* pinPuk = bar->GetMenu(1)->FindItemByPosition(0)->GetSubMenu();
    ASSERT_NE(pinPuk, nullptr);
    EXPECT_EQ(labels(pinPuk), (std::vector<std::string>{"Cambio Pin", "Cambio Puk", "Sblocco Pin"}));
    wxMenuItem* online = item("Stato OnLine");
    ASSERT_NE(online, nullptr);
    EXPECT_TRUE(online->IsCheckable());
    // The online item starts checked, which matches network state 1, the state the destructor
    // restores.
    EXPECT_TRUE(online->IsChecked());
}

TEST_F(MainFrameTest, TheOnlineSwitchFollowsTheItem) {
    wxMenuItem* online = item("Stato OnLine");
    ASSERT_NE(online, nullptr);
    // Going false, true, false from the checked start tests both directions of the switch.
    for (bool checked : {false, true, false}) {
        // A synthetic event does not toggle the item: set it as a click would.
        online->Check(checked);
        wxCommandEvent click(wxEVT_MENU, online->GetId());
        // ProcessWindowEvent runs the frame's handler at once, so the state can be read on the
        // next line.
        frame->ProcessWindowEvent(click);
        // A checked item must mean state 1; an unchecked one, any other state.
        EXPECT_EQ(GET_NetworkState() == 1, checked);
    }
}

TEST_F(MainFrameTest, TheNetworkQuestionUpdatesAHiddenWindowsItem) {
    // The frame is never shown here, so the item must be updated even on a hidden window.
    ASSERT_FALSE(frame->IsShown());
    const wxString question =
        FromUtf8("Non \xC3\xA8 stato possibile connettersi ad internet\nPassare alla modalit\xC3\xA0 OffLine ?");
    int answer = -1;
    // The box is answered Yes. Going offline makes AskOfflineMode return 1 and unchecks the online
    // item.
    wxTEST_DIALOG(answer = AskOfflineMode(),
                  testkit::gui::ExpectMessageBox(question, "Stato Connessione...", wxYES_NO | wxICON_QUESTION, wxYES));
    EXPECT_EQ(answer, 1);
    EXPECT_FALSE(item("Stato OnLine")->IsChecked());
}

TEST_F(MainFrameTest, OnePathOneWindow) {
    const std::string path = file("busta.p7m");
    // Opens the path as a signed envelope, with a second path that the load receives.
    frame->OpenSignedDocument(FromUtf8(path.c_str()), "marca.tsr");
    ASSERT_EQ(OpenDocuments.size(), 1u);
    wxAuiMDIChildFrame* first = OpenDocuments.begin()->second;
    // Opening the same path again as a plain document keeps one registry entry but holds a new
    // window there. The old stub is destroyed later, which is why the check below waits for it.
    frame->OpenPlainDocument(FromUtf8(path.c_str()));
    ASSERT_EQ(OpenDocuments.size(), 1u);
    EXPECT_NE(OpenDocuments.begin()->second, first);
    EXPECT_TRUE(waitUntil([&] { return documents.alive.count(first) == 0; }));
    EXPECT_EQ(documents.alive.size(), 1u);
    // Both loads reached the stubs: the first with its second path, the second with none.
    ASSERT_EQ(documents.loads.size(), 2u);
    EXPECT_EQ(documents.loads[0].secondPath, "marca.tsr");
    EXPECT_EQ(documents.loads[1].secondPath, "");

    // Letter case makes another path.
    const std::string upper = file("BUSTA.p7m");
    frame->OpenPlainDocument(FromUtf8(upper.c_str()));
    // Paths are compared case-sensitively, so the upper-case name gets its own entry.
    EXPECT_EQ(OpenDocuments.size(), 2u);
}

TEST_F(MainFrameTest, OnlyExistingRegularFilesOpen) {
    const std::string fifo = dir.file("coda");
    // A FIFO exists on disk but is not a regular file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(dir.file("cartella"));
    // A file whose name is blanks, named from its own folder.
    file("  ");
    const std::filesystem::path launch = std::filesystem::current_path();
    // Working from inside the folder lets the blank name resolve to the file just written there.
    // That case is then refused for being blank, not for being missing.
    std::filesystem::current_path(dir.path());
    for (const std::string& path :
         {dir.file("mancante.p7m"), dir.file("cartella"), fifo, std::string("  "), std::string()}) {
        SCOPED_TRACE(path);
        frame->OpenPlainDocument(FromUtf8(path.c_str()));
    }
    // The working directory is restored before the checks.
    std::filesystem::current_path(launch);
    EXPECT_TRUE(OpenDocuments.empty());
    EXPECT_TRUE(documents.loads.empty());
    // Trailing blanks only decide emptiness: the path is opened as given.
    const std::string spaced = file("a.p7m ");
    frame->OpenPlainDocument(FromUtf8(spaced.c_str()));
    ASSERT_EQ(OpenDocuments.size(), 1u);
    // The registry key keeps the trailing blank.
    EXPECT_EQ(LocalBytes(OpenDocuments.begin()->first), spaced);
}

TEST_F(MainFrameTest, ADropOpensTheFirstFile) {
    wxArrayString names;
    for (const char* name : {"uno.pdf", "due.pdf", "tre.pdf"}) names.Add(FromUtf8(file(name).c_str()));
    DnDFile drop(frame);
    // Of the three dropped names, only names[0] is opened.
    EXPECT_TRUE(drop.OnDropFiles(0, 0, names));
    ASSERT_EQ(OpenDocuments.size(), 1u);
    EXPECT_EQ(OpenDocuments.begin()->first, names[0]);
}

TEST_F(MainFrameTest, AReplacedWindowsCloseLeavesItsReplacement) {
    const wxString path = FromUtf8(file("busta.p7m").c_str());
    frame->OpenPlainDocument(path);
    // The path is already registered here, so operator[] looks it up and adds nothing.
    wxAuiMDIChildFrame* old = OpenDocuments[path];
    frame->OpenPlainDocument(path);
    wxAuiMDIChildFrame* replacement = OpenDocuments[path];
    // The old window is no longer the one registered for the path, so forgetting it leaves the
    // replacement in place.
    frame->ForgetDocument(path, old);
    EXPECT_EQ(OpenDocuments[path], replacement);
    // Forgetting with the window that is currently registered removes the entry.
    frame->ForgetDocument(path, replacement);
    EXPECT_TRUE(OpenDocuments.empty());
}

TEST_F(MainFrameTest, AWindowReplacingItselfFromItsHandlerOutlivesTheHandler) {
    const wxString path = FromUtf8(file("busta.p7m").c_str());
    frame->OpenPlainDocument(path);
    wxAuiMDIChildFrame* window = OpenDocuments[path];
    {
        // A handler of the window opens its own path again, then a nested
        // loop runs idle time (as a message box would).
        desktop::HandlerScope inHandler(window);
        frame->OpenPlainDocument(path);
        // Yield(true) runs the pending idle work, where a replaced window would otherwise be
        // destroyed.
        wxTheApp->Yield(true);
        EXPECT_EQ(documents.alive.count(window), 1u);
        EXPECT_EQ(window->GetTitle(), path);  // still a live window
    }
    // Once the scope ends, the old window goes and only its replacement stays.
    EXPECT_TRUE(waitUntil([&] { return documents.alive.count(window) == 0; }));
    EXPECT_EQ(documents.alive.size(), 1u);
}

TEST_F(MainFrameTest, ALoadThatClosesItsWindowShowsNothing) {
    const wxString path = FromUtf8(file("rotta.p7m").c_str());
    // The stub fails to load this path and its window closes during the load, so the registry must
    // keep no entry for it.
    documents.failing.insert(path);
    frame->OpenPlainDocument(path);
    EXPECT_TRUE(OpenDocuments.empty());
    EXPECT_TRUE(waitUntil([&] { return documents.alive.empty(); }));
}

TEST_F(MainFrameTest, ManyOpeningsKeepOneTabControlPerDocument) {
    frame->Show();
    for (int i = 0; i < 5; ++i) frame->OpenPlainDocument(FromUtf8(file("doc" + std::to_string(i) + ".pdf").c_str()));
    // Opening the same paths again replaces their windows and adds no row.
    for (int i = 0; i < 5; ++i)
        frame->OpenPlainDocument(FromUtf8(dir.file("doc" + std::to_string(i) + ".pdf").c_str()));
    // Replaced windows are destroyed later, so the test waits until exactly five stubs remain.
    EXPECT_TRUE(waitUntil([&] { return documents.alive.size() == 5; })) << "the replaced windows gone";
    EXPECT_EQ(frame->GetNotebook()->GetPageCount(), 5u);
    // Five tab controls for five pages: each reopened window stays in a pane of its own.
    EXPECT_EQ(tabControls(), 5u);
}

// Side by side: no two documents overlap, together they fill the client
// area but for the tab rows and the sashes between them, and one document
// alone fills it.
TEST_F(MainFrameTest, TheDocumentsAreTiledSideBySide) {
    frame->Show();
    // Each document's rectangle in the client area, left to right.
    const auto rectangles = [&] {
        std::vector<wxRect> rects;
        // The registry's order is not screen order, so the rectangles are sorted by x.
        for (const auto& entry : OpenDocuments)
            rects.push_back(wxRect(frame->GetClientWindow()->ScreenToClient(entry.second->GetScreenPosition()),
                                   entry.second->GetSize()));
        std::sort(rects.begin(), rects.end(), [](const wxRect& a, const wxRect& b) { return a.x < b.x; });
        return rects;
    };
    // Yields, then requires count rectangles, each with positive width and height. Layout settles
    // over several idle rounds, so it is polled through waitUntil.
    const auto laidOut = [&](size_t count) {
        wxTheApp->Yield(true);
        const std::vector<wxRect> rects = rectangles();
        return rects.size() == count &&
               std::all_of(rects.begin(), rects.end(), [](const wxRect& r) { return r.width > 0 && r.height > 0; });
    };
    // A tab row, a sash or a border: what lies between the documents.
    constexpr int kSeam = 60;
    // Rounding and the sash between two rows.
    constexpr int kShareSlack = 8;
    const std::vector<std::string> names = {"uno.pdf", "due.pdf", "tre.pdf"};
    for (const std::string& name : names) frame->OpenPlainDocument(FromUtf8(file(name).c_str()));
    ASSERT_TRUE(waitUntil([&] { return laidOut(3); })) << "three documents laid out";
    const std::vector<wxRect> three = rectangles();
    const wxSize area = frame->GetClientWindow()->GetClientSize();
    // left is the first column after the previous rectangle. Each rectangle must start at or after
    // it, and at most kSeam / 4 = 15 pixels later.
    int left = 0;
    for (size_t i = 0; i < three.size(); ++i) {
        SCOPED_TRACE(i);
        const wxRect& r = three[i];
        EXPECT_TRUE(wxRect(area).Contains(r));
        EXPECT_GE(r.x, left) << "no overlap";
        EXPECT_LE(r.x - left, kSeam / 4) << "no gap";
        EXPECT_LE(r.y, kSeam) << "from below its tab row";
        // The bottom must be within 15 pixels of the last row; with a client height of 500, that
        // means a bottom of at least 484.
        EXPECT_GE(r.GetBottom(), area.y - 1 - kSeam / 4) << "to the bottom";
        left = r.GetRight() + 1;
    }
    // After the loop, left is one past the last right edge and must be within 15 pixels of the
    // area's width.
    EXPECT_GE(left, area.x - kSeam / 4) << "to the right edge";
    // Each an equal share: the toolkit would give a later split 180 pixels.
    for (const wxRect& r : three) EXPECT_NEAR(r.width, three.front().width, kShareSlack) << "an unequal share";
    // The last opened is the one selected.
    EXPECT_EQ(frame->GetNotebook()->GetPage(frame->GetNotebook()->GetSelection()),
              OpenDocuments[FromUtf8(dir.file(names.back()).c_str())]);

    // Closing two leaves one that fills the area.
    for (const std::string& name : {names[0], names[1]})
        frame->ForgetDocument(FromUtf8(dir.file(name).c_str()), OpenDocuments[FromUtf8(dir.file(name).c_str())]);
    // Tiling again after the two are forgotten lets the remaining document take the whole area.
    frame->TileDocuments();
    ASSERT_TRUE(waitUntil([&] { return documents.alive.size() == 1 && laidOut(1) && tabControls() == 1; }))
        << "one document left";
    // The one document left must reach every edge within the same 15-pixel margins.
    EXPECT_TRUE(waitUntil([&] {
        const wxRect alone = rectangles().front();
        return alone.x <= kSeam / 4 && alone.GetRight() >= area.x - 1 - kSeam / 4 && alone.y <= kSeam &&
               alone.GetBottom() >= area.y - 1 - kSeam / 4;
    })) << "the one document filling the area";
}

TEST_F(MainFrameTest, TheOpenToolsAskForAFileStartingInTheLastFolder) {
    Ostrova& app = desktop::app();
    // Both choosers must start in this folder.
    app.SetLastDir(FromUtf8(dir.path().c_str()));
    const wxString chosen = FromUtf8(file("scelto.p7m").c_str());
    const wxString elsewhere = FromUtf8(installation.home().c_str());
    const wxString all = "Tutti i file (*.*)|*";
    const wxString signedFiles =
        "File firmati digitalmente (*.p7m)|*.p7m|File firmati e marcati digitalmente (*.m7m)|*.m7m|Marca "
        "temporale (*.tsr)|*.tsr";
    const wxString start = app.GetLastDir();
    // Each scripted chooser checks its message, start folder, filter and default name. It then
    // returns a chosen path and the folder where the chooser ended.
    testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{
        // A cancel that still reports a folder: it must not become the last one.
        testkit::ScriptedOpenFile{{"Seleziona un file..", start, all, ""}, {"", "/"}},
        testkit::ScriptedOpenFile{{"Seleziona busta firmata..", start, signedFiles, ""}, {chosen, elsewhere}},
    });
    struct Click {
        int id;
    };
    // Dispatches the plain-open tool first, then the signed-open tool, each as a tool event.
    for (const Click click : {Click{frmMainI::ID_OPEN_DOCUMENT}, Click{frmMainI::ID_OPEN_SIGNED}}) {
        wxCommandEvent tool(wxEVT_TOOL, click.id);
        frame->ProcessWindowEvent(tool);
    }
    // The cancel opened nothing and kept the folder; the choice opened its file
    // and moved the folder to where the chooser ended.
    ASSERT_EQ(OpenDocuments.size(), 1u);
    EXPECT_EQ(OpenDocuments.begin()->first, chosen);
    // The last folder becomes the one the chooser reported, not the folder that holds the chosen
    // file.
    EXPECT_EQ(app.GetLastDir(), elsewhere);
}

// The test installation names no update server (update_window_test asks one).
TEST_F(MainFrameTest, TheUpdateCheckWithoutAnUpdateServerFindsNothing) {
    wxMenuItem* updates = item("A&ggiornamenti");
    ASSERT_NE(updates, nullptr);
    wxCommandEvent click(wxEVT_MENU, updates->GetId());
    // The check runs with the message box expected and answered OK.
    wxTEST_DIALOG(frame->ProcessWindowEvent(click),
                  testkit::gui::ExpectMessageBox("Non sono stati trovati aggiornamenti..", "Aggiornamenti...",
                                                 wxOK | wxICON_INFORMATION, wxOK));
}

TEST_F(MainFrameTest, Screenshot) {
    frame->Show();
    // A fixed 900 by 600 size gives screenshots of the same size on every run.
    frame->SetSize(0, 0, 900, 600);
    frame->OpenPlainDocument(FromUtf8(file("contratto.pdf").c_str()));
    frame->OpenPlainDocument(FromUtf8(file("busta.p7m").c_str()));
    EXPECT_TRUE(waitUntil([&] { return frame->GetNotebook()->GetPageCount() == 2; }));
    // One last yield lets the layout settle before the capture.
    wxTheApp->Yield(true);
    testkit::gui::saveScreenshot("main_window");
}

}  // namespace
