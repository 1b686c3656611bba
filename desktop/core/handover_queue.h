// The documents handed over by later instances, waiting for the main loop.
//
// The server answers inside whatever event loop is running, a modal
// dialog's or a message box's too (the network question asked from inside a
// library call, the update dialog while its worker is in the library).
// Opening a document there would verify it while the library is busy, so
// each path waits here and is opened, in arrival order, only when the
// running loop is the main loop, no modal dialog is open, no library call
// is active and start-up has shown the main window. A path that comes
// while another one is being opened waits its turn.
#pragma once

#include <wx/string.h>
#include <wx/timer.h>

#include <deque>
#include <functional>

namespace desktop {

// Set by start-up once the main window is shown: documents handed over
// while it starts open after that, not into the hidden window.
void setMainWindowShown(bool shown);

// True when path names a signed document (".P7M", ".M7M" or ".TSR", any
// case), which opens with its verification.
bool IsSignedDocumentName(const wxString& path);

// True when a handed-over document may be opened now (see above).
bool HandoverMayOpen();

class HandoverQueue {
public:
    explicit HandoverQueue(std::function<void(const wxString& path)> open);
    ~HandoverQueue();
    HandoverQueue(const HandoverQueue&) = delete;
    HandoverQueue& operator=(const HandoverQueue&) = delete;

    // Queued now, opened later from the main loop.
    void Push(const wxString& path);
    size_t Waiting() const { return paths_.size(); }

private:
    class Poll : public wxTimer {
    public:
        explicit Poll(HandoverQueue* queue) : queue_(queue) {}
        void Notify() override { queue_->drain(); }

    private:
        HandoverQueue* queue_;
    };

    void drain();

    std::function<void(const wxString&)> open_;
    std::deque<wxString> paths_;
    bool draining_ = false;
    Poll poll_;
};

}  // namespace desktop
