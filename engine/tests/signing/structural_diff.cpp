/*
 * Parses BER into a tree of offsets and uses it three ways. diffSplice walks the input and output
 * trees together to find elements the output added. appendInside rebuilds every header on a child
 * path after appending bytes. withOnlyLastSigner reassembles an envelope around the last element
 * of its signed data's last field. A Node holds offsets into the string it was parsed from, so it
 * must always be read with that same string.
 */
#include "structural_diff.h"

#include <stdexcept>

namespace signingtest {
namespace {

// Offsets into the parsed string. start is the tag's first byte and contents the first byte after
// the length. end is one past the element, and for indefinite length that includes the two zero
// bytes.
struct Node {
    size_t start = 0;
    size_t contents = 0;
    size_t end = 0;
    size_t tagLength = 0;
    bool constructed = false;
    bool indefinite = false;
    std::vector<Node> children;
};

// No byte at or past limit is read. A definite child gets its parent's end as limit, so a child
// that overruns its parent throws.
Node parse(const std::string& bytes, size_t at, size_t limit) {
    Node node;
    node.start = at;
    auto byte = [&](size_t i) {
        if (i >= limit) throw std::runtime_error("BER: element past its limit");
        return static_cast<unsigned char>(bytes[i]);
    };
    size_t p = at;
    const unsigned char first = byte(p++);
    node.constructed = (first & 0x20) != 0;
    // High-tag-number form: tag bytes continue while bit 0x80 is set, so 1F 81 01 gives tagLength
    // 3.
    if ((first & 0x1F) == 0x1F)
        while (byte(p++) & 0x80) {
        }
    node.tagLength = p - at;
    const unsigned char lead = byte(p++);
    size_t length = 0;
    if (lead == 0x80) {
        node.indefinite = true;
    } else if (lead & 0x80) {
        // Long form: lead 0x82 followed by 01 00 gives length 256.
        for (unsigned i = 0; i < (lead & 0x7Fu); ++i) length = (length << 8) | byte(p++);
    } else {
        length = lead;
    }
    node.contents = p;
    if (!node.indefinite) {
        node.end = p + length;
        if (node.end > limit) throw std::runtime_error("BER: length past its limit");
    }
    if (!node.constructed) {
        if (node.indefinite) throw std::runtime_error("BER: indefinite primitive");
        return node;
    }
    size_t child = p;
    try {
        for (;;) {
            // A 00 00 pair ends indefinite contents, and end is set past it.
            if (node.indefinite && byte(child) == 0 && byte(child + 1) == 0) {
                node.end = child + 2;
                break;
            }
            if (!node.indefinite && child == node.end) break;
            node.children.push_back(parse(bytes, child, node.indefinite ? limit : node.end));
            child = node.children.back().end;
        }
    } catch (const std::runtime_error&) {
        // Contents that are no BER (an attribute value's own bytes, say)
        // are compared whole, as opaque bytes.
        if (node.indefinite) throw;
        node.children.clear();
        node.constructed = false;
    }
    return node;
}

std::string minimalLength(size_t length) {
    // Below 0x80 the length takes one byte. For example, 300 becomes digits 01 2C and then 82 01
    // 2C.
    if (length < 0x80) return std::string(1, static_cast<char>(length));
    std::string digits;
    for (size_t rest = length; rest != 0; rest >>= 8) digits.insert(digits.begin(), static_cast<char>(rest & 0xFF));
    return std::string(1, static_cast<char>(0x80 | digits.size())) + digits;
}

class Differ {
public:
    Differ(const std::string& a, const std::string& b) : a_(a), b_(b) {}

