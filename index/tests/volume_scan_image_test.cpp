// The scan of real NTFS bytes, end to end as the program runs it: images
// served under drive letters, discovery, ScanVolumes, and every path of the
// index checked against sleuthkit's listing of the same image (fls -r -p),
// both ways: each indexed object is at one of the paths fls gives for its
// record, and each record fls lists is indexed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/name_list.h"
#include "index/split_extension.h"
#include "index/volume_discovery.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "platform/messages.h"
#include "platform/tests/ntfs_fixtures.h"
#include "platform/text_encoding.h"
#include "platform/volume_map.h"
#include "tests/support/image_drive.h"
#include "tests/support/record_names.h"

namespace {

using ntfs_fixtures::OracleListing;

// An indexed object in the form fls uses, so that both sides compare as plain strings. The flag
// also decides whether the oracle's paths are folded before the comparison.
struct Indexed {
    std::string path;  // "a/b/c", from the root
    bool directory;
};

// "C:\a\b\" -> "a/b"; a path that does not start at the root stays as it
// is and so matches nothing.
std::string Relative(std::u16string path) {
    for (char16_t& c : path)
        if (c == u'\\') c = u'/';
    // "C:\a\b\" has become "C:/a/b/" by now; dropping three units leaves "a/b/", and the next line
    // takes the last slash off. The root "C:\" ends up empty.
    if (path.size() >= 3 && path[1] == u':' && path[2] == u'/') path.erase(0, 3);
    if (!path.empty() && path.back() == u'/') path.pop_back();
    return Utf16ToUtf8(path);
}

using test_support::DirPath;

// Puts directories and files into one map by record number. emplace reports a number that is
// already there, so a record indexed twice, or both as file and as directory, fails. The key holds
// no volume, so the map suits an index of one volume.
std::map<uint64_t, Indexed> IndexedObjects() {
    std::map<uint64_t, Indexed> out;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s) {
            const DirRecord* d = DirAt(DirList.BlockAt(b), s);
            // The root would have an empty path, so it is left out here and in the pass over fls's
            // records, and added back as 1 when the counts are compared.
            if (d->RecordNumber() == kRootRecordNumber) continue;
            EXPECT_TRUE(out.emplace(d->RecordNumber(), Indexed{Relative(DirPath(d)), true}).second);
        }
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
            const FileRecord* f = FileAt(FileList.BlockAt(b), s);
            // A directory path ends in a backslash, so the file name follows it directly.
            const std::string path = Relative(DirPath(f->Parent()) + test_support::FileName(f));
            EXPECT_TRUE(out.emplace(f->RecordNumber(), Indexed{path, false}).second)
                << "record " << f->RecordNumber() << " indexed twice";
        }
    return out;
}

// The index keeps file extensions folded (A-Z to a-z), so the oracle's
// file names are folded the same way before comparing.
std::string FoldExtension(const std::string& path) {
    std::u16string p = Utf8ToUtf16(path);
    const size_t slash = p.rfind(u'/');
    // Only the last path component may be split; otherwise the full stop in "my.docs/readme" would
    // be taken for the start of an extension.
    const size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    const NameSplit split = SplitExtension(p.data() + start, int(p.size() - start));
    // Folding starts behind the full stop: in "dir/Photo.JPG" start is 4 and baseUnits 5, so i
    // begins at 10, the J, and the result is "dir/Photo.jpg".
    if (split.hasExtension)
        for (size_t i = start + size_t(split.baseUnits) + 1; i < p.size(); ++i)
            if (p[i] >= u'A' && p[i] <= u'Z') p[i] = char16_t(p[i] + 0x20);
    return Utf16ToUtf8(p);
}

