// Acting on a modal dialog from inside the code that shows it: for window
// tests whose dialog is shown deep in the code under test.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <functional>

namespace desktoptest {

// Runs act on the modal dialog of type T once its loop shows it; looks
// again on a timer meanwhile (a posted call would run in whatever loop
// comes first, and would keep an ending loop busy with pending events).
template <class T>
void whenModal(std::function<void(T*)> act, int triesLeft = 500) {
    auto* timer = new wxTimer();
    timer->Bind(wxEVT_TIMER, [timer, act, triesLeft](wxTimerEvent&) {
        wxTheApp->CallAfter([timer] { delete timer; });
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<T*>(window); dialog != nullptr && dialog->IsModal()) return act(dialog);
        if (triesLeft == 0) {
            ADD_FAILURE() << "the dialog never showed";
            return;
        }
        whenModal<T>(act, triesLeft - 1);
    });
    timer->StartOnce(20);
}

}  // namespace desktoptest
