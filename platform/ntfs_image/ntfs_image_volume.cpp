#include "platform/ntfs_image/ntfs_image_volume.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/ntfs_image/content_identity.h"
#include "platform/ntfs_image/record_summary.h"
#include "platform/ntfs_layout.h"
#include "platform/usn_records.h"

using namespace ntfs;
using namespace ntfs_image;

namespace {

constexpr uint32_t kChunkRecords = 256;  // records read per image read during enumeration
// Records the enumeration parses at a time: about one 512 KiB reply's worth
// of names, cut into parts for the threads.
constexpr uint32_t kStepRecords = 4096;
constexpr uint32_t kStepParts = 32;
constexpr uint32_t kMaxUsnRecordBytes = (kUsnRecordV2NameOffset + 2 * 255 + 7) & ~7u;
constexpr int64_t kMaxUsn = 0x7FFFFFFFFFFF0000;  // what Windows reports as MaxUsn

// A re-created journal's id as Windows makes them: the creation time as a
// FILETIME, never the id it replaces.
uint64_t NewJournalId(uint64_t previous) {
    using namespace std::chrono;
    const uint64_t unix100ns = uint64_t(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100);
    const uint64_t id = unix100ns + 116444736000000000ull;  // 1601 to 1970
    return id == previous ? id + 1 : id;
}

// A record the enumeration could not use is a lost one when the $MFT's
// bitmap marks it in use; without a bitmap, when it was not to be read or
// still claims to be a record ("FILE" or "BAAD") but does not hold together.
bool IsLostRecord(const std::vector<uint8_t>& bitmap, uint64_t number, RecordState state) {
    if (bitmap.empty()) return state == RecordState::kCorrupt || state == RecordState::kUnreadable;
    return number / 8 < bitmap.size() && (bitmap[number / 8] >> (number % 8)) & 1;
}

// Records the bitmap marks in use at or past the end of the table as mapped
// (a $MFT runlist cut short): lost without ever being read.
uint64_t InUseFrom(const std::vector<uint8_t>& bitmap, uint64_t first) {
    uint64_t count = 0;
    for (uint64_t n = first; n / 8 < bitmap.size(); ++n) count += (bitmap[n / 8] >> (n % 8)) & 1;
    return count;
}

}  // namespace

uint32_t ImageVolumeState::Open(const std::string& spec, std::shared_ptr<ImageVolumeState>& out,
                                std::string& message) {
    std::shared_ptr<const NtfsImage> image;
    const uint32_t error = NtfsImage::Open(spec, image, message);
    if (error != kErrorSuccess) return error;
    return FromImage(std::move(image), out);
}

uint32_t ImageVolumeState::FromImage(std::shared_ptr<const NtfsImage> image, std::shared_ptr<ImageVolumeState>& out) {
    auto state = std::make_shared<ImageVolumeState>();
    state->image_ = std::move(image);
    // A journal whose streams are damaged counts as none: the volume is
    // still worth indexing, and discovery then makes a fresh one.
    if (LoadImageJournal(*state->image_, state->stored_) == kErrorSuccess && state->stored_.present) {
        state->kind_ = JournalKind::kImage;
        state->journalId_ = state->stored_.journalId;
        state->maximumSize_ = state->stored_.maximumSize;
        state->allocationDelta_ = state->stored_.allocationDelta;
    }
    out = std::move(state);
    return kErrorSuccess;
}

NtfsImageVolume::NtfsImageVolume(std::shared_ptr<ImageVolumeState> state, int parseThreads)
    : state_(std::move(state)),
      parseThreads_(parseThreads > 0 ? parseThreads
                                     : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u))) {}

// A step still being parsed writes into the steps: it ends before they go.
NtfsImageVolume::~NtfsImageVolume() { WaitForStep(); }

