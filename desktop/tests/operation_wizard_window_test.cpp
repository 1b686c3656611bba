// The operation wizard's two steps under the harness's display: their
// windows, the file choice through the prompt interface, "Visualizza"
// through the fake xdg-open, the operations step 2 offers, and the codes
// the steps end with.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <functional>
#include <string>
#include <vector>

#include "builtin_images.h"
#include "grown_size.h"
#include "operation_wizard.h"
#include "ostrova.h"
#include "scripted_prompts.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "wait_until.h"
#include "window_environment.h"
#include "wx_strings.h"
#include "operation_probes.h"

namespace {

using desktoptest::click;
using desktoptest::Step1;
using desktoptest::Step2;
using desktoptest::wx;
using testkit::ScriptedBox;
using testkit::ScriptedOpenFile;

// Runs act on dialog once its modal loop shows it, then returns ShowModal's code.
int showModal(wxDialog* dialog, std::function<void()> act) {
    // The pointer is captured by value; waiting for IsModal makes act run inside the dialog's own
    // modal loop.
    wxTheApp->CallAfter([dialog, act] {
        EXPECT_TRUE(testkit::gui::waitUntil([&] { return dialog->IsModal(); }));
        act();
    });
    return dialog->ShowModal();
}

// True only when the icon converts to an image of the same size and the same pixel bytes as the
// "vellumark" resource.
bool hasProductIcon(wxTopLevelWindow* window) {
    wxBitmap icon;
    icon.CopyFromIcon(window->GetIcon());
    const wxImage a = icon.ConvertToImage(), b = GetBitmapResource("vellumark").ConvertToImage();
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

class OperationWizard : public ::testing::Test {
protected:
    OperationWizard() {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
        InitBitmaps();
        // A shown top-level frame is the parent of every step; the destructor destroys it.
        owner = new wxFrame(nullptr, wxID_ANY, "owner");
        owner->Show();
        // The file prompt's expected start folder is whatever LastDir holds, so it is set to the
        // temporary folder.
        desktop::app().SetLastDir(wx(dir.path()));
        testkit::writeFile(dir.file("a.pdf"), "pdf");
    }
    ~OperationWizard() override { owner->Destroy(); }

    // "..." answered with path (empty: cancelled) ending in folder.
    void choose(Step1& step, const wxString& path, const wxString& folder) {
        // Expects one open-file prompt with this title, LastDir as its start folder, this filter
        // and an empty default name, answered with path and the folder the dialog ended in.
        testkit::ScriptedPrompts prompts(std::vector<testkit::ScriptedPrompt>{ScriptedOpenFile{
            {"Seleziona un file..", desktop::app().GetLastDir(), "Tutti i file (*.*)|*", ""}, {path, folder}}});
        // The click runs the prompt while the script is still in scope.
        click(step.m_browse);
    }

    testkit::TempDir dir;
    wxFrame* owner;
};

TEST_F(OperationWizard, StepsShowTheirWindows) {
    Step1 one(owner);
    Step2 two(owner, "a.p7m");
    for (wxDialog* step : std::vector<wxDialog*>{&one, &two}) {
        EXPECT_EQ(step->GetTitle(), "Procedura guidata");
        EXPECT_EQ(step->GetSize(), desktoptest::grownSize(step, wxSize(473, 286)));
        // Unlike the chooser, the steps do not stay on top.
        EXPECT_EQ(step->GetWindowStyleFlag() & wxSTAY_ON_TOP, 0);
        EXPECT_EQ(step->GetParent(), owner);
        EXPECT_TRUE(hasProductIcon(step));
    }
    EXPECT_EQ(one.m_heading->GetLabel(), "Procedura Guidata Passo 1 di 2");
    EXPECT_EQ(one.m_heading->GetFont().GetPointSize(), 20);
    EXPECT_EQ(one.m_instruction->GetLabel(), "\n\n\nSeleziona un file da firmare o marcare.");
    EXPECT_EQ(one.m_path->GetSize().GetWidth(), 400);
    EXPECT_EQ(one.m_path->GetValue(), "");
    EXPECT_FALSE(one.m_path->IsEnabled()) << "the path is only chosen through ...";
    EXPECT_FALSE(one.m_view->IsEnabled());
    EXPECT_EQ(one.m_browse->GetLabel(), "...");
    EXPECT_EQ(one.m_browse->GetSize().GetWidth(), 45);
    EXPECT_EQ(one.m_view->GetLabel(), "Visualizza");
    EXPECT_EQ(one.m_cancel->GetLabel(), "Annulla");
    EXPECT_EQ(one.m_next->GetLabel(), "Avanti");
    EXPECT_EQ(one.GetFilePath(), "");

    EXPECT_EQ(two.m_heading->GetLabel(), "Procedura Guidata Passo 2 di 2");
    EXPECT_EQ(two.m_heading->GetFont().GetPointSize(), 20);
    EXPECT_EQ(two.m_operation->GetLabel(), "Selezione una operazione");
    const std::vector<wxString> labels = {"Firma il File", "Aggiungi Firma", "Marca il File", "Marca e Firma"};
    ASSERT_EQ(two.m_operation->GetCount(), labels.size());
    for (unsigned i = 0; i < labels.size(); ++i) EXPECT_EQ(two.m_operation->GetString(i), labels[i]);
    // Step 2 starts with OpSignFile selected.
    EXPECT_EQ(two.GetOperation(), OpSignFile) << "Firma il File is preselected";
    EXPECT_EQ(two.m_cancel->GetLabel(), "Annulla");
    EXPECT_EQ(two.m_next->GetLabel(), "Avanti");
}

TEST_F(OperationWizard, AddSignatureOnlyForAnEnvelope) {
    const struct {
        const char* path;
        bool offered;
    } cases[] = {{"/d/a.p7m", true},      {"/d/A.P7M", true},  {"/d/x.P7m", true},
                 {"/d/a.p7m.txt", false}, {"/d/a.m7m", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Step2 step(owner, c.path);
        // Only OpAddSignature depends on the path; the other three are enabled in every case.
        EXPECT_EQ(step.m_operation->IsItemEnabled(OpAddSignature), c.offered);
        for (int other : {OpSignFile, OpTimeMarkFile, OpSignAndMark})
            EXPECT_TRUE(step.m_operation->IsItemEnabled(other));
    }
}

TEST_F(OperationWizard, ChoosingThenCancellingForgetsThePath) {
    Step1 step(owner);
    // Kept so the test can check that a cancel leaves LastDir where it was.
    const wxString start = desktop::app().GetLastDir();
    const wxString chosen = wx(dir.file("a.pdf"));
    choose(step, chosen, wx(dir.path()));
    EXPECT_EQ(step.GetFilePath(), chosen);
    EXPECT_EQ(step.m_path->GetValue(), chosen);
    EXPECT_TRUE(step.m_view->IsEnabled());

    // Cleared so the call list below holds only this click's launch.
    testkit::gui::windowEnvironment().xdgOpen().clear();
    click(step.m_view);
    testkit::gui::FakeXdgOpen::Calls calls;
    EXPECT_TRUE(testkit::gui::waitUntil(
        [&] { return !(calls = testkit::gui::windowEnvironment().xdgOpen().calls()).empty(); }));
    EXPECT_EQ(calls, (testkit::gui::FakeXdgOpen::Calls{{dir.file("a.pdf")}}));

    // An empty answer stands for a cancel: the path clears, Visualizza is disabled and LastDir
    // stays at start.
    choose(step, "", start);
    EXPECT_EQ(step.GetFilePath(), "");
    EXPECT_EQ(step.m_path->GetValue(), "");
    EXPECT_FALSE(step.m_view->IsEnabled());
    EXPECT_EQ(desktop::app().GetLastDir(), start) << "a cancel leaves the start folder";

    testkit::ScriptedPrompts refusal(std::vector<ScriptedBox>{
        {"E' Necessario selezionare un file per proseguire.", "Errore", wxOK | wxICON_ERROR, wxOK}});
    // Next without a path shows the error box and leaves the step open, so act ends it with 7; a
    // code of 7 proves Next did not end it.
    const int code = showModal(&step, [&] {
        click(step.m_next);
        EXPECT_TRUE(step.IsModal()) << "the step stays open";
        step.EndModal(7);
    });
    EXPECT_EQ(code, 7);
    ASSERT_EQ(refusal.shown().size(), 1u);
    EXPECT_EQ(refusal.shown()[0].parent, nullptr);
}

TEST_F(OperationWizard, BlanksOnlyAreNoPathButAChosenNameKeepsItsBlank) {
    Step1 step(owner);
    // A name of blanks only leaves no path, so Visualizza stays disabled.
    choose(step, "   ", wx(dir.path()));
    EXPECT_FALSE(step.m_view->IsEnabled());

    const wxString withBlank = wx(dir.file("a.pdf "));
    choose(step, withBlank, wx(dir.path()));
    EXPECT_TRUE(step.m_view->IsEnabled());
    // A name with a trailing blank counts as a path: Next ends with 1 and the name keeps its
    // blank.
    EXPECT_EQ(showModal(&step, [&] { click(step.m_next); }), 1);
    EXPECT_EQ(step.GetFilePath(), withBlank) << "the trimmed name would be another file";
}

TEST_F(OperationWizard, StepsEndWithTheirCodes) {
    enum Action { Next, Cancel, CloseBox };
    const struct {
        const char* name;
        Action action;
        int code;
    } cases[] = {{"Avanti", Next, 1}, {"Annulla", Cancel, 0}, {"close box", CloseBox, wxID_CANCEL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Step1 one(owner);
        choose(one, wx(dir.file("a.pdf")), wx(dir.path()));
        EXPECT_EQ(showModal(&one,
                            [&] {
                                if (c.action == Next) click(one.m_next);
                                if (c.action == Cancel) click(one.m_cancel);
                                if (c.action == CloseBox) one.Close();
                            }),
                  c.code);

        // Step 2 is built from the path step 1 ended with.
        Step2 two(owner, one.GetFilePath());
        EXPECT_EQ(showModal(&two,
                            [&] {
                                if (c.action == Next) click(two.m_next);
                                if (c.action == Cancel) click(two.m_cancel);
                                if (c.action == CloseBox) two.Close();
                            }),
                  c.code);
        // However the step ends, the preselected operation is unchanged.
        EXPECT_EQ(two.GetOperation(), OpSignFile);
    }
    Step2 two(owner, "a.pdf");
    EXPECT_EQ(showModal(&two,
                        [&] {
                            // A different selection before Next is what GetOperation then returns.
                            two.m_operation->SetSelection(OpSignAndMark);
                            click(two.m_next);
                        }),
              1);
    EXPECT_EQ(two.GetOperation(), OpSignAndMark);
}

}  // namespace
