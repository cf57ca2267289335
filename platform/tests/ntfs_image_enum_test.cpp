// The image reader's enumeration against sleuthkit's listing of the same
// images: ntfs-3g trees (hard names, links, attribute lists, a fragmented
// $MFT) and a disk that Windows 10 formatted; against libfsntfs alone for a
// volume of 2 MiB clusters, which sleuthkit cannot read.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/tests/ntfs_fixtures.h"

using namespace ntfs_fixtures;

namespace {

// Once the oracles agree, the listing is kept beside the image: the Windows
// build's suite (ntfs_image_test) must give the same text under Wine.
void SaveListing(const std::string& image, const std::vector<Entry>& entries) {
    if (::testing::Test::HasFailure()) return;
    const std::string temporary = image + ".listing." + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << ListingText(entries);
    }
    std::rename(temporary.c_str(), (image + ".listing").c_str());  // readers never see half of it
}

// Every entry of the image through FSCTL_ENUM_USN_DATA in the scan's reply
// size; the enumeration must end as a volume's does.
std::vector<Entry> EnumerateImage(const std::shared_ptr<ImageVolumeState>& state) {
    NtfsImageVolume volume(state);
    uint32_t error = 0;
    std::vector<Entry> entries = Enumerate(volume, 0x80008, error);
    EXPECT_EQ(error, kErrorHandleEof);
    return entries;
}

// Every in-use named record the oracle lists is enumerated once, under one of
// its paths, with the directory flag; nothing else is enumerated; the root is
// not.
void ExpectMatchesOracle(const std::vector<Entry>& entries, const OracleListing& oracle,
                         const SecondReader& second) {
    const std::map<uint64_t, std::string>& firstNames = second.firstNames;
    // The name reported is the one the second reader puts first.
    if (firstNames.empty()) {
        ADD_FAILURE() << "fsntfsinfo gave nothing (is libfsntfs-utils installed?)";
    }
    for (const Entry& e : entries) {
        auto first = firstNames.find(ntfs::ReferenceRecord(e.reference));
        if (first == firstNames.end()) continue;  // e.g. a record fsntfsinfo could not read
        // This fsntfsinfo decodes surrogate pairs wrongly; fls checks those names.
        if (first->second.find_first_of("\xF0\xF1\xF2\xF3\xF4") != std::string::npos) continue;
        EXPECT_EQ(Utf16ToUtf8(e.name), first->second) << "record " << ntfs::ReferenceRecord(e.reference);
    }
    const std::map<uint64_t, std::string> paths = Paths(entries);
    std::set<uint64_t> seen;
    for (const Entry& e : entries) {
        const uint64_t record = ntfs::ReferenceRecord(e.reference);
        EXPECT_TRUE(seen.insert(record).second) << "record " << record << " enumerated twice";
        EXPECT_NE(record, ntfs::kMftRecordRoot);
        auto known = oracle.paths.find(record);
        if (known == oracle.paths.end()) {
            ADD_FAILURE() << "record " << record << " (" << Utf16ToUtf8(e.name) << ") is not in the oracle";
            continue;
        }
        auto path = paths.find(record);
        ASSERT_NE(path, paths.end()) << "record " << record << " does not reach the root";
        EXPECT_EQ(known->second.count(path->second), 1u)
            << "record " << record << ": " << path->second << " is not one of its paths, e.g. "
            << *known->second.begin();
        EXPECT_EQ((e.attributes & kFileAttributeDirectory) != 0, oracle.directory.at(record))
            << "directory flag of " << path->second;
    }
    // (ntfs-3g may leave a directory entry naming an extension record of
    // $MFT; extension records are never objects of their own.)
    for (const auto& [record, names] : oracle.paths)
        if (second.extensionRecords.count(record) == 0)
            EXPECT_EQ(seen.count(record), 1u) << "record " << record << " (" << *names.begin() << ") not enumerated";
}

