// A private installation root ("install", with an empty token list and a
// signed root database listing the given roots) and user folder ("home",
// the USERPROFILE for the object's life), with the engine started on them;
// stopped when the object goes. Failures throw std::runtime_error.
#pragma once

#include <string>
#include <vector>

#include "pki_kit.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace testkit {

class TrustedInstallation {
public:
    explicit TrustedInstallation(const std::vector<const Credential*>& roots);
    ~TrustedInstallation();
    TrustedInstallation(const TrustedInstallation&) = delete;
    TrustedInstallation& operator=(const TrustedInstallation&) = delete;

    // A path in the private folder, beside "install" and "home".
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
    ScopedEnv userFolder_;
};

}  // namespace testkit
