// The busy notice "Attendere Prego" for the length of a library call that
// may take a while, with every window disabled unless the caller keeps them
// working. The operations raise it through this scope only, so that tests
// without a display install a notice of their own (or none). A prompt that
// waits for the user takes the notices down while it is up (PromptScope):
// a notice stays on top and would hide the prompt and take its keys.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class wxWindow;

namespace desktop {

// The notice's text; tests look for the notice by it.
extern const char kBusyText[];

// What a busy scope holds up while it lives.
class BusyNotice {
public:
    virtual ~BusyNotice() = default;
    // Taken down while a prompt is up, then put back; windows stay disabled.
    virtual void takeDown() {}
    virtual void putBack() {}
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

// Held while a prompt waits for the user: the notices of the busy scopes
// alive now are taken down, and put back when it ends. A scope begun meanwhile
// (work the prompt itself does) shows its notice as usual.
class PromptScope {
public:
    PromptScope();
    ~PromptScope();
    PromptScope(const PromptScope&) = delete;
    PromptScope& operator=(const PromptScope&) = delete;

private:
    std::vector<BusyNotice*> takenDown_;
};

// Makes the notice a scope shows; an empty maker puts the toolkit's back.
using BusyNoticeMaker = std::function<std::unique_ptr<BusyNotice>(wxWindow* parent, bool disableWindows)>;
void useBusyNotice(BusyNoticeMaker maker);

}  // namespace desktop
