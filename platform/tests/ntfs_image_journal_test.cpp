// The change journal stored in an image: $Extend\$UsnJrnl placed with
// ntfscp and ntfs-3g (a sparse $J with its leading hole, as Windows keeps
// it), records from our own writer and, when present, real records that
// Windows wrote. Read back with READ_USN_JOURNAL semantics and checked
// against libfsntfs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/tests/ntfs_fixtures.h"

using namespace ntfs_fixtures;

namespace {

constexpr int64_t kHole = 0x10000;  // records before this were "dropped"
constexpr uint64_t kJournalId = 0x01DA1234ABCD5678ull;

struct Written {
    UsnRecordView view;
    std::u16string name;
};

class StoredJournal : public ::testing::Test {
protected:
    void SetUp() override {
        // Block 16: 30 records of exactly 104 bytes, so that the real records
        // that follow keep the place in their 4 KiB block that Windows gave
        // them (their first one sat 0xc30 into its block).
        std::vector<uint8_t> j;
        const uint32_t reasons[] = {kUsnReasonFileCreate, kUsnReasonDataExtend,
                                    kUsnReasonFileCreate | kUsnReasonDataExtend | kUsnReasonClose,
                                    kUsnReasonRenameOldName, kUsnReasonRenameNewName,
                                    kUsnReasonFileDelete | kUsnReasonClose};
        for (int i = 0; i < 30; ++i) {
            char ascii[32];
            std::snprintf(ascii, sizeof ascii, "report-number-%04d.txt", i);
            Add(j, 0x40 + uint64_t(i), reasons[i % 6], std::u16string(ascii, ascii + 22));
        }
        ASSERT_EQ(j.size(), 0xc30u);
        // The real records, moved: only their USN (their own offset) changes.
        std::ifstream in(LUMIDEX_SOURCE_DIR "/../shared/fixtures/real/usn_records_v2.bin", std::ios::binary);
        std::vector<uint8_t> real(std::istreambuf_iterator<char>(in), {});
        if (!real.empty()) {
            const size_t base = j.size();
            j.insert(j.end(), real.begin(), real.end());
            for (size_t at = base; at + kUsnRecordV2NameOffset <= j.size();) {
                UsnRecordView view;
                const uint32_t limit = uint32_t(j.size() - at);
                if (ntfs::Load32(j.data() + at) == 0) {
                    at = (at | 0xFFF) + 1;  // the rest of the block is empty
                    continue;
                }
                if (ParseUsnRecord(j.data() + at, limit, view) != UsnParse::kRecord) break;
                const int64_t usn = kHole + int64_t(at);
                std::memcpy(j.data() + at + 24, &usn, 8);
                view.usn = usn;
                std::u16string name(view.nameUnits, u'\0');
                CopyUsnName(view, name.data(), view.nameUnits);
                written_.push_back({view, name});
                at += view.recordLength;
            }
            realRecords_ = written_.size() - 30;
        }
        // Zeros to the end of the block, then Chinese names in the next one.
        j.resize((j.size() + 0xFFF) & ~size_t(0xFFF));
        Add(j, 0x200, kUsnReasonFileCreate, u"文档 报告.docx");
        Add(j, 0x200, kUsnReasonDataExtend | kUsnReasonClose, u"文档 报告.docx");
        Add(j, 0x201, kUsnReasonFileCreate | kUsnReasonClose, u"😀 照片.jpg");

        std::vector<uint8_t> max(32);
        const uint64_t fields[4] = {0x800000, 0x100000, kJournalId, 0};
        std::memcpy(max.data(), fields, 32);
        const std::string maxPath = BuildDir() + "/journal-max.bin";
        const std::string jPath = BuildDir() + "/journal-j.bin";
        int status = 0;
        RunShell("mkdir -p " + Quote(BuildDir()), status);
        WriteFile(maxPath, max);
        WriteFile(jPath, j);
        nextUsn_ = kHole + int64_t(j.size());
        std::string why;
        image_ = MakeImage("journal", "journal.img", why, Quote(maxPath) + " " + Quote(jPath) + " " + std::to_string(kHole));
        if (image_.empty()) {
            if (why.rfind("fixture cannot", 0) == 0) GTEST_SKIP() << why;
            FAIL() << why;
        }
        std::string message;
        ASSERT_EQ(ImageVolumeState::Open(image_, state_, message), kErrorSuccess) << message;
        volume_ = std::make_unique<NtfsImageVolume>(state_);
    }

