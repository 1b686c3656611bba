// The files an update leaves behind, each written whole before it takes its
// name, so a failure leaves what was there before:
// - the updater, "<user folder>/.Ostrova/update/OstrovaUpdate.exe" (folder
//   0700, file 0700): outside the private temporary folder, which goes at
//   exit, before the updater runs;
// - the downloaded root database in the private temporary folder, made new
//   (O_EXCL), for the library's check;
// - the installed root database, replaced by exactly the checked bytes with
//   mode 0644, so every user of the installation still reads it.
#pragma once

#include <string>

namespace desktop {

// The updater's path, or "" when it could not be written.
std::string SaveUpdater(const std::string& homeDir, const std::string& program);
// path (in a folder only this process writes) holds exactly bytes, made
// anew; false when it cannot be.
bool WriteFreshFile(const std::string& path, const std::string& bytes);
// installedPath replaced by bytes (0644, flushed, renamed over it); false
// with the installed file untouched.
bool InstallRootDatabase(const std::string& installedPath, const std::string& bytes);

}  // namespace desktop
