// The toolkit's busy notice, and the one place its text is written.
#include "busy_scope.h"

#include <wx/busyinfo.h>
#include <wx/utils.h>

#include <optional>
#include <utility>

namespace desktop {

const char kBusyText[] = "Attendere Prego";

namespace {

class ToolkitNotice : public BusyNotice {
public:
    ToolkitNotice(wxWindow* parent, bool disableWindows) {
        // Disabled first: the notice itself must stay drawn.
        if (disableWindows) disabler_.emplace();
        info_.emplace(kBusyText, parent);
    }
    ~ToolkitNotice() override {
        info_.reset();
        disabler_.reset();
    }

private:
    std::optional<wxWindowDisabler> disabler_;
    std::optional<wxBusyInfo> info_;
};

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
}

BusyScope::~BusyScope() = default;

void useBusyNotice(BusyNoticeMaker replacement) { maker() = std::move(replacement); }

}  // namespace desktop
