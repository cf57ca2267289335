// The enumeration of an image parses its records in steps on several
// threads; its replies must be those of the plain walk, record by record,
// that the control describes: the same bytes, cursors, errors and lost
// record counts, with any number of threads, any reply size and any cursor,
// on sound images, damaged records and images that fail some reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/ntfs_image/record_summary.h"
#include "platform/ntfs_layout.h"
#include "platform/tests/ntfs_fixtures.h"
#include "platform/usn_records.h"

using namespace ntfs;
using namespace ntfs_image;

namespace {

// An image in memory whose reads of one byte range fail, as a disk with a
// bad stretch.
class ImageBytes final : public ByteSource {
public:
    ImageBytes(std::vector<uint8_t> bytes, uint64_t badBegin, uint64_t badEnd)
        : bytes_(std::move(bytes)), badBegin_(badBegin), badEnd_(badEnd) {}
    uint64_t Size() const override { return bytes_.size(); }
    uint64_t ReadAt(uint64_t offset, void* out, uint64_t length) const override {
        if (offset >= bytes_.size()) return 0;
        uint64_t n = std::min<uint64_t>(length, bytes_.size() - offset);
        if (offset < badEnd_ && offset + n > badBegin_) n = offset < badBegin_ ? badBegin_ - offset : 0;
        std::memcpy(out, bytes_.data() + offset, size_t(n));
        return n;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t badBegin_, badEnd_;
};

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::shared_ptr<ImageVolumeState> StateOf(std::vector<uint8_t> bytes, uint64_t badBegin = 0, uint64_t badEnd = 0) {
    std::shared_ptr<const NtfsImage> image;
    std::string message;
    const uint32_t error = NtfsImage::OpenBytes(std::make_unique<ImageBytes>(std::move(bytes), badBegin, badEnd),
                                                "memory", false, 0, 0, image, message);
    EXPECT_EQ(error, kErrorSuccess) << message;
    std::shared_ptr<ImageVolumeState> state;
    if (image) {
        EXPECT_EQ(ImageVolumeState::FromImage(image, state), kErrorSuccess);
    }
    return state;
}

// The control as its comment states it, one record at a time.
class PlainEnumeration {
public:
    // ownJournal: the image keeps a change journal, whose USNs the records
    // then report.
    PlainEnumeration(const NtfsImage& image, bool ownJournal) : image_(image), ownJournal_(ownJournal) {}

    uint32_t Enum(const MftEnumData& in, uint8_t* reply, uint32_t outSize, uint32_t& bytes) {
        bytes = 0;
        if (outSize < 8) return kErrorInsufficientBuffer;
        const uint64_t count = image_.RecordCount();
        uint64_t number = ReferenceRecord(in.startFileReferenceNumber);
        if (number == 0) {
            bitmap_ = image_.MftBitmap();
            unreadable_ = 0;
            tailCounted_ = false;
        }
        if (number >= count) return End();
        std::vector<uint8_t> record(image_.Geometry().bytesPerRecord);
        std::vector<uint8_t> scratch;
        FileSummary summary;
        uint32_t written = 8;
        for (; number < count; ++number) {
            const RecordState state = image_.ReadRecord(number, record.data());
            if (state != RecordState::kInUse) {
                unreadable_ += Lost(number, state);
                continue;
            }
            if (number == kMftRecordRoot) continue;
            const SummaryResult result = SummarizeRecord(image_, number, record.data(), scratch, summary);
            if (result == SummaryResult::kCorrupt) ++unreadable_;
            if (result != SummaryResult::kObject) continue;
            const int64_t usn = ownJournal_ ? summary.usn : 0;
            if (usn < in.lowUsn || usn > in.highUsn) continue;
            const uint32_t size = UsnRecordSize(summary.nameUnits);
            if (size > outSize - written) {
                if (written == 8) return kErrorInsufficientBuffer;
                break;
            }
            UsnRecordView view{};
            view.fileReferenceNumber = summary.reference;
            view.parentFileReferenceNumber = summary.parentReference;
            view.usn = usn;
            view.securityId = summary.securityId;
            view.fileAttributes = summary.fileAttributes;
            written += WriteUsnRecord(reply + written, view, summary.name, summary.nameUnits);
        }
        if (written == 8) return End();
        std::memcpy(reply, &number, 8);
        bytes = written;
        return kErrorSuccess;
    }
    uint64_t Unreadable() const { return unreadable_; }

private:
    bool InUse(uint64_t n) const { return n / 8 < bitmap_.size() && (bitmap_[n / 8] >> (n % 8)) & 1; }
    bool Lost(uint64_t n, RecordState state) const {
        if (bitmap_.empty()) return state == RecordState::kCorrupt || state == RecordState::kUnreadable;
        return InUse(n);
    }
    uint32_t End() {
        if (!tailCounted_)
            for (uint64_t n = image_.RecordCount(); n / 8 < bitmap_.size(); ++n) unreadable_ += InUse(n);
        tailCounted_ = true;
        return kErrorHandleEof;
    }

