// The volume controls answered from an image: their buffer and cursor
// rules, file records against istat, volume data against fsstat/ntfsinfo,
// and the in-memory journal of a read-only image.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/tests/ntfs_fixtures.h"

using namespace ntfs_fixtures;

namespace {

// Gives the rest of the line after the first occurrence of the label, or an empty string when the
// label is absent. std::stoul and std::stoll throw on that empty string, so a tool that printed
// nothing fails the test instead of comparing as 0; strtoull would give 0.
std::string After(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return "";
    const size_t start = at + label.size();
    // On a last line without a newline, find gives npos, and npos minus start is still more than
    // what is left, so substr stops at the end of the text.
    return text.substr(start, text.find('\n', start) - start);
}

TEST(NtfsImageControls, VolumeDataMatchesTheBootSectorAndBitmap) {
    NTFS_FIXTURE_OR_SKIP(image, "tree", "tree.img");
    auto state = OpenState(image);
    // OpenState reports a failed open as a non-fatal failure and returns null, so the test has to
    // stop here before the state is used.
    ASSERT_TRUE(state);
    NtfsImageVolume volume(state);
    NtfsVolumeData data;
    ASSERT_EQ(volume.GetNtfsVolumeData(data), kErrorSuccess);
    int status = 0;
    const std::string fsstat = RunShell("fsstat " + Quote(image), status);
    // The serial is parsed as unsigned hex and then cast, because a serial with its top bit set
    // does not fit the signed field as a positive number.
    EXPECT_EQ(data.volumeSerialNumber, int64_t(std::strtoull(After(fsstat, "Volume Serial Number: ").c_str(), nullptr, 16)));
    EXPECT_EQ(data.bytesPerSector, std::stoul(After(fsstat, "Sector Size: ")));
    EXPECT_EQ(data.bytesPerCluster, std::stoul(After(fsstat, "Cluster Size: ")));
    EXPECT_EQ(data.bytesPerFileRecordSegment, std::stoul(After(fsstat, "Size of MFT Entries: ")));
    EXPECT_EQ(data.clustersPerFileRecordSegment, 0u);  // 1 KiB records in 4 KiB clusters
    EXPECT_EQ(data.mftStartLcn, std::stoll(After(fsstat, "First Cluster of MFT: ")));
    EXPECT_EQ(data.mft2StartLcn, std::stoll(After(fsstat, "First Cluster of MFT Mirror: ")));
    // The range is inclusive and starts at 0, so the count is the last cluster plus one: a range
    // of 0 - 4095 means 4096 clusters.
    const std::string clusters = After(fsstat, "Total Cluster Range: 0 - ");
    EXPECT_EQ(data.totalClusters, std::stoll(clusters) + 1);
    // ntfsinfo is optional: without it the output is empty, no free count is found and that
    // comparison is left out.
    const std::string ntfsinfo = RunShell("ntfsinfo -m " + Quote(image) + " 2>/dev/null", status);
    const std::string freeText = After(ntfsinfo, "Free Clusters: ");
    if (!freeText.empty()) EXPECT_EQ(data.freeClusters, std::stoll(freeText));
    // The valid length of the table must end on a record boundary, whatever its size.
    EXPECT_EQ(data.mftValidDataLength % data.bytesPerFileRecordSegment, 0);
}

// The cursor is a record number: any reply size gives the same records in
// the same order, and a cursor from the middle gives the rest.
TEST(NtfsImageControls, EnumerationIsTheSameForEveryBufferSize) {
    NTFS_FIXTURE_OR_SKIP(image, "tree", "tree.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    NtfsImageVolume volume(state);
    uint32_t error = 0;
    // The reference listing, taken with 512 KiB for records plus 8 bytes for the cursor that
    // starts a reply. End of file is how a complete enumeration ends, so any other error means the
    // list was cut short.
    const auto whole = Enumerate(volume, 0x80008, error);
    ASSERT_EQ(error, kErrorHandleEof);
    // The smallest size must still fit the longest name: a version 2 record with 255 characters
    // takes 60 + 510 bytes, 576 when rounded up to 8, and 584 with the cursor.
    for (uint32_t size : {600u, 4096u, 65536u}) {
        const auto pieces = Enumerate(volume, size, error);
        EXPECT_EQ(error, kErrorHandleEof);
        // Fatal, because the loop below indexes both lists with the same i.
        ASSERT_EQ(pieces.size(), whole.size()) << size;
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].reference, whole[i].reference);
            EXPECT_EQ(pieces[i].name, whole[i].name);
        }
    }
    // Strictly rising record numbers also rule out a record being returned twice.
    for (size_t i = 1; i < whole.size(); ++i)
        EXPECT_LT(ntfs::ReferenceRecord(whole[i - 1].reference), ntfs::ReferenceRecord(whole[i].reference));

    // From the middle, with junk in the top 16 bits of the cursor.
    const uint64_t middle = ntfs::ReferenceRecord(whole[whole.size() / 2].reference);
    std::vector<uint8_t> buffer(0x80008);
    // A file reference keeps its sequence number in these top 16 bits, so the control has to mask
    // them off before using the cursor as a record number.
    MftEnumData request{middle | (uint64_t(7) << 48), 0, INT64_MAX};
    uint32_t returned = 0;
    ASSERT_EQ(volume.EnumUsnData(request, buffer.data(), uint32_t(buffer.size()), returned), kErrorSuccess);
    UsnRecordReader reader(buffer.data(), returned);
    UsnRecordView view;
    ASSERT_EQ(reader.Next(view), UsnParse::kRecord);
    // The cursor is inclusive: the record it names comes first in the reply, not the one after it.
    EXPECT_EQ(ntfs::ReferenceRecord(view.fileReferenceNumber), middle);
}