TEST(NtfsImageEnumeration, TreeMatchesSleuthkit) {
    NTFS_FIXTURE_OR_SKIP(image, "tree", "tree.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    const std::vector<Entry> entries = EnumerateImage(state);
    EXPECT_GT(entries.size(), 1850u);
    ExpectMatchesOracle(entries, ListWithFls(image), ReadWithFsntfsinfo(image));
    SaveListing(image, entries);
}

// The names Windows would show: the long name over its DOS partner; a file
// with many links once, under the first name in attribute order, even when
// its names sit in extension records.
TEST(NtfsImageEnumeration, ReportsTheLongNameAndTheFirstLink) {
    NTFS_FIXTURE_OR_SKIP(image, "tree", "tree.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    const std::vector<Entry> entries = EnumerateImage(state);
    const auto paths = Paths(entries);
    std::set<std::string> all;
    for (const auto& [record, path] : paths) all.insert(path);
    EXPECT_EQ(all.count("Documents/LongFileName Document.txt"), 1u);
    EXPECT_EQ(all.count("Program Files"), 1u);
    EXPECT_EQ(all.count("Documents/LONGFI~1.TXT"), 0u);
    EXPECT_EQ(all.count("many streams.bin"), 1u);
    EXPECT_EQ(all.count("Documents/😀 smile.txt"), 1u);
    EXPECT_EQ(all.count("Documents/𠀀字.txt"), 1u);
    EXPECT_EQ(all.count("Mixed Case/UPPER.TXT") + all.count("Mixed Case/upper.txt") +
                  all.count("Mixed Case/Upper.Txt"),
              3u);

    // A file with many links is reported once, under the first name of its
    // attribute list (here one in the base record, not the first made).
    size_t manyLinks = 0;
    for (const Entry& e : entries) manyLinks += Utf16ToUtf8(e.name).rfind("link-", 0) == 0 || e.name == u"base.dat";
    EXPECT_EQ(manyLinks, 1u);
}

TEST(NtfsImageEnumeration, AttributesAsGetFileAttributesReports) {
    NTFS_FIXTURE_OR_SKIP(image, "tree", "tree.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    const std::vector<Entry> entries = EnumerateImage(state);
    const auto paths = Paths(entries);
    std::map<std::string, uint32_t> attributes;
    for (const Entry& e : entries) {
        auto p = paths.find(ntfs::ReferenceRecord(e.reference));
        if (p != paths.end()) attributes[p->second] = e.attributes;
        EXPECT_EQ(e.attributes & ntfs::kFnFlagDirectory, 0u) << "on-disk directory flag leaked";
        EXPECT_EQ(e.usn, 0) << "no journal on this image: USN 0";
    }
    EXPECT_EQ(attributes["Documents"] & kFileAttributeDirectory, kFileAttributeDirectory);
    EXPECT_EQ(attributes["Documents/a b.txt"] & kFileAttributeDirectory, 0u);
    EXPECT_EQ(attributes["sparse.bin"] & kFileAttributeSparseFile, kFileAttributeSparseFile);
    EXPECT_EQ(attributes["compressed/squeezed.txt"] & kFileAttributeCompressed, kFileAttributeCompressed);
    EXPECT_EQ(attributes["$MFT"] & kFileAttributeDirectory, 0u);
    EXPECT_EQ(attributes["$Extend"] & kFileAttributeDirectory, kFileAttributeDirectory);
}

TEST(NtfsImageEnumeration, FragmentedMftMatchesSleuthkit) {
    NTFS_FIXTURE_OR_SKIP(image, "fragmented", "fragmented.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    int status = 0;
    const std::string mft = RunShell("istat " + Quote(image) + " 0", status);
    // The fixture is only worth its name if $MFT's $DATA has several runs.
    const size_t data = mft.find("Type: $DATA");
    ASSERT_NE(data, std::string::npos);
    EXPECT_GT(state->Image().MftRunCount(), 1u) << mft.substr(data);
    const std::vector<Entry> entries = EnumerateImage(state);
    EXPECT_GT(entries.size(), 3200u);
    ExpectMatchesOracle(entries, ListWithFls(image), ReadWithFsntfsinfo(image));
    SaveListing(image, entries);
}

// So fragmented that part of the $MFT's runlist lives in an extension
// record, found through $MFT's own attribute list.
TEST(NtfsImageEnumeration, MftWithAnAttributeListMatchesSleuthkit) {
    NTFS_FIXTURE_OR_SKIP(image, "mftlist", "mftlist.img");
    int status = 0;
    const std::string mft = RunShell("istat " + Quote(image) + " 0", status);
    const size_t list = mft.find("$ATTRIBUTE_LIST Attribute Values:");
    ASSERT_NE(list, std::string::npos) << "the fixture's $MFT has no attribute list";
    const size_t elsewhere = mft.find("Type: 128-", list);
    ASSERT_NE(mft.find("Type: 128-", elsewhere + 1), std::string::npos) << "its $DATA is in one record";
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    const std::vector<Entry> entries = EnumerateImage(state);
    EXPECT_GT(entries.size(), 16000u);
    ExpectMatchesOracle(entries, ListWithFls(image), ReadWithFsntfsinfo(image));
}

// Windows formats clusters of up to 2 MiB, each holding many file records.
// Sleuthkit cannot open such a volume, so libfsntfs alone is the oracle:
// every named base record but the root once, under the name it puts first,
// and every one reaching the root.
TEST(NtfsImageEnumeration, TwoMegabyteClustersMatchLibfsntfs) {
    NTFS_FIXTURE_OR_SKIP(image, "bigcluster", "bigcluster.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    NtfsImageVolume volume(state);
    NtfsVolumeData data{};
    ASSERT_EQ(volume.GetNtfsVolumeData(data), kErrorSuccess);
    EXPECT_EQ(data.bytesPerCluster, 2u << 20);
    EXPECT_EQ(data.bytesPerFileRecordSegment, 1024u);
    const SecondReader second = ReadWithFsntfsinfo(image);
    ASSERT_FALSE(second.firstNames.empty()) << "fsntfsinfo gave nothing (is libfsntfs-utils installed?)";

    const std::vector<Entry> entries = EnumerateImage(state);
    const auto paths = Paths(entries);
    std::map<uint64_t, std::string> names;
    for (const Entry& e : entries) {
        const uint64_t record = ntfs::ReferenceRecord(e.reference);
        EXPECT_TRUE(names.emplace(record, Utf16ToUtf8(e.name)).second) << "record " << record << " enumerated twice";
        EXPECT_EQ(paths.count(record), 1u) << "record " << record << " does not reach the root";
    }
    std::map<uint64_t, std::string> expected = second.firstNames;
    expected.erase(ntfs::kMftRecordRoot);
    EXPECT_EQ(names, expected);
    std::set<std::string> all;
    for (const auto& [record, path] : paths) all.insert(path);
    for (const char* path : {"docs/报告/b.docx", "docs/LongFileName Document.txt", "$Extend/$Reparse"})
        EXPECT_EQ(all.count(path), 1u) << path;
    SaveListing(image, entries);
}

TEST(NtfsImageEnumeration, WindowsFormattedDiskMatchesSleuthkit) {
    const std::string image = WindowsImage();
    if (image.empty()) GTEST_SKIP() << "../shared/fixtures/real is absent: no Windows-made image to check";
    // A whole-disk image with one NTFS partition: found without an offset,
    // and the same with one.
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->Image().VolumeOffset(), 128u * 512);
    EXPECT_EQ(state->Image().Label(), u"Slack");
    const std::vector<Entry> entries = EnumerateImage(state);
    ExpectMatchesOracle(entries, ListWithFls(image, 128), ReadWithFsntfsinfo(image, 128 * 512));
    SaveListing(image, entries);
    const auto paths = Paths(entries);
    std::set<std::string> all;
    for (const auto& [record, path] : paths) all.insert(path);
    for (const char* expected : {"$Extend/$RmMetadata/$TxfLog/$TxfLog.blf", "$Extend/$Deleted",
                                 "System Volume Information/WPSettings.dat", "2.txt"})
        EXPECT_EQ(all.count(expected), 1u) << expected;

    auto byOffset = OpenState(image + "@65536");
    ASSERT_TRUE(byOffset);
    NtfsImageVolume again(byOffset);
    uint32_t error = 0;
    EXPECT_EQ(Enumerate(again, 4096, error).size(), entries.size());
}

}  // namespace
