// Fault injection for the in-memory volume: make the Nth call of a control
// fail with a chosen error, cut its reply short, or change its bytes (a
// corrupt record), so tests can show that callers survive what a device
// may answer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

enum class VolumeControl : int {
    kVolumeData,
    kQueryJournal,
    kCreateJournal,
    kDeleteJournal,
    kEnumUsnData,
    kReadJournal,
    kFileRecord,
};
constexpr int kVolumeControlCount = 7;

// Changes a reply in place; bytesReturned may be lowered or raised up to
// capacity (the caller's buffer size).
using ReplyMutator = std::function<void(uint8_t* reply, uint32_t& bytesReturned, uint32_t capacity)>;

class FaultPlan {
public:
    // nth counts from now: 1 is the next call of that control.
    void FailCall(VolumeControl control, uint32_t nth, uint32_t error);
    // From the nth call on, every call fails (a device that went away).
    void FailFrom(VolumeControl control, uint32_t nth, uint32_t error);
    void TruncateReply(VolumeControl control, uint32_t nth, uint32_t bytes);
    void MutateReply(VolumeControl control, uint32_t nth, ReplyMutator mutator);
    void Clear();

    uint32_t Calls(VolumeControl control) const { return calls_[static_cast<int>(control)]; }

    // Used by the volume at the start of a call: counts it and returns the
    // error to fail it with (0: go on).
    uint32_t BeginCall(VolumeControl control);
    // Used by the volume on a finished reply.
    void ApplyToReply(VolumeControl control, uint8_t* reply, uint32_t& bytesReturned, uint32_t capacity);

private:
    struct Fault {
        VolumeControl control;
        uint32_t callNumber;  // absolute, 1-based
        bool fromThenOn;
        uint32_t error;
        bool truncate;
        uint32_t truncateTo;
        ReplyMutator mutator;
    };
    uint32_t CallNumberFor(VolumeControl control, uint32_t nth) const { return Calls(control) + nth; }

    std::vector<Fault> faults_;
    uint32_t calls_[kVolumeControlCount] = {};
};

// Ready-made corruptions of the recordIndex-th USN record (0-based) behind
// the 8-byte cursor of a reply. A reply with fewer records is left alone.
enum class RecordCorruption {
    kZeroLength,        // RecordLength 0
    kLengthPastEnd,     // RecordLength beyond the reply
    kLengthNotAligned,  // RecordLength not a multiple of 8
    kLengthBelowHeader, // RecordLength 8
    kBadVersion,        // MajorVersion 3 in a V2 layout
    kNameOutsideRecord, // FileNameOffset + FileNameLength past RecordLength
    kOddNameLength,     // FileNameLength odd
};
ReplyMutator CorruptRecord(uint32_t recordIndex, RecordCorruption corruption);
