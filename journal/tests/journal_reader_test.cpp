// The walk over one READ_USN_JOURNAL reply, on replies a device may give:
// how many records are applied and where the next read starts. The
// position never moves past a record that was not applied, never
// backwards, and never stays put while records keep coming.
#include <gtest/gtest.h>

#include <vector>

#include "journal/journal_reader.h"
#include "journal/tests/journal_fixture.h"
#include "platform/memory_volume/fault_plan.h"

namespace {

using namespace journal_test;

constexpr int64_t kStart = 0x10000;

// A reply: the cursor, then `count` records from USN kStart, each 80 bytes.
std::vector<uint8_t> Reply(int64_t cursor, int count) {
    std::vector<uint8_t> reply(8);
    std::memcpy(reply.data(), &cursor, 8);
    for (int i = 0; i < count; ++i) {
        UsnRecordView view{};
        view.fileReferenceNumber = 100 + uint64_t(i);
        view.parentFileReferenceNumber = 5;
        view.usn = kStart + int64_t(i) * 80;
        view.reason = kUsnReasonFileCreate | kUsnReasonClose;
        const std::u16string name = u"file-" + std::u16string(1, char16_t(u'a' + i % 26)) + u".t";
        const size_t at = reply.size();
        reply.resize(at + UsnRecordSize(uint32_t(name.size())));
        WriteUsnRecord(reply.data() + at, view, name.data(), uint32_t(name.size()));
    }
    return reply;
}

TEST(JournalReply, WhereTheNextReadStarts) {
    ResetEverything();
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        int64_t start;
        uint32_t records;
        int64_t next;
        bool corrupt;
    };
    auto corrupted = [](std::vector<uint8_t> reply, uint32_t index, RecordCorruption how) {
        uint32_t bytes = uint32_t(reply.size());
        CorruptRecord(index, how)(reply.data(), bytes, bytes);
        reply.resize(bytes);
        return reply;
    };
    const int64_t end3 = kStart + 3 * 80;
    const Case cases[] = {
        {"three records", Reply(end3, 3), kStart, 3, end3, false},
        {"from the journal's start (0)", Reply(end3, 3), 0, 3, end3, false},
        {"a cursor that does not move", Reply(kStart, 3), kStart, 3, kStart, true},
        {"a cursor behind the start", Reply(kStart - 4096, 3), kStart, 3, kStart, true},
        {"a negative cursor", Reply(-8201, 3), 0, 3, 0, true},
        {"a negative cursor, no records", Reply(-8201, 0), 0, 0, 0, true},
        {"the second record of length 0", corrupted(Reply(end3, 3), 1, RecordCorruption::kZeroLength), kStart, 1,
         kStart + 80, true},
        {"the first record's name outside it", corrupted(Reply(end3, 3), 0, RecordCorruption::kNameOutsideRecord),
         kStart, 0, kStart, true},
        {"the third record past the reply", corrupted(Reply(end3, 3), 2, RecordCorruption::kLengthPastEnd), kStart,
         2, kStart + 160, true},
        {"cut inside the second record", [] {
             auto r = Reply(end3, 3);
             r.resize(8 + 80 + 30);
             return r;
         }(),
         kStart, 1, kStart + 80, true},
        {"records whose own USNs lie past the cursor", corrupted(Reply(kStart + 40, 3), 1, RecordCorruption::kBadVersion),
         kStart, 1, kStart, true},
        {"no cursor", std::vector<uint8_t>(5), kStart, 0, kStart, true},
    };
    for (const Case& c : cases) {
        const ReplyOutcome out = ApplyJournalReply(2, c.reply.data(), uint32_t(c.reply.size()), c.start, nullptr);
        EXPECT_EQ(out.records, c.records) << c.what;
        EXPECT_EQ(out.next, c.next) << c.what;
        EXPECT_EQ(out.corrupt, c.corrupt) << c.what;
        EXPECT_FALSE(out.full) << c.what;
    }
}

TEST(JournalReply, AFullReplyAsksForTheNextAtOnceAndNothingPastTheBufferIsRead) {
    ResetEverything();
    const int count = int((kJournalReplyBytes - 8) / 80);  // 51 records: 4088 bytes
    const int64_t end = kStart + count * 80;
    std::vector<uint8_t> reply = Reply(end, count);
    ASSERT_GT(reply.size(), kJournalReplyFullBytes);
    ReplyOutcome out = ApplyJournalReply(2, reply.data(), uint32_t(reply.size()), kStart, nullptr);
    EXPECT_EQ(out.records, uint32_t(count));
    EXPECT_EQ(out.next, end);
    EXPECT_TRUE(out.full);
    // A device that claims more bytes than the reply buffer holds: only the
    // buffer is walked.
    std::vector<uint8_t> big = Reply(kStart + (count + 10) * 80, count + 10);
    out = ApplyJournalReply(2, big.data(), uint32_t(big.size()), kStart, nullptr);
    EXPECT_EQ(out.records, uint32_t(count));
    EXPECT_TRUE(out.corrupt);  // the record cut by the buffer's end
    EXPECT_EQ(out.next, end);
}

}  // namespace
