/*
 * Default hooks stay until the main window installs its own: nothing opens, the chooser gives -1
 * and there is no main window.
 */
#include "operation_hooks.h"

namespace desktop {

OperationHooks& operationHooks() {
    static OperationHooks hooks{[](wxWindow*, const wxString&, const wxString&) {}, [](wxWindow*, const wxString&) {},
                                [](wxWindow*, const wxArrayString&) { return -1; },
                                []() -> wxWindow* { return nullptr; }};
    return hooks;
}

}  // namespace desktop