// From the boot sector and the $MFT; free clusters are counted in $Bitmap
// once (0 if it cannot be read).
uint32_t NtfsImageVolume::GetNtfsVolumeData(NtfsVolumeData& out) {
    const NtfsImage& image = state_->Image();
    const NtfsGeometry& g = image.Geometry();
    int64_t freeClusters;
    {
        std::lock_guard<std::mutex> hold(state_->lock_);
        if (state_->freeClusters_ == -2) state_->freeClusters_ = image.CountFreeClusters();
        freeClusters = std::max<int64_t>(state_->freeClusters_, 0);
    }
    std::memset(&out, 0, sizeof out);
    out.volumeSerialNumber = int64_t(g.serialNumber);
    out.numberSectors = int64_t(g.totalSectors);
    out.totalClusters = int64_t(g.totalClusters);
    out.freeClusters = freeClusters;
    out.bytesPerSector = g.bytesPerSector;
    out.bytesPerCluster = g.bytesPerCluster;
    out.bytesPerFileRecordSegment = g.bytesPerRecord;
    // Whole clusters per record; 0 when a record is smaller than a cluster.
    out.clustersPerFileRecordSegment = g.bytesPerRecord / g.bytesPerCluster;
    out.mftValidDataLength = int64_t(image.MftValidDataLength());
    out.mftStartLcn = int64_t(g.mftLcn);
    out.mft2StartLcn = int64_t(g.mftMirrLcn);
    out.mftZoneStart = int64_t(g.mftLcn);
    out.mftZoneEnd = int64_t(g.mftLcn + (image.MftValidDataLength() + g.bytesPerCluster - 1) / g.bytesPerCluster);
    return kErrorSuccess;
}

uint32_t NtfsImageVolume::QueryUsnJournal(UsnJournalData& out) {
    std::lock_guard<std::mutex> hold(state_->lock_);
    if (state_->kind_ == ImageVolumeState::JournalKind::kNone) return kErrorJournalNotActive;
    std::memset(&out, 0, sizeof out);
    out.usnJournalId = state_->journalId_;
    out.maxUsn = kMaxUsn;
    out.maximumSize = state_->maximumSize_;
    out.allocationDelta = state_->allocationDelta_;
    if (state_->kind_ == ImageVolumeState::JournalKind::kImage) {
        out.firstUsn = state_->stored_.firstUsn;
        out.nextUsn = state_->stored_.nextUsn;
        out.lowestValidUsn = state_->stored_.lowestValidUsn;
    }
    return kErrorSuccess;
}

// On an active journal only the sizes change, as on Windows.
uint32_t NtfsImageVolume::CreateUsnJournal(const CreateUsnJournalData& in) {
    std::lock_guard<std::mutex> hold(state_->lock_);
    if (state_->kind_ == ImageVolumeState::JournalKind::kNone) {
        state_->kind_ = ImageVolumeState::JournalKind::kMemory;
        // The first journal of an open image stands for its contents: a
        // later open of the same, unchanged image finds the same journal (an
        // index saved over it is current), a changed one another (it is
        // stale). Only a deletion in this process makes a new id.
        state_->journalId_ =
            state_->journalId_ == 0 ? ImageContentId(state_->Image()) : NewJournalId(state_->journalId_);
    }
    state_->maximumSize_ = in.maximumSize;
    state_->allocationDelta_ = in.allocationDelta;
    return kErrorSuccess;
}

// No deletion is ever under way on an image, so the notify flag alone
// returns at once. A deletion drops the journal from memory only.
uint32_t NtfsImageVolume::DeleteUsnJournal(const DeleteUsnJournalData& in) {
    std::lock_guard<std::mutex> hold(state_->lock_);
    if ((in.deleteFlags & ~(kUsnDeleteFlagDelete | kUsnDeleteFlagNotify)) != 0 || in.deleteFlags == 0)
        return kErrorInvalidParameter;
    if (state_->kind_ == ImageVolumeState::JournalKind::kNone) return kErrorJournalNotActive;
    if (in.deleteFlags & kUsnDeleteFlagDelete) {
        if (in.usnJournalId != state_->journalId_) return kErrorInvalidParameter;
        state_->kind_ = ImageVolumeState::JournalKind::kNone;
    }
    return kErrorSuccess;
}

