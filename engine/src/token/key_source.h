// Where a signing export's key lives, read once from the export's texts:
// on a card (its address, the key id and the PIN) or at the remote-signing
// service (the account). A field the caller left NULL stays empty here, so
// each step below fails at the point where it failed with the texts.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "common/secret.h"
#include "token/card_address.h"

namespace halvard::token {

struct CardSource {
    std::optional<CardAddress> address;
    std::optional<std::string> keyId;  // CKA_ID bytes (TOLM_CERT.NickName)
    std::optional<Secret> pin;
};

struct RemoteAccount {
    std::string url;
    std::optional<std::string> user;
    std::optional<std::string> certificateSelector;
    std::optional<Secret> password;
    std::optional<Secret> otpPassword;  // the key needs one, if only an empty one
    std::optional<Secret> session;      // none: sign without a session
    std::string otpType;
};

using KeySource = std::variant<CardSource, RemoteAccount>;

}  // namespace halvard::token
