// The busy notice "Attendere Prego" for the length of a library call that
// may take a while, with every window disabled unless the caller keeps them
// working. The operations raise it through this scope only, so that tests
// without a display install a notice of their own (or none).
#pragma once

#include <functional>
#include <memory>

class wxWindow;

namespace desktop {

// The notice's text; tests look for the notice by it.
extern const char kBusyText[];

// What a busy scope holds up while it lives.
class BusyNotice {
public:
    virtual ~BusyNotice() = default;
};

class BusyScope {
public:
    enum Windows { DisableWindows, KeepWindows };
    // The notice over parent (none: centred on the screen).
    explicit BusyScope(wxWindow* parent = nullptr, Windows windows = DisableWindows);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::unique_ptr<BusyNotice> notice_;
};

// Makes the notice a scope shows; an empty maker puts the toolkit's back.
using BusyNoticeMaker = std::function<std::unique_ptr<BusyNotice>(wxWindow* parent, bool disableWindows)>;
void useBusyNotice(BusyNoticeMaker maker);

}  // namespace desktop
