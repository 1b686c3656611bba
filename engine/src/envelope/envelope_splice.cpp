#include "envelope/envelope_splice.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "common/ber_element.h"
#include "common/output_file.h"
#include "envelope/envelope_loader.h"
#include "envelope/signer_walk.h"
#include "envelope/stream_content.h"
#include "halvard.h"
#include "log/log.h"

namespace halvard::envelope {
namespace {

constexpr size_t kCopyBlock = size_t{1} << 20;
// How often a long copy asks the kernel to start writing back.
constexpr uint64_t kWritebackEvery = uint64_t{64} << 20;

// The element's header with a new definite length: its own tag bytes,
// then the length in its minimal form.
bool rewrittenHeader(stream::StreamFile& file, const stream::BerHeader& header, uint64_t length, std::string* out) {
    std::string bytes(header.headerLength, '\0');
    if (!file.read(header.offset, &bytes[0], bytes.size())) return false;
    size_t tagLength = 1;
    if ((bytes[0] & 0x1F) == 0x1F) {
        while (tagLength < bytes.size() && (bytes[tagLength] & 0x80) != 0) ++tagLength;
        ++tagLength;
    }
    if (tagLength >= bytes.size()) return false;
    out->assign(bytes, 0, tagLength);
    ber::appendDefiniteLength(out, length);
    return true;
}

struct Edit {
    uint64_t offset;
    uint64_t replaced;  // input bytes the edit stands for
    std::string bytes;
    int order;  // at one offset, insertions come before a header that starts there
    const Insertion* late = nullptr;
};

// Bytes of a block that go into the digest.
struct SplicePart {
    const unsigned char* data;
    size_t size;
};

// The content octets among the input bytes copied: the pieces of the content
// OCTET STRING come from its headers, which are read again as the copy
// reaches them.
class SpliceContentTap {
public:
    SpliceContentTap(stream::StreamFile& file, const EnvelopeMap& map, EVP_MD_CTX* digest)
        : walker_(file, map.contentOctets.offset, map.contentLimit), digest_(digest), expectedEnd_(map.contentEnd) {}

    // The content octets among size input bytes at data, from offset from;
    // false when the string no longer reads as it was mapped or a piece was
    // not copied.
    bool add(uint64_t from, const unsigned char* data, size_t size, std::vector<SplicePart>* parts) {
        if (digest_ == nullptr) return true;
        const uint64_t to = from + size;
        while (!done_) {
            if (left_ == 0) {
                if (!nextPiece()) return false;
                continue;
            }
            if (at_ >= to) break;
            if (at_ < from) return false;
            const uint64_t take = std::min(left_, to - at_);
            parts->push_back(SplicePart{data + (at_ - from), static_cast<size_t>(take)});
            at_ += take;
            left_ -= take;
        }
        return true;
    }

    // Every piece added, up to the string's end.
    bool done() {
        while (digest_ != nullptr && !done_ && left_ == 0)
            if (!nextPiece()) return false;
        return digest_ == nullptr || done_;
    }

private:
    bool nextPiece() {
        stream::ContentPiece piece;
        bool over = false;
        if (walker_.next(&piece, &over) != stream::BerResult::ok) return false;
        if (over) {
            done_ = true;
            return walker_.end() == expectedEnd_;
        }
        at_ = piece.offset;
        left_ = piece.length;
        return true;
    }

