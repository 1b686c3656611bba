#include "operation_hooks.h"

namespace desktop {

OperationHooks& operationHooks() {
    static OperationHooks hooks{[](wxWindow*, const wxString&, const wxString&) {}};
    return hooks;
}

}  // namespace desktop
