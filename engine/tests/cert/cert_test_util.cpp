/*
 * Builds the shared test root and an intermediate CA made from it, each once on first use as a
 * function-local static, and returns that same object on every call.
 */
#include "cert_test_util.h"

namespace certtest {

const testkit::Credential& testRoot() {
    static const testkit::Credential root = testkit::makeRoot("Record Test Root");
    return root;
}

const testkit::Credential& testCa() {
    static const testkit::Credential ca = testkit::makeIntermediate(testRoot(), "Record Test CA");
    return ca;
}

}  // namespace certtest