TEST(NtfsImageControls, EnumerationBufferAndRangeRules) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    NtfsImageVolume volume(state);
    std::vector<uint8_t> buffer(0x80008);
    // Starts non-zero so that the first case shows a failing call setting it to 0.
    uint32_t returned = 99;
    // A request holds the start cursor, the lowest USN and the highest USN. Size 7 is one byte
    // short of the cursor, and size 60 leaves 52 bytes after it, too few for a record. Without a
    // journal the files have USN 0, so both a range ending at -1 and one starting at 1 miss them.
    struct Case {
        const char* what;
        MftEnumData request;
        uint32_t size;
        uint32_t error;
    } cases[] = {
        {"no room for the cursor", {0, 0, INT64_MAX}, 7, kErrorInsufficientBuffer},
        {"no room for one record", {0, 0, INT64_MAX}, 60, kErrorInsufficientBuffer},
        {"past the table", {1u << 30, 0, INT64_MAX}, 4096, kErrorHandleEof},
        {"USN range below every file", {0, 0, -1}, 4096, kErrorHandleEof},
        {"USN range above every file (no journal: all 0)", {0, 1, INT64_MAX}, 4096, kErrorHandleEof},
    };
    // The real buffer is larger than the sizes passed, so only the size argument can cause the
    // buffer errors.
    for (const Case& c : cases) {
        EXPECT_EQ(volume.EnumUsnData(c.request, buffer.data(), c.size, returned), c.error) << c.what;
        EXPECT_EQ(returned, 0u) << c.what;
    }
    // The first records: system files from 0, no root, nothing of 12-15.
    MftEnumData request{0, 0, 0};
    // Both ends of the USN range are inclusive, so a range of 0 to 0 still admits files whose USN
    // is 0.
    ASSERT_EQ(volume.EnumUsnData(request, buffer.data(), 4096, returned), kErrorSuccess);
    UsnRecordReader reader(buffer.data(), returned);
    UsnRecordView view;
    std::vector<uint64_t> records;
    while (reader.Next(view) == UsnParse::kRecord) {
        records.push_back(ntfs::ReferenceRecord(view.fileReferenceNumber));
        EXPECT_EQ(view.timeStamp, 0);
        EXPECT_EQ(view.reason, 0u);
        EXPECT_EQ(view.usn, 0);
    }
    // Must hold before the next line takes begin() + 11.
    ASSERT_GE(records.size(), 11u);
    EXPECT_EQ(std::vector<uint64_t>(records.begin(), records.begin() + 11),
              (std::vector<uint64_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
    for (uint64_t r : records) EXPECT_FALSE(r >= 12 && r <= 15) << r;
}

// Each record as istat sees it: number, sequence, links, in-use and
// directory flags; the update sequence undone.
TEST(NtfsImageControls, FileRecordsMatchIstat) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    NtfsImageVolume volume(state);
    const uint32_t size = state->Image().Geometry().bytesPerRecord;
    // Room for exactly the header and one record; the reply is expected to fill it to the last
    // byte.
    std::vector<uint8_t> out(sizeof(NtfsFileRecordOutputHeader) + size);
    uint32_t error = 0;
    const auto entries = Enumerate(volume, 0x80008, error);
    int status = 0;
    for (const Entry& e : entries) {
        const uint64_t record = ntfs::ReferenceRecord(e.reference);
        uint32_t returned = 0;
        // The control may answer with a lower record when the one asked for is free, but
        // enumerated records are in use, so the number must come back unchanged.
        ASSERT_EQ(volume.GetNtfsFileRecord({record}, out.data(), uint32_t(out.size()), returned), kErrorSuccess);
        ASSERT_EQ(returned, out.size());
        NtfsFileRecordOutputHeader header;
        std::memcpy(&header, out.data(), sizeof header);
        EXPECT_EQ(header.fileReferenceNumber, record);
        EXPECT_EQ(header.fileRecordLength, size);
        const uint8_t* bytes = out.data() + sizeof header;
        const std::string istat = RunShell("istat " + Quote(image) + " " + std::to_string(record), status);
        EXPECT_EQ(ntfs::Load16(bytes + ntfs::kRecordSequence), std::stoul(After(istat, "Sequence: ")));
        EXPECT_EQ(ntfs::Load16(bytes + ntfs::kRecordLinkCount), std::stoul(After(istat, "Links: ")));
        // The sequence number is held twice, in the record's header and in the top 16 bits of the
        // enumerated reference, and both must agree with istat.
        EXPECT_EQ(e.reference >> 48, std::stoul(After(istat, "Sequence: ")));
        const bool directory = ntfs::Load16(bytes + ntfs::kRecordFlags) & ntfs::kRecordFlagDirectory;
        // Either text also requires istat to call the record allocated.
        EXPECT_NE(istat.find(directory ? "Allocated Directory" : "Allocated File"), std::string::npos) << record;
        // Fixups undone: every sector ends with its saved bytes.
        const uint32_t usa = ntfs::Load16(bytes + ntfs::kRecordUsaOffset);
        // The array's first word is the update sequence number and the saved sector ends follow
        // it. In a 1024-byte record, s = 0 compares offset 510 with usa + 2, and s = 1 compares
        // 1022 with usa + 4.
        for (uint32_t s = 0; s < size / 512; ++s)
            EXPECT_EQ(ntfs::Load16(bytes + 512 * (s + 1) - 2), ntfs::Load16(bytes + usa + 2 + 2 * s));
    }
}

