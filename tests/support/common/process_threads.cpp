/*
 * Counts this process's threads as the entries under /proc/self/task, one per thread.
 */
#include "process_threads.h"

#include <filesystem>

namespace testkit {

size_t threadCount() {
    size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)task;
        ++count;
    }
    return count;
}

}  // namespace testkit
