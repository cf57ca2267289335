/*
 * Each fault is an entry in one list, tied to an absolute call number of one control, and a call
 * meets that list twice. BeginCall counts the call and picks its error; ApplyToReply then cuts or
 * alters the reply of the call last counted, so it must run before the next BeginCall of that
 * control. CorruptRecord builds mutators that damage one USN record in place.
 */
#include "platform/memory_volume/fault_plan.h"

#include "platform/little_endian.h"

// nth becomes absolute here: after 2 counted calls, nth 1 is stored as call 3.
void FaultPlan::FailCall(VolumeControl control, uint32_t nth, uint32_t error) {
    faults_.push_back({control, CallNumberFor(control, nth), false, error, false, 0, nullptr});
}

void FaultPlan::FailFrom(VolumeControl control, uint32_t nth, uint32_t error) {
    faults_.push_back({control, CallNumberFor(control, nth), true, error, false, 0, nullptr});
}

void FaultPlan::TruncateReply(VolumeControl control, uint32_t nth, uint32_t bytes) {
    faults_.push_back({control, CallNumberFor(control, nth), false, 0, true, bytes, nullptr});
}

void FaultPlan::MutateReply(VolumeControl control, uint32_t nth, ReplyMutator mutator) {
    faults_.push_back({control, CallNumberFor(control, nth), false, 0, false, 0, std::move(mutator)});
}

// The call counters stay, so an nth given later still counts from the present call.
void FaultPlan::Clear() { faults_.clear(); }

uint32_t FaultPlan::BeginCall(VolumeControl control) {
    // Failed calls count too; of several matching faults, the one added first gives the error.
    const uint32_t number = ++calls_[static_cast<int>(control)];
    for (const Fault& f : faults_) {
        if (f.control != control || f.error == 0) continue;
        if (f.callNumber == number || (f.fromThenOn && number >= f.callNumber)) return f.error;
    }
    return 0;
}

void FaultPlan::ApplyToReply(VolumeControl control, uint8_t* reply, uint32_t& bytesReturned, uint32_t capacity) {
    const uint32_t number = calls_[static_cast<int>(control)];
    for (const Fault& f : faults_) {
        if (f.control != control || f.callNumber != number) continue;
        // Faults on one call apply in the order added, so a mutator added after a truncation sees
        // the shortened length.
        if (f.truncate && bytesReturned > f.truncateTo) bytesReturned = f.truncateTo;
        if (f.mutator) {
            f.mutator(reply, bytesReturned, capacity);
            if (bytesReturned > capacity) bytesReturned = capacity;
        }
    }
}

namespace {

using little_endian::Load16;
using little_endian::Load32;
using little_endian::Store16;
using little_endian::Store32;

// Offsets inside USN_RECORD_V2.
constexpr uint32_t kLengthAt = 0;
constexpr uint32_t kMajorVersionAt = 4;
constexpr uint32_t kNameLengthAt = 56;
constexpr uint32_t kNameOffsetAt = 58;

}  // namespace

ReplyMutator CorruptRecord(uint32_t recordIndex, RecordCorruption corruption) {
    return [recordIndex, corruption](uint8_t* reply, uint32_t& bytes, uint32_t) {
        uint32_t at = 8;
        for (uint32_t i = 0; i < recordIndex; ++i) {
            // 60 bytes is the fixed part before the name; without that much left there is no
            // record to step over.
            if (at + 60 > bytes) return;
            const uint32_t length = Load32(reply + at);
            if (length < 60) return;
            at += length;
        }
        if (at + 60 > bytes) return;
        uint8_t* r = reply + at;
        const uint32_t length = Load32(r + kLengthAt);
        switch (corruption) {
            case RecordCorruption::kZeroLength:
                Store32(r + kLengthAt, 0);
                break;
            case RecordCorruption::kLengthPastEnd:
                // With 96 bytes left this stores 104: past the reply yet a multiple of 8, so an
                // alignment check alone does not catch it.
                Store32(r + kLengthAt, (bytes - at + 8) & ~7u);
                break;
            case RecordCorruption::kLengthNotAligned:
                Store32(r + kLengthAt, length - 3);
                break;
            case RecordCorruption::kLengthBelowHeader:
                Store32(r + kLengthAt, 8);
                break;
            case RecordCorruption::kBadVersion:
                Store16(r + kMajorVersionAt, 3);
                break;
            case RecordCorruption::kNameOutsideRecord:
                // A record of 80 bytes with its name at 60 gets name length 22, which ends at 82
                // and stays even.
                Store16(r + kNameLengthAt, static_cast<uint16_t>(length - Load16(r + kNameOffsetAt) + 2));
                break;
            case RecordCorruption::kOddNameLength:
                Store16(r + kNameLengthAt, static_cast<uint16_t>(Load16(r + kNameLengthAt) | 1));
                break;
        }
    };
}