    // Returns true when y is x, either unchanged or with children inserted at any depth. An
    // element that differs must keep its tag, be constructed and keep its length form. Its header
    // must then be the tag plus the minimal length of y's contents, or x's unchanged header when
    // indefinite.
    bool element(const Node& x, const Node& y, std::vector<InsertedElement>* inserted, std::string* why) {
        if (bytesOf(a_, x) == bytesOf(b_, y)) return true;
        if (a_.substr(x.start, x.tagLength) != b_.substr(y.start, y.tagLength) || !x.constructed ||
            x.indefinite != y.indefinite) {
            *why = "element at " + std::to_string(x.start) + " changed";
            return false;
        }
        const std::string header = b_.substr(y.start, y.contents - y.start);
        const std::string expected = x.indefinite
                                         ? a_.substr(x.start, x.contents - x.start)
                                         : a_.substr(x.start, x.tagLength) + minimalLength(y.end - y.contents - 0);
        if (header != expected) {
            *why = "header at " + std::to_string(x.start) + " not the expected one";
            return false;
        }
        size_t i = 0;
        // Greedy matching: each output child is tried against the next unmatched input child. A
        // match keeps its nested insertions. Otherwise the whole output child is recorded as
        // inserted, with atEnd set if it is the last. Input A B against output A N B yields N with
        // atEnd false.
        for (size_t j = 0; j < y.children.size(); ++j) {
            std::vector<InsertedElement> inner;
            std::string innerWhy;
            if (i < x.children.size() && element(x.children[i], y.children[j], &inner, &innerWhy)) {
                inserted->insert(inserted->end(), inner.begin(), inner.end());
                ++i;
                continue;
            }
            if (!innerWhy.empty()) *why = innerWhy;
            inserted->push_back(InsertedElement{bytesOf(b_, y.children[j]), j + 1 == y.children.size()});
        }
        // Any input child left unmatched fails the element, and a reason recorded deeper takes
        // precedence over the generic one.
        if (i != x.children.size()) {
            if (why->empty()) *why = "element at " + std::to_string(x.children[i].start) + " lost";
            return false;
        }
        return true;
    }

private:
    static std::string bytesOf(const std::string& s, const Node& n) { return s.substr(n.start, n.end - n.start); }
    const std::string& a_;
    const std::string& b_;
};

std::string appendedInside(const std::string& in, const Node& node, const std::vector<int>& path, size_t depth,
                           const std::string& bytes) {
    const size_t contentsEnd = node.indefinite ? node.end - 2 : node.end;
    std::string contents;
    // At the end of path the bytes go after the existing contents. Above it, the rebuilt child
    // replaces the old one between its unchanged siblings.
    if (depth == path.size()) {
        contents = in.substr(node.contents, contentsEnd - node.contents) + bytes;
    } else {
        if (node.children.empty()) throw std::runtime_error("appendInside: no element there");
        // A negative index selects the last child.
        const size_t index = path[depth] < 0 ? node.children.size() - 1 : static_cast<size_t>(path[depth]);
        const Node& child = node.children.at(index);
        contents = in.substr(node.contents, child.start - node.contents) +
                   appendedInside(in, child, path, depth + 1, bytes) + in.substr(child.end, contentsEnd - child.end);
    }
    const std::string tag = in.substr(node.start, node.tagLength);
    // Indefinite elements keep 0x80 and their end-of-contents pair, so no length changes.
    if (node.indefinite) return tag + '\x80' + contents + std::string(2, '\0');
    return tag + minimalLength(contents.size()) + contents;
}

}  // namespace

SpliceDiff diffSplice(const std::string& input, const std::string& output) {
    SpliceDiff diff;
    const Node x = parse(input, 0, input.size());
    const Node y = parse(output, 0, output.size());
    Differ differ(input, output);
    if (!differ.element(x, y, &diff.inserted, &diff.why)) return diff;
    if (input.substr(x.end) != output.substr(y.end)) {
        diff.why = "trailing bytes changed";
        return diff;
    }
    diff.kept = true;
    // A reason from a failed inner attempt may remain although the whole matched.
    diff.why.clear();
    return diff;
}

std::string appendInside(const std::string& envelope, const std::vector<int>& path, const std::string& bytes) {
    const Node top = parse(envelope, 0, envelope.size());
    return appendedInside(envelope, top, path, 0, bytes) + envelope.substr(top.end);
}

std::string withOnlyLastSigner(const std::string& envelope) {
    const Node top = parse(envelope, 0, envelope.size());
    // at() throws when the envelope lacks this path.
    const Node& signedData = top.children.at(1).children.at(0);
    std::string fields;
    for (size_t i = 0; i + 1 < signedData.children.size(); ++i) {
        const Node& field = signedData.children[i];
        fields += envelope.substr(field.start, field.end - field.start);
    }
    // The last child of the last field is the one element kept, and it is rewrapped in a SET
    // (0x31).
    const Node& last = signedData.children.back().children.back();
    const std::string signer = envelope.substr(last.start, last.end - last.start);
    auto wrap = [](unsigned char tag, const std::string& contents) {
        return std::string(1, static_cast<char>(tag)) + minimalLength(contents.size()) + contents;
    };
    const Node& type = top.children.at(0);
    // Every length is rewritten in minimal definite form, whatever form the input used.
    return wrap(
        0x30, envelope.substr(type.start, type.end - type.start) + wrap(0xA0, wrap(0x30, fields + wrap(0x31, signer))));
}

}  // namespace signingtest
