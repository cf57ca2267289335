// The index file's bytes: the writer against a file computed by hand, the
// handle plan against the pool's own rules, and the checker against every
// way a file can be cut, damaged or forged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "index/content_hash.h"
#include "index/index_image.h"
#include "index/pool_layout.h"
#include "index/write_mgr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Records built in plain buffers: the writer only reads them.
struct DirSpec {
    // Record number as the entry stores it; the flags share the same four-byte word, in its top
    // byte. Number 40 (0x28) in SmallImage becomes 0x28, 0, 0, 0x10.
    uint32_t recordNumber;
    std::string name;
    // Pool handle that the parent's record will have once the directories are placed in order, not
    // an index into the list. The caller works it out from the sizes of the records before it. A
    // root gives kNoParent.
    PoolHandle parent;
};
struct FileSpec {
    uint32_t recordNumber;
    std::string name;
    // Bytes used to store the extension id. A file without an extension has width 0 and id -1; ids
    // 1 and 7 are stored in one byte.
    int width;
    int32_t id;
    PoolHandle parent;
};

// Tells whether the non-ASCII flag belongs on the name. The loop variable is unsigned on purpose:
// where plain char is signed, a byte such as 0x81 would be negative and the comparison with 0x80
// would fail.
bool HasMarker(const std::string& name) {
    for (unsigned char c : name)
        if (c >= 0x80) return true;
    return false;
}

Bytes MakeDir(int volume, const DirSpec& d) {
    // The record ends with its name, so the buffer gets the size computed for this name length and
    // the record is built in place. Callers cast data() back to a record, which stays valid only
    // as long as the returned vector lives.
    Bytes buffer(DirRecordSize(static_cast<int>(d.name.size())));
    InitDirProbe(reinterpret_cast<DirRecord*>(buffer.data()), volume, d.recordNumber,
                 reinterpret_cast<const uint8_t*>(d.name.data()), static_cast<int>(d.name.size()), HasMarker(d.name));
    return buffer;
}