TEST(NtfsImageControls, FileRecordIsTheNearestInUseAtOrBelow) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    NtfsImageVolume volume(state);
    const uint32_t size = state->Image().Geometry().bytesPerRecord;
    std::vector<uint8_t> out(sizeof(NtfsFileRecordOutputHeader) + size);
    // Returns the number of the record actually delivered, read from the first 8 bytes of the
    // reply, or -1 on an error, which no record number can equal.
    auto fetch = [&](uint64_t number) -> int64_t {
        uint32_t returned = 0;
        if (volume.GetNtfsFileRecord({number}, out.data(), uint32_t(out.size()), returned) != kErrorSuccess)
            return -1;
        uint64_t got;
        std::memcpy(&got, out.data(), 8);
        return int64_t(got);
    };
    // mkntfs leaves 16-23 free, 12-15 in use (reserved).
    EXPECT_EQ(fetch(20), 15);
    // Records in use answer for themselves, down to record 0. The root, 5, can be fetched here
    // although the enumeration leaves it out.
    EXPECT_EQ(fetch(15), 15);
    EXPECT_EQ(fetch(5), 5);
    EXPECT_EQ(fetch(0), 0);
    // The table's last slot may be free, so this finds the highest record in use by walking down
    // from it.
    const int64_t last = fetch(state->Image().RecordCount() - 1);
    EXPECT_GT(last, 64);
    EXPECT_EQ(fetch(uint64_t(1) << 40), last);  // past the table: its last in-use record
    uint32_t returned = 0;
    // Record 5 is in use, so the one missing byte is the only reason for the error.
    EXPECT_EQ(volume.GetNtfsFileRecord({5}, out.data(), uint32_t(out.size()) - 1, returned), kErrorInsufficientBuffer);
}