    const NtfsImage& image_;
    const bool ownJournal_;
    std::vector<uint8_t> bitmap_;
    uint64_t unreadable_ = 0;
    bool tailCounted_ = false;
};

// One call's answer, all of it.
struct Answer {
    uint32_t error;
    std::vector<uint8_t> reply;
    uint64_t unreadable;
    bool operator==(const Answer&) const = default;
};

// The calls of a whole walk from record 0 (cursor taken from each reply)
// and then of jumps to the given cursors.
template <class Call>
std::vector<Answer> Walk(Call call, uint32_t replySize, const std::vector<uint64_t>& jumps, int64_t lowUsn) {
    std::vector<Answer> out;
    std::vector<uint8_t> reply(replySize);
    MftEnumData request{0, lowUsn, INT64_MAX};
    for (int calls = 0; calls < 100000; ++calls) {
        uint32_t bytes = 0;
        Answer a;
        a.error = call(request, reply.data(), replySize, bytes, a.unreadable);
        a.reply.assign(reply.begin(), reply.begin() + bytes);
        out.push_back(a);
        if (a.error != kErrorSuccess) break;
        std::memcpy(&request.startFileReferenceNumber, reply.data(), 8);
    }
    for (uint64_t cursor : jumps) {
        request.startFileReferenceNumber = cursor;
        uint32_t bytes = 0;
        Answer a;
        a.error = call(request, reply.data(), replySize, bytes, a.unreadable);
        a.reply.assign(reply.begin(), reply.begin() + bytes);
        out.push_back(a);
    }
    return out;
}

// Whether the image keeps its own change journal: a fresh state answers
// the query only then.
bool KeepsJournal(const std::shared_ptr<ImageVolumeState>& state) {
    NtfsImageVolume probe(state, 1);
    UsnJournalData data;
    return probe.QueryUsnJournal(data) == kErrorSuccess;
}

void ExpectPlainAnswers(const char* what, const std::shared_ptr<ImageVolumeState>& state, uint32_t seed) {
    ASSERT_TRUE(state) << what;
    const bool ownJournal = KeepsJournal(state);
    std::mt19937 random(seed);
    const uint64_t count = state->Image().RecordCount();
    std::vector<uint64_t> jumps;
    for (int i = 0; i < 12; ++i) jumps.push_back(random() % (count + 10));
    jumps.push_back(0);
    jumps.push_back(count - 1);
    struct Shape {
        uint32_t replySize;
        int64_t lowUsn;
    } shapes[] = {{0x80008, 0}, {4096, 0}, {200, 0}, {8, 0}, {0x80008, 1}};
    for (const Shape& shape : shapes) {
        PlainEnumeration plain(state->Image(), ownJournal);
        const auto expected = Walk(
            [&](const MftEnumData& in, uint8_t* out, uint32_t size, uint32_t& bytes, uint64_t& unreadable) {
                const uint32_t error = plain.Enum(in, out, size, bytes);
                unreadable = plain.Unreadable();
                return error;
            },
            shape.replySize, jumps, shape.lowUsn);
        // Every thread count in the scan's reply size; a few in the others.
        std::vector<int> threadCounts = {1, 2, 5, 16};
        if (shape.replySize == 0x80008)
            for (int threads = 3; threads <= 15; ++threads)
                if (threads != 5) threadCounts.push_back(threads);
        for (int threads : threadCounts) {
            NtfsImageVolume volume(state, threads);
            const auto got = Walk(
                [&](const MftEnumData& in, uint8_t* out, uint32_t size, uint32_t& bytes, uint64_t& unreadable) {
                    const uint32_t error = volume.EnumUsnData(in, out, size, bytes);
                    unreadable = volume.UnreadableRecordCount();
                    return error;
                },
                shape.replySize, jumps, shape.lowUsn);
            EXPECT_TRUE(got == expected) << what << ": reply size " << shape.replySize << ", low USN " << shape.lowUsn
                                         << ", " << threads << " threads";
        }
    }
}

// Where record n of an image lies, when its $MFT starts with a run long
// enough (the fixtures' do); 0 when the record is not there.
uint64_t RecordOffset(const std::vector<uint8_t>& bytes, const NtfsImage& image, uint64_t n) {
    const uint32_t size = image.Geometry().bytesPerRecord;
    const uint64_t at = Load64(bytes.data() + kBootMftLcn) * image.Geometry().bytesPerCluster + n * size;
    std::vector<uint8_t> record(size);
    if (at + size > bytes.size() || !image.ReadRawRecords(n, 1, record.data())) return 0;
    return std::memcmp(record.data(), bytes.data() + at, size) == 0 ? at : 0;
}

// Damage of every kind the walk must survive, on random records: torn
// sectors, "BAAD", zeroed records, and bytes changed inside the attributes
// with the fixups kept right (so that only the attributes are damaged).
std::vector<uint8_t> Damaged(std::vector<uint8_t> bytes, const NtfsImage& image, uint32_t seed, int records) {
    std::mt19937 random(seed);
    const uint32_t size = image.Geometry().bytesPerRecord;
    const uint64_t count = std::min<uint64_t>(image.RecordCount(), 4000);
    for (int k = 0; k < records; ++k) {
        const uint64_t n = 16 + random() % (count - 16);  // the system files stay: the image must open
        const uint64_t at = RecordOffset(bytes, image, n);
        if (at == 0) continue;
        uint8_t* r = bytes.data() + at;
        switch (random() % 4) {
        case 0: r[512 * (1 + random() % (size / 512)) - 1] ^= 0x5A; break;  // a torn sector
        case 1: std::memcpy(r, "BAAD", 4); break;
        case 2: std::memset(r, 0, size); break;
        default: {
            if (Load32(r) != kRecordMagic) break;
            const uint32_t usa = Load16(r + kRecordUsaOffset);
            if (usa + 2 * (size / 512) + 2 > 510) break;
            const uint16_t sequence = Load16(r + usa);
            for (uint32_t s = 0; s < size / 512; ++s) {
                r[512 * (s + 1) - 2] = r[usa + 2 + 2 * s];
                r[512 * (s + 1) - 1] = r[usa + 3 + 2 * s];
            }
            const uint32_t first = Load16(r + kRecordAttrsOffset);
            for (int flips = 1 + int(random() % 3); flips > 0; --flips)
                r[first + random() % (size - first)] ^= uint8_t(1u << (random() % 8));
            for (uint32_t s = 0; s < size / 512; ++s) {
                r[usa + 2 + 2 * s] = r[512 * (s + 1) - 2];
                r[usa + 3 + 2 * s] = r[512 * (s + 1) - 1];
                Store16(r + 512 * (s + 1) - 2, sequence);
            }
        }
        }
    }
    return bytes;
}

TEST(NtfsImageEnumThreads, SoundImagesAnswerAsThePlainWalk) {
    NTFS_FIXTURE_OR_SKIP(tree, "tree", "tree.img");
    NTFS_FIXTURE_OR_SKIP(fragmented, "fragmented", "fragmented.img");
    NTFS_FIXTURE_OR_SKIP(mftlist, "mftlist", "mftlist.img");
    ExpectPlainAnswers("tree", StateOf(FileBytes(tree)), 1);
    ExpectPlainAnswers("fragmented", StateOf(FileBytes(fragmented)), 2);
    ExpectPlainAnswers("attribute list", StateOf(FileBytes(mftlist)), 3);
    const std::string windows = ntfs_fixtures::WindowsImage();
    if (!windows.empty()) {
        std::shared_ptr<const NtfsImage> image;
        std::string message;
        ASSERT_EQ(NtfsImage::Open(windows, image, message), kErrorSuccess) << message;
        std::shared_ptr<ImageVolumeState> state;
        ASSERT_EQ(ImageVolumeState::FromImage(image, state), kErrorSuccess);
        ExpectPlainAnswers("Windows-made", state, 4);
    }
}

TEST(NtfsImageEnumThreads, DamagedRecordsAnswerAsThePlainWalk) {
    NTFS_FIXTURE_OR_SKIP(tree, "tree", "tree.img");
    const std::vector<uint8_t> pristine = FileBytes(tree);
    const auto sound = StateOf(pristine);
    ASSERT_TRUE(sound);
    for (uint32_t seed : {11u, 12u, 13u}) {
        const auto damaged = StateOf(Damaged(pristine, sound->Image(), seed, 60));
        ExpectPlainAnswers(("damage, seed " + std::to_string(seed)).c_str(), damaged, seed);
        if (damaged) {
            PlainEnumeration plain(damaged->Image(), false);
            std::vector<uint8_t> reply(0x80008);
            uint32_t bytes = 0;
            MftEnumData request{0, 0, INT64_MAX};
            while (plain.Enum(request, reply.data(), uint32_t(reply.size()), bytes) == kErrorSuccess)
                std::memcpy(&request.startFileReferenceNumber, reply.data(), 8);
            EXPECT_GT(plain.Unreadable(), 0u) << "the damage loses records, seed " << seed;
        }
    }
}

// A bad stretch of the disk inside the $MFT: the step reads that meet it
// fail and their records are read one by one.
TEST(NtfsImageEnumThreads, FailedReadsAnswerAsThePlainWalk) {
    NTFS_FIXTURE_OR_SKIP(tree, "tree", "tree.img");
    const std::vector<uint8_t> pristine = FileBytes(tree);
    const auto sound = StateOf(pristine);
    ASSERT_TRUE(sound);
    const uint64_t at = RecordOffset(pristine, sound->Image(), 300);
    ASSERT_NE(at, 0u);
    ExpectPlainAnswers("bad stretch", StateOf(pristine, at + 100, at + 5 * 1024), 21);
}

}  // namespace
