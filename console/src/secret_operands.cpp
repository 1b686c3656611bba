// Secret operands from standard input. Read one byte at a time with read(2):
// nothing of a later line is consumed ahead (each "-" gets its own line) and
// no copy stays behind in a stdio buffer.
#include "secret_operands.h"

#include <unistd.h>

#include <cstring>
#include <utility>

#include <openssl/crypto.h>

#include "platform/posix/posix_file.h"

namespace {

// Longer than any PIN, password or one-time code a service takes.
constexpr size_t kMaxSecretLine = 1024;

// The next line of standard input without its line end. A last line without
// a line end counts; end of input before any byte does not.
bool readSecretLine(halvard::Secret& secret) {
    char line[kMaxSecretLine + 2];
    size_t length = 0;
    bool sawByte = false;
    bool ended = false;
    bool newline = false;
    while (!ended) {
        char byte = 0;
        const ssize_t got = platform::readRetrying(STDIN_FILENO, &byte, 1);
        if (got < 0) break;
        if (got == 0) {
            ended = sawByte;
            break;
        }
        sawByte = true;
        if (byte == '\n') {
            ended = newline = true;
            break;
        }
        if (length == sizeof line) break;  // over the limit: refused below
        line[length++] = byte;
    }
    const bool ok = ended && length <= kMaxSecretLine;
    if (ok) {
        if (newline && length > 0 && line[length - 1] == '\r') --length;
        secret.assign(line, length);
    }
    OPENSSL_cleanse(line, sizeof line);
    return ok;
}

}  // namespace

bool readSecretOperands(char** argv, std::initializer_list<int> positions, std::vector<halvard::Secret>& secrets) {
    secrets.clear();
    for (int position : positions) {
        halvard::Secret secret;
        if (strcmp(argv[position], "-") == 0) {
            if (!readSecretLine(secret)) return false;
        } else {
            secret.assign(argv[position], strlen(argv[position]));
        }
        secrets.push_back(std::move(secret));
    }
    return true;
}
