// The output of an export that writes a file from scratch (signed
// envelopes, exported certificates): written to a temporary file in the
// output's folder and renamed over the output only once every write, the
// flush, the sync and the close succeeded. A failure at any point leaves no
// output behind and an older file of that name as it was. The temporary
// file is "<output>.<pid>.XXXXXX" (or ".ostrova.<pid>.XXXXXX" in the same
// folder for a name too long for that); before writing, the ones of this
// pattern that writers now gone left beside the output are removed.
#pragma once

#include <openssl/bio.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/posix/posix_file.h"

namespace halvard {

class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    // Removes the temporary file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return stream_ != nullptr; }
    FILE* stream() const { return stream_; }
    // A BIO over the stream (it does not close it), or NULL.
    BIO* bio();
    // Flushes what was written, so that the temporary file (tempPath()) can
    // be read back and checked before the commit.
    bool flush();
    const std::string& tempPath() const { return temp_.path(); }
    // Has a thread of the output's own sync to disk what the stream handed
    // the kernel so far, while the caller writes on: for a large output
    // written over seconds, the disk and its cache flushes then work while
    // the rest is made, and the sync of the commit finds little left (hints
    // to write back alone left the commit's sync most of its time). What
    // each sync wrote is dropped from the page cache, so that the output
    // does not fill it. A failed sync fails the commit; the thread has
    // ended when commit() or the destructor returns.
    void startWriteback();
    // Flushes and syncs the file, closes it and renames it over the output.
    bool commit();

private:
    class BackgroundSync;

    void discard();

    std::string path_;
    platform::TempFile temp_;
    FILE* stream_ = nullptr;
    BIO* bio_ = nullptr;
    std::unique_ptr<BackgroundSync> syncer_;
};

// True when both paths name one existing file (same device and inode),
// whatever their text: writing one would destroy the other.
bool sameFile(const char* first, const char* second);

}  // namespace halvard
