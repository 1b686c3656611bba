#include "sibling_temp.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/posix/replace_file.h"
#include "text_conversion.h"

namespace desktop {

SiblingTemp::SiblingTemp(const wxString& target)
    : target_(target), file_(platform::folderOf(LocalBytes(target)) + "/.ostrova-XXXXXX") {
    if (!file_.made()) return;
    // The library writes its own file over this one; a file of 0600 must not
    // be what stays behind should it keep ours.
    const bool ready = fchmod(file_.fd(), 0666 & ~platform::currentUmask()) == 0 && file_.closeFd();
    if (!ready) file_ = platform::TempFile();
}

wxString SiblingTemp::path() const { return FromLocal(file_.path().c_str()); }

bool SiblingTemp::replaceTarget() {
    if (!file_.made()) return false;
    if (rename(file_.path().c_str(), LocalBytes(target_).c_str()) != 0) return false;
    file_.keep();
    platform::syncFolderOf(LocalBytes(target_));
    return true;
}

}  // namespace desktop