// FSCTL_ENUM_USN_DATA. The cursor is a record number (its top 16 bits are
// ignored). Each in-use base record with a name gives one record (see
// record_summary.h for the name), except the root (5), which the scan makes
// itself; system files 0-4 and 6-11 and $Extend's children are included,
// reserved records 12-15 have no name and are not. USN, when the image has
// its own journal, is $STANDARD_INFORMATION's; else 0. TimeStamp, Reason
// and SourceInfo are 0. Records that are damaged or cannot be read are
// skipped. The reply ends when the next record does not fit; the end of the
// table is ERROR_HANDLE_EOF on a call that finds nothing more.
uint32_t NtfsImageVolume::EnumUsnData(const MftEnumData& in, void* out, uint32_t outSize,
                                      uint32_t& bytesReturned) {
    bytesReturned = 0;
    if (outSize < 8) return kErrorInsufficientBuffer;
    bool ownJournal;
    {
        std::lock_guard<std::mutex> hold(state_->lock_);
        ownJournal = state_->kind_ == ImageVolumeState::JournalKind::kImage;
    }
    std::lock_guard<std::mutex> hold(lock_);
    const NtfsImage& image = state_->Image();
    const uint64_t count = image.RecordCount();
    uint64_t number = ReferenceRecord(in.startFileReferenceNumber);
    if (number == 0) {
        mftBitmap_ = image.MftBitmap();
        unreadable_ = 0;
        tailCounted_ = false;
    }
    const auto end = [&] {
        if (!tailCounted_) unreadable_ += InUseFrom(mftBitmap_, count);
        tailCounted_ = true;
        return kErrorHandleEof;
    };
    if (number >= count) return end();
    uint8_t* reply = static_cast<uint8_t*>(out);
    uint32_t written = 8;
    bool full = false;
    while (number < count && !full) {
        const Step& step = StepHolding(number, ownJournal);
        const uint64_t stepEnd = step.first + step.parsed.size();
        for (; number < stepEnd; ++number) {
            const ParsedRecord& p = step.parsed[number - step.first];
            if (p.state != RecordState::kInUse) {
                unreadable_ += IsLostRecord(mftBitmap_, number, p.state);
                continue;
            }
            if (number == kMftRecordRoot) continue;
            if (p.result == SummaryResult::kCorrupt) ++unreadable_;
            if (p.result != SummaryResult::kObject) continue;
            if (p.usn < in.lowUsn || p.usn > in.highUsn) continue;
            if (p.replyBytes > outSize - written) {
                if (written == 8) return kErrorInsufficientBuffer;
                full = true;
                break;
            }
            std::memcpy(reply + written, step.replies.data() + (number - step.first) * kMaxUsnRecordBytes,
                        p.replyBytes);
            written += p.replyBytes;
        }
    }
    if (written == 8) return end();
    std::memcpy(reply, &number, 8);
    bytesReturned = written;
    return kErrorSuccess;
}