Bytes MakeFile(const FileSpec& f) {
    // Width and id take part in the size as well as the name length, so the same three values must
    // go to the size call and to the init call below.
    Bytes buffer(FileRecordSize(static_cast<int>(f.name.size()), f.width, f.id));
    InitFileProbe(reinterpret_cast<FileRecord*>(buffer.data()), f.recordNumber,
                  reinterpret_cast<const uint8_t*>(f.name.data()), static_cast<int>(f.name.size()),
                  HasMarker(f.name), f.width, f.id);
    return buffer;
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A whole file from a header and the parts in the order given: what the
// save does once it has walked the lists.
Bytes BuildImage(IndexHeaderInfo header, const std::vector<PoolHandle>& handles, int volume,
                 const std::vector<DirSpec>& dirs, const std::vector<FileSpec>& files) {
    // The counts come from the lists, whatever the caller put in the header, so a test can't forge
    // them here. Forged counts are patched into the finished bytes instead.
    header.dirCount = static_cast<uint32_t>(dirs.size());
    header.fileCount = static_cast<uint32_t>(files.size());
    CWriteMgr out;
    WriteIndexHeader(out, header);
    // Handles are written in the order given. The checker demands key order, so the caller must
    // pass them sorted by directory name and not by handle value.
    for (PoolHandle h : handles) out.Write(&h, 4);
    // The offset is known only now, after the header and handles are out, so the header word is
    // filled in afterwards. Patch takes the index of a 32-bit word and returns 1 when it wrote.
    EXPECT_EQ(out.Patch(kIndexDirEntriesSlot, static_cast<uint32_t>(out.Total())), 1);
    PreviousName previousDir;
    for (const DirSpec& d : dirs) {
        const Bytes record = MakeDir(volume, d);
        EXPECT_TRUE(WriteDirEntry(out, previousDir, *reinterpret_cast<const DirRecord*>(record.data()), d.parent));
    }
    EXPECT_EQ(out.Patch(kIndexFileEntriesSlot, static_cast<uint32_t>(out.Total())), 1);
    // A new PreviousName for the files: prefix sharing starts again at this part, so the first
    // file stores its whole name. Carrying over the last directory's name would give the first
    // file a prefix that the checker rejects.
    PreviousName previousFile;
    for (const FileSpec& f : files) {
        const Bytes record = MakeFile(f);
        EXPECT_TRUE(
            WriteFileEntry(out, previousFile, *reinterpret_cast<const FileRecord*>(record.data()), f.parent));
    }
    // Must come last, since Total() is the length of the file only when the last entry has been
    // written.
    EXPECT_EQ(out.Patch(kIndexTotalSizeSlot, static_cast<uint32_t>(out.Total())), 1);
    return ToBytes(out.Bytes());
}

IndexHeaderInfo SmallHeader() {
    IndexHeaderInfo header;
    // Index 2 is drive C:, counted from A: as 0. The journal id has eight different bytes, so a
    // wrong byte order or a shifted field shows up in the comparison.
    header.volumes[2] = {true, 0x1122334455667788ull, 0x100};
    header.savedAt = {2026, 12, 22, 5};
    return header;
}

// C:\ with Program Files and Program Files (x86); three files.
Bytes SmallImage() {
    // A directory record here takes 10 bytes plus its name. "C:" takes 12, so Program Files starts
    // at 12; its 13 letters make 23 bytes, so the (x86) directory starts at 35. These are the
    // handles used as parents and in the sorted table.
    return BuildImage(SmallHeader(), {0, 12, 35}, 2,
                      {{5, "C:", kNoParent}, {40, "Program Files", 0}, {41, "Program Files (x86)", 0}},
                      {{100, "setup", 1, 1, 12}, {101, "setup", 1, 7, 35}, {102, "zz", 0, -1, 0}});
}

TEST(IndexImage, SmallFileMatchesTheBytesComputedByHand) {
    // An entry has 11 fixed bytes: number with flags (4), parent (4) and a 24-bit field (3),
    // followed by the name suffix and the extension id. The field holds the prefix p from bit 0,
    // the suffix length s from bit 10 and the id width from bit 20. For s 13 that is 13 * 1024 =
    // 0x3400, hence the middle byte 0x34; width 1 gives 0x10 in the last byte.
    const Bytes expected = {
        // header: total 194, header 86, directory entries at 98, file entries at 152
        0xC2, 0, 0, 0, 0x56, 0, 0, 0, 0x62, 0, 0, 0, 0x98, 0, 0, 0,
        0x2C, 0x1B, 0x7F, 0x3A, 0x7F, 0x3A, 0x2C, 0x1B, 0x01, 0, 0, 0x01,
        3, 0, 0, 0, 3, 0, 0, 0,                      // 3 directories, 3 files
        0xEA, 0x07, 12, 0, 22, 0, 5, 0,              // 2026-12-22, 05h
        0, 0,                                        // A:, B: absent
        1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 1, 0, 0, 0, 0, 0, 0,  // C:
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,        // D: to Z:
        // directory handles in key order
        0, 0, 0, 0, 12, 0, 0, 0, 35, 0, 0, 0,
        // C: (root, no parent): p 0, s 2
        0x05, 0, 0, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x08, 0x00, 'C', ':',
        // Program Files: p 0, s 13
        0x28, 0, 0, 0x10, 0, 0, 0, 0, 0x00, 0x34, 0x00,
        'P', 'r', 'o', 'g', 'r', 'a', 'm', ' ', 'F', 'i', 'l', 'e', 's',
        // Program Files (x86): p 13, s 6
        0x29, 0, 0, 0x10, 0, 0, 0, 0, 0x0D, 0x18, 0x00, ' ', '(', 'x', '8', '6', ')',
        // setup, id 1 (exe, with icon slot flag), 1-byte id
        0x64, 0, 0, 0x18, 12, 0, 0, 0, 0x00, 0x14, 0x10, 's', 'e', 't', 'u', 'p', 1,
        // setup again, id 7: p 5, s 0
        0x65, 0, 0, 0x10, 35, 0, 0, 0, 0x05, 0x00, 0x10, 7,
        // zz, no extension
        0x66, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x08, 0x00, 'z', 'z',
    };
    EXPECT_EQ(SmallImage(), expected);
}

TEST(IndexImage, CheckerReadsTheSmallFileBack) {
    const Bytes image = SmallImage();
    IndexImageLayout layout;
    ASSERT_EQ(CheckIndexImage(image.data(), image.size(), layout), IndexImageStatus::kOk);
    // 44 fixed bytes, 26 volume flags and 16 more bytes for the one present volume make 86. Three
    // handles of 4 bytes lead to 98, and directory entries of 13, 24 and 17 bytes lead to 152.
    EXPECT_EQ(layout.headerBytes, 86u);
    EXPECT_EQ(layout.dirEntriesOffset, 98u);
    EXPECT_EQ(layout.fileEntriesOffset, 152u);
    EXPECT_EQ(layout.totalBytes, 194u);
    EXPECT_EQ(layout.fileEntryCount, 3u);
    // Taken over the ids 1 and 7; the file without an extension adds nothing.
    EXPECT_EQ(layout.largestExtensionId, 7);
    EXPECT_EQ(layout.header.dirCount, 3u);
    EXPECT_TRUE(layout.header.volumes[2].present);
    EXPECT_EQ(layout.header.volumes[2].journalId, 0x1122334455667788ull);
    EXPECT_EQ(layout.header.volumes[2].nextUsn, 0x100);
    EXPECT_FALSE(layout.header.volumes[3].present);
    EXPECT_EQ(layout.header.savedAt.year, 2026);
    EXPECT_EQ(layout.header.savedAt.hour, 5);
}

TEST(IndexImage, HeaderWithThreeVolumesIs118Bytes) {
    IndexHeaderInfo header;
    // An absent volume costs its flag byte alone, a present one 16 bytes more: 70 + 3 * 16 = 118.
    // Index 25 is the last volume, so a loop that stops one short would be noticed.
    header.volumes[2].present = header.volumes[3].present = header.volumes[25].present = true;
    EXPECT_EQ(IndexHeaderBytes(header), 118u);
    EXPECT_EQ(IndexHeaderBytes(IndexHeaderInfo()), 70u);
    CWriteMgr out;
    WriteIndexHeader(out, header);
    const std::string bytes = out.Bytes();
    ASSERT_EQ(bytes.size(), 118u);
    uint32_t headerSize;
    // The second header word. WriteIndexHeader fills it in by itself, unlike the offsets and the
    // total, which are patched in once the parts are written.
    std::memcpy(&headerSize, bytes.data() + 4, 4);
    EXPECT_EQ(headerSize, 118u);  // the directory handles start here
}

TEST(IndexImage, EqualNameHasEmptySuffixAndFirstEntryNoPrefix) {
    PreviousName previous;
    EXPECT_EQ(previous.SharedPrefix(reinterpret_cast<const uint8_t*>("abc"), 3), 0u);
    previous.Remember(reinterpret_cast<const uint8_t*>("abc"), 3);
    EXPECT_EQ(previous.SharedPrefix(reinterpret_cast<const uint8_t*>("abc"), 3), 3u);
    // The shared prefix can't be longer than the shorter name, so "ab" against "abc" gives 2 and
    // nothing past its end is compared.
    EXPECT_EQ(previous.SharedPrefix(reinterpret_cast<const uint8_t*>("ab"), 2), 2u);
    EXPECT_EQ(previous.SharedPrefix(reinterpret_cast<const uint8_t*>("abd"), 3), 2u);
}

TEST(PoolLayout, ThreeHundredRecordsOf14Bytes) {
    PoolHandlePlanner planner;
    std::vector<PoolHandle> handles;
    for (int i = 0; i < 300; ++i) handles.push_back(planner.Place(14));
    // A handle holds the chunk number in its upper 16 bits and the byte offset within the chunk in
    // the lower 16.
    EXPECT_EQ(handles[0], 0x00000000u);
    EXPECT_EQ(handles[1], 0x0000000Eu);
    // 291 * 14 = 4074 = 0xFEA. That record ends at 4088 of the chunk's 4096 bytes, and a record is
    // never split over two chunks, so the next one opens chunk 1 at offset 0.
    EXPECT_EQ(handles[291], 0x00000FEAu);  // the 292nd, at offset 4074
    EXPECT_EQ(handles[292], 0x00010000u);  // 8 bytes left: chunk 1
    // The pool carves exactly there.
    CMemoryPool pool;
    // The planner only computes handles, while the pool really allocates. If the two ever
    // disagreed, the parent handles saved in a file would point at the wrong records after a load.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(pool.HandleOf(pool.Alloc(14)), handles[i]) << i;
}

TEST(PoolLayout, PlannerStopsWhereHandlesEnd) {
    PoolHandlePlanner planner;
    PoolHandle last = 0;
    // A record of a whole chunk leaves no room behind it, so each call uses up one chunk and the
    // loop reaches the last one without millions of small records.
    for (uint32_t i = 0; i < kPoolMaxChunks; ++i) last = planner.Place(kPoolChunkBytes);
    EXPECT_EQ(last, (kPoolMaxChunks - 1) << 16);
    EXPECT_EQ(planner.Place(1), kNoPoolHandle);
    // A fresh planner has all its chunks left, so this refusal comes from the record being larger
    // than a chunk and not from running out.
    EXPECT_EQ(PoolHandlePlanner().Place(kPoolChunkBytes + 1), kNoPoolHandle);
}

TEST(PoolLayout, StartIndexGivesRanks) {
    PoolStartIndex starts;
    ASSERT_TRUE(starts.Init(3));
    // Marked out of order on purpose: the rank follows the handle's value, not the order of the
    // marks. 0x3F and 0x40 lie on both sides of a multiple of 64, and 0x10FFF is the last offset
    // of chunk 1.
    for (PoolHandle h : {0x20005u, 0x0u, 0x10FFFu, 0x3Fu, 0x40u}) starts.Mark(h);
    starts.Mark(0x30000);  // beyond the chunks: ignored
    // Ranks are asked for only after Finish, when the marks are complete.
    starts.Finish();
    EXPECT_EQ(starts.Ordinal(0x0), 0);
    EXPECT_EQ(starts.Ordinal(0x3F), 1);
    EXPECT_EQ(starts.Ordinal(0x40), 2);
    EXPECT_EQ(starts.Ordinal(0x10FFF), 3);
    EXPECT_EQ(starts.Ordinal(0x20005), 4);
    // Neighbours of marked handles must not count as marked. 0x1000 is an offset one past the end
    // of chunk 0 and must not be taken for the start of chunk 1, and 0x30000 must stay unknown
    // although Mark was called with it.
    for (PoolHandle h : {0x1u, 0x20004u, 0x30000u, 0x1000u, kNoPoolHandle}) EXPECT_EQ(starts.Ordinal(h), -1) << h;
}

// ContainsAll agrees with Contains one by one, on a table of one group (up
// to 64 chunks) and on one of many groups, where it looks the handles up
// sorted by group.
TEST(PoolLayout, ContainsAllMatchesContains) {
    for (uint32_t chunks : {3u, 200u}) {
        PoolStartIndex starts;
        ASSERT_TRUE(starts.Init(chunks));
        std::vector<PoolHandle> marked;
        // Two starts in each chunk: offset 0 and one between 14 and 614 that varies with the
        // chunk, for example 314 in chunk 199 (199 % 7 = 3). Offset 1 is therefore never a start,
        // which the first stray relies on.
        for (uint32_t c = 0; c < chunks; ++c)
            for (uint32_t offset : {0u, 14u + 100u * (c % 7)}) marked.push_back((c << 16) | offset);
        for (PoolHandle h : marked) starts.Mark(h);
        starts.Finish();
        // The handles of a real file come in name order, not pool order, so the lookup may not
        // count on sorted input. The fixed seed keeps a failure repeatable.
        std::shuffle(marked.begin(), marked.end(), std::mt19937(chunks));
        // With a count of zero there is nothing to miss, so the answer is true.
        EXPECT_TRUE(starts.ContainsAll(marked.data(), 0)) << chunks;
        EXPECT_TRUE(starts.ContainsAll(marked.data(), marked.size())) << chunks;
        const PoolHandle last = chunks - 1;
        const struct {
            const char* what;
            PoolHandle handle;
        } strays[] = {
            {"inside a record", (last << 16) | 1},
            {"offset past the chunk", (last << 16) | 0x1000},
            {"chunk past the table", chunks << 16},
            {"none", kNoPoolHandle},
        };
        for (const auto& stray : strays) {
            EXPECT_FALSE(starts.Contains(stray.handle)) << stray.what;
            // One stray among good handles must be enough for a refusal, wherever it stands:
            // first, in the middle, or last, where a loop working in batches could drop the
            // remainder.
            for (size_t at : {size_t(0), marked.size() / 2, marked.size()}) {
                std::vector<PoolHandle> handles = marked;
                handles.insert(handles.begin() + static_cast<std::ptrdiff_t>(at), stray.handle);
                EXPECT_FALSE(starts.ContainsAll(handles.data(), handles.size())) << chunks << " " << stray.what;
            }
        }
    }
}

TEST(WriteMgr, ChunksConcatenateAndPatchTheFirst) {
    CWriteMgr out;
    std::string expected;
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        // Lengths start at 0, so empty writes are covered too. The letter changes with each write,
        // so that a lost or doubled piece shifts the text visibly.
        const uint32_t length = i == 1500 ? 20000 : random() % 600;  // one write spans several chunks
        std::string piece(length, static_cast<char>('a' + i % 26));
        out.Write(piece.data(), length);
        expected += piece;
    }
    EXPECT_EQ(out.Total(), expected.size());
    const uint32_t word = 0xA1B2C3D4;
    // The slot counts words, so slot 3 is byte 12. The expected text gets the same four bytes
    // copied in below.
    EXPECT_EQ(out.Patch(3, word), 1);
    std::memcpy(expected.data() + 12, &word, 4);
    // Slot 1024 is byte 4096. About 900,000 bytes have been written, so it is refused for lying
    // outside the first chunk and not for being unwritten.
    EXPECT_EQ(out.Patch(1024, word), 0);  // beyond the first chunk
    EXPECT_EQ(out.Patch(-1, word), 0);
    EXPECT_EQ(out.Bytes(), expected);
    // The hash is taken after the patch and must equal the hash of the joined bytes, so neither
    // the chunk borders nor the patch may be missed.
    EXPECT_EQ(out.ContentHash(), HashBytes64(expected.data(), expected.size()));
}

