// No toolkit assertion box ever reaches a user: the program's handler turns
// a failed toolkit assertion into an error record of the library's trace
// (nothing when the trace is off) and carries on, as a release build should.
// Tests install their own handler, which fails the test instead.
#pragma once

namespace desktop {

void installAssertTrace();

}  // namespace desktop
