// A picture of the whole test display for a reviewer (ImageMagick's
// "import -window root"). The first capture after a window changes size can
// show it unpainted, so captures repeat until two in a row agree.
#pragma once

#include <string>

namespace testkit::gui {

// Saves the display as a PNG: name is a path when it begins with '/', else
// "<name>.png" in the build's "screenshots" folder. The path written, or ""
// when the display could not be captured.
std::string saveScreenshot(const std::string& name);

}  // namespace testkit::gui