    void Add(std::vector<uint8_t>& j, uint64_t record, uint32_t reason, const std::u16string& name) {
        UsnRecordView view{};
        view.fileReferenceNumber = ntfs::MakeReference(record, 1);
        view.parentFileReferenceNumber = ntfs::MakeReference(5, 5);
        view.usn = kHole + int64_t(j.size());
        view.timeStamp = 0x01DA000000000000ll + int64_t(j.size());
        view.reason = reason;
        view.fileAttributes = kFileAttributeArchive;
        const size_t at = j.size();
        j.resize(at + UsnRecordSize(uint32_t(name.size())));
        WriteUsnRecord(j.data() + at, view, name.data(), uint32_t(name.size()));
        view.recordLength = UsnRecordSize(uint32_t(name.size()));
        view.nameUnits = uint32_t(name.size());
        written_.push_back({view, name});
    }

    // Every test of the suite runs in a process of its own and writes the
    // same bytes here, maybe at the same time as another one reads them to
    // make the image: the file appears whole or not at all.
    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::rename(temporary.c_str(), path.c_str());
    }

    // Reads from start until the end with the given request; returns the
    // records and the final error.
    std::vector<Written> ReadAll(ReadUsnJournalData request, uint32_t bufferSize, uint32_t& error, int& calls) {
        std::vector<Written> out;
        std::vector<uint8_t> buffer(bufferSize);
        for (calls = 0; calls < 100000; ++calls) {
            uint32_t returned = 0;
            error = volume_->ReadUsnJournal(request, buffer.data(), bufferSize, returned);
            if (error != kErrorSuccess) return out;
            UsnRecordReader reader(buffer.data(), returned);
            UsnRecordView view;
            while (reader.Next(view) == UsnParse::kRecord) {
                std::u16string name(view.nameUnits, u'\0');
                CopyUsnName(view, name.data(), view.nameUnits);
                out.push_back({view, name});
            }
            if (int64_t(reader.Cursor()) == request.startUsn || reader.Cursor() == 0) return out;  // nothing more
            request.startUsn = int64_t(reader.Cursor());
        }
        return out;
    }

    std::string image_;
    std::shared_ptr<ImageVolumeState> state_;
    std::unique_ptr<NtfsImageVolume> volume_;
    std::vector<Written> written_;
    size_t realRecords_ = 0;
    int64_t nextUsn_ = 0;
};

TEST_F(StoredJournal, QueryReportsTheStoredJournal) {
    UsnJournalData journal;
    ASSERT_EQ(volume_->QueryUsnJournal(journal), kErrorSuccess);
    EXPECT_EQ(journal.usnJournalId, kJournalId);
    EXPECT_EQ(journal.firstUsn, kHole);  // the first byte after the hole
    EXPECT_EQ(journal.nextUsn, nextUsn_);
    EXPECT_EQ(journal.maximumSize, 0x800000u);
    EXPECT_EQ(journal.allocationDelta, 0x100000u);
    if (realRecords_ == 0) std::printf("note: ../shared/fixtures/real is absent: synthetic records only\n");
}

TEST_F(StoredJournal, ReadsEveryRecordInOrder) {
    uint32_t error = 0;
    int calls = 0;
    for (uint32_t size : {65536u, 8u + 576u, 1000u}) {  // 576: the longest record
        const auto got = ReadAll({0, ~0u, 0, 0, 0, kJournalId}, size, error, calls);
        EXPECT_EQ(error, kErrorSuccess);
        ASSERT_EQ(got.size(), written_.size()) << size;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].view.usn, written_[i].view.usn);
            EXPECT_EQ(got[i].view.fileReferenceNumber, written_[i].view.fileReferenceNumber);
            EXPECT_EQ(got[i].view.reason, written_[i].view.reason);
            EXPECT_EQ(got[i].view.timeStamp, written_[i].view.timeStamp);
            EXPECT_EQ(got[i].name, written_[i].name);
        }
    }
    // At the end: nothing, and the position stays.
    std::vector<uint8_t> buffer(4096);
    uint32_t returned = 0;
    ASSERT_EQ(volume_->ReadUsnJournal({nextUsn_, ~0u, 0, 0, 0, kJournalId}, buffer.data(), 4096, returned),
              kErrorSuccess);
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(ntfs::Load64(buffer.data()), uint64_t(nextUsn_));
}

