// A file whose reads fail half way: the faulty file system (ostrova_faulty_fs,
// FUSE) mounted in a folder for the life of the object. Where FUSE cannot
// mount (no /dev/fuse, no right to mount) mounted() is false and the test
// skips itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace testkit::faultyfs {

class FaultyFile {
public:
    // A file of size bytes whose reads fail from failAt on, under folder
    // (which must exist and be empty).
    FaultyFile(const std::string& folder, uint64_t size, uint64_t failAt);
    // Unmounts and waits for the server.
    ~FaultyFile();
    FaultyFile(const FaultyFile&) = delete;
    FaultyFile& operator=(const FaultyFile&) = delete;

    bool mounted() const { return mounted_; }
    std::string path() const { return folder_ + "/input.bin"; }

private:
    std::string folder_;
    pid_t server_ = -1;
    bool mounted_ = false;
};

}  // namespace testkit::faultyfs
