/*
 * Turns a byte stream into a 64-bit value without keeping the stream. Update feeds 32-byte stripes
 * to four running lanes and holds the remainder in pending_ for the next call. Digest folds lanes,
 * total length and remainder into the result without changing the object, so more Update calls may
 * follow it. How the input is cut into pieces does not affect the result.
 */
#include "index/content_hash.h"

#include <cstring>

#include "platform/little_endian.h"

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

// r must stay within 1..63: at 0 the right shift would be by 64, which is undefined.
inline uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

using little_endian::Load32;
using little_endian::Load64;

inline uint64_t Round(uint64_t lane, uint64_t input) {
    lane += input * kPrime2;
    lane = Rotl(lane, 31);
    return lane * kPrime1;
}

inline uint64_t MergeRound(uint64_t hash, uint64_t lane) {
    hash ^= Round(0, lane);
    return hash * kPrime1 + kPrime4;
}

inline void Stripe(uint64_t* lanes, const uint8_t* p) {
    lanes[0] = Round(lanes[0], Load64(p));
    lanes[1] = Round(lanes[1], Load64(p + 8));
    lanes[2] = Round(lanes[2], Load64(p + 16));
    lanes[3] = Round(lanes[3], Load64(p + 24));
}

}  // namespace

ContentHash64::ContentHash64() {
    // Unsigned sums wrap modulo 2^64, here and throughout the arithmetic below.
    lanes_[0] = kPrime1 + kPrime2;
    lanes_[1] = kPrime2;
    lanes_[2] = 0;
    lanes_[3] = 0 - kPrime1;
}

void ContentHash64::Update(const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    totalBytes_ += count;
    // Top up a partial stripe first, so stripes stay aligned to the stream rather than to the
    // calls. With 20 bytes pending, a call with 50 takes 12, runs that stripe, runs one more
    // directly and leaves 6 pending.
    if (pendingBytes_ > 0) {
        const size_t take = count < 32 - pendingBytes_ ? count : 32 - pendingBytes_;
        std::memcpy(pending_ + pendingBytes_, p, take);
        pendingBytes_ += static_cast<uint32_t>(take);
        p += take;
        count -= take;
        if (pendingBytes_ < 32) return;
        Stripe(lanes_, pending_);
        pendingBytes_ = 0;
    }
    while (count >= 32) {
        Stripe(lanes_, p);
        p += 32;
        count -= 32;
    }
    // pendingBytes_ is 0 here and count below 32, so the remainder fits and starts at the front.
    std::memcpy(pending_, p, count);
    pendingBytes_ = static_cast<uint32_t>(count);
}

uint64_t ContentHash64::Digest() const {
    uint64_t hash;
    // Below 32 bytes no stripe has run and the lanes still hold their starting values, so they are
    // left out.
    if (totalBytes_ >= 32) {
        hash = Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18);
        for (int i = 0; i < 4; ++i) hash = MergeRound(hash, lanes_[i]);
    } else {
        hash = kPrime5;
    }
    hash += totalBytes_;
    const uint8_t* p = pending_;
    uint32_t left = pendingBytes_;
    // At most 31 bytes remain: 31 goes as three 8-byte words, one 4-byte word and three single
    // bytes.
    while (left >= 8) {
        hash ^= Round(0, Load64(p));
        hash = Rotl(hash, 27) * kPrime1 + kPrime4;
        p += 8;
        left -= 8;
    }
    if (left >= 4) {
        hash ^= uint64_t(Load32(p)) * kPrime1;
        hash = Rotl(hash, 23) * kPrime2 + kPrime3;
        p += 4;
        left -= 4;
    }
    while (left > 0) {
        hash ^= *p * kPrime5;
        hash = Rotl(hash, 11) * kPrime1;
        ++p;
        --left;
    }
    // Multiplication carries differences only upwards; the right shifts bring the high bits back
    // down to the low ones.
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

uint64_t HashBytes64(const void* bytes, size_t count) {
    ContentHash64 hash;
    hash.Update(bytes, count);
    return hash.Digest();
}
