// ReadRecordDetails against an independent oracle on real NTFS bytes: an
// image made by mkntfs and ntfs-3g with one object per case (see
// make_details_fixture.py), and the Windows 10 image of the shared fixtures.
// Records come from sleuthkit's `icat` dump of $MFT, and every value is
// compared with what sleuthkit's `istat` reports for the same record.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "filters/file_details.h"
#include "filters/tests/details_fixture.h"
#include "filters/tests/istat_oracle.h"
#include "filters/tests/mft_dump_volume.h"
#include "index/volume_slots.h"
#include "platform/ntfs_controls.h"
#include "tests/support/image_drive.h"

namespace {

using namespace details_fixture;

// Two ways to the records, both checked against istat: sleuthkit's dump of
// $MFT behind a small test volume, and the program's own path (the image
// reader mapped as drive D:, found by discovery, read through its slot).
enum class Backend { kIcatDump, kImageReader };
constexpr int kMappedVolume = 3;  // D:

struct Reader {
    Backend backend;
    test_volumes::MftDumpVolume volume;
    std::vector<uint8_t> buffer;

    bool Open(const std::string& image, uint64_t offset, const std::string& mft) {
        if (backend == Backend::kImageReader) {
            std::string message;
            if (!test_support::ServeImageAsDrive('D', image + (offset ? "@" + std::to_string(offset) : ""), message)) {
                ADD_FAILURE() << message;
                return false;
            }
            return VolumeSlots[kMappedVolume].fileRecordBuffer != nullptr;
        }
        if (!volume.Open(image, offset, mft)) return false;
        buffer.resize(volume.RecordSize() + 15);  // as discovery sizes it
        return true;
    }
    ~Reader() {
        if (backend == Backend::kImageReader) CloseVolumes();
    }
    bool Read(uint32_t record, bool wantSize, FileDetails& out) {
        if (backend == Backend::kImageReader) return ReadVolumeDetails(kMappedVolume, record, wantSize, out);
        RecordSource source{&volume, buffer.data(), uint32_t(buffer.size()), volume.ClusterSize()};
        return ReadRecordDetails(source, record, wantSize, out);
    }
    // Raw reads made so far, where the backend can count them.
    int RawReads() const { return backend == Backend::kIcatDump ? volume.rawReads : -1; }
};

class FileDetailsImage : public ::testing::TestWithParam<Backend> {};

// istat prints times through a 32-bit Unix time: only those from 1970 to
// early 2106 come out right (the fixture checks the others itself).
bool IstatCanPrint(uint64_t filetime) {
    constexpr uint64_t k1970 = 116444736000000000ull;
    return filetime > k1970 && filetime < k1970 + 0xFFFFFFFFull * 10000000ull;
}

// istat names the flag bits GetFileAttributes knows; the directory bit is
// not stored in $STANDARD_INFORMATION, we report it as Win32 does.
void ExpectMatchesIstat(const FileDetails& d, const istat_oracle::Report& r, uint32_t record) {
    SCOPED_TRACE("record " + std::to_string(record));
    ASSERT_TRUE(r.ok && r.allocated && r.hasSi);
    EXPECT_EQ(d.attributes & istat_oracle::kPrintedFlags, r.siFlags & istat_oracle::kPrintedFlags);
    EXPECT_EQ((d.attributes & kFileAttributeDirectory) != 0, r.directory);
    EXPECT_EQ(d.attributes & 0xF0000000u, 0u);  // NTFS's own bits are not Win32 attributes
    if (IstatCanPrint(d.creationTime)) {
        EXPECT_EQ(d.creationTime, r.created);
    }
    if (IstatCanPrint(d.lastWriteTime)) {
        EXPECT_EQ(d.lastWriteTime, r.modified);
    }
    if (IstatCanPrint(d.lastAccessTime)) {
        EXPECT_EQ(d.lastAccessTime, r.accessed);
    }
    if (!r.directory && r.hasData) {
        EXPECT_TRUE(d.hasSize);
        EXPECT_EQ(d.size, r.dataSize);
    }
}

}  // namespace

