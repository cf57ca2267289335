// Damaged images: every corrupt boot sector, runlist, record or attribute
// gives a clean error at open or loses only the damaged record; nothing
// crashes, loops or reads outside its buffers (run it under ASan too).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/tests/ntfs_fixtures.h"

using namespace ntfs_fixtures;
using namespace ntfs;

namespace {

// Damages a known good NTFS image in memory, writes it to a scratch file and opens it through the
// image volume code. The baseline comes from the undamaged image going through the same steps, so
// a case differs from it by its damage alone. One table compares the open error and the listed
// names; a later one compares how many in-use records the device reports as unreadable with how
// many objects went missing. Both rely on fixed record numbers of the "tiny" fixture, such as 66
// and 70, so a change to that fixture can break them.
constexpr uint32_t kRecordSize = 1024;

// Holds the whole image, so offsets in the vector are file offsets and the volume has to start at
// byte 0. Copying the struct copies the bytes, which lets a case damage its copy freely.
struct Image {
    std::vector<uint8_t> bytes;
    // Takes clusters to be 4096 bytes, which the fixture must match. The cluster number is read
    // afresh on each call, so once a case has overwritten that boot field, Record() points
    // elsewhere too.
    uint64_t mftOffset() const { return Load64(bytes.data() + kBootMftLcn) * 4096; }
    // Needs the $MFT to be contiguous up to record n, since it follows no runlist, and checks no
    // bounds. The pointer dies when bytes is resized.
    uint8_t* Record(uint64_t n) { return bytes.data() + mftOffset() + n * kRecordSize; }

