// The queue of handed-over documents and when it may be drained.
#include "handover_queue.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>

#include "engine_bridge.h"

namespace desktop {

namespace {

bool shownMainWindow = false;

// Counts the modal dialogs and message boxes open now. A native message
// box runs its own loop without changing the toolkit's active loop, so the
// loop alone does not tell.
class ModalDialogs : public wxModalDialogHook {
public:
    int open = 0;

protected:
    int Enter(wxDialog*) override {
        ++open;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { --open; }
};

ModalDialogs& modalDialogs() {
    // Never destroyed: the toolkit's hook list may outlive any static here.
    static ModalDialogs* hook = [] {
        auto* made = new ModalDialogs;
        made->Register();
        return made;
    }();
    return *hook;
}

// How often a waiting queue looks again whether it may be drained.
constexpr int kPollMilliseconds = 50;

}  // namespace

void setMainWindowShown(bool shown) { shownMainWindow = shown; }

bool IsSignedDocumentName(const wxString& path) {
    const wxString upper = path.Upper();
    return upper.EndsWith(".P7M") || upper.EndsWith(".M7M") || upper.EndsWith(".TSR");
}

bool HandoverMayOpen() {
    if (!shownMainWindow || activeLibraryCalls() != 0 || modalDialogs().open != 0) return false;
    // Before the toolkit's main loop runs there is only start-up (held back
    // by the flag above) or a test's own loop.
    const wxEventLoopBase* main = wxTheApp != nullptr ? wxTheApp->GetMainLoop() : nullptr;
    return main == nullptr || wxEventLoopBase::GetActive() == main;
}

HandoverQueue::HandoverQueue(std::function<void(const wxString& path)> open) : open_(std::move(open)), poll_(this) {
    modalDialogs();
}

HandoverQueue::~HandoverQueue() { poll_.Stop(); }

void HandoverQueue::Push(const wxString& path) {
    paths_.push_back(path);
    if (!poll_.IsRunning()) poll_.Start(kPollMilliseconds);
}

void HandoverQueue::drain() {
    if (draining_) return;
    draining_ = true;
    while (!paths_.empty() && HandoverMayOpen()) {
        const wxString path = paths_.front();
        paths_.pop_front();
        open_(path);
    }
    draining_ = false;
    if (paths_.empty()) poll_.Stop();
}

}  // namespace desktop
