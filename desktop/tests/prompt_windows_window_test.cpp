// The PIN prompt, the verification date prompt, the about box and the usage
// box under the harness's display, and the main window's "Info" tool.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/datectrl.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/spinctrl.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "about_box.h"
#include "builtin_images.h"
#include "date_prompt.h"
#include "desktop_installation.h"
#include "dialog_probes.h"
#include "dialog_testing.h"
#include "engine_bridge.h"
#include "grown_size.h"
#include "main_frame.h"
#include "ostrova.h"
#include "pin_prompt.h"
#include "prompts.h"
#include "run_program.h"
#include "scoped_env.h"
#include "text_conversion.h"
#include "usage_box.h"
#include "wait_until.h"

namespace {

using desktoptest::buttonOf;
using desktoptest::click;

// Adds the PNG handler only when none is registered, so that repeated fixtures do not add
// duplicates. It then calls InitBitmaps so the built-in images that hasIcon compares against can
// be decoded; every fixture that checks an icon calls this first.
void useImages() {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    InitBitmaps();
}

// Collects only the window's direct children that dynamic_cast to T, in the window's own child
// order, and does not search grandchildren. The tests rely on this order, for example labelsOf and
// the texts[0], texts[1] and texts[3] lookups in the about box.
template <class T>
std::vector<T*> childrenOf(wxWindow* window) {
    std::vector<T*> found;
    for (wxWindow* child : window->GetChildren())
        if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
    return found;
}

// The first top-level window of type T, once the modal loop runs.
template <class T>
T* shownWindow() {
    // Returns the first top-level T whose IsModal is true, so a T that is merely constructed, or
    // whose modal loop has ended, is not matched; nullptr when there is none. The Info tool test
    // uses this to see that the about box is gone after OK.
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* typed = dynamic_cast<T*>(window); typed != nullptr && typed->IsModal()) return typed;
    return nullptr;
}

// Runs act on the dialog of type T as soon as its modal loop shows it.
template <class T>
void whenShown(std::function<void(T*)> act) {
    // Queued with CallAfter because the caller then blocks in ShowModal or AskPin; the callback
    // runs inside that modal loop and polls with waitUntil until the modal T appears. act is
    // captured by copy because whenShown returns before the callback runs. If no dialog appears,
    // the expectation fails and act is skipped.
    wxTheApp->CallAfter([act] {
        T* dialog = nullptr;
        EXPECT_TRUE(testkit::gui::waitUntil([&] { return (dialog = shownWindow<T>()) != nullptr; }));
        if (dialog != nullptr) act(dialog);
    });
}

// Converts both bitmaps to images, requires equal sizes, then compares the RGB bytes (width times
// height times 3, so 768 bytes for 16x16); alpha is not compared. A failed conversion on either
// side gives false.
bool sameImage(const wxBitmap& a, const wxBitmap& b) {
    const wxImage x = a.ConvertToImage(), y = b.ConvertToImage();
    return x.IsOk() && y.IsOk() && x.GetSize() == y.GetSize() &&
           memcmp(x.GetData(), y.GetData(), static_cast<size_t>(x.GetWidth()) * x.GetHeight() * 3) == 0;
}

// Copies the window's icon into a bitmap so it can be compared pixel by pixel with the named
// built-in resource; useImages must have run first.
bool hasIcon(wxTopLevelWindow* window, const char* image) {
    wxBitmap icon;
    icon.CopyFromIcon(window->GetIcon());
    return sameImage(icon, GetBitmapResource(image));
}

class PinPrompt : public ::testing::Test {
protected:
    // Installs the PIN window for each test and makes a separate top-level owner frame, so the
    // tests can check that the prompt is parented to the window passed to AskPin.
    PinPrompt() {
        useImages();
        desktop::installPinWindow();
        owner = new wxFrame(nullptr, wxID_ANY, "owner");
    }
    // Clears the PIN window before destroying the owner; Destroy is used because wx deletes
    // top-level windows itself.
    ~PinPrompt() override {
        desktop::usePinWindow(nullptr);
        owner->Destroy();
    }
    wxFrame* owner;
};

