/*
 * Starts a program through g_spawn_async, turning argv into the null-terminated gchar* array GLib
 * takes.
 */
#include "spawn_program.h"

#include <glib.h>

namespace shellext {

bool spawnProgram(const std::vector<std::string>& argv, const std::string& folder) {
    if (argv.empty()) return false;
    std::vector<gchar*> args;
    // The pointers borrow argv's strings, which outlive the call. The const_cast only fits GLib's
    // parameter type.
    for (const auto& arg : argv) args.push_back(const_cast<gchar*>(arg.c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    const gboolean started =
        g_spawn_async(folder.c_str(), args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return started;
}

}  // namespace shellext
