// An installation whose bin/Vellumark is a script that records how it was
// started: its argv, its working folder and the bytes of the list file it
// was given (its last argument). The registry file names the installation
// and TMPDIR a private folder for the lists, both for the fixture's life.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scoped_env.h"
#include "temp_dir.h"

namespace shellext_test {

struct RecordedRun {
    std::vector<std::string> argv;
    std::string folder;
    std::string list;  // the list file's bytes when the script read them
};

class RecordingInstallation {
public:
    // The registry names root() (with its trailing "/").
    RecordingInstallation();

    const std::string& root() const { return root_; }  // ends with "/"
    std::string binFolder() const { return root_ + "bin"; }
    const std::string& listFolder() const { return lists_.path(); }

    // The registry file's whole text (the default names root()).
    void writeRegistry(const std::string& text);
    void removeProgram();

    // The next run of the script, waited for at most ten seconds; false
    // when none came.
    bool waitForRun(RecordedRun* run);
    // Forgets a recorded run.
    void clearRun();
    // The list files now in the list folder.
    std::vector<std::string> lists() const;

private:
    testkit::TempDir dir_;
    testkit::TempDir lists_;
    std::string root_;
    std::unique_ptr<testkit::ScopedEnv> registry_;
    std::unique_ptr<testkit::ScopedEnv> tmpdir_;
};

}  // namespace shellext_test
