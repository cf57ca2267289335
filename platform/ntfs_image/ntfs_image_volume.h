// The volume controls answered from an NTFS image, as Windows answers them
// on a live volume (see the notes on each control in the .cpp).
//
// An image is never written. Its change journal is the one stored in
// $Extend\$UsnJrnl; a journal created or deleted through the controls lives
// in memory only, shared by every device opened on the same image, and is
// lost when the program ends. Creating one on an image without a journal
// gives it FirstUsn = NextUsn = 0 and, the first time, the id of the
// image's contents (content_identity.h), so that discovery's
// create-then-query works and the enumeration's HighUsn of 0 admits every
// file (their USN is reported as 0 when the image has no journal of its own).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ntfs_image/image_journal.h"
#include "platform/ntfs_image/ntfs_image.h"
#include "platform/ntfs_image/record_summary.h"
#include "platform/volume_device.h"
#include "platform/worker_group.h"

// One opened image and its journal as the controls see it.
class ImageVolumeState {
public:
    // Opens the image (see NtfsImage::Open for spec and errors) and its
    // journal.
    static uint32_t Open(const std::string& spec, std::shared_ptr<ImageVolumeState>& out, std::string& message);
    // Over an image opened already (tests, fuzzing).
    static uint32_t FromImage(std::shared_ptr<const ntfs_image::NtfsImage> image,
                              std::shared_ptr<ImageVolumeState>& out);

    const ntfs_image::NtfsImage& Image() const { return *image_; }

private:
    friend class NtfsImageVolume;
    enum class JournalKind { kNone, kImage, kMemory };

    std::shared_ptr<const ntfs_image::NtfsImage> image_;
    ntfs_image::ImageJournal stored_;

    std::mutex lock_;  // guards everything below
    JournalKind kind_ = JournalKind::kNone;
    uint64_t journalId_ = 0;
    uint64_t maximumSize_ = 0;
    uint64_t allocationDelta_ = 0;
    int64_t freeClusters_ = -2;  // -2: not counted yet
};

class NtfsImageVolume : public VolumeDevice {
public:
    // The enumeration reads the $MFT in steps and parses each step's records
    // on up to parseThreads threads (the replies are the same with any
    // number); 0 takes the machine's, at most 8.
    explicit NtfsImageVolume(std::shared_ptr<ImageVolumeState> state, int parseThreads = 0);
    ~NtfsImageVolume() override;

    uint32_t GetNtfsVolumeData(NtfsVolumeData& out) override;
    uint32_t QueryUsnJournal(UsnJournalData& out) override;
    uint32_t CreateUsnJournal(const CreateUsnJournalData& in) override;
    uint32_t DeleteUsnJournal(const DeleteUsnJournalData& in) override;
    uint32_t EnumUsnData(const MftEnumData& in, void* out, uint32_t outSize, uint32_t& bytesReturned) override;
    uint32_t ReadUsnJournal(const ReadUsnJournalData& in, void* out, uint32_t outSize,
                            uint32_t& bytesReturned) override;
    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                               uint32_t& bytesReturned) override;
    uint32_t ReadVolumeBytes(uint64_t offset, void* out, uint32_t size, uint32_t& bytesRead) override;
    uint64_t UnreadableRecordCount() override;
    uint64_t SkippedJournalRecordCount() override;

private:
    // What the enumeration makes of one record of a step. A record that
    // gives a USN record holds it, written, at its slot in the step's replies.
    struct ParsedRecord {
        ntfs_image::RecordState state;
        ntfs_image::SummaryResult result;
        int64_t usn;
        uint32_t replyBytes;  // of its USN record, 0 for none
    };
    // A run of records read and parsed at once.
    struct Step {
        std::vector<uint8_t> records;  // raw, then prepared
        std::vector<uint8_t> replies;  // a USN record slot per record
        std::vector<ParsedRecord> parsed;
        std::vector<std::vector<uint8_t>> scratch;  // SummarizeRecord's, one a part
        uint64_t first = 0;
        bool ownJournal = false;
        bool Holds(uint64_t number, bool own) const {
            return !parsed.empty() && own == ownJournal && number >= first && number < first + parsed.size();
        }
    };
    // Starts parsing records [first, first + count) into step on the worker
    // group; ownJournal decides the USN each record reports. WaitForStep
    // must follow before the step is read or another one started.
    void StartStep(Step& step, uint64_t first, uint64_t count, bool ownJournal);
    void WaitForStep();
    // The step holding record `number`, parsed now unless it is at hand, and
    // the next one started behind it.
    const Step& StepHolding(uint64_t number, bool ownJournal);

    std::shared_ptr<ImageVolumeState> state_;
    std::mutex lock_;  // guards the buffers: a handle may be used from several threads
    std::vector<uint8_t> chunk_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> mftBitmap_;  // read at each enumeration's start
    int parseThreads_;
    std::unique_ptr<WorkerGroup> workers_;  // started at the first enumeration
    // Two steps: the one the replies are taken from, and the next one, being
    // parsed while the caller works on the last reply.
    Step steps_[2];
    bool stepPending_ = false;  // a step is being parsed
    uint64_t unreadable_ = 0;         // of the enumeration under way or last ended
    bool tailCounted_ = false;        // the records past the mapped table are in unreadable_
    std::atomic<uint64_t> skippedJournal_{0};
};