// Each part reads its records in chunks; if the image fails a chunk, record
// by record, so that one bad cluster loses only its records. Parts share
// nothing but the image, which is safe to read from several threads.
void NtfsImageVolume::StartStep(Step& step, uint64_t first, uint64_t count, bool ownJournal) {
    const NtfsImage& image = state_->Image();
    const uint32_t recordSize = image.Geometry().bytesPerRecord;
    if (!workers_) workers_ = std::make_unique<WorkerGroup>(parseThreads_);
    step.records.resize(size_t(count) * recordSize);
    step.replies.resize(size_t(count) * kMaxUsnRecordBytes);
    step.parsed.resize(size_t(count));
    step.first = first;
    step.ownJournal = ownJournal;
    const uint32_t parts = std::min<uint32_t>(kStepParts, uint32_t(count));
    step.scratch.resize(parts);
    Step* s = &step;
    workers_->Start(int(parts), [s, &image, recordSize, first, count, parts, ownJournal](int part) {
        const uint64_t begin = count * uint64_t(part) / parts;
        const uint64_t end = count * uint64_t(part + 1) / parts;
        std::vector<uint8_t>& scratch = s->scratch[size_t(part)];
        FileSummary summary;
        for (uint64_t chunk = begin; chunk < end; chunk += kChunkRecords) {
            const uint64_t inChunk = std::min<uint64_t>(kChunkRecords, end - chunk);
            const bool chunkRead = image.ReadRawRecords(first + chunk, inChunk, s->records.data() + chunk * recordSize);
            for (uint64_t i = chunk; i < chunk + inChunk; ++i) {
                uint8_t* record = s->records.data() + i * recordSize;
                ParsedRecord& p = s->parsed[i];
                p = ParsedRecord{RecordState::kUnreadable, SummaryResult::kNotAnObject, 0, 0};
                if (!chunkRead && !image.ReadRawRecords(first + i, 1, record)) continue;
                p.state = PrepareRecord(record, recordSize, first + i);
                if (p.state != RecordState::kInUse || first + i == kMftRecordRoot) continue;
                p.result = SummarizeRecord(image, first + i, record, scratch, summary);
                if (p.result != SummaryResult::kObject) continue;
                p.usn = ownJournal ? summary.usn : 0;
                UsnRecordView view{};
                view.fileReferenceNumber = summary.reference;
                view.parentFileReferenceNumber = summary.parentReference;
                view.usn = p.usn;
                view.securityId = summary.securityId;
                view.fileAttributes = summary.fileAttributes;
                p.replyBytes = WriteUsnRecord(s->replies.data() + i * kMaxUsnRecordBytes, view, summary.name,
                                              summary.nameUnits);
            }
        }
    });
    stepPending_ = true;
}

void NtfsImageVolume::WaitForStep() {
    if (!stepPending_) return;
    workers_->Wait();
    stepPending_ = false;
}

// The image never changes, so a step parsed ahead for the next call holds
// what parsing it then would give.
const NtfsImageVolume::Step& NtfsImageVolume::StepHolding(uint64_t number, bool ownJournal) {
    WaitForStep();
    const uint64_t count = state_->Image().RecordCount();
    int at = steps_[0].Holds(number, ownJournal) ? 0 : steps_[1].Holds(number, ownJournal) ? 1 : -1;
    if (at < 0) {
        at = 0;
        StartStep(steps_[0], number, std::min<uint64_t>(kStepRecords, count - number), ownJournal);
        WaitForStep();
    }
    // The step after this one, parsed while the caller works: the other.
    const Step& step = steps_[at];
    Step& other = steps_[1 - at];
    const uint64_t next = step.first + step.parsed.size();
    if (next < count && !other.Holds(next, ownJournal))
        StartStep(other, next, std::min<uint64_t>(kStepRecords, count - next), ownJournal);
    return step;
}

uint32_t NtfsImageVolume::ReadUsnJournal(const ReadUsnJournalData& in, void* out, uint32_t outSize,
                                         uint32_t& bytesReturned) {
    bytesReturned = 0;
    ImageVolumeState::JournalKind kind;
    uint64_t id;
    {
        std::lock_guard<std::mutex> hold(state_->lock_);
        kind = state_->kind_;
        id = state_->journalId_;
    }
    if (kind == ImageVolumeState::JournalKind::kNone) return kErrorJournalNotActive;
    // The control's failure for a stale id is not documented; this is the
    // closest code.
    if (in.usnJournalId != id) return kErrorInvalidParameter;
    if (kind == ImageVolumeState::JournalKind::kMemory) {
        // An empty journal starting at 0: nothing to read, wherever asked.
        if (outSize < 8) return kErrorInsufficientBuffer;
        if (in.startUsn < 0) return kErrorInvalidParameter;
        std::memcpy(out, &in.startUsn, 8);
        bytesReturned = 8;
        return kErrorSuccess;
    }
    uint64_t skipped = 0;
    const uint32_t error = ReadImageJournal(state_->Image(), state_->stored_, in, out, outSize, bytesReturned, skipped);
    skippedJournal_ += skipped;
    return error;
}

