// An ".m7m" whose envelope part passes 4 GiB: part bounds are 64-bit. The
// envelope is a hole in a sparse file, so the test costs no disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "m7m/m7m.h"
#include "m7m_fixture.h"
#include "temp_dir.h"

namespace {

bool writeAt(int fd, int64_t offset, const std::string& bytes) {
    return pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
}

TEST(M7mLarge, EnvelopePartBeyondFourGiB) {
    const std::string head = m7mtest::layout("big.p7m", "big.tsr", "", "");
    const size_t envelopeStart = head.find("\r\n\r\n", head.find("Signed envelope")) + 4;
    const int64_t envelopeSize = (int64_t{1} << 32) + 4097;
    const std::string tail = head.substr(envelopeStart);  // "\r\n--Brenvikor...", the time-mark part, the end

    testkit::TempDir dir;
    const std::string path = dir.file("big.m7m");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAt(fd, 0, head.substr(0, envelopeStart)));
    ASSERT_TRUE(writeAt(fd, static_cast<int64_t>(envelopeStart) + envelopeSize, "X" + tail));
    close(fd);

    const auto record = halvard::m7m::m7mParse(path.c_str(), false);
    ASSERT_EQ(record.status, 0);
    EXPECT_EQ(record.envelope.start, static_cast<int64_t>(envelopeStart));
    EXPECT_EQ(record.envelope.end - record.envelope.start, envelopeSize + 1);
    EXPECT_GT(record.timeMark.start, int64_t{1} << 32);
    EXPECT_EQ(record.timeMark.end, record.timeMark.start);
}

}  // namespace
