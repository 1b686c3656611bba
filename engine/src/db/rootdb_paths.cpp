/*
 * One function-local static optional holds the paths: empty until setPaths stores a copy, after
 * which paths() points into it.
 */
#include "db/rootdb_paths.h"

#include <optional>

namespace halvard::rootdb {
namespace {
std::optional<Paths>& state() {
    static std::optional<Paths> value;
    return value;
}
}  // namespace

void setPaths(const Paths& paths) { state() = paths; }

const Paths* paths() { return state() ? &*state() : nullptr; }

}  // namespace halvard::rootdb
