// A structural diff of an envelope before and after an insertion: which
// elements the output has that the input has not, and whether everything
// else stands byte for byte where it stood. Read with our own small BER
// parser, independent of the engine's.
#pragma once

#include <string>
#include <vector>

namespace signingtest {

struct InsertedElement {
    std::string bytes;
    bool atEnd;  // the last of its parent's children
};

struct SpliceDiff {
    bool kept = false;  // every input element and the trailing bytes in place
    std::string why;    // when not
    std::vector<InsertedElement> inserted;
};

// Every input element off the insertion path must be byte-identical in the
// output; an element on it keeps its tag, an indefinite length unchanged,
// and a definite one gets the minimal form of its new length.
SpliceDiff diffSplice(const std::string& input, const std::string& output);

// The envelope with only its last top-level signer info (the copy that
// checks one signer with openssl cms): the other fields as they are.
std::string withOnlyLastSigner(const std::string& envelope);

// The envelope with bytes appended to the contents of the element that path
// leads to (child indices from the outermost element down, -1 the last
// child) and every definite length around them rewritten in its minimal
// form: a fixture whose lengths hold, whatever the appended bytes are.
std::string appendInside(const std::string& envelope, const std::vector<int>& path, const std::string& bytes);

}  // namespace signingtest
