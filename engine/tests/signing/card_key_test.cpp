#include "signing_fixture.h"
#include "token/signer_key.h"

namespace signingtest {
namespace {
class CardKeyTest : public SigningTest {};
TEST_F(CardKeyTest, Debug) {
    start();
    std::string keyId;
    auto cert = halvard::token::getSignerCertificate(world.slashKey.slot.c_str(), "0", "a/b", nullptr, nullptr, &keyId);
    EXPECT_NE(cert, nullptr);
    auto key = halvard::token::buildTokenKey("0", world.slashKey.slot.c_str(), keyId, "12/34/56", nullptr, cert.get(), 1, nullptr, nullptr);
    EXPECT_NE(key, nullptr);
    std::cerr << world.slashKey.slot << " " << world.rsa2048.slot << "\n";
}
}
}