// Each test calls ScanImage first, which fills the global index and report, and then
// ExpectMatches, which reads both.
class VolumeScanImage : public ::testing::Test {
protected:
    // The record lists and the extension table are global, so anything left in them would turn up
    // as objects that fls does not know.
    void SetUp() override {
        CloseVolumes();
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        SetErrorSink([this](const std::string& t) { errors.push_back(t); });
    }
    void TearDown() override {
        CloseVolumes();
        SetErrorSink(nullptr);
        SetDriveSource(std::make_unique<MappedDriveSource>());
    }

    void ScanImage(char letter, const std::string& image) {
        std::string message;
        ASSERT_TRUE(test_support::ServeImageAsDrive(letter, image, message)) << message;
        // Checking the handle tells an image that discovery did not open from a scan that went
        // wrong.
        ASSERT_TRUE(VolumeSlots[letter - 'A'].volumeHandle);
        ScanVolumes(report);
    }

    // volume is the slot index, 2 for C. The first pass catches objects indexed wrongly, the
    // second catches objects left out, and the report's counters catch a scan that lost something
    // on the way.
    void ExpectMatches(const OracleListing& oracle, int volume) {
        const auto indexed = IndexedObjects();
        for (const auto& [record, object] : indexed) {
            auto paths = oracle.paths.find(record);
            if (paths == oracle.paths.end()) {
                ADD_FAILURE() << "record " << record << " (" << object.path << ") is not in fls";
                continue;
            }
            // fls gives one path for each hard link while the index keeps a single one, so the
            // indexed path only has to be among them. Directory names are not folded in the index,
            // so their paths are compared as they are.
            std::set<std::string> folded;
            for (const std::string& p : paths->second) folded.insert(object.directory ? p : FoldExtension(p));
            EXPECT_TRUE(folded.count(object.path)) << "record " << record << ": " << object.path
                                                   << " is none of fls's " << paths->second.size() << " paths";
            EXPECT_EQ(object.directory, oracle.directory.at(record)) << object.path;
        }
        for (const auto& [record, paths] : oracle.paths) {
            if (record == kRootRecordNumber) continue;
            EXPECT_TRUE(indexed.count(record)) << "fls lists record " << record << " (" << *paths.begin()
                                               << ") but the index has it not";
        }
        const VolumeScanReport& r = report.volumes[volume];
        // End of file is how the enumeration normally ends; another code means that it broke off
        // early.
        EXPECT_EQ(r.endError, kErrorHandleEof);
        EXPECT_FALSE(r.corruptReply);
        EXPECT_EQ(r.orphanFiles, 0u);
        EXPECT_EQ(r.parentlessDirectories, 0u);
        // The scan counts the root as a directory and the map leaves it out, hence the 1.
        EXPECT_EQ(r.directories + r.files, indexed.size() + 1);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    ScanReport report;
    std::vector<std::string> errors;
};

TEST_F(VolumeScanImage, TreeImageMatchesFls) {
    NTFS_FIXTURE_OR_SKIP(image, "tree", "tree.img");
    ScanImage('C', image);
    ExpectMatches(ntfs_fixtures::ListWithFls(image), 2);
    // An empty listing would agree with an empty index, so a lower bound on the files shows that
    // the image really was read.
    EXPECT_GT(report.volumes[2].files, 1500u);
}

// Served as D, so the report is read from slot 3, and the index is built under another volume
// number than in the test above.
TEST_F(VolumeScanImage, FragmentedMftMatchesFls) {
    NTFS_FIXTURE_OR_SKIP(image, "fragmented", "fragmented.img");
    ScanImage('D', image);
    ExpectMatches(ntfs_fixtures::ListWithFls(image), 3);
}

TEST_F(VolumeScanImage, WindowsFormattedDiskMatchesFls) {
    const std::string image = ntfs_fixtures::WindowsImage();
    // The skip leaves the test at once, so ScanImage is not called with an empty path.
    if (image.empty()) GTEST_SKIP() << "../shared/fixtures/real is absent: no Windows-made image to check";
    ScanImage('E', image);
    ExpectMatches(ntfs_fixtures::ListWithFls(image, 128), 4);
}

}  // namespace
