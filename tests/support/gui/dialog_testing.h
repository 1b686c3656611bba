// wxTEST_DIALOG for window tests: its failures (an unexpected dialog, an
// expected one never shown) become GoogleTest failures at the macro's line,
// an unexpected dialog is answered with cancel instead of being shown, and
// ExpectMessageBox checks a message box's text, caption, buttons and icon.
//
//   wxTEST_DIALOG(answer = desktop::prompts().MessageBox(...),
//                 testkit::gui::ExpectMessageBox("Fatto.", "Firma", wxOK | wxICON_INFORMATION, wxOK));
#pragma once

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/testing.h>

#include "wait_until.h"

namespace testkit::gui {

class GTestModalHook : public wxTestingModalHook {
public:
    GTestModalHook(const char* file, int line, const char* func)
        : wxTestingModalHook(file, line, func), file_(file), line_(line) {}

protected:
    int Enter(wxDialog* dialog) override {
        const int answer = wxTestingModalHook::Enter(dialog);
        return answer == wxID_NONE ? wxID_CANCEL : answer;
    }
    void ReportFailure(const wxString& message) override { ADD_FAILURE_AT(file_, line_) << message.utf8_string(); }

private:
    const char* file_;
    int line_;
};

// A message box with exactly this text and caption, and the buttons and
// icon of style (wxCENTRE aside), answered with answer (wxOK, wxYES, wxNO,
// wxCANCEL).
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
public:
    ExpectMessageBox(const wxString& text, const wxString& caption, long style, int answer)
        : text_(text), caption_(caption), style_(style), answer_(answer) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override {
        EXPECT_EQ(box->GetMessage().utf8_string(), text_.utf8_string()) << "message box " << caption_.utf8_string();
        EXPECT_EQ(box->GetCaption().utf8_string(), caption_.utf8_string()) << "message box " << text_.utf8_string();
        EXPECT_EQ(box->GetMessageDialogStyle() & ~wxCENTRE, style_ & ~wxCENTRE)
            << "buttons and icon of the message box " << caption_.utf8_string();
        switch (answer_) {
            case wxYES:
                return wxID_YES;
            case wxNO:
                return wxID_NO;
            case wxCANCEL:
                return wxID_CANCEL;
            case wxOK:
                return wxID_OK;
            default:
                return answer_;
        }
    }
    wxString GetDefaultDescription() const override { return "message box \"" + caption_ + "\": " + text_; }

private:
    wxString text_;
    wxString caption_;
    long style_;
    int answer_;
};

// The save chooser, given path and answered with answer (wxID_OK,
// wxID_CANCEL). GTK takes a save chooser's folder only after an asynchronous
// look-up, so an OK answer waits until the dialog gives the path back.
class ExpectSaveChooser : public wxExpectModalBase<wxFileDialog, ExpectSaveChooser> {
public:
    explicit ExpectSaveChooser(const wxString& path, int answer = wxID_OK) : path_(path), answer_(answer) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        EXPECT_TRUE(dialog->HasFdFlag(wxFD_SAVE)) << "a save chooser, not an open one";
        dialog->SetPath(path_);
        if (answer_ == wxID_OK) {
            EXPECT_TRUE(waitUntil([&] { return dialog->GetPath() == path_; }))
                << "the save chooser never took " << path_.utf8_string();
        }
        return answer_;
    }
    wxString GetDefaultDescription() const override { return "save chooser \"" + path_ + "\""; }

private:
    wxString path_;
    int answer_;
};

}  // namespace testkit::gui

// Read where wxTEST_DIALOG is expanded, so redefining it here is enough.
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS testkit::gui::GTestModalHook
