// WS_test, the developer self-test: one message of the caller's, then a
// certificate list for a test account that only the environment can name.
#include <vector>

#include "common/secret.h"
#include "db/listed_record.h"
#include "log/log.h"
#include "platform/environment.h"
#include "remote/remote_client.h"
#include "remote/ws_request.h"

namespace halvard::remote {

void wsTest(const char* url, const char* message, size_t length) {
    constexpr const char* kLabel = "_WS_test";
    log::info(kLabel, "%s", "Inizio Test Invio WS");
    sendRequest(message, url, length);
    const std::string user = platform::environmentValue(kTestUserVariable);
    Secret password(platform::environmentValue(kTestPasswordVariable).c_str());
    if (user.empty() || password.empty()) {
        log::info(kLabel, "No test account (%s, %s): certificate list skipped", kTestUserVariable,
                  kTestPasswordVariable);
    } else {
        std::vector<TOLM_CERT> scratch(db::kListCapacity);
        Identity account;
        account.user = user.c_str();
        account.password = password.c_str();
        account.otpType = kDefaultOtpType;
        retrieveCerts(url, account, scratch.data());
    }
    log::info(kLabel, "%s", "Fine Test Invio WS");
}

}  // namespace halvard::remote
