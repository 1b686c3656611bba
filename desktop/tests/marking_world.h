// What the time-marking window tests share: the authority the loopback
// service signs with (its root trusted by the test installations), the
// checks a written mark and a written ".m7m" must pass, and the files a
// road leaves in a folder.
#pragma once

#include <set>
#include <string>

#include "pki_kit.h"
#include "temp_dir.h"

namespace desktoptest {

struct MarkAuthority {
    testkit::Credential root;
    testkit::Credential tsa;
};
// Made once per test program.
const MarkAuthority& markAuthority();

// Every entry under folder (relative names, folders included); none when it
// does not exist.
std::set<std::string> filesUnder(const std::string& folder);
// Entries of the private temporary folder.
std::set<std::string> temporaryFiles();

// `openssl ts -verify` accepts tsr as a mark of document by the authority.
void expectMarkOf(const std::string& tsr, const std::string& document);
// The ".m7m" splits (M7M_divide) into envelope's bytes and a mark of them.
void expectJoinOf(const std::string& m7m, const std::string& envelope);
// The envelope a ".m7m" holds, once its mark checked out as a mark of it
// ("" when it does not split).
std::string envelopeOfJoin(const std::string& m7m);
// The content of a DER signed envelope whose signatures verify (openssl
// cms, the signer chain not checked); "" when it does not.
std::string signedContent(const std::string& envelopeBytes);

}  // namespace desktoptest
