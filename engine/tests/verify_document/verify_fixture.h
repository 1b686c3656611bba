// Shared pieces of the envelope verification tests: an installation whose
// root database trusts chosen roots with the engine started on it, a call of
// Tolm_VerifyDocument into guarded records, and the signer tree a fixture
// holds as read back from its DER.
#pragma once

#include <openssl/pkcs7.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "envelope_kit.h"
#include "halvard.h"
#include "pki_kit.h"
#include "temp_dir.h"
#include "trusted_installation.h"

namespace verifytest {

using testkit::Credential;

using testkit::TrustedInstallation;

// One call of Tolm_VerifyDocument.
struct Outcome {
    int result = 0;
    std::vector<TOLM_SIGNER> records;  // the capacity's records
    bool guardIntact = true;           // nothing written past the capacity
    bool contentWritten = false;
    std::string content;
};

inline const int64_t kNow = static_cast<int64_t>(time(nullptr));

// Records start as a fill pattern, so that both the clearing and a write
// past the capacity show. contentPath "" means a fresh file beside the
// envelope.
Outcome verify(const std::string& envelopePath, int64_t date = kNow, int capacity = 50,
               const std::string& contentPath = "");

std::string writeEnvelope(const testkit::TempDir& dir, const std::string& name, const std::string& bytes);

// One node of the signer tree as the file holds it, depth first, with the
// signer named by its certificate's common name.
struct Node {
    std::string name;
    int parent;
    int position;
};
inline bool operator==(const Node& a, const Node& b) {
    return a.name == b.name && a.parent == b.parent && a.position == b.position;
}
inline std::ostream& operator<<(std::ostream& out, const Node& n) {
    return out << "{" << n.name << ", parent " << n.parent << ", position " << n.position << "}";
}
// The tree read back from der; names maps serial texts to names.
std::vector<Node> signerTree(const std::string& der, const std::map<std::string, std::string>& names);

// Common name -> serial text of each credential, for signerTree.
std::map<std::string, std::string> namesBySerial(const std::vector<const Credential*>& holders);

// The records as nodes, for comparison with signerTree.
std::vector<Node> recordTree(const Outcome& outcome);

std::string commonName(const TOLM_SIGNER& record);

}  // namespace verifytest