TEST_F(PinPrompt, TheResultIsTheTextAsConfirmedOrMinusOne) {
    // The four ways a prompt can end; only Enter and Ok confirm the typed text.
    enum Action { Enter, Ok, Cancel, CloseBox };
    struct Case {
        const char* name;
        const char* typed;
        Action action;
        const char* expected;
    };
    // The typed text comes back unchanged, with its blanks kept and empty allowed, while Annulla
    // and the close box give "-1". A typed "-1" therefore reads the same as a cancel to the
    // caller.
    const Case cases[] = {
        {"Enter", "1234", Enter, "1234"},     {"OK keeps the blanks", " 12 ", Ok, " 12 "},
        {"OK on an empty field", "", Ok, ""}, {"a typed -1 is a cancel", "-1", Ok, "-1"},
        {"Annulla", "1234", Cancel, "-1"},    {"the close box", "1234", CloseBox, "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        whenShown<frmLogin>([&c](frmLogin* dialog) {
            auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(1013));
            ASSERT_NE(field, nullptr);
            // ChangeValue sets the text without emitting a text event; only the value read at
            // confirmation matters here.
            field->ChangeValue(c.typed);
            switch (c.action) {
                case Enter: {
                    // Enter is imitated by a wxEVT_TEXT_ENTER sent to the field itself. A real
                    // field emits this only with wxTE_PROCESS_ENTER, which TheWindowAsShown
                    // checks.
                    wxCommandEvent event(wxEVT_TEXT_ENTER, field->GetId());
                    event.SetEventObject(field);
                    field->GetEventHandler()->ProcessEvent(event);
                    break;
                }
                case Ok:
                    click(buttonOf(dialog, "OK"));
                    break;
                case Cancel:
                    click(buttonOf(dialog, "Annulla"));
                    break;
                case CloseBox:
                    dialog->Close();
                    break;
            }
        });
        // The queued callback holds c by reference; that reference stays valid because AskPin does
        // not return until the callback has ended the dialog within this iteration.
        EXPECT_EQ(desktop::prompts().AskPin("", owner).utf8_string(), c.expected);
    }
}

TEST_F(PinPrompt, TheWindowAsShown) {
    // An empty prompt shows the built-in request text, and any other prompt is shown as given.
    const struct {
        const char* prompt;
        const char* shown;
    } cases[] = {
        {"", "Prego inserire il codice pin...."},
        {"Immetti password utente:tester", "Immetti password utente:tester"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        whenShown<frmLogin>([&](frmLogin* dialog) {
            EXPECT_EQ(dialog->GetParent(), owner);
            EXPECT_EQ(dialog->GetTitle(), "Richiesta Pin");
            EXPECT_EQ(dialog->GetSize(), desktoptest::grownSize(dialog, wxSize(317, 188)));
            // Masks the style so that only the required bits are compared; any extra style bits on
            // the dialog do not fail the check.
            EXPECT_EQ(dialog->GetWindowStyleFlag() & (wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP),
                      wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP);
            EXPECT_TRUE(hasIcon(dialog, "vellumark"));
            const std::vector<wxStaticText*> labels = childrenOf<wxStaticText>(dialog);
            ASSERT_EQ(labels.size(), 1u);
            EXPECT_EQ(labels[0]->GetLabel(), c.shown);
            auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(1013));
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->GetWindowStyleFlag() & (wxTE_PASSWORD | wxTE_PROCESS_ENTER),
                      wxTE_PASSWORD | wxTE_PROCESS_ENTER);
            // The field starts empty at each opening, so text from the previous case does not
            // carry over.
            EXPECT_TRUE(field->GetValue().empty());
            click(buttonOf(dialog, "Annulla"));
        });
        EXPECT_EQ(desktop::prompts().AskPin(c.prompt, owner), "-1");
    }
}