TEST_F(StoredJournal, StartMaskAndCloseFilters) {
    uint32_t error = 0;
    int calls = 0;
    const Written& third = written_[2];
    auto from = ReadAll({third.view.usn, ~0u, 0, 0, 0, kJournalId}, 65536, error, calls);
    ASSERT_EQ(from.size(), written_.size() - 2);
    EXPECT_EQ(from[0].view.usn, third.view.usn);

    size_t deletes = 0, closes = 0;
    for (const Written& w : written_) {
        deletes += (w.view.reason & kUsnReasonFileDelete) != 0;
        closes += (w.view.reason & kUsnReasonClose) != 0;
    }
    auto onlyDeletes = ReadAll({0, kUsnReasonFileDelete, 0, 0, 0, kJournalId}, 65536, error, calls);
    EXPECT_EQ(onlyDeletes.size(), deletes);
    for (const Written& w : onlyDeletes) EXPECT_NE(w.view.reason & kUsnReasonFileDelete, 0u);
    auto onlyCloses = ReadAll({0, ~0u, 1, 0, 0, kJournalId}, 65536, error, calls);
    EXPECT_EQ(onlyCloses.size(), closes);
    for (const Written& w : onlyCloses) EXPECT_NE(w.view.reason & kUsnReasonClose, 0u);

    struct Case {
        const char* what;
        ReadUsnJournalData request;
        uint32_t size;
        uint32_t error;
    } cases[] = {
        {"below the first USN", {8, ~0u, 0, 0, 0, kJournalId}, 4096, kErrorJournalEntryDeleted},
        {"in the hole", {kHole - 8, ~0u, 0, 0, 0, kJournalId}, 4096, kErrorJournalEntryDeleted},
        {"another journal's id", {0, ~0u, 0, 0, 0, kJournalId + 1}, 4096, kErrorInvalidParameter},
        {"a negative USN", {-8, ~0u, 0, 0, 0, kJournalId}, 4096, kErrorInvalidParameter},
        {"no room for the position", {0, ~0u, 0, 0, 0, kJournalId}, 4, kErrorInsufficientBuffer},
        {"no room for one record", {0, ~0u, 0, 0, 0, kJournalId}, 64, kErrorInsufficientBuffer},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(4096);
        uint32_t returned = 0;
        EXPECT_EQ(volume_->ReadUsnJournal(c.request, buffer.data(), c.size, returned), c.error) << c.what;
    }
}

// A second reader decodes the same journal from the image.
TEST_F(StoredJournal, LibfsntfsReadsTheSameRecords) {
    int status = 0;
    const std::string text = RunShell("fsntfsinfo -U " + Quote(image_) + " 2>&1", status);
    if (text.find("USN change journal") == std::string::npos) GTEST_SKIP() << "fsntfsinfo -U unavailable: " << text;
    // Its records, by USN, are exactly ours; and every name is there, in order.
    std::vector<int64_t> usns;
    const std::string label = "Update sequence number\t\t: ";
    for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        usns.push_back(std::stoll(text.substr(at + label.size())));
    std::vector<int64_t> ours;
    for (const Written& w : written_) ours.push_back(w.view.usn);
    EXPECT_EQ(usns, ours);
    size_t at = 0;
    for (const Written& w : written_) {
        if (Utf16ToUtf8(w.name).find_first_of("\xF0\xF1\xF2\xF3\xF4") != std::string::npos) continue;  // see enum test
        const size_t found = text.find("Name\t\t\t\t: " + Utf16ToUtf8(w.name) + "\n", at);
        ASSERT_NE(found, std::string::npos) << Utf16ToUtf8(w.name) << " missing from fsntfsinfo -U";
        at = found;
    }
}

// With the image's own journal, files carry $STANDARD_INFORMATION's USN
// (0 for what ntfs-3g wrote), and the scan's HighUsn admits them all.
TEST_F(StoredJournal, EnumerationBoundedByNextUsn) {
    uint32_t error = 0;
    const auto all = Enumerate(*volume_, 0x80008, error);
    EXPECT_EQ(Enumerate(*volume_, 0x80008, error, nextUsn_).size(), all.size());
    bool sawJournal = false;
    for (const Entry& e : all) sawJournal |= e.name == u"$UsnJrnl";
    EXPECT_TRUE(sawJournal);
}

}  // namespace
