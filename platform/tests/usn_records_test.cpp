/*
 * Tests the USN record reader and writer against each other, against damaged buffers and against a
 * recorded journal sample. Reply and Record build reply buffers in memory with WriteUsnRecord, and
 * UsnRecordReader walks them back. The sample has no cursor in front, so that test calls
 * ParseUsnRecord directly and steps over the empty block ends itself. It then writes each record
 * again and compares the bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/usn_records.h"

namespace {

// Lays out a reply as the reader expects it: the 8-byte cursor, then the records back to back. The
// buffer grows by the padded UsnRecordSize, so each record starts on a multiple of 8.
std::vector<uint8_t> Reply(uint64_t cursor, const std::vector<std::pair<UsnRecordView, std::u16string>>& records) {
    std::vector<uint8_t> out(8);
    std::memcpy(out.data(), &cursor, 8);
    for (const auto& [view, name] : records) {
        const size_t at = out.size();
        out.resize(at + UsnRecordSize(static_cast<uint32_t>(name.size())));
        WriteUsnRecord(out.data() + at, view, name.data(), static_cast<uint32_t>(name.size()));
    }
    return out;
}

// The name and its length stay zero here, since WriteUsnRecord takes them as separate arguments.
UsnRecordView Record(uint64_t number, uint64_t parent, uint32_t reason, uint32_t attributes) {
    UsnRecordView v{};
    v.fileReferenceNumber = number;
    v.parentFileReferenceNumber = parent;
    v.usn = 4096;
    v.reason = reason;
    v.fileAttributes = attributes;
    return v;
}

TEST(UsnRecords, RoundTripsRecordsAndCursor) {
    const auto reply = Reply(0x1234, {{Record(0x0001000000000040, 5, kUsnReasonFileCreate, 0x20), u"report.doc"},
                                      {Record(0x41, 0x40, kUsnReasonClose, 0x10), u"\u6587\u4ef6"},
                                      {Record(0x42, 5, 0, 0), u""}});
    // The reply is 216 bytes: 8 for the cursor, then records of 80, 64 and 64.
    UsnRecordReader reader(reply.data(), static_cast<uint32_t>(reply.size()));
    ASSERT_TRUE(reader.HasCursor());
    EXPECT_EQ(reader.Cursor(), 0x1234u);
    UsnRecordView v;
    ASSERT_EQ(reader.Next(v), UsnParse::kRecord);
    EXPECT_EQ(v.fileReferenceNumber, 0x0001000000000040u);
    EXPECT_EQ(v.reason, kUsnReasonFileCreate);
    EXPECT_EQ(v.recordLength, 80u);  // 60 + 20 bytes of name
    char16_t name[300];
    // CopyUsnName writes no terminator, so the string is built from the count it returns.
    EXPECT_EQ(std::u16string(name, CopyUsnName(v, name, 300)), u"report.doc");
    ASSERT_EQ(reader.Next(v), UsnParse::kRecord);
    EXPECT_EQ(std::u16string(name, CopyUsnName(v, name, 300)), u"\u6587\u4ef6");
    // Two units end at byte 64, already a multiple of 8, so this record has no padding.
    EXPECT_EQ(v.recordLength, 64u);
    ASSERT_EQ(reader.Next(v), UsnParse::kRecord);
    EXPECT_EQ(v.nameUnits, 0u);
    EXPECT_EQ(reader.Next(v), UsnParse::kEnd);
    // Asking again after the end has to keep giving kEnd.
    EXPECT_EQ(reader.Next(v), UsnParse::kEnd);
}

// Each case damages the second record; the first still reads, then the batch stops.
struct Damage {
    const char* what;
    size_t offset;  // within the second record
    std::vector<uint8_t> bytes;
};

// Both records are valid before the damage, so the bytes written over the second are the sole
// reason for kCorrupt.
TEST(UsnRecords, CorruptRecordsStopTheBatch) {
    const Damage cases[] = {
        {"length zero", 0, {0, 0, 0, 0}},
        {"length below header", 0, {56, 0, 0, 0}},
        {"length not aligned", 0, {65, 0, 0, 0}},
        {"length past buffer", 0, {0, 1, 0, 0}},
        {"version 3", 4, {3, 0}},
        {"name past record", 56, {0x40, 0}},
        {"name offset inside header", 58, {10, 0}},
        {"odd name length", 56, {3, 0}},
    };
    for (const auto& c : cases) {
        auto reply = Reply(7, {{Record(0x40, 5, 0, 0), u"a"}, {Record(0x41, 5, 0, 0), u"b"}});
        // A one-unit name takes 62 bytes, padded to 64, so the second record starts at 8 + 64 =
        // 72.
        const size_t second = 8 + UsnRecordSize(1);
        std::memcpy(reply.data() + second + c.offset, c.bytes.data(), c.bytes.size());
        UsnRecordReader reader(reply.data(), static_cast<uint32_t>(reply.size()));
        UsnRecordView v;
        EXPECT_EQ(reader.Next(v), UsnParse::kRecord) << c.what;
        EXPECT_EQ(reader.Next(v), UsnParse::kCorrupt) << c.what;
        // The reader moves to the end of the buffer after a bad record, so corruption is reported
        // once and then kEnd follows.
        EXPECT_EQ(reader.Next(v), UsnParse::kEnd) << c.what;
    }
}

TEST(UsnRecords, ShortRepliesHoldNothing) {
    const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 60, 0, 0, 0};
    UsnRecordView v;
    UsnRecordReader none(bytes, 4);
    EXPECT_FALSE(none.HasCursor());
    EXPECT_EQ(none.Next(v), UsnParse::kEnd);
    // The 4 bytes after the cursor claim a length of 60, but the parser refuses them for being
    // fewer than a header before it looks at that length.
    UsnRecordReader cutOff(bytes, 12);  // a record header that does not fit
    EXPECT_EQ(cutOff.Next(v), UsnParse::kCorrupt);
}

// Records Windows wrote itself: every one must parse, in order, and the
// values must be those of a real journal.
TEST(UsnRecords, ParsesRealWindowsJournalBytes) {
    const std::string path = std::string(LUMIDEX_SOURCE_DIR) + "/../shared/fixtures/real/usn_records_v2.bin";
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << "real fixture not present: " << path;
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The sample starts at this USN; a record's USN is its offset in $J, and
    // a zero length means the rest of the 4 KiB block is empty.
    const int64_t firstUsn = 0x12a16c30;
    uint32_t offset = 0;
    int records = 0;
    int skips = 0;
    // Fewer than 60 bytes left cannot hold a header, which ends the walk.
    while (offset + kUsnRecordV2NameOffset <= stream.size()) {
        uint32_t length;
        std::memcpy(&length, stream.data() + offset, 4);
        if (length == 0) {
            const int64_t usn = firstUsn + offset;
            // Rounds up on the USN, not on the offset, because the sample starts in the middle of
            // a block. A zero length at USN 0x12a16f00 leads to 0x12a17000, which is offset 0x3d0.
            // A USN already on a boundary moves on by a full 4096, so the loop always advances.
            offset = static_cast<uint32_t>(((usn + 4096) & ~int64_t(4095)) - firstUsn);
            ++skips;
            continue;
        }
        UsnRecordView v;
        ASSERT_EQ(ParseUsnRecord(stream.data() + offset, static_cast<uint32_t>(stream.size() - offset), v),
                  UsnParse::kRecord)
            << "at offset " << offset;
        EXPECT_EQ(v.usn, firstUsn + offset);
        EXPECT_GT(v.nameUnits, 0u);
        EXPECT_NE(v.reason, 0u);
        EXPECT_GT(v.timeStamp, 125911584000000000LL);  // after 2000 as a FILETIME
        // Our writer, which the test journals and the in-memory volume use,
        // gives the same bytes from the same fields.
        std::u16string name(v.nameUnits, u'\0');
        CopyUsnName(v, name.data(), v.nameUnits);
        std::vector<uint8_t> rewritten(UsnRecordSize(v.nameUnits));
        // Has to hold before the comparison below, which reads as many bytes of the stream as the
        // rewritten record has.
        ASSERT_EQ(WriteUsnRecord(rewritten.data(), v, name.data(), v.nameUnits), v.recordLength) << "at offset " << offset;
        EXPECT_TRUE(std::equal(rewritten.begin(), rewritten.end(), stream.begin() + offset)) << "at offset " << offset;
        offset += v.recordLength;
        ++records;
    }
    EXPECT_GT(records, 100);
    // Makes sure the sample really took the zero-length branch.
    EXPECT_GT(skips, 0);
    EXPECT_GE(offset + kUsnRecordV2NameOffset, stream.size());
}

}  // namespace