uint64_t NtfsImageVolume::UnreadableRecordCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return unreadable_;
}

uint64_t NtfsImageVolume::SkippedJournalRecordCount() { return skippedJournal_; }

// FSCTL_GET_NTFS_FILE_RECORD: the nearest in-use record at or below the
// number (a number past the table starts at its last record), fixups
// applied. Extension records are returned like any other. The output's
// reference is the record number without a sequence number. Damaged records
// count as not in use.
uint32_t NtfsImageVolume::GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                                            uint32_t& bytesReturned) {
    bytesReturned = 0;
    const NtfsImage& image = state_->Image();
    const uint32_t recordSize = image.Geometry().bytesPerRecord;
    if (outSize < sizeof(NtfsFileRecordOutputHeader) + recordSize) return kErrorInsufficientBuffer;
    std::lock_guard<std::mutex> hold(lock_);
    chunk_.resize(size_t(kChunkRecords) * recordSize);
    uint64_t number = std::min(ReferenceRecord(in.fileReferenceNumber), image.RecordCount() - 1);
    // The record asked for is almost always in use (the result list asks for
    // indexed objects): read it alone first, a 256-record chunk only when it
    // is free.
    const auto answer = [&](uint64_t found, const uint8_t* record) {
        NtfsFileRecordOutputHeader header{found, recordSize};
        std::memcpy(out, &header, sizeof header);
        std::memcpy(static_cast<uint8_t*>(out) + sizeof header, record, recordSize);
        bytesReturned = uint32_t(sizeof header) + recordSize;
        return kErrorSuccess;
    };
    if (image.ReadRawRecords(number, 1, chunk_.data()) &&
        PrepareRecord(chunk_.data(), recordSize, number) == RecordState::kInUse)
        return answer(number, chunk_.data());
    // Read backwards a chunk at a time: free records can run long.
    for (;;) {
        const uint64_t first = number + 1 >= kChunkRecords ? number + 1 - kChunkRecords : 0;
        const uint64_t inChunk = number - first + 1;
        const bool chunkRead = image.ReadRawRecords(first, inChunk, chunk_.data());
        for (uint64_t i = inChunk; i-- > 0;) {
            uint8_t* record = chunk_.data() + i * recordSize;
            if (!chunkRead && !image.ReadRawRecords(first + i, 1, record)) continue;
            if (PrepareRecord(record, recordSize, first + i) == RecordState::kInUse) return answer(first + i, record);
        }
        if (first == 0) return kErrorFileCorrupt;  // not even $MFT's record is sound
        number = first - 1;
    }
}

// Raw reads of the volume, as ReadFile on the volume device: bytes past the
// volume's end are not read.
uint32_t NtfsImageVolume::ReadVolumeBytes(uint64_t offset, void* out, uint32_t size, uint32_t& bytesRead) {
    bytesRead = 0;
    const NtfsImage& image = state_->Image();
    const NtfsGeometry& g = image.Geometry();
    const uint64_t volumeBytes = g.totalSectors * g.bytesPerSector;
    if (offset >= volumeBytes) return kErrorHandleEof;
    const uint64_t want = std::min<uint64_t>(size, volumeBytes - offset);
    bytesRead = uint32_t(image.Bytes().file->ReadAt(image.VolumeOffset() + offset, out, want));
    return bytesRead == want ? kErrorSuccess : kErrorReadFault;
}