TEST_P(FileDetailsImage, EveryObjectOfTheFixtureMatchesIstat) {
    const Fixture& f = MadeImage();
    if (!f.skipReason.empty()) GTEST_SKIP() << f.skipReason;
    Reader reader{GetParam()};
    ASSERT_TRUE(reader.Open(f.image, 0, f.mft));

    // What each kind must show, beyond agreeing with istat.
    const std::map<std::string, uint64_t> sizes = {
        {"resident", 5},       {"empty", 0},       {"grown", 100010},   {"sparse", 40ull << 20},
        {"compressed", 60000}, {"links", 3000},    {"streams", 700},    {"fragmented", 1400 * 4096},
        {"flags", 7},          {"set-times", 9},   {"touched", 7},
    };
    const std::map<std::string, uint32_t> flags = {
        {"hidden.txt", 0x22}, {"system.txt", 0x24}, {"hidden-system.txt", 0x26}, {"readonly.txt", 0x21},
    };
    int checked = 0;
    for (const ManifestEntry& e : ReadManifest(f.manifest)) {
        if (e.kind == "deleted") continue;
        SCOPED_TRACE(e.path);
        const bool directory = e.kind == "dir";
        FileDetails d;
        ASSERT_TRUE(reader.Read(e.record, !directory, d));
        const istat_oracle::Report r = istat_oracle::Istat(f.image, "", e.record);
        ExpectMatchesIstat(d, r, e.record);
        if (sizes.count(e.kind)) {
            EXPECT_EQ(d.size, sizes.at(e.kind));
        }
        if (e.kind == "ext-candidate") {
            EXPECT_EQ(d.size, 5000 + std::stoul(e.path.substr(0, 3)));
        }
        if (flags.count(e.path)) {
            EXPECT_EQ(d.attributes, flags.at(e.path));
        }
        if (e.kind == "touched") {
            EXPECT_EQ(d.lastWriteTime, 1600000000123456700ull / 100 + 116444736000000000ull);
            EXPECT_EQ(d.lastAccessTime, 1500000000000000000ull / 100 + 116444736000000000ull);
        }
        if (e.hasTimes) {
            EXPECT_EQ(d.creationTime, e.created);
            EXPECT_EQ(d.lastWriteTime, e.modified);
            EXPECT_EQ(d.lastAccessTime, e.accessed);
        }
        if (e.kind == "fragmented") {
            EXPECT_TRUE(r.hasAttributeList);
        }
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

// The unnamed $DATA in an extension record, reached through a non-resident
// attribute list: its size must be that record's $DATA, not the first
// attribute there (ntfs-3g puts a $FILE_NAME first).
TEST_P(FileDetailsImage, DataHeldInAnExtensionRecordIsFound) {
    const Fixture& f = MadeImage();
    if (!f.skipReason.empty()) GTEST_SKIP() << f.skipReason;
    Reader reader{GetParam()};
    ASSERT_TRUE(reader.Open(f.image, 0, f.mft));
    int moved = 0;
    for (const ManifestEntry& e : ReadManifest(f.manifest)) {
        if (e.kind != "ext-candidate") continue;
        const istat_oracle::Report r = istat_oracle::Istat(f.image, "", e.record);
        if (!r.hasAttributeList || r.firstDataRecord == 0 || r.firstDataRecord == e.record) continue;
        ++moved;
        SCOPED_TRACE(e.path);
        const int rawBefore = reader.RawReads();
        FileDetails d;
        ASSERT_TRUE(reader.Read(e.record, true, d));
        EXPECT_TRUE(d.hasSize);
        EXPECT_EQ(d.size, r.dataSize);
        if (rawBefore >= 0) {
            EXPECT_GT(reader.RawReads(), rawBefore);  // the list itself was read from its cluster
        }
    }
    // ntfs-3g moves the stream for about half of the name lengths made.
    EXPECT_GT(moved, 5) << "the fixture no longer puts $DATA into extension records";
}

TEST_P(FileDetailsImage, ADeletedFileGivesNoDetails) {
    const Fixture& f = MadeImage();
    if (!f.skipReason.empty()) GTEST_SKIP() << f.skipReason;
    Reader reader{GetParam()};
    ASSERT_TRUE(reader.Open(f.image, 0, f.mft));
    int deleted = 0;
    for (const ManifestEntry& e : ReadManifest(f.manifest)) {
        if (e.kind != "deleted") continue;
        ++deleted;
        FileDetails d;
        EXPECT_FALSE(reader.Read(e.record, true, d));
        EXPECT_FALSE(d.hasTimes);
    }
    EXPECT_EQ(deleted, 1);
}

TEST_P(FileDetailsImage, EveryObjectOfTheWindowsImageMatchesIstat) {
    const Fixture& f = WindowsImage();
    if (!f.skipReason.empty()) GTEST_SKIP() << f.skipReason;
    const uint64_t offset = kWindowsPartitionSector * 512;
    Reader reader{GetParam()};
    ASSERT_TRUE(reader.Open(f.image, offset, f.mft));

    // Every allocated record that fls lists by name, system files included.
    const std::string listing = istat_oracle::Run("fls -o " + std::to_string(kWindowsPartitionSector) +
                                                  " -r -u '" + f.image + "' 2>/dev/null");
    std::set<uint32_t> records;
    std::stringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long record;
        char kind;
        const size_t slash = line.find('/');
        if (slash == std::string::npos || line.rfind("V/V", 0) == 0) continue;
        const size_t start = line.find_first_of("0123456789", slash);
        if (start == std::string::npos || std::sscanf(line.c_str() + slash + 1, "%c", &kind) != 1) continue;
        record = std::strtoul(line.c_str() + start, nullptr, 10);
        records.insert(uint32_t(record));
    }
    ASSERT_GT(records.size(), 30u);
    for (uint32_t record : records) {
        const istat_oracle::Report r =
            istat_oracle::Istat(f.image, "-o " + std::to_string(kWindowsPartitionSector), record);
        FileDetails d;
        ASSERT_TRUE(reader.Read(record, !r.directory, d)) << "record " << record;
        ExpectMatchesIstat(d, r, record);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, FileDetailsImage, ::testing::Values(Backend::kIcatDump, Backend::kImageReader),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::kIcatDump ? std::string("IcatDump")
                                                                     : std::string("ImageReader");
                         });