// The prompt opened with the clock at 14:05:09 today.
class DatePrompt : public ::testing::Test {
protected:
    DatePrompt() {
        useImages();
        // The clock lambda reads the member through this, so a test that changes clock (as the
        // far-east case does) changes the time the next prompt opens with. The destructor removes
        // the clock so later tests see the real one.
        frmCheckValidita::useClock([this] { return clock; });
    }
    ~DatePrompt() override { frmCheckValidita::useClock(nullptr); }

    // Shows the prompt, lets act work on it, and gives it back unshown
    // (the caller deletes it).
    std::unique_ptr<frmCheckValidita> run(const std::function<void(frmCheckValidita*)>& act) {
        // run keeps ownership and returns the dialog after ShowModal, so IsConfirmed and
        // GetDateTime are read after the modal loop has ended.
        auto dialog = std::make_unique<frmCheckValidita>(nullptr);
        whenShown<frmCheckValidita>(act);
        dialog->ShowModal();
        return dialog;
    }
    // Both lookups return nullptr when the id is absent or names a control of another type; the
    // tests assert on this before using the result.
    static wxSpinCtrl* spin(wxWindow* dialog, int id) { return dynamic_cast<wxSpinCtrl*>(dialog->FindWindow(id)); }
    static wxDatePickerCtrl* picker(wxWindow* dialog) {
        return dynamic_cast<wxDatePickerCtrl*>(dialog->FindWindow(1019));
    }

    // Today at 14:05:09 local time, so the three spins are expected to open at 14, 5 and 9.
    wxDateTime clock = wxDateTime::Today() + wxTimeSpan(14, 5, 9);
};

TEST_F(DatePrompt, OkGivesTheDayAtTheTimeOfTheSpins) {
    const std::unique_ptr<frmCheckValidita> dialog = run([](frmCheckValidita* shown) {
        EXPECT_EQ(shown->GetTitle(), "Verifica validita' al");
        EXPECT_EQ(shown->GetSize(), desktoptest::grownSize(shown, wxSize(365, 120)));
        EXPECT_TRUE(hasIcon(shown, "firma"));
        // Each spin's id, its starting value taken from clock, and its maximum: 0..23 for hours,
        // 0..59 for minutes and seconds.
        const struct { int id, value, max; } spins[] = {{1020, 14, 23}, {1021, 5, 59}, {1022, 9, 59}};
        for (const auto& s : spins) {
            wxSpinCtrl* control = spin(shown, s.id);
            ASSERT_NE(control, nullptr) << s.id;
            EXPECT_EQ(control->GetValue(), s.value) << s.id;
            EXPECT_EQ(control->GetMin(), 0) << s.id;
            EXPECT_EQ(control->GetMax(), s.max) << s.id;
        }
        ASSERT_NE(picker(shown), nullptr);
        EXPECT_EQ(picker(shown)->GetValue().GetDateOnly(), wxDateTime::Today());
        wxDateTime lower, upper;
        EXPECT_TRUE(picker(shown)->GetRange(&lower, &upper));
        // The earliest selectable day is 2 January 1970, and there is no upper bound (upper is
        // left invalid).
        EXPECT_EQ(lower.GetDateOnly(), wxDateTime(2, wxDateTime::Jan, 1970));
        EXPECT_FALSE(upper.IsValid());
        click(buttonOf(shown, "OK"));
    });
    EXPECT_TRUE(dialog->IsConfirmed());
    // OK combines the picker's day with the spins' time: today plus 14 h 5 min 9 s, the same value
    // clock was given.
    EXPECT_EQ(dialog->GetDateTime(), wxDateTime::Today() + wxTimeSpan(14, 5, 9));
}