    stream::ContentWalker walker_;
    EVP_MD_CTX* digest_;
    uint64_t expectedEnd_;
    uint64_t at_ = 0;
    uint64_t left_ = 0;
    bool done_ = false;
};

// The digest's updates in a thread of their own, so that the hash of one
// block runs beside the write of it and the read of the next. One block at a
// time; the thread touches nothing but the digest and the block it is given,
// which stays unchanged until wait() returns.
class SpliceHasher {
public:
    explicit SpliceHasher(EVP_MD_CTX* digest) : digest_(digest) {
        if (digest_ != nullptr) thread_ = std::thread([this] { run(); });
    }
    SpliceHasher(const SpliceHasher&) = delete;
    SpliceHasher& operator=(const SpliceHasher&) = delete;
    ~SpliceHasher() {
        {
            std::lock_guard<std::mutex> held(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // After wait() only.
    void start(std::vector<SplicePart> parts) {
        {
            std::lock_guard<std::mutex> held(lock_);
            parts_ = std::move(parts);
            busy_ = true;
        }
        changed_.notify_all();
    }

    // The block under way hashed; true while every update succeeded.
    bool wait() {
        std::unique_lock<std::mutex> held(lock_);
        changed_.wait(held, [this] { return !busy_; });
        return ok_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> held(lock_);
        for (;;) {
            changed_.wait(held, [this] { return busy_ || stopping_; });
            if (!busy_) return;
            const std::vector<SplicePart> parts = std::move(parts_);
            held.unlock();
            bool ok = true;
            for (const SplicePart& part : parts) ok = ok && EVP_DigestUpdate(digest_, part.data, part.size) == 1;
            held.lock();
            ok_ = ok_ && ok;
            busy_ = false;
            changed_.notify_all();
        }
    }

    EVP_MD_CTX* digest_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<SplicePart> parts_;
    bool busy_ = false;
    bool stopping_ = false;
    bool ok_ = true;
    std::thread thread_;
};

// The copy's state between ranges: two blocks taken in turn, so that one is
// read while the other is still being hashed.
struct SpliceCopy {
    SpliceCopy(OutputFile* output, SpliceContentTap* tap, SpliceHasher* hasher)
        : output(output), tap(tap), hasher(hasher) {}
    SpliceCopy(const SpliceCopy&) = delete;
    SpliceCopy& operator=(const SpliceCopy&) = delete;
    // The hasher may still read a block.
    ~SpliceCopy() { hasher->wait(); }
    std::vector<unsigned char> blocks[2] = {std::vector<unsigned char>(kCopyBlock),
                                            std::vector<unsigned char>(kCopyBlock)};
    int next = 0;
    OutputFile* output;
    SpliceContentTap* tap;
    SpliceHasher* hasher;
    uint64_t sinceWriteback = 0;
};

bool copyRange(stream::StreamFile& file, uint64_t from, uint64_t to, SpliceCopy* copy) {
    while (from < to) {
        std::vector<unsigned char>& block = copy->blocks[copy->next];
        copy->next ^= 1;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(block.size(), to - from));
        std::vector<SplicePart> parts;
        if (!file.read(from, block.data(), take) || !copy->tap->add(from, block.data(), take, &parts) ||
            !copy->hasher->wait())
            return false;
        if (!parts.empty()) copy->hasher->start(std::move(parts));
        if (fwrite(block.data(), 1, take, copy->output->stream()) != take) return false;
        from += take;
        copy->sinceWriteback += take;
        if (copy->sinceWriteback >= kWritebackEvery) {
            copy->output->startWriteback();
            copy->sinceWriteback = 0;
        }
    }
    return true;
}

// Every edit the insertions call for: themselves, and the new header of
// each definite element around them, innermost first so that each length
// counts the new headers inside it.
bool planEdits(stream::StreamFile& file, const EnvelopeMap& map, const std::vector<Insertion>& insertions,
               std::vector<Edit>* edits) {
    const size_t count = map.elements.size();
    std::vector<int64_t> growth(count, 0);
    std::vector<int> depth(count, -1);
    std::vector<int> affected;
    for (const Insertion& insertion : insertions) {
        if (insertion.into < 0 || static_cast<size_t>(insertion.into) >= count) return false;
        if (!pathReadsWhole(map, insertion.into)) return false;
        const MappedElement& into = map.elements[static_cast<size_t>(insertion.into)];
        if (insertion.offset < into.header.contentOffset() || insertion.offset > into.contentEnd()) return false;
        growth[static_cast<size_t>(insertion.into)] += static_cast<int64_t>(insertion.bytes.size());
        edits->push_back(Edit{insertion.offset, 0, insertion.bytes, 0, insertion.late ? &insertion : nullptr});
        for (int at = insertion.into; at >= 0 && depth[static_cast<size_t>(at)] < 0;
             at = map.elements[static_cast<size_t>(at)].parent) {
            depth[static_cast<size_t>(at)] = 0;
            affected.push_back(at);
        }
    }
    for (int element : affected) {
        int levels = 0;
        for (int at = map.elements[static_cast<size_t>(element)].parent; at >= 0;
             at = map.elements[static_cast<size_t>(at)].parent)
            ++levels;
        depth[static_cast<size_t>(element)] = levels;
    }
    std::sort(affected.begin(), affected.end(),
              [&depth](int a, int b) { return depth[static_cast<size_t>(a)] > depth[static_cast<size_t>(b)]; });
    for (int element : affected) {
        const MappedElement& mapped = map.elements[static_cast<size_t>(element)];
        int64_t headerGrowth = 0;
        if (!mapped.header.indefinite) {
            const int64_t length = static_cast<int64_t>(mapped.header.length) + growth[static_cast<size_t>(element)];
            if (length < 0 || static_cast<uint64_t>(length) > static_cast<uint64_t>(LONG_MAX)) return false;
            std::string header;
            if (!rewrittenHeader(file, mapped.header, static_cast<uint64_t>(length), &header)) return false;
            headerGrowth = static_cast<int64_t>(header.size()) - static_cast<int64_t>(mapped.header.headerLength);
            edits->push_back(Edit{mapped.header.offset, mapped.header.headerLength, std::move(header), 1, nullptr});
        }
        if (mapped.parent >= 0)
            growth[static_cast<size_t>(mapped.parent)] += growth[static_cast<size_t>(element)] + headerGrowth;
    }
    std::stable_sort(edits->begin(), edits->end(), [](const Edit& a, const Edit& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
    });
    return true;
}

// The output read back by the rules its input was read by.
bool readsBackAsExpected(const std::string& path, const SpliceCheck& check) {
    const LoadedEnvelope output = loadBinaryEnvelope(path.c_str());
    if (!output || !output.isSignedData()) return false;
    const std::vector<SignerRef> topLevel = topLevelSigners(output);
    std::vector<int> expected = check.parents;
    if (check.added < 0 || static_cast<size_t>(check.added) > expected.size()) return false;
    for (int& parent : expected)
        if (parent >= check.added) ++parent;
    expected.insert(expected.begin() + check.added, check.addedParent);

    SignerWalk walk;  // owns the counter-signers signers points to
    std::vector<SignerRef> signers;
    std::vector<int> parents;
    int capacity = INT_MAX;
    if (check.counterSigners) {
        // One record beyond the expected ones would show; an input that
        // listed only its first records is compared on those.
        if (check.more) expected.resize(check.parents.size());
        capacity = static_cast<int>(expected.size()) + (check.more ? 0 : 1);
        std::vector<TOLM_SIGNER> records(static_cast<size_t>(capacity));
        flattenSigners(topLevel, records.data(), capacity, &walk);
        for (const SignerWalk::Entry& entry : walk.entries) {
            signers.push_back(entry.info);
            parents.push_back(entry.parent);
        }
    } else {
        signers = topLevel;
        parents.assign(signers.size(), -1);
    }
    if (parents != expected) return false;
    const std::shared_ptr<stream::StreamFile> file = output.source();
    EnvelopeMap map;
    if (!file || !mapEnvelope(*file, check.counterSigners, capacity, &map) || !matchesWalk(map, signers)) return false;
    if (static_cast<size_t>(check.added) >= map.records.size()) return check.more;
    std::string signature;
    return signatureOctets(*file, map.records[static_cast<size_t>(check.added)], &signature) &&
           signature == check.signature;
}

// Whether one of the children of element is these bytes.
bool carriesElement(stream::StreamFile& file, const MappedElement& element, const std::string& bytes, bool* carried) {
    *carried = false;
    stream::BerChildren children(file, element.header, element.end);
    std::string read;
    for (;;) {
        stream::BerHeader child;
        bool over = false;
        if (children.next(&child, &over) != stream::BerResult::ok) return false;
        if (over) return true;
        uint64_t end = 0;
        if (stream::elementEnd(file, child, children.childLimit(), UINT64_MAX, &end) != stream::BerResult::ok)
            return false;
        if (end - child.offset == bytes.size()) {
            read.resize(bytes.size());
            if (!file.read(child.offset, &read[0], read.size())) return false;
            if (read == bytes) {
                *carried = true;
                return true;
            }
        }
        children.skipTo(end);
    }
}

}  // namespace

Insertion appendTo(const EnvelopeMap& map, int into, std::string bytes) {
    Insertion insertion;
    insertion.into = into;
    insertion.offset = map.elements[static_cast<size_t>(into)].contentEnd();
    insertion.bytes = std::move(bytes);
    return insertion;
}

bool appendCertificate(stream::StreamFile& file, const EnvelopeMap& map, X509* cert,
                       std::vector<Insertion>* insertions) {
    unsigned char* raw = nullptr;
    const int length = i2d_X509(cert, &raw);
    if (length <= 0) return false;
    std::string der(reinterpret_cast<const char*>(raw), static_cast<size_t>(length));
    OPENSSL_free(raw);
    if (map.certificates >= 0) {
        bool carried = false;
        if (!carriesElement(file, map.elements[static_cast<size_t>(map.certificates)], der, &carried)) return false;
        if (carried) return true;
        insertions->push_back(appendTo(map, map.certificates, std::move(der)));
        return true;
    }
    Insertion created;
    created.into = map.signedData;
    created.offset = map.elements[static_cast<size_t>(map.encapsulatedContent)].end;
    created.bytes = derElement(0xA0, der);
    insertions->push_back(std::move(created));
    return true;
}

std::string derElement(unsigned char tag, const std::string& contents) {
    std::string element(1, static_cast<char>(tag));
    ber::appendDefiniteLength(&element, contents.size());
    return element + contents;
}

int writeSpliced(stream::StreamFile& file, const EnvelopeMap& map, const std::vector<Insertion>& insertions,
                 const SpliceCheck& check, const char* label, const char* path, EVP_MD_CTX* contentDigest) {
    if (path == nullptr) return TOLM_FAIL;
    std::vector<Edit> edits;
    if (!planEdits(file, map, insertions, &edits)) return TOLM_FAIL;
    if (contentDigest != nullptr && !map.attached) return TOLM_FAIL;
    OutputFile output(path);
    if (!output.isOpen()) return TOLM_FAIL;
    SpliceContentTap tap(file, map, contentDigest);
    SpliceHasher hasher(contentDigest);
    SpliceCopy copy(&output, &tap, &hasher);
    uint64_t at = 0;
    for (const Edit& edit : edits) {
        if (!copyRange(file, at, edit.offset, &copy)) return TOLM_FAIL;
        const std::string* bytes = &edit.bytes;
        std::string made;
        if (edit.late != nullptr) {
            // Made from the whole content's digest, in the size planned.
            if (contentDigest == nullptr || !tap.done() || !hasher.wait() || !edit.late->late(&made) ||
                made.size() != edit.bytes.size())
                return TOLM_FAIL;
            bytes = &made;
        }
        if (fwrite(bytes->data(), 1, bytes->size(), output.stream()) != bytes->size()) return TOLM_FAIL;
        at = edit.offset + edit.replaced;
    }
    if (!copyRange(file, at, file.size(), &copy) || !tap.done() || !hasher.wait() || !output.flush()) return TOLM_FAIL;
    if (!readsBackAsExpected(output.tempPath(), check)) {
        log::error(label, "the spliced envelope does not read back as its signers plus ours: it is not written");
        return TOLM_FAIL;
    }
    return output.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace halvard::envelope
