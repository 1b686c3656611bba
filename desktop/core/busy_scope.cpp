// The toolkit's busy notice, and the one place its text is written.
#include "busy_scope.h"

#include <wx/busyinfo.h>
#include <wx/utils.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace desktop {

const char kBusyText[] = "Attendere Prego";

namespace {

class ToolkitNotice : public BusyNotice {
public:
    ToolkitNotice(wxWindow* parent, bool disableWindows) : parent_(parent) {
        // Disabled first: the notice itself must stay drawn.
        if (disableWindows) disabler_.emplace();
        info_.emplace(kBusyText, parent);
    }
    void takeDown() override { info_.reset(); }
    void putBack() override {
        if (!info_) info_.emplace(kBusyText, parent_);
    }
    ~ToolkitNotice() override {
        info_.reset();
        disabler_.reset();
    }

private:
    wxWindow* parent_;
    std::optional<wxWindowDisabler> disabler_;
    std::optional<wxBusyInfo> info_;
};

// The notices of the scopes alive, oldest first.
std::vector<BusyNotice*>& liveNotices() {
    static std::vector<BusyNotice*> live;
    return live;
}

BusyNoticeMaker& maker() {
    static BusyNoticeMaker installed;
    return installed;
}

}  // namespace

BusyScope::BusyScope(wxWindow* parent, Windows windows) {
    const bool disable = windows == DisableWindows;
    if (maker())
        notice_ = maker()(parent, disable);
    else
        notice_ = std::make_unique<ToolkitNotice>(parent, disable);
    if (notice_) liveNotices().push_back(notice_.get());
}

BusyScope::~BusyScope() {
    std::vector<BusyNotice*>& live = liveNotices();
    live.erase(std::remove(live.begin(), live.end(), notice_.get()), live.end());
}

PromptScope::PromptScope() : takenDown_(liveNotices()) {
    for (auto notice = takenDown_.rbegin(); notice != takenDown_.rend(); ++notice) (*notice)->takeDown();
}

PromptScope::~PromptScope() {
    // Scopes end in reverse order of their start, so every notice taken
    // down here is still alive.
    for (BusyNotice* notice : takenDown_) notice->putBack();
}

void useBusyNotice(BusyNoticeMaker replacement) { maker() = std::move(replacement); }

}  // namespace desktop