    // Edits a record as the file system would: fixups undone, the edit, and
    // the update sequence written back, so that only the edit is damage.
    void EditRecord(uint64_t n, const std::function<void(uint8_t*)>& edit) {
        uint8_t* r = Record(n);
        // Read before the edit runs, so the fixups go back to the same place even if the edit
        // changes the header field.
        const uint32_t usa = Load16(r + kRecordUsaOffset);
        const uint16_t sequence = Load16(r + usa);
        for (uint32_t s = 0; s < kRecordSize / 512; ++s) {
            // The last two bytes of a 512-byte sector on disk hold the sequence number, and the
            // real bytes wait in the array after it. For s = 1, bytes 1022 and 1023 come back from
            // usa + 4 and usa + 5.
            r[512 * (s + 1) - 2] = r[usa + 2 + 2 * s];
            r[512 * (s + 1) - 1] = r[usa + 3 + 2 * s];
        }
        edit(r);
        for (uint32_t s = 0; s < kRecordSize / 512; ++s) {
            // Saves the edited sector ends before the sequence number overwrites them. Without
            // this step the reader would see a torn record, and the case would pass for the wrong
            // reason.
            r[usa + 2 + 2 * s] = r[512 * (s + 1) - 2];
            r[usa + 3 + 2 * s] = r[512 * (s + 1) - 1];
            Store16(r + 512 * (s + 1) - 2, sequence);
        }
    }
};

// The offset of the first attribute of `type` in a record (fixups undone).
uint32_t FindAttribute(const uint8_t* r, uint32_t type) {
    // Walks from attribute to attribute by their length fields. The record has to be intact with
    // nonzero lengths, so call this before damaging them. The result counts from the start of the
    // record, while runlist and value offsets inside an attribute count from the attribute, hence
    // the sums in the callers.
    uint32_t at = Load16(r + kRecordAttrsOffset);
    while (at + 8 < kRecordSize && Load32(r + at) != kAttrEnd) {
        if (Load32(r + at) == type) return at;
        at += Load32(r + at + kAttrLength);
    }
    // Marks the test as failed but doesn't stop it; the caller goes on with offset 0, which is the
    // record header.
    ADD_FAILURE() << "no attribute " << type;
    return 0;
}

// The names stay empty when the open fails. They are keyed by record number, so several entries
// for one record leave the last name seen.
struct Outcome {
    uint32_t openError = 0;
    std::map<uint64_t, std::u16string> names;
};

Outcome OpenAndEnumerate(const Image& image, const std::string& path) {
    {
        // The block closes the stream, so the bytes are flushed before the open below. Truncating
        // matters because cases share one path: a 300-byte image must not keep the tail of the
        // previous one.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
    }
    Outcome outcome;
    std::shared_ptr<ImageVolumeState> state;
    std::string message;
    outcome.openError = ImageVolumeState::Open(path, state, message);
    if (outcome.openError != kErrorSuccess) {
        // A refused image has to come with a text for the user as well as a code.
        EXPECT_FALSE(message.empty());
        return outcome;
    }
    NtfsImageVolume volume(state);
    uint32_t error = 0;
    for (const Entry& e : Enumerate(volume, 4096, error)) outcome.names[ReferenceRecord(e.reference)] = e.name;
    // End of file is how a complete enumeration ends, so damage to a record must not surface here
    // as another error.
    EXPECT_EQ(error, kErrorHandleEof);
    // The other controls stay sound too.
    std::vector<uint8_t> record(12 + state->Image().Geometry().bytesPerRecord);
    uint32_t returned = 0;
    // The results are ignored on purpose, because damage may make them fail or succeed. The calls
    // exercise the $MFT's own record, two that the cases damage and a number far above those.
    for (uint64_t n : {0ull, 66ull, 70ull, 1000000ull}) volume.GetNtfsFileRecord({n}, record.data(), uint32_t(record.size()), returned);
    NtfsVolumeData data;
    EXPECT_EQ(volume.GetNtfsVolumeData(data), kErrorSuccess);
    return outcome;
}

TEST(NtfsImageCorrupt, DamageGivesCleanErrorsOrLosesOnlyTheDamagedRecord) {
    NTFS_FIXTURE_OR_SKIP(path, "tiny", "tiny.img");
    Image pristine;
    {
        std::ifstream in(path, std::ios::binary);
        pristine.bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The cases write at computed offsets without bounds checks, so a short or failed read must
    // stop the test here.
    ASSERT_GT(pristine.bytes.size(), 1u << 20);
    // The process id keeps test processes running at the same time from overwriting each other's
    // image.
    const std::string scratch = BuildDir() + "/corrupt-" + std::to_string(getpid()) + ".img";
    const Outcome good = OpenAndEnumerate(pristine, scratch);
    ASSERT_EQ(good.openError, kErrorSuccess);
    // Pins the record numbers that the cases hard-code, so a changed fixture fails here and not as
    // a puzzling mismatch further down.
    ASSERT_EQ(good.names.at(66), u"a.txt");
    ASSERT_EQ(good.names.count(70), 1u);  // the file with 42 links and an attribute list

    // Compares the whole map, so an extra or renamed entry fails as well as a lost one.
    auto all = [&](const Outcome& o) { EXPECT_EQ(o.names, good.names); };
    auto allBut = [&](uint64_t lost) {
        // The record number is captured by value because the returned check outlives this call;
        // the baseline can be captured by reference since it lives as long as the test.
        return [&, lost](const Outcome& o) {
            auto expected = good.names;
            expected.erase(lost);
            EXPECT_EQ(o.names, expected);
        };
    };
    // Fills the check slot of cases whose open must fail; the loop runs checks after a successful
    // open.
    auto none = [](const Outcome&) {};
    // Computed once from the undamaged image, so the truncation cases have a fixed position to cut
    // at.
    const uint64_t mft = pristine.mftOffset();

    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
        uint32_t openError;
        std::function<void(const Outcome&)> check;
    } cases[] = {
        {"truncated inside the boot sector", [](Image& i) { i.bytes.resize(300); }, kErrorUnrecognizedVolume, none},
        {"truncated before the $MFT", [&](Image& i) { i.bytes.resize(mft - 4096); }, kErrorFileCorrupt, none},
        {"truncated inside the $MFT", [&](Image& i) { i.bytes.resize(mft + 40 * kRecordSize + 100); },
         kErrorSuccess,
         [&](const Outcome& o) {
             EXPECT_FALSE(o.names.empty());
             // The cut leaves records 0 to 39 whole and 100 bytes of record 40, so no name may
             // come from 40 or above.
             for (const auto& [record, name] : o.names) EXPECT_LT(record, 40u);
         }},
        {"no NTFS signature", [](Image& i) { std::memset(i.bytes.data() + 3, 0, 8); }, kErrorUnrecognizedVolume, none},
        {"sectors per cluster not a power of two", [](Image& i) { i.bytes[kBootSectorsPerCluster] = 3; },
         kErrorUnrecognizedVolume, none},
        {"zero bytes per sector", [](Image& i) { Store16(i.bytes.data() + kBootBytesPerSector, 0); },
         kErrorUnrecognizedVolume, none},
        {"record size code 0", [](Image& i) { i.bytes[kBootClustersPerRecord] = 0; }, kErrorUnrecognizedVolume, none},
        {"record size of 2^31", [](Image& i) { i.bytes[kBootClustersPerRecord] = uint8_t(-31); },
         kErrorUnrecognizedVolume, none},
        {"$MFT cluster past the volume", [](Image& i) { Store64(i.bytes.data() + kBootMftLcn, 1ull << 40); },
         kErrorUnrecognizedVolume, none},
        {"no sectors", [](Image& i) { Store64(i.bytes.data() + kBootTotalSectors, 0); }, kErrorUnrecognizedVolume, none},
        {"no boot signature", [](Image& i) { Store16(i.bytes.data() + kBootSignature, 0); }, kErrorUnrecognizedVolume,
         none},
        {"$MFT's own record torn", [](Image& i) { i.Record(0)[510] ^= 0xFF; }, kErrorFileCorrupt, none},
        {"$MFT's own record zeroed", [](Image& i) { std::memset(i.Record(0), 0, kRecordSize); }, kErrorFileCorrupt, none},
        {"$MFT runlist with a 15-byte length",
         [](Image& i) {
             i.EditRecord(0, [](uint8_t* r) {
                 const uint32_t data = FindAttribute(r, kAttrData);
                 // The low half of a run header counts the length bytes and the high half the
                 // cluster offset bytes. 0x1F therefore asks for a 15-byte length, more than a
                 // 64-bit number can hold.
                 r[data + Load16(r + data + kAttrRunlistOffset)] = 0x1F;
             });
         },
         kErrorFileCorrupt, none},
        {"$MFT run outside the volume",
         [](Image& i) {
             i.EditRecord(0, [](uint8_t* r) {
                 const uint32_t data = FindAttribute(r, kAttrData);
                 uint8_t* run = r + data + Load16(r + data + kAttrRunlistOffset);
                 // header, length, then a 7-byte LCN far past the volume
                 const uint32_t lengthBytes = run[0] & 0x0F;
                 // Keeps the length size and widens the offset to 7 bytes: a header of 0x21
                 // becomes 0x71.
                 run[0] = uint8_t(0x70 | lengthBytes);
                 // The offset is little-endian, so 0x20 in its seventh byte gives cluster 0x20 <<
                 // 48, or 2^53. The top bit stays clear, which keeps the value positive.
                 for (int k = 0; k < 7; ++k) run[1 + lengthBytes + k] = k == 6 ? 0x20 : 0;
                 // A zero header ends the runlist right after the widened run, so leftover bytes
                 // aren't parsed as further runs.
                 run[1 + lengthBytes + 7] = 0;
             });
         },
         kErrorFileCorrupt, none},
        {"$MFT runlist that maps its clusters twice (a loop)",
         [](Image& i) {
             i.EditRecord(0, [](uint8_t* r) {
                 const uint32_t data = FindAttribute(r, kAttrData);
                 uint8_t* run = r + data + Load16(r + data + kAttrRunlistOffset);
                 // Header byte plus length bytes plus offset bytes: a header of 0x21 gives 1 + 1 +
                 // 2 = 4.
                 const uint32_t size = 1 + (run[0] & 0x0F) + (run[0] >> 4);
                 std::memcpy(run + size, run, size);  // the same run again...
                 // ...with a delta of 0: the same clusters once more.
                 const uint32_t lengthBytes = run[0] & 0x0F;
                 // A run's cluster is stored relative to the run before it, so the copy has to
                 // have its offset zeroed to land on the same clusters.
                 std::memset(run + size + 1 + lengthBytes, 0, run[0] >> 4);
                 run[2 * size] = 0;
                 const uint64_t dataSize = Load64(r + data + kAttrDataSize);
                 // Without larger sizes the second mapping would lie past the end of the data and
                 // might never be read. The listing must still equal the baseline, with no record
                 // showing up again under a second number.
                 Store64(r + data + kAttrDataSize, 2 * dataSize);
                 Store64(r + data + kAttrInitializedSize, 2 * dataSize);
                 Store64(r + data + kAttrAllocatedSize, 2 * dataSize);
             });
         },
         kErrorSuccess, all},
        {"$MFT runlist not starting where the boot sector says",
         [](Image& i) { Store64(i.bytes.data() + kBootMftLcn, Load64(i.bytes.data() + kBootMftMirrLcn)); },
         kErrorFileCorrupt, none},
        {"a zeroed file record", [](Image& i) { std::memset(i.Record(66), 0, kRecordSize); }, kErrorSuccess,
         allBut(66)},
        {"a torn file record", [](Image& i) { i.Record(66)[1022] ^= 0x55; }, kErrorSuccess, allBut(66)},
        {"an update sequence array past the first sector",
         [](Image& i) { Store16(i.Record(66) + kRecordUsaOffset, 600); }, kErrorSuccess, allBut(66)},
        {"an attribute longer than its record",
         [](Image& i) {
             // Sets the third byte of the little-endian length, which adds 65536: a length of 0x60
             // becomes 0x10060.
             i.EditRecord(66, [](uint8_t* r) { r[Load16(r + kRecordAttrsOffset) + kAttrLength + 2] = 1; });
         },
         kErrorSuccess, allBut(66)},
        {"an attribute of length 0",
         [](Image& i) {
             // A walk that steps by this length would stay on the same attribute forever, so the
             // reader has to reject it.
             i.EditRecord(66, [](uint8_t* r) { std::memset(r + Load16(r + kRecordAttrsOffset) + kAttrLength, 0, 4); });
         },
         kErrorSuccess, allBut(66)},
        {"a first attribute past the bytes in use",
         [](Image& i) { i.EditRecord(66, [](uint8_t* r) { Store16(r + kRecordAttrsOffset, 1016); }); },
         kErrorSuccess, allBut(66)},
        {"bytes in use past the record",
         [](Image& i) { i.EditRecord(66, [](uint8_t* r) { Store64(r + kRecordBytesUsed, 5000); }); }, kErrorSuccess,
         allBut(66)},
        {"a record that says it is another",
         [](Image& i) { i.EditRecord(66, [](uint8_t* r) { r[kRecordNumber] = 67; }); }, kErrorSuccess, allBut(66)},
        {"a name longer than its attribute",
         [](Image& i) {
             i.EditRecord(66, [](uint8_t* r) {
                 const uint32_t fn = FindAttribute(r, kAttrFileName);
                 // 255 UTF-16 units need 510 bytes, far more than the short name's attribute
                 // holds.
                 r[fn + Load16(r + fn + kAttrValueOffset) + kFnNameLength] = 255;
             });
         },
         kErrorSuccess, allBut(66)},
        {"a resident value past its attribute",
         [](Image& i) {
             i.EditRecord(66, [](uint8_t* r) {
                 const uint32_t fn = FindAttribute(r, kAttrFileName);
                 Store64(r + fn + kAttrValueLength, 0xFFFF);
             });
         },
         kErrorSuccess, allBut(66)},
        {"extension records claimed by another file",
         [](Image& i) {
             for (uint64_t n = 71; n < 91; ++n)
                 i.EditRecord(n, [](uint8_t* r) {
                     // Base records carry a reference of 0 and are left alone; the rest are
                     // redirected to a.txt. File 70 must keep its name, and a.txt must not take
                     // one from them.
                     if (Load64(r + kRecordBaseReference) != 0) Store64(r + kRecordBaseReference, MakeReference(66, 1));
                 });
         },
         kErrorSuccess, all},
        {"every record torn but $MFT's",
         [&](Image& i) {
             // One flipped bit in the first sector's end makes it differ from the sequence number.
             // Record 0 is spared because the open depends on it.
             for (uint64_t n = 1; n < 131; ++n) i.Record(n)[510] ^= 0x01;
         },
         kErrorSuccess, [](const Outcome& o) { EXPECT_EQ(o.names.size(), 1u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so damage never adds up.
        Image damaged = pristine;
        c.damage(damaged);
        const Outcome o = OpenAndEnumerate(damaged, scratch);
        EXPECT_EQ(o.openError, c.openError);
        if (o.openError == kErrorSuccess) c.check(o);
    }
    std::remove(scratch.c_str());
}

TEST(NtfsImageCorrupt, MissingAndForeignFiles) {
    std::shared_ptr<ImageVolumeState> state;
    std::string message;
    EXPECT_EQ(ImageVolumeState::Open(BuildDir() + "/no such image.img", state, message), kErrorFileNotFound);
    EXPECT_NE(message.find("no such file"), std::string::npos) << message;
    const std::string zeros = BuildDir() + "/zeros-" + std::to_string(getpid()) + ".img";
    int status = 0;
    // The folder is made here because this test builds no fixture that would have created it.
    RunShell("mkdir -p " + Quote(BuildDir()) + " && truncate -s 1M " + Quote(zeros), status);
    EXPECT_EQ(ImageVolumeState::Open(zeros, state, message), kErrorUnrecognizedVolume);
    EXPECT_NE(message.find("no NTFS volume"), std::string::npos) << message;
    // The folder exists by now, so the error comes from it being a directory and not from a
    // missing path.
    EXPECT_EQ(ImageVolumeState::Open(BuildDir(), state, message), kErrorFileNotFound);  // a directory
    std::remove(zeros.c_str());
}

}  // namespace

namespace {

// In-use records the enumeration had to leave out, as the device counts them.
uint64_t UnreadableAfterEnumeration(const Image& image, const std::string& path, size_t& listed) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
    }
    std::shared_ptr<ImageVolumeState> state;
    std::string message;
    EXPECT_EQ(ImageVolumeState::Open(path, state, message), kErrorSuccess) << message;
    // The expectation above doesn't stop the function, so this avoids using a null state. The
    // value matches no expected count, and so the caller's comparison fails as well.
    if (!state) return UINT64_MAX;
    NtfsImageVolume volume(state);
    uint32_t error = 0;
    // The enumeration has to run before the count is read, since the count covers the records it
    // left out.
    listed = Enumerate(volume, 4096, error).size();
    return volume.UnreadableRecordCount();
}

}  // namespace

TEST(NtfsImageCorrupt, InUseRecordsLeftOutAreCounted) {
    NTFS_FIXTURE_OR_SKIP(path, "tiny", "tiny.img");
    Image pristine;
    {
        std::ifstream in(path, std::ios::binary);
        pristine.bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string scratch = BuildDir() + "/unreadable-" + std::to_string(getpid()) + ".img";
    size_t all = 0;
    // An undamaged image must count nothing as unreadable; the same call sets the total that the
    // cases are measured against.
    ASSERT_EQ(UnreadableAfterEnumeration(pristine, scratch, all), 0u);
    // The two numbers are separate because they can differ: redirecting extension record 71 makes
    // one record unreadable, yet file 70 is still listed and no object is lost.
    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
        uint64_t unreadable;
        size_t objectsLost;
    } cases[] = {
        {"a torn record", [](Image& i) { i.Record(66)[1022] ^= 0x55; }, 1, 1},
        {"a record the file system marked bad", [](Image& i) { std::memcpy(i.Record(67), "BAAD", 4); }, 1, 1},
        // Only the $MFT's bitmap still knows these were in use.
        {"two zeroed records", [](Image& i) { std::memset(i.Record(66), 0, 2 * kRecordSize); }, 2, 2},
        {"a record whose only name does not fit its attribute",
         [](Image& i) {
             i.EditRecord(66, [](uint8_t* r) {
                 const uint32_t fn = FindAttribute(r, kAttrFileName);
                 r[fn + Load16(r + fn + kAttrValueOffset) + kFnNameLength] = 255;
             });
         },
         1, 1},
        {"a record whose name attribute lost its type",
         [](Image& i) { i.EditRecord(66, [](uint8_t* r) { r[FindAttribute(r, kAttrFileName) + 1] = 0x01; }); }, 1, 1},
        // A base record that damage turned into an extension record.
        {"an extension record of a base past the table",
         [](Image& i) { i.EditRecord(67, [](uint8_t* r) { Store64(r + kRecordBaseReference, MakeReference(1u << 30, 1)); }); },
         1, 1},
        // Record 71 belongs to record 70; a.txt (66) has no attribute list.
        {"an extension record claimed by a file that cannot own it",
         [](Image& i) { i.EditRecord(71, [](uint8_t* r) { Store64(r + kRecordBaseReference, MakeReference(66, 1)); }); },
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image damaged = pristine;
        c.damage(damaged);
        size_t listed = 0;
        EXPECT_EQ(UnreadableAfterEnumeration(damaged, scratch, listed), c.unreadable);
        // Ties both sides together: what is listed plus what the case may lose has to give the
        // full listing, so a silent extra loss fails.
        EXPECT_EQ(listed + c.objectsLost, all);
    }
    // A $MFT that maps only its first 64 records: the ones past it are
    // never read, and the bitmap counts them (extension records as well,
    // so at least one record for each object lost).
    Image cut = pristine;
    cut.EditRecord(0, [](uint8_t* r) {
        const uint32_t data = FindAttribute(r, kAttrData);
        // 64 * 1024 = 65536 initialized bytes cover records 0 to 63, which leaves a.txt at 66
        // outside. The runlist itself is untouched.
        Store64(r + data + kAttrInitializedSize, 64 * kRecordSize);
    });
    size_t listed = 0;
    const uint64_t unreadable = UnreadableAfterEnumeration(cut, scratch, listed);
    EXPECT_LT(listed, all);
    // A lower bound and not an equality, because the count may exceed the number of lost objects.
    EXPECT_GE(listed + unreadable, all);
    std::remove(scratch.c_str());
}