TEST(WriteMgr, PatchNeedsWrittenBytes) {
    CWriteMgr out;
    out.Write("abcd", 4);
    EXPECT_EQ(out.Patch(0, 1), 1);
    // Slot 1 covers bytes 4 to 7, of which none is written yet. Being inside the first chunk is
    // not enough.
    EXPECT_EQ(out.Patch(1, 1), 0);
}

// PatchAt reaches any written word, also one split over two chunks, in
// little-endian order; never one past the end.
TEST(WriteMgr, PatchAtAnyWrittenOffset) {
    CWriteMgr out;
    std::string expected(3 * kWriteChunkDataBytes + 100, 'x');
    out.Write(expected.data(), static_cast<uint32_t>(expected.size()));
    const uint64_t size = expected.size();
    // The offset two bytes before the chunk's end puts half the word into the first chunk and half
    // into the second. The others cover the very start, an exact chunk border, an odd offset and
    // the last word that fits.
    for (uint64_t at : {uint64_t(0), uint64_t(kWriteChunkDataBytes - 2), uint64_t(kWriteChunkDataBytes),
                        uint64_t(2 * kWriteChunkDataBytes + 1), size - 4}) {
        EXPECT_EQ(out.PatchAt(at, 0x04030201), 1) << at;
        for (int i = 0; i < 4; ++i) expected[at + i] = static_cast<char>(1 + i);
    }
    // At size - 3 the fourth byte would lie past the end. The comparison below also shows that the
    // refused call left no partial write.
    EXPECT_EQ(out.PatchAt(size - 3, 1), 0);
    EXPECT_EQ(out.Bytes(), expected);
}