TEST_F(DatePrompt, AnnullaAndTheCloseBoxLeaveItUnconfirmed) {
    const std::vector<std::pair<const char*, std::function<void(frmCheckValidita*)>>> endings = {
        {"Annulla", [](frmCheckValidita* shown) { click(buttonOf(shown, "Annulla")); }},
        {"close box", [](frmCheckValidita* shown) { shown->Close(); }},
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        const std::unique_ptr<frmCheckValidita> dialog = run(ending);
        EXPECT_FALSE(dialog->IsConfirmed());
        // An unconfirmed prompt gives an invalid date-time rather than the value it opened with.
        EXPECT_FALSE(dialog->GetDateTime().IsValid());
    }
}

// In a zone fourteen hours east of UTC, where the first of January 1970
// begins before the epoch. Registered to run alone in its process: the
// toolkit keeps the zone it saw first.
TEST_F(DatePrompt, FarEastTheEarliestChoiceLiesAfterTheEpoch) {
    {
        // "<+14>-14" is POSIX TZ syntax for a zone named +14 that lies at UTC+14. tzset makes the
        // C library load it, and ScopedEnv restores TZ when this block ends.
        testkit::ScopedEnv zone("TZ", "<+14>-14");
        tzset();
        // Midnight makes the spins zero, so the result is exactly the start of the chosen day.
        clock = wxDateTime::Today();  // spins at 0:00:00
        const std::unique_ptr<frmCheckValidita> dialog = run([](frmCheckValidita* shown) {
            wxDateTime lower;
            ASSERT_TRUE(picker(shown)->GetRange(&lower, nullptr));
            picker(shown)->SetValue(lower);
            click(buttonOf(shown, "OK"));
        });
        ASSERT_TRUE(dialog->IsConfirmed());
        // 1970-01-02 00:00 at UTC+14 is 1970-01-01 10:00 UTC.
        EXPECT_EQ(dialog->GetDateTime().GetValue().GetValue() / 1000, 10 * 3600);
    }
    // Runs after ScopedEnv has restored TZ, so the C library reloads the zone in use before the
    // test.
    tzset();
}

class AboutBox : public ::testing::Test {
protected:
    // Drops any engine settings block left by earlier tests, so ReadEngineSettings in startOn
    // reads this installation.
    AboutBox() {
        useImages();
        forgetEngineSettings();
    }
    ~AboutBox() override {
        StopEngine();
        forgetEngineSettings();
    }
    static void forgetEngineSettings() {
        delete engineSettingsBlock;
        engineSettingsBlock = nullptr;
    }
    // The application reads the installation as start-up does.
    static void startOn(const testkit::DesktopInstallation&) {
        // An ASSERT inside this void helper only returns from startOn, so the calling test carries
        // on after a failure here.
        Ostrova& app = desktop::app();
        ASSERT_EQ(app.ReadEngineSettings(), 0);
        app.ReadInstallDir();
        app.ReadRootDir();
        app.LoadUpdateSettings();
        ASSERT_EQ(StartEngine(), 0);
    }
    static std::vector<wxString> labelsOf(wxWindow* dialog) {
        std::vector<wxString> labels;
        for (wxStaticText* text : childrenOf<wxStaticText>(dialog)) labels.push_back(text->GetLabel());
        return labels;
    }
};

