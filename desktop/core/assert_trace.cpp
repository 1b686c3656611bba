// The assertion handler of the program.
#include "assert_trace.h"

#include <wx/debug.h>
#include <wx/string.h>

#include "halvard.h"

namespace desktop {
namespace {

void traceAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                    const wxString& message) {
    TRACE_error("wxAssert", "%s:%d %s: %s %s", file.utf8_str().data(), line, function.utf8_str().data(),
                condition.utf8_str().data(), message.utf8_str().data());
}

}  // namespace

// Replaces the toolkit's handler for the whole process, so from here on every failed toolkit
// assertion calls traceAssertion and no dialog opens.
void installAssertTrace() { wxSetAssertHandler(traceAssertion); }

}  // namespace desktop
