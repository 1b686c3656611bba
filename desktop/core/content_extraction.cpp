/*
 * Extraction support for the document window. CopyContentOver writes the source into a temporary
 * file in the target's folder, flushes it to disk, renames it over the target and then syncs the
 * folder. Descriptor closes the source on every return. ExtractionWildcard builds the save
 * chooser's filter from the target name alone.
 */
#include "content_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/posix_file.h"
#include "platform/posix/replace_file.h"
#include "text_conversion.h"

namespace desktop {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool CopyContentOver(const wxString& from, const wxString& target) {
    const std::string source = LocalBytes(from), destination = LocalBytes(target);
    // A name with no local-encoding bytes cannot be opened, so it fails here.
    if (source.empty() || destination.empty()) return false;
    const Descriptor in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    // Only regular files are copied; a folder or a pipe is refused before any temporary exists.
    if (in.get() < 0 || fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

    // The temporary sits in the target's own folder so the rename stays on one filesystem and
    // replaces the target in one step.
    platform::TempFile temp(destination + ".XXXXXX");
    // With umask 022 the copy gets mode 0644, as a file the user creates would.
    if (!temp.made() || fchmod(temp.fd(), 0666 & ~platform::currentUmask()) != 0) return false;
    char buffer[65536];
    for (;;) {
        // A read error returns at once; the target is not yet touched.
        const ssize_t got = platform::readRetrying(in.get(), buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) break;
        if (!platform::writeAll(temp.fd(), buffer, static_cast<size_t>(got))) return false;
    }
    // The data is flushed and the descriptor closed before the rename, so the renamed file is
    // complete on disk.
    if (fsync(temp.fd()) != 0 || !temp.closeFd()) return false;
    if (rename(temp.path().c_str(), destination.c_str()) != 0) return false;
    // keep() is reached only after a successful rename; every earlier return leaves the temporary
    // to TempFile.
    temp.keep();
    // Its result is ignored: the target is already in place.
    platform::syncFolderOf(destination);
    return true;
}

wxString ExtractionWildcard(const wxString& target) {
    // The file name's extension: a '.' in a folder name is none.
    const wxString name = target.AfterLast('/');
    // "/home/a.b/doc" gives name "doc" and no extension; "report.pdf" gives "pdf".
    const wxString extension = name.Find('.') == wxNOT_FOUND ? wxString() : name.AfterLast('.');
    // An extension that is empty or blanks only, as in "name.", adds no filter of its own.
    const wxString filter = wxString(extension).Trim(true).empty()
                                ? wxString()
                                : "File da Estrarre (*." + extension + ")|*." + extension + "|";
    return filter + "File da Estrarre (*.*)|*";
}

}  // namespace desktop
