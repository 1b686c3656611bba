// The files an update leaves behind, each written whole before it takes its
// name, so a failure leaves what was there before:
// - the updater, "<user folder>/.Ostrova/update/OstrovaUpdate.exe" (folder
//   0700, file 0700): outside the private temporary folder, which goes at
//   exit, before the updater runs;
// - the downloaded root database in the private temporary folder, made new
//   (O_EXCL), for the library's check;
// - the installed root database, replaced by exactly the checked bytes with
//   mode 0644, so every user of the installation still reads it.
//
// A download is written once, from the library's buffer, and everything
// after reads the file: the updater and the installed database are copied
// from the checked download in pieces (the updater of a small BER envelope,
// checked in memory, from there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "updater_signature.h"

namespace desktop {

// The updater's folder, made (0700) when missing; "" when it cannot be.
std::string UpdaterFolder(const std::string& homeDir);
// The updater made of the checked program, in folder: read from fd (the
// envelope's file) where the program lies in it, or from memory; its path,
// or "" when it could not be written.
std::string SaveUpdater(const std::string& folder, int fd, const SignedUpdater& updater);
// path (in a folder only this process writes) holds exactly bytes, made
// anew; false when it cannot be.
bool WriteFreshFile(const std::string& path, const unsigned char* bytes, size_t size);
// installedPath replaced by the bytes of the checked file (0644, flushed,
// renamed over it); false with the installed file untouched.
bool InstallRootDatabase(const std::string& installedPath, const std::string& checkedPath);

}  // namespace desktop