// Images are read-only: a journal made through the controls lives in
// memory, shared by every handle of the volume.
TEST(NtfsImageControls, JournalOfAReadOnlyImage) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    NtfsImageVolume volume(state);
    // Two volumes over one shared state stand for two open handles; what one changes, the other
    // must see.
    NtfsImageVolume otherHandle(state);
    UsnJournalData journal;
    EXPECT_EQ(volume.QueryUsnJournal(journal), kErrorJournalNotActive);
    uint8_t reply[4096];
    uint32_t returned = 0;
    EXPECT_EQ(volume.ReadUsnJournal({0, ~0u, 0, 0, 0, 0}, reply, sizeof reply, returned), kErrorJournalNotActive);
    EXPECT_EQ(volume.DeleteUsnJournal({0, kUsnDeleteFlagNotify, 0}), kErrorJournalNotActive);

    // The arguments are the maximum size and the allocation delta, read back through the other
    // handle below.
    ASSERT_EQ(volume.CreateUsnJournal({0x800000, 0x100000}), kErrorSuccess);
    ASSERT_EQ(otherHandle.QueryUsnJournal(journal), kErrorSuccess);
    const uint64_t id = journal.usnJournalId;
    EXPECT_NE(id, 0u);
    EXPECT_EQ(journal.firstUsn, 0);
    EXPECT_EQ(journal.nextUsn, 0);
    EXPECT_EQ(journal.maximumSize, 0x800000u);
    EXPECT_EQ(journal.allocationDelta, 0x100000u);

    // Creating again keeps the id and takes the new sizes.
    ASSERT_EQ(volume.CreateUsnJournal({0x2000000, 0x400000}), kErrorSuccess);
    ASSERT_EQ(volume.QueryUsnJournal(journal), kErrorSuccess);
    EXPECT_EQ(journal.usnJournalId, id);
    EXPECT_EQ(journal.maximumSize, 0x2000000u);

    // Nothing to read, and the scan's HighUsn of NextUsn admits every file.
    ASSERT_EQ(volume.ReadUsnJournal({0, ~0u, 0, 0, 0, id}, reply, sizeof reply, returned), kErrorSuccess);
    // The reply is only the 8-byte next USN, with no records after it.
    EXPECT_EQ(returned, 8u);
    // A read must name the current journal's id; any other is refused.
    EXPECT_EQ(volume.ReadUsnJournal({0, ~0u, 0, 0, 0, id + 1}, reply, sizeof reply, returned), kErrorInvalidParameter);
    uint32_t error = 0;
    EXPECT_EQ(Enumerate(volume, 0x80008, error, journal.nextUsn).size(), Enumerate(volume, 0x80008, error).size());
    // Keeps the comparison above from passing on two empty lists.
    EXPECT_GT(Enumerate(volume, 0x80008, error, journal.nextUsn).size(), 35u);

    // Notify only waits for a deletion in progress, so it succeeds at once, and the journal must
    // survive it for the next two calls.
    EXPECT_EQ(volume.DeleteUsnJournal({0, kUsnDeleteFlagNotify, 0}), kErrorSuccess);  // nothing under way
    // A delete with the wrong id must leave the journal in place, or the correct delete after it
    // would fail.
    EXPECT_EQ(volume.DeleteUsnJournal({id + 1, kUsnDeleteFlagDelete, 0}), kErrorInvalidParameter);
    EXPECT_EQ(volume.DeleteUsnJournal({id, kUsnDeleteFlagDelete, 0}), kErrorSuccess);
    EXPECT_EQ(otherHandle.QueryUsnJournal(journal), kErrorJournalNotActive);
    ASSERT_EQ(volume.CreateUsnJournal({0x800000, 0x100000}), kErrorSuccess);
    ASSERT_EQ(volume.QueryUsnJournal(journal), kErrorSuccess);
    EXPECT_NE(journal.usnJournalId, id);  // a re-created journal has a new id
}

// The threads share one volume object, while each has its own error variable and its own slot in
// counts. The vector has its final size before the first thread starts, so the slots need no lock.
TEST(NtfsImageControls, HandlesServeSeveralThreadsAtOnce) {
    NTFS_FIXTURE_OR_SKIP(image, "tree", "tree.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    NtfsImageVolume volume(state);
    uint32_t error = 0;
    // Counted on one thread with a large buffer, before any concurrent call.
    const size_t expected = Enumerate(volume, 0x80008, error).size();
    std::vector<size_t> counts(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] {
            uint32_t e = 0;
            counts[t] = Enumerate(volume, 8192, e).size();
        });
    // The counts may be read only after the threads have ended.
    for (auto& t : threads) t.join();
    for (size_t c : counts) EXPECT_EQ(c, expected);
}

}  // namespace
