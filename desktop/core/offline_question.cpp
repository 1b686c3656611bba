// The network-failure question, asked on the thread of the failed download
// (the GUI thread: the update worker's downloads never ask).
#include "offline_question.h"

#include <wx/app.h>
#include <wx/defs.h>
#include <wx/utils.h>

#include "ostrova.h"
#include "prompts.h"

namespace desktop {
namespace {

OnlineItem& onlineItem() {
    static OnlineItem item;
    return item;
}

}  // namespace

void SplashHolder::closeIfOpen() {
    if (!isOpen()) return;
    wxWindow* window = splash_.get();
    splash_ = nullptr;
    window->Close(true);
    if (!window->IsBeingDeleted()) window->Destroy();
    wxYield();
}

SplashHolder& splash() {
    static SplashHolder holder;
    return holder;
}

void setOnlineItem(OnlineItem item) { onlineItem() = std::move(item); }

}  // namespace desktop

int AskOfflineMode() {
    // The question must never be hidden behind the splash.
    desktop::splash().closeIfOpen();
    Ostrova& app = desktop::app();
    const wxString question = "Non " + app.GetText("2") +
                              " stato possibile connettersi ad internet\nPassare alla modalit" + app.GetText("1") +
                              " OffLine ?";
    const bool offline =
        desktop::prompts().MessageBox(question, "Stato Connessione...", wxYES_NO | wxICON_QUESTION, nullptr) == wxYES;
    if (desktop::onlineItem()) desktop::onlineItem()(!offline);
    return offline ? 1 : 0;
}