TEST_F(AboutBox, ShowsTheLicenceAndBothVersions) {
    testkit::DesktopInstallation::Options options;
    // An empty UpdateUrl and Version 3.1.4, so the core version label is expected to read 3.1.4 in
    // every case.
    options.updateSettings = "[Ostrova]\nUpdateUrl=\nVersion=3.1.4\n";
    struct Case {
        const char* name;
        bool licence;
        bool rootDb;
        const char* dbVersion;
    };
    // Each case removes at most one installed file; without the root database, the DB version
    // label is empty.
    const Case cases[] = {
        {"installed whole", true, true, "2024.07.01"},
        {"no licence file", false, true, "2024.07.01"},
        {"no root database", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::DesktopInstallation installation(options);
        installation.installDataFiles();
        // The files are removed after installDataFiles and before startOn, so the application
        // reads the installation without them.
        if (!c.licence) std::filesystem::remove(installation.root() + "lib/license.txt");
        if (!c.rootDb) std::filesystem::remove(installation.root() + "db/root.db.p7m");
        startOn(installation);
        frmAbout about(nullptr);
        EXPECT_EQ(about.GetTitle(), "Vellumark Info");
        EXPECT_EQ(about.GetSize(), desktoptest::grownSize(&about, wxSize(463, 307)));
        EXPECT_TRUE(hasIcon(&about, "vellumark"));
        const std::vector<wxRichTextCtrl*> licence = childrenOf<wxRichTextCtrl>(&about);
        ASSERT_EQ(licence.size(), 1u);
        EXPECT_FALSE(licence[0]->IsEditable());
        if (c.licence) {
            // The installed file's UTF-8 text whole, its accented letters and
            // the copyright sign among it.
            std::string text = testkit::readFile(installation.root() + "lib/license.txt");
            ASSERT_NE(text.find("\xC2\xA9"), std::string::npos);
            while (!text.empty() && text.back() == '\n') text.pop_back();
            std::string shown = licence[0]->GetValue().utf8_string();
            while (!shown.empty() && shown.back() == '\n') shown.pop_back();
            EXPECT_EQ(shown, text);
        } else {
            EXPECT_TRUE(licence[0]->GetValue().empty());
        }
        // Labels in child order: the title, the core caption, the core version, the DB caption and
        // the DB version. This is why texts[1] and texts[3] below are the two captions.
        const std::vector<wxString> expected = {"Licenza Vellumark", "Versione core", "3.1.4", "Versione DB",
                                                c.dbVersion};
        EXPECT_EQ(labelsOf(&about), expected);
        const std::vector<wxStaticText*> texts = childrenOf<wxStaticText>(&about);
        EXPECT_EQ(texts[0]->GetFont().GetPointSize(), 10);
        EXPECT_EQ(texts[0]->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        for (wxStaticText* caption : {texts[1], texts[3]}) {
            EXPECT_EQ(caption->GetFont().GetFaceName(), "Tahoma");
            EXPECT_EQ(caption->GetFont().GetPointSize(), 8);
            EXPECT_EQ(caption->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        }
        // Per-case cleanup, so the next case's startOn reads its own installation afresh.
        StopEngine();
        forgetEngineSettings();
    }
}

TEST_F(AboutBox, TheInfoToolShowsItOwnedByTheMainWindowAndOkEndsIt) {
    testkit::DesktopInstallation installation;
    startOn(installation);
    auto* frame = new frmMain(nullptr);
    wxWindow* owner = nullptr;
    whenShown<frmAbout>([&owner](frmAbout* about) {
        owner = about->GetParent();
        click(buttonOf(about, "OK"));
    });
    // The tool event goes straight to the frame's handler. ProcessEvent returns only after the
    // about box's modal loop has ended, so owner is set by the next line.
    wxCommandEvent tool(wxEVT_TOOL, frmMainI::ID_INFO);
    frame->GetEventHandler()->ProcessEvent(tool);
    EXPECT_EQ(owner, frame);
    // Once OK has been pressed, no modal about box remains.
    EXPECT_EQ(shownWindow<frmAbout>(), nullptr);
    // Close(true) forces the frame to close, which lets wx delete the frame created with new.
    frame->Close(true);
}

// The usage box's rows, checked where the harness's hook ends its modal
// loop.
class ExpectUsageRows : public wxExpectModalBase<frmUsage, ExpectUsageRows> {
protected:
    // The harness calls this in place of the user; the wxID_CANCEL returned here becomes
    // ShowModal's result, which ShowsTheOptionRowsInOrder checks.
    int OnInvoked(frmUsage* usage) const override {
        EXPECT_EQ(usage->GetTitle(), "");
        EXPECT_EQ(usage->GetSize(), desktoptest::grownSize(usage, wxSize(404, 318)));
        EXPECT_EQ(usage->GetParent(), nullptr);
        EXPECT_TRUE(childrenOf<wxButton>(usage).empty());
        // Every text row is expected at the default GUI font's point size, whatever its face.
        const int normal = wxNORMAL_FONT->GetPointSize();
        struct Row {
            const char* text;  // nullptr: a line
            const char* face;
            bool bold;
        };
        const Row rows[] = {
            {"Istruzioni utilizzo riga di comando Ostrova:", "", true},
            {nullptr, nullptr, false},
            {"Ostrova.exe  [opzioni] [parametri]", "Courier New", true},
            {nullptr, nullptr, false},
            {"Opzioni:", "Courier New", false},
            {"-ac Attivazione Contestuale", "Courier New", false},
            {"-fd Firma digitale", "Courier New", false},
            {"-mt Apposizione marca temporale", "Courier New", false},
            {"-vf Verifica Firma digitale", "Courier New", false},
            {"-vt Verifica di marca temporale", "Courier New", false},
            {"-m7 Creazione busta m7m", "Courier New", false},
            {"-s7 Estrazione busta m7m", "Courier New", false},
            {"-h o -help Questo Menu", "Courier New", false},
        };
        // Rows are walked as the sizer's children in order; a row with null text stands for a
        // static line, which must be stretched with wxEXPAND.
        const wxSizerItemList& items = usage->GetSizer()->GetChildren();
        EXPECT_EQ(items.size(), std::size(rows));
        size_t i = 0;
        for (const wxSizerItem* item : items) {
            // Stops at the end of the table so that an extra sizer item cannot index past rows;
            // the size check above already reports the count.
            if (i >= std::size(rows)) break;
            const Row& row = rows[i++];
            SCOPED_TRACE(i);
            if (row.text == nullptr) {
                EXPECT_NE(dynamic_cast<wxStaticLine*>(item->GetWindow()), nullptr);
                EXPECT_TRUE(item->GetFlag() & wxEXPAND);
                continue;
            }
            auto* text = dynamic_cast<wxStaticText*>(item->GetWindow());
            if (text == nullptr) {
                ADD_FAILURE() << "no text in row " << i;
                continue;
            }
            EXPECT_EQ(text->GetLabel(), row.text);
            const wxFont font = text->GetFont();
            // An empty face skips the face check; the heading row uses this.
            if (row.face[0] != '\0') {
                EXPECT_EQ(font.GetFaceName(), row.face);
            }
            EXPECT_EQ(font.GetPointSize(), normal);
            EXPECT_EQ(font.GetWeight(), row.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        }
        return wxID_CANCEL;
    }
    wxString GetDefaultDescription() const override { return "the usage box"; }
};

TEST(UsageBox, ShowsTheOptionRowsInOrder) {
    frmUsage usage;
    int answer = 0;
    // wxTEST_DIALOG evaluates the expression while ExpectUsageRows answers the modal dialog.
    wxTEST_DIALOG(answer = usage.ShowModal(), ExpectUsageRows());
    EXPECT_EQ(answer, wxID_CANCEL);
}

// The faces the windows ask for resolve to installed fonts in the test
// environment (Tahoma from fonts-wine's own folder, "Courier New" through
// fontconfig's aliases).
TEST(WindowFonts, TheRequestedFacesResolve) {
    const struct {
        const char* face;
        const char* family;
    } faces[] = {{"Tahoma", "Tahoma"}, {"Courier New", "Liberation Mono"}};
    for (const auto& f : faces) {
        // fc-match prints the family it would choose for the face; the check needs exit code 0 and
        // the expected family name somewhere in the output.
        const testkit::ProgramResult result = testkit::runProgram({"fc-match", "-f", "%{family}", f.face});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find(f.family), std::string::npos) << f.face << ": " << result.output;
    }
}

}  // namespace