TEST(ContentHash, KnownValuesAndPieces) {
    EXPECT_EQ(HashBytes64("", 0), 0xEF46DB3751D8E999ull);
    EXPECT_EQ(HashBytes64("abc", 3), 0x44BC2CF5AD770999ull);
    const std::string x(1000, 'x');
    EXPECT_EQ(HashBytes64(x.data(), x.size()), 0x4CB9A3B69CB700E1ull);
    ContentHash64 pieces;
    // Pieces of 7 bytes don't line up with any power-of-two block, so the hash must carry
    // leftovers from one call to the next. 1000 = 142 * 7 + 6, so the last piece is cut to 6
    // bytes.
    for (size_t i = 0; i < x.size(); i += 7) pieces.Update(x.data() + i, std::min<size_t>(7, x.size() - i));
    EXPECT_EQ(pieces.Digest(), 0x4CB9A3B69CB700E1ull);
}

// --- The checker against damaged files ---

void Put32At(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

struct Damage {
    const char* what;
    // A plain function pointer is enough, because the lambdas capture nothing and work on the
    // image passed in.
    void (*apply)(Bytes&);
    // The checker reports one status, so a damage must leave the rules tested before its own
    // intact. The forged count 0x40000003 shows why exact values matter: times 4 it wraps to 12 in
    // 32 bits, just the size of the real handle table.
    IndexImageStatus expected;
};

TEST(IndexImageCheck, EachRuleRejectsItsFault) {
    // Offsets in SmallImage: handles 86, directories 98 (C: 98, Program Files
    // 111, (x86) 135), files 152 (setup 152, setup 169, zz 181), end 194.
    const Damage cases[] = {
        {"no directories", [](Bytes& b) { Put32At(b, 28, 0); }, IndexImageStatus::kNoDirectories},
        {"size word", [](Bytes& b) { Put32At(b, 0, 195); }, IndexImageStatus::kSizeMismatch},
        {"header below 70", [](Bytes& b) { Put32At(b, 4, 69); }, IndexImageStatus::kHeaderTooSmall},
        {"handles vs count", [](Bytes& b) { Put32At(b, 28, 4); }, IndexImageStatus::kHandleCountMismatch},
        {"count wraps at x4", [](Bytes& b) { Put32At(b, 28, 0x40000003); }, IndexImageStatus::kHandleCountMismatch},
        {"magic 1", [](Bytes& b) { b[16] ^= 1; }, IndexImageStatus::kBadMagic},
        {"magic 2", [](Bytes& b) { b[23] ^= 0x80; }, IndexImageStatus::kBadMagic},
        {"version", [](Bytes& b) { Put32At(b, 24, 0x01000002); }, IndexImageStatus::kBadVersion},
        {"file part beyond end", [](Bytes& b) { Put32At(b, 12, 195); }, IndexImageStatus::kBadOffsets},
        {"file part before directories", [](Bytes& b) { Put32At(b, 12, 90); }, IndexImageStatus::kBadOffsets},
        {"volume flag 2", [](Bytes& b) { b[44] = 2; }, IndexImageStatus::kBadVolumeEntry},
        {"volumes beyond header", [](Bytes& b) { std::memset(b.data() + 63, 1, 23); }, IndexImageStatus::kBadVolumeEntry},
        {"directory prefix beyond previous", [](Bytes& b) { b[98 + 8] = 1; }, IndexImageStatus::kBadDirEntry},
        {"directory reserved bit", [](Bytes& b) { b[111 + 10] |= 0x20; }, IndexImageStatus::kBadDirEntry},
        {"directory suffix beyond part", [](Bytes& b) { b[135 + 9] = 0x1C; }, IndexImageStatus::kBadDirEntry},
        {"directory ascii flag on a marker", [](Bytes& b) { b[111 + 11] = 0x81; }, IndexImageStatus::kBadDirName},
        {"directory non-ascii flag wrong", [](Bytes& b) { b[98 + 10] |= 0x10; }, IndexImageStatus::kBadDirName},
        {"fewer entries than count",
         [](Bytes& b) {
             // Shift the file part's start so the third directory falls into it.
             Put32At(b, 12, 135);
         },
         IndexImageStatus::kDirCountMismatch},
        {"parent names no record", [](Bytes& b) { Put32At(b, 111 + 4, 1); }, IndexImageStatus::kBadParent},
        {"parent on another volume", [](Bytes& b) { b[98 + 3] = 0x18; }, IndexImageStatus::kBadParent},
        {"root is its own parent", [](Bytes& b) { Put32At(b, 98 + 4, 0); }, IndexImageStatus::kParentCycle},
        {"two directories in a loop",
         [](Bytes& b) {
             // The chain now runs from handle 0 to 12 to 35 and back to 0. Each parent names a
             // real record on the same volume, so only following the chain reveals the loop.
             Put32At(b, 98 + 4, 12);   // C: under Program Files
             Put32At(b, 111 + 4, 35);  // Program Files under (x86), which is under C:
         },
         IndexImageStatus::kParentCycle},
        {"handle names no record", [](Bytes& b) { Put32At(b, 90, 13); }, IndexImageStatus::kBadDirHandle},
        {"handle none", [](Bytes& b) { Put32At(b, 90, kNoPoolHandle); }, IndexImageStatus::kBadDirHandle},
        {"handles out of key order",
         [](Bytes& b) {
             // Both handles still name real records and each appears once, so only comparing the
             // keys of neighbours can reject this table.
             Put32At(b, 90, 35);
             Put32At(b, 94, 12);
         },
         IndexImageStatus::kBadDirHandle},
        {"one record twice", [](Bytes& b) { Put32At(b, 94, 12); }, IndexImageStatus::kBadDirHandle},
        {"file prefix beyond previous", [](Bytes& b) { b[152 + 8] = 1; }, IndexImageStatus::kBadFileEntry},
        {"file reserved bit", [](Bytes& b) { b[169 + 10] |= 0x80; }, IndexImageStatus::kBadFileEntry},
        {"file width 3", [](Bytes& b) { b[169 + 10] = 0x30; }, IndexImageStatus::kBadFileEntry},
        {"file width against its flags", [](Bytes& b) { b[169 + 10] = 0x20; }, IndexImageStatus::kBadFileEntry},
        {"icon slot flag without built-in id", [](Bytes& b) { b[169 + 3] |= 0x08; }, IndexImageStatus::kBadFileEntry},
        {"built-in id without icon slot flag", [](Bytes& b) { b[152 + 3] &= ~0x08; }, IndexImageStatus::kBadFileEntry},
        {"file cut inside its name", [](Bytes& b) { b[181 + 9] = 0x0C; }, IndexImageStatus::kBadFileEntry},
        {"file parent names no record", [](Bytes& b) { Put32At(b, 152 + 4, 13); }, IndexImageStatus::kBadParent},
        {"file non-ascii flag wrong", [](Bytes& b) { b[181 + 3] |= 0x80; }, IndexImageStatus::kBadFileName},
    };
    for (const Damage& d : cases) {
        // A fresh image for each case, so that one damage can't hide or cause the result of
        // another.
        Bytes image = SmallImage();
        d.apply(image);
        IndexImageLayout layout;
        EXPECT_EQ(CheckIndexImage(image.data(), image.size(), layout), d.expected) << d.what;
    }
}

TEST(IndexImageCheck, LongNamesNeedTheLongForm) {
    std::string name256;  // 86 units of U+00E4: 258 bytes
    for (int i = 0; i < 86; ++i) name256 += "\x81\xE4";
    // The zero high byte of each unit is inserted afterwards, because appending a C string would
    // stop at it. When marker i is handled, the i markers before it already have three bytes, so
    // its gap is at 3 * i + 2. The result repeats 0x81, 0xE4, 0x00.
    for (int i = 0; i < 86; ++i) name256.insert(name256.begin() + 3 * i + 2, '\0');
    const Bytes image = BuildImage(SmallHeader(), {0}, 2, {{5, "C:", kNoParent}}, {{7, name256, 0, -1, 0}});
    IndexImageLayout layout;
    EXPECT_EQ(CheckIndexImage(image.data(), image.size(), layout), IndexImageStatus::kOk);
    // Only the long form can hold that length.
    Bytes shortForm = image;
    const size_t fileAt = layout.fileEntriesOffset;
    // Clears the long-form flag in the top byte of the entry's first word. The entry itself still
    // parses, since its lengths are unchanged, so the fault surfaces as a bad name and not as a
    // bad entry.
    shortForm[fileAt + 3] &= ~0x40;
    EXPECT_EQ(CheckIndexImage(shortForm.data(), shortForm.size(), layout), IndexImageStatus::kBadFileName);
}

TEST(IndexImageCheck, NameRules) {
    // One ASCII unit and one marker: 0x81 followed by U+4E20, low byte first. The flag must match
    // the content in both directions, so the same bytes fail when it is false.
    const uint8_t marker[] = {'a', 0x81, 0x20, 0x4E};
    EXPECT_TRUE(IsSoundStoredName(marker, 4, true));
    EXPECT_FALSE(IsSoundStoredName(marker, 4, false));
    EXPECT_FALSE(IsSoundStoredName(marker, 3, true));  // marker cut off
    EXPECT_TRUE(IsSoundStoredName(marker, 1, false));
    const std::string units255(255, 'x');
    const std::string units256(256, 'x');
    EXPECT_TRUE(IsSoundStoredName(reinterpret_cast<const uint8_t*>(units255.data()), 255, false));
    // 256 bytes are well within the byte limit, so this is refused for having more than 255 units.
    EXPECT_FALSE(IsSoundStoredName(reinterpret_cast<const uint8_t*>(units256.data()), 256, false));
}

// The rule walked unit by unit, the plain way, for the differential test.
bool SoundByUnits(const std::vector<uint8_t>& name, bool nonAsciiFlag) {
    if (name.size() > size_t(kMaxCompactNameBytes)) return false;
    size_t units = 0;
    bool marker = false;
    // The index moves by bytes while units goes up once per step: 1 byte for an ASCII unit, 3 for
    // a marker.
    for (size_t i = 0; i < name.size(); ++units) {
        if (name[i] < 0x80) {
            ++i;
        } else {
            // Since i is below the size here, the subtraction can't wrap. A marker with fewer than
            // three bytes left makes the name unsound whatever the flag says.
            if (name.size() - i < 3) return false;
            marker = true;
            // The two bytes after the lead byte are skipped without a look, so a value of 0x80 or
            // above there doesn't begin another marker.
            i += 3;
        }
    }
    return units <= size_t(kMaxNameUnits) && marker == nonAsciiFlag;
}

TEST(IndexImageCheck, NameRuleAgreesWithTheUnitWalk) {
    // Lengths across the eight-byte steps and the 255-unit and 765-byte
    // limits; markers anywhere, cut off at the end too.
    std::mt19937 rng(41);
    int sound = 0;
    for (int round = 0; round < 20000; ++round) {
        // A quarter of the rounds uses 250 to 269 bytes, around the unit limit. Of the others,
        // rounds divisible by 3 go up to 779 bytes, past the byte limit, and the rest stay below
        // 40.
        const size_t length = round % 4 == 0 ? 250 + rng() % 20 : rng() % (round % 3 == 0 ? 780 : 40);
        std::vector<uint8_t> name(length);
        const int markerOdds = int(rng() % 4);  // 0: none
        // Odds of 1, 2 and 3 give a high byte about once in 8, 16 and 24 bytes; with 0 the name is
        // pure ASCII.
        for (uint8_t& b : name) b = markerOdds && rng() % (8 * markerOdds) == 0 ? uint8_t(0x80 | rng()) : uint8_t(rng() % 128);
        for (const bool flag : {false, true}) {
            const bool want = SoundByUnits(name, flag);
            sound += want;
            ASSERT_EQ(IsSoundStoredName(name.data(), uint32_t(name.size()), flag), want)
                << "length " << name.size() << " flag " << flag << " round " << round;
        }
    }
    // Guards against an empty success: if nearly all random names were unsound, a rule that
    // refused everything would pass the comparison too.
    EXPECT_GT(sound, 2000);
    // One byte of a marker at each place of a short name: the word reads
    // overlap at the tail, and none may miss it.
    for (size_t length = 1; length <= 24; ++length)
        for (size_t at = 0; at < length; ++at) {
            std::vector<uint8_t> name(length, 'a');
            // Whether this is sound depends on the room left: in a name of 10 bytes a marker at 7
            // just fits, while at 8 it is cut off.
            name[at] = 0x81;
            for (const bool flag : {false, true})
                EXPECT_EQ(IsSoundStoredName(name.data(), uint32_t(length), flag), SoundByUnits(name, flag))
                    << "length " << length << " marker byte at " << at << " flag " << flag;
        }
}

TEST(IndexImageCheck, EveryTruncationIsRejected) {
    // A cut file fails the size word; with the size word forged to agree it
    // still fails, except at a boundary between file entries, where it is a
    // well-formed file with fewer files (the file count is not relied on).
    const Bytes image = SmallImage();
    // Starts at 4 because the size word itself must be there to be forged below.
    for (size_t cut = 4; cut < image.size(); ++cut) {
        Bytes part(image.begin(), image.begin() + static_cast<long>(cut));
        IndexImageLayout layout;
        EXPECT_EQ(CheckIndexImage(part.data(), part.size(), layout), IndexImageStatus::kSizeMismatch)
            << cut;
        Put32At(part, 0, static_cast<uint32_t>(cut));
        const IndexImageStatus status = CheckIndexImage(part.data(), part.size(), layout);
        // These are the ends of the directory part and of the first and second file entries,
        // leaving 0, 1 and 2 files. The header still says 3, so fileEntryCount has to come from
        // the entries actually parsed.
        if (cut == 152 || cut == 169 || cut == 181) {
            EXPECT_EQ(status, IndexImageStatus::kOk) << cut;
            EXPECT_EQ(layout.fileEntryCount, cut == 152 ? 0u : cut == 169 ? 1u : 2u);
        } else {
            EXPECT_NE(status, IndexImageStatus::kOk) << cut;
        }
    }
}

TEST(IndexImageCheck, RandomDamageNeverPassesUnnoticedIntoBadState) {
    // Single-byte changes: whatever the checker accepts must still be a file
    // whose every entry parses; a crash or sanitizer report fails the test.
    const Bytes image = SmallImage();
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        Bytes damaged = image;
        const int changes = 1 + static_cast<int>(random() % 4);
        // Places may repeat and a byte may get its old value back, so some rounds leave the image
        // intact and are rightly accepted.
        for (int c = 0; c < changes; ++c) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
        IndexImageLayout layout;
        const IndexImageStatus status = CheckIndexImage(damaged.data(), damaged.size(), layout);
        if (status == IndexImageStatus::kOk) {
            // A changed count can't pass by itself: the length of the handle table and the number
            // of directory entries both have to agree with it.
            EXPECT_EQ(layout.header.dirCount, 3u);
            EXPECT_LE(layout.fileEntriesOffset, damaged.size());
        }
    }
}

}  // namespace
