// The program test: the name, the execute bits, then GIO's content type.
#include "program_file.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "platform/posix/posix_file.h"

namespace desktop {
namespace {

// What GIO reads of a file to guess its type.
constexpr size_t kSniffBytes = 4096;

// The last path element without trailing blanks and dots.
std::string trimmedName(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.' || name.back() == '\t')) name.pop_back();
    return name;
}

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool executableType(const char* name, const unsigned char* data, size_t size) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name, data, size, &uncertain);
    if (type == nullptr) return false;
    // GIO counts every text as possibly executable (a script is text): only
    // a text that is also a program's type counts here.
    const bool program =
        g_content_type_can_be_executable(type) &&
        (!g_content_type_is_a(type, "text/plain") || g_content_type_is_a(type, "application/x-executable"));
    const bool entry = g_content_type_is_a(type, "application/x-shellscript") ||
                       g_content_type_is_a(type, "application/x-desktop") ||
                       g_content_type_is_a(type, "application/x-sharedlib") ||
                       g_content_type_is_a(type, "application/x-ms-dos-executable");
    g_free(type);
    return program || entry;
}

}  // namespace

bool IsProgramFile(const std::string& path) {
    const std::string trimmed = trimmedName(path);
    std::string upper = trimmed;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Windows' programs and scripts, installers and shortcuts, the package
    // formats a double click installs, and shell scripts the system's type
    // list knows only as "*.sh" (a "#!" line is not needed to run them).
    static const char* const endings[] = {
        ".EXE", ".BAT",  ".CMD", ".VBS", ".JS",   ".JAR",        ".SH",   ".DESKTOP", ".MSI", ".PS1", ".LNK",  ".COM",
        ".SCR", ".JNLP", ".DEB", ".RPM", ".SNAP", ".FLATPAKREF", ".BASH", ".ZSH",     ".KSH", ".CSH", ".TCSH",
    };
    for (const char* ending : endings)
        if (endsWith(upper, ending)) return true;

    // The name as the system reads it (GIO's globs know their case), then
    // the file itself.
    if (executableType(trimmed.c_str(), nullptr, 0)) return true;

    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info;
    bool program = false;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        program = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
        if (!program) {
            unsigned char head[kSniffBytes];
            const ssize_t got = platform::readRetrying(fd, head, sizeof head);
            if (got > 0) program = executableType(trimmed.c_str(), head, static_cast<size_t>(got));
        }
    }
    close(fd);
    return program;
}

}  // namespace desktop
