// Secrets on the command line are visible to every user of the machine, so
// an operand given as "-" for a PIN, a password or an OTP is read from
// standard input instead: one line per "-" operand, in operand order, the
// line end (LF or CR LF) cut. A secret that is literally "-" therefore
// cannot be given on the command line.
#pragma once

#include <initializer_list>
#include <vector>

#include "common/secret.h"

// The secrets at the given argv positions, in that order, each from argv or,
// for "-", from the next line of standard input. False when a line could not
// be read (end of input before it, a read error, a line over the limit).
bool readSecretOperands(char** argv, std::initializer_list<int> positions, std::vector<halvard::Secret>& secrets);
