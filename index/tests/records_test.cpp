/*
 * Checks the storage under the index from the bottom up: the compact name encoding, the chunked
 * pool with its handles, the lookup from address to chunk, the record layouts, and the directory
 * paths built from them. The record tests encode a name, work out the record size, take that many
 * bytes and let an Init function fill them in. Paths are then built by following parent handles
 * from a directory up to its root. Pool tests use pools of their own, because DirPool and FilePool
 * are shared by the record tests and keep filling up, so no test may count on a fixed place in
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "index/chunk_address_index.h"
#include "index/compact_name.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "tests/support/encoded_name.h"

namespace {

using test_support::Encode;

// A text, its exact encoding, and whether the encoding counts as non-ASCII.
struct EncodingCase {
    std::u16string text;
    std::vector<uint8_t> bytes;
    bool nonAscii;
};

TEST(CompactName, EncodesAndDecodesTable) {
    // An ASCII unit takes one byte. The others in this table take three: the marker 0x81, then the
    // low and the high byte, so U+6587 becomes 81 87 65.
    const EncodingCase cases[] = {
        {u"abc", {0x61, 0x62, 0x63}, false},
        {u"\u00e4", {0x81, 0xE4, 0x00}, true},
        {u"\u6587\u4ef6", {0x81, 0x87, 0x65, 0x81, 0xF6, 0x4E}, true},
        {u"a\u20ac", {0x61, 0x81, 0xAC, 0x20}, true},
        {u"", {}, false},
        {u"\xd83d\xde00", {0x81, 0x3D, 0xD8, 0x81, 0x00, 0xDE}, true},  // surrogates are plain units
    };
    for (const auto& c : cases) {
        const auto bytes = Encode(c.text);
        EXPECT_EQ(bytes, c.bytes);
        // The flag follows from the two lengths alone: two units in six bytes are non-ASCII, three
        // units in three bytes are not.
        EXPECT_EQ(IsNonAsciiEncoding(static_cast<int>(bytes.size()), static_cast<int>(c.text.size())), c.nonAscii);
        char16_t decoded[kDecodeBufferUnits];
        const int units = DecodeCompactName(decoded, bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(std::u16string(decoded, static_cast<size_t>(units)), c.text);
        // The decoder writes a terminator behind the units and does not count it in its result.
        EXPECT_EQ(decoded[units], 0);
    }
}

// The capital U+00C4 has to come through unchanged, while the ASCII capitals around it become
// small.
TEST(CompactName, FoldedDecodeFoldsAsciiOnly) {
    BuildFoldTable();
    const auto bytes = Encode(u"ReadME\u00c4Z");
    char16_t decoded[kDecodeBufferUnits];
    const int units = DecodeCompactNameFolded(decoded, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(std::u16string(decoded, static_cast<size_t>(units)), u"readme\u00c4z");
}

TEST(CompactName, TruncatedMarkerEndsTheName) {
    // The marker needs two more bytes and has one. Decoding stops in front of it, so the result is
    // the single unit before it, still terminated.
    const uint8_t bytes[] = {0x61, 0x81, 0x20};
    char16_t decoded[8];
    EXPECT_EQ(DecodeCompactName(decoded, bytes, 3), 1);
    EXPECT_EQ(decoded[0], u'a');
    EXPECT_EQ(decoded[1], 0);
}

// A handle is the chunk index shifted left by 16, plus the offset in the chunk. An allocation
// never crosses a chunk's end; one that does not fit starts the next chunk.
TEST(MemoryPool, ChunkRulesAndHandles) {
    CMemoryPool pool;
    uint8_t* first = pool.Alloc(10);
    EXPECT_EQ(pool.HandleOf(first), 0x00000000u);
    EXPECT_EQ(pool.Resolve(0), first);
    EXPECT_EQ(pool.Resolve(kNoPoolHandle), nullptr);
    pool.Alloc(3990);  // 4000 used
    // NextHandle tells where an allocation of this size would go without making it: 4000 + 100 is
    // more than 4096, so the answer is the start of chunk 1.
    EXPECT_EQ(pool.NextHandle(100), 1u << 16);
    uint8_t* next = pool.Alloc(100);  // does not fit: a new chunk, 96 bytes left behind
    EXPECT_EQ(pool.HandleOf(next), 1u << 16);
    EXPECT_EQ(pool.ChunkCount(), 2u);
    // 100 + 3996 = 4096. A chunk may be filled to its last byte.
    pool.Alloc(3996);  // exactly the rest still fits
    EXPECT_EQ(pool.ChunkCount(), 2u);
    EXPECT_EQ(pool.UsedInCurrentChunk(), 4096u);
    // The current chunk is full, so these four take chunks 2 to 5.
    for (int i = 0; i < 4; ++i) pool.Alloc(4096);
    EXPECT_EQ(pool.ChunkCount(), 6u);
    uint8_t* inChunk3 = pool.Resolve((3u << 16) | 20);
    EXPECT_EQ(pool.HandleOf(inChunk3), (3u << 16) | 20);
    // Fresh bytes are zero.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(next[i], 0);
    // More than a chunk can hold is refused outright, since no new chunk would help.
    EXPECT_EQ(pool.Alloc(4097), nullptr);
    int outside = 0;
    EXPECT_EQ(pool.HandleOf(&outside), kNoPoolHandle);
}

// The first allocation fills chunk 0, which the pool counts from the start, so three full chunks
// use up the limit and even one byte more would need a fourth.
TEST(MemoryPool, ChunkLimit) {
    CMemoryPool pool(3);
    for (int i = 0; i < 3; ++i) EXPECT_NE(pool.Alloc(4096), nullptr);
    EXPECT_EQ(pool.Alloc(1), nullptr);  // a fourth chunk is refused
    EXPECT_EQ(pool.ChunkCount(), 3u);
}

TEST(MemoryPool, TableGrowsPast128Chunks) {
    CMemoryPool pool;
    std::vector<uint8_t*> chunks;
    // Every allocation fills a whole chunk, so allocation i lies at the start of chunk i and its
    // handle can be foretold.
    for (int i = 0; i < 300; ++i) chunks.push_back(pool.Alloc(4096));
    EXPECT_EQ(pool.ChunkCount(), 300u);  // the first Alloc(4096) fills chunk 0
    for (int i = 0; i < 300; ++i) EXPECT_EQ(pool.HandleOf(chunks[i]), static_cast<uint32_t>(i) << 16);
}

// The heap gives chunks in any address order; each one is still found, also
// across the merges of the index's runs.
TEST(MemoryPool, ExtendToLeavesThePoolAsTheAllocsWould) {
    // A planned carve takes all its chunks at once; afterwards the pool must
    // be the one the same Allocs give: chunk count, fill, handles, the next
    // record's place.
    struct Case {
        uint32_t records, size;
    };
    // The sizes sit around chunk ends. 409 records of 10 bytes use 4090, so the next one already
    // needs a new chunk; the 410th opens it. Of 37 bytes 110 fit in a chunk, and 5000 records end
    // in chunk 45 with 50 records, 1850 bytes.
    for (const Case c : {Case{1, 10}, Case{400, 10}, Case{409, 10}, Case{410, 10}, Case{5000, 37}, Case{20000, 783}}) {
        CMemoryPool byAlloc(kPoolNoChunkLimit);
        std::vector<uint8_t*> records;
        for (uint32_t i = 0; i < c.records; ++i) records.push_back(byAlloc.Alloc(c.size));
        CMemoryPool planned(kPoolNoChunkLimit);
        // The arguments are the totals to reach, not an amount to add: the number of chunks and
        // the bytes used in the last one.
        ASSERT_TRUE(planned.ExtendTo(byAlloc.ChunkCount(), byAlloc.UsedInCurrentChunk())) << c.records;
        EXPECT_EQ(planned.ChunkCount(), byAlloc.ChunkCount());
        EXPECT_EQ(planned.UsedInCurrentChunk(), byAlloc.UsedInCurrentChunk());
        for (uint32_t i = 0; i < planned.ChunkCount() && i < kPoolMaxChunks; ++i) {
            // An address inside the chunk, not its start, so the lookup has to work out the offset
            // as well.
            EXPECT_EQ(planned.HandleOf(planned.ChunkAt(i) + 5), (i << 16) | 5u);
            EXPECT_EQ(planned.ChunkAt(i)[kPoolChunkBytes - 1], 0) << "chunks come zeroed";
        }
        uint8_t* next = planned.Alloc(c.size);
        // One more record in both pools must get the same handle, which shows that the carve ended
        // exactly where the allocations did.
        EXPECT_EQ(planned.HandleOf(next), byAlloc.HandleOf(byAlloc.Alloc(c.size)));
    }
}

TEST(MemoryPool, ExtendToRefusesToShrinkOrPassTheLimit) {
    CMemoryPool pool(3);
    ASSERT_NE(pool.Alloc(100), nullptr);
    // 100 bytes of chunk 0 are taken, and going back to 50 would hand out bytes that are in use.
    EXPECT_FALSE(pool.ExtendTo(1, 50));   // below what is used
    EXPECT_FALSE(pool.ExtendTo(4, 0));    // past the limit
    EXPECT_FALSE(pool.ExtendTo(2, kPoolChunkBytes + 1));
    // A refused call leaves the chunk count and the fill as they were.
    EXPECT_EQ(pool.ChunkCount(), 1u);
    EXPECT_EQ(pool.UsedInCurrentChunk(), 100u);
    EXPECT_TRUE(pool.ExtendTo(3, 7));
    EXPECT_EQ(pool.ChunkCount(), 3u);
    // Three chunks with 7 bytes used in the last: the next byte is at offset 7 of chunk 2.
    EXPECT_EQ(pool.HandleOf(pool.Alloc(1)), (2u << 16) | 7u);
}

// The planned chunks lie in one block of pages: records written there and
// in the heap chunks that follow stay apart, a second planned growth is
// refused, and the block goes back on Swap, Reset and destruction (ASan
// tells a block freed as heap memory, or not at all).
TEST(MemoryPool, PlannedChunksAndLaterHeapChunksHoldTheirRecords) {
    CMemoryPool pool(kPoolNoChunkLimit);
    ASSERT_TRUE(pool.ExtendTo(40, 4000));
    // Every byte of chunk i is set to i + 1, so a chunk that overlapped another would show a wrong
    // value at its first or last byte.
    for (uint32_t i = 0; i < 40; ++i) std::memset(pool.ChunkAt(i), static_cast<int>(i + 1), kPoolChunkBytes);
    EXPECT_FALSE(pool.ExtendTo(45, 0)) << "one planned growth per pool";
    EXPECT_EQ(pool.ChunkCount(), 40u);
    EXPECT_EQ(pool.UsedInCurrentChunk(), 4000u);
    // 4000 + 200 is past the chunk's end, so the record starts chunk 40, which lies outside the
    // planned block.
    uint8_t* later = pool.Alloc(200);  // does not fit: a heap chunk
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(pool.ChunkCount(), 41u);
    EXPECT_EQ(pool.HandleOf(later), 40u << 16);
    std::memset(later, 0xEE, 200);
    for (uint32_t i = 0; i < 40; ++i) {
        EXPECT_EQ(pool.ChunkAt(i)[0], i + 1);
        EXPECT_EQ(pool.ChunkAt(i)[kPoolChunkBytes - 1], i + 1);
        EXPECT_EQ(pool.HandleOf(pool.ChunkAt(i) + 9), (i << 16) | 9u);
    }
    CMemoryPool other(kPoolNoChunkLimit);
    // The chunks, the planned block and the fact that it has been used all change sides. That is
    // why pool, now down to one chunk, can make a planned growth again.
    other.Swap(pool);
    EXPECT_EQ(other.ChunkCount(), 41u);
    EXPECT_EQ(other.ChunkAt(7)[100], 8);
    EXPECT_EQ(pool.ChunkCount(), 1u);
    ASSERT_TRUE(pool.ExtendTo(3, 1)) << "the swapped-in pool has no block yet";
    other.Reset();
    EXPECT_EQ(other.ChunkCount(), 1u);
    ASSERT_TRUE(other.ExtendTo(5, 10)) << "Reset gives the block back";
    EXPECT_EQ(other.ChunkAt(4)[kPoolChunkBytes - 1], 0) << "fresh chunks come zeroed";
}

// Below gives the nearest chunk start at or below an address, and that chunk's number. It has to
// give the same answers whether the chunks arrive in rising, falling or mixed address order.
TEST(ChunkAddressIndex, FindsEveryChunkWhateverTheOrderOfArrival) {
    constexpr uint32_t kChunks = 1000;
    constexpr uintptr_t kBase = 0x100000;
    std::vector<uint32_t> ascending(kChunks);
    for (uint32_t i = 0; i < kChunks; ++i) ascending[i] = i;
    std::vector<uint32_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<uint32_t> shuffled = ascending;
    // A fixed seed, so that a failure comes back on the next run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    for (const auto* order : {&ascending, &descending, &shuffled}) {
        ChunkAddressIndex index;
        // Chunk i lies at slot order[i]: arrival order and address order differ.
        for (uint32_t i = 0; i < kChunks; ++i) index.Add(kBase + uintptr_t((*order)[i]) * 8192, i);
        // The inverse of the order: which chunk lies at a given slot.
        std::vector<uint32_t> chunkAt(kChunks);
        for (uint32_t i = 0; i < kChunks; ++i) chunkAt[(*order)[i]] = i;
        uintptr_t start;
        uint32_t chunk;
        // Below the lowest start there is nothing to find.
        EXPECT_FALSE(index.Below(kBase - 1, start, chunk));
        for (uint32_t slot = 0; slot < kChunks; ++slot) {
            // The starts are 8192 apart. Offset 8191 is the last address before the next start and
            // must still give this one.
            for (uintptr_t offset : {uintptr_t(0), uintptr_t(4095), uintptr_t(8191)}) {
                ASSERT_TRUE(index.Below(kBase + uintptr_t(slot) * 8192 + offset, start, chunk));
                EXPECT_EQ(start, kBase + uintptr_t(slot) * 8192);
                EXPECT_EQ(chunk, chunkAt[slot]);
            }
        }
    }
}

TEST(Records, DirRecordLayout) {
    const auto name = Encode(u"Windows");
    auto* d = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(static_cast<int>(name.size()))));
    EXPECT_TRUE(InitDirFromScan(d, 2, 1234, 5, name.data(), static_cast<int>(name.size()), false));
    const auto* raw = reinterpret_cast<const uint8_t*>(d);
    // Volume and record number share one word, with the number in the low 27 bits: volume 2 and
    // number 1234 give (2 << 27) | 1234. A scanned record names its parent in the same form.
    EXPECT_EQ(uint32_t{d->key}, (2u << 27) | 1234);
    EXPECT_EQ(uint32_t{d->parent}, (2u << 27) | 5);
    // The name length is two bytes at offset 8, low byte first. With two words of four bytes in
    // front, the name starts at 10 and the record takes 10 + 7 = 17 bytes.
    EXPECT_EQ(raw[8] | (raw[9] << 8), 7);
    EXPECT_EQ(std::memcmp(raw + 10, "Windows", 7), 0);
    EXPECT_EQ(d->RecordSize(), 17u);
    EXPECT_EQ(d->VolumeIndex(), 2);
    EXPECT_EQ(d->RecordNumber(), 1234u);
    // 0x8000000 is 1 << 27 and would spill into the volume bits, so the call reports failure.
    EXPECT_FALSE(InitDirFromScan(d, 2, 0x8000000, 5, name.data(), 7, false));  // number needs 28 bits
}

struct FileCase {
    int nameBytes;
    // Bytes taken by the extension id, 0 when there is none and id is -1.
    int width;
    int32_t id;
    uint32_t size;
    bool longName;
    bool iconSlot;
};

TEST(Records, FileRecordFormsTable) {
    // The sizes add up in this order: two words, the length field, the name, the id, and the icon
    // slot where there is one. The length field grows from one byte to two between 255 and 256
    // name bytes.
    const FileCase cases[] = {
        {5, 0, -1, 8 + 1 + 5, false, false},        // no extension
        {5, 1, 3, 8 + 1 + 5 + 1 + 4, false, true},  // "lnk": own icon slot
        {5, 1, 4, 8 + 1 + 5 + 1, false, false},
        {5, 2, 300, 8 + 1 + 5 + 2, false, false},
        {5, 4, 70000, 8 + 1 + 5 + 4, false, false},
        {255, 1, 10, 8 + 1 + 255 + 1, false, false},
        {256, 1, 10, 8 + 2 + 256 + 1, true, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> name(static_cast<size_t>(c.nameBytes), 'x');
        const uint32_t size = FileRecordSize(c.nameBytes, c.width, c.id);
        EXPECT_EQ(size, c.size);
        auto* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(size));
        EXPECT_TRUE(InitFileFromScan(f, 1, 777, 42, name.data(), c.nameBytes, false, c.width, c.id));
        // RecordSize reads the size back from the finished record and must agree with what was
        // allocated for it.
        EXPECT_EQ(f->RecordSize(), c.size);
        EXPECT_EQ(f->IsLongName(), c.longName);
        EXPECT_EQ(f->HasIconSlot(), c.iconSlot);
        EXPECT_EQ(f->NameLength(), c.nameBytes);
        EXPECT_EQ(f->ExtensionId(), c.id);
        EXPECT_EQ(f->RecordNumber(), 777u);
        EXPECT_EQ(uint32_t{f->parent}, (1u << 27) | 42);
        if (c.iconSlot) {
            // A new record starts with no icon, shown as -1, so Init has to fill the slot as well.
            EXPECT_EQ(f->IconSlot(), -1);
            f->SetIconSlot(17);
            EXPECT_EQ(f->IconSlot(), 17);
        }
    }
}

TEST(Records, ProbeMatchesStoredRecordButLeavesParent) {
    const auto name = Encode(u"report");
    const uint32_t size = FileRecordSize(6, 1, 9);
    // The 0xEE filling makes any byte from offset 8 on that InitFileProbe failed to write show up
    // as a difference.
    std::vector<uint8_t> stored(size), probe(size, 0xEE);
    InitFileWithParent(reinterpret_cast<FileRecord*>(stored.data()), 99, nullptr, name.data(), 6, false, 1, 9);
    InitFileProbe(reinterpret_cast<FileRecord*>(probe.data()), 99, name.data(), 6, false, 1, 9);
    EXPECT_EQ(uint32_t{reinterpret_cast<FileRecord*>(stored.data())->parent}, kNoParent);
    // Bytes 4 to 7 are the parent and are left out of the comparison: the stored record has
    // kNoParent there, while the probe's field is not set.
    EXPECT_EQ(std::memcmp(stored.data(), probe.data(), 4), 0);
    EXPECT_EQ(std::memcmp(stored.data() + 8, probe.data() + 8, size - 8), 0);
}

// Puts a directory into DirPool, with its non-ASCII flag worked out from the encoded and the plain
// length. Records here may share the default key, because the path tests follow parent handles and
// do not look records up by number.
DirRecord* MakeDir(const std::u16string& text, const DirRecord* parent, int volume = 2, uint32_t number = 100) {
    const auto name = Encode(text);
    auto* d = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(static_cast<int>(name.size()))));
    InitDirWithParent(d, volume, number, parent, name.data(), static_cast<int>(name.size()),
                      IsNonAsciiEncoding(static_cast<int>(name.size()), static_cast<int>(text.size())));
    return d;
}

TEST(Records, BuildDirectoryPath) {
    DirRecord* root = MakeDir(u"D:", nullptr, 3, 5);
    DirRecord* users = MakeDir(u"Users", root);
    DirRecord* docs = MakeDir(u"\u6587\u6863", users);
    EXPECT_EQ(docs->Parent(), users);
    char16_t path[kMaxPathUnits];
    EXPECT_EQ(BuildDirectoryPath(path, kMaxPathUnits, root), 3);
    EXPECT_EQ(std::u16string(path), u"D:\\");
    // "D:\" is 3 units, "Users\" 6 and the last name 2 with its backslash, 12 in all. The
    // terminator is not counted.
    EXPECT_EQ(BuildDirectoryPath(path, kMaxPathUnits, docs), 12);
    EXPECT_EQ(std::u16string(path), u"D:\\Users\\\u6587\u6863\\");
    DirRecord* orphan = MakeDir(u"Lost", nullptr);
    // A chain that ends without a drive still gives a path, made of the names that are there.
    EXPECT_EQ(BuildDirectoryPath(path, kMaxPathUnits, orphan), 5);
    EXPECT_EQ(std::u16string(path), u"Lost\\");
    EXPECT_EQ(BuildDirectoryPath(path, kMaxPathUnits, nullptr), 0);
    EXPECT_EQ(path[0], 0);
    // Too small a buffer gives an empty text, never an overrun.
    char16_t small[6];
    EXPECT_EQ(BuildDirectoryPath(small, 6, docs), 0);
    EXPECT_EQ(small[0], 0);
}

TEST(Records, BuildDirectoryPathSurvivesAParentCycle) {
    DirRecord* a = MakeDir(u"a", nullptr);
    DirRecord* b = MakeDir(u"b", a);
    // The walk up never meets a record without a parent, so it must end by itself and report 0.
    a->parent = ParentHandleOf(b);  // corrupt: a <-> b
    std::vector<char16_t> path(kMaxPathUnits);
    EXPECT_EQ(BuildDirectoryPath(path.data(), kMaxPathUnits, a), 0);
}

// Long chains: a path that fits the buffer is whole; one that does not is
// refused, never cut or written past the buffer. Every level is a 255-unit
// name, the longest NTFS allows.
TEST(Records, BuildDirectoryPathOfDeepLongChains) {
    // Each unit takes three bytes when encoded, so one name is 765 bytes long and the chain
    // spreads over many pool chunks.
    const std::u16string longName(255, u'\u6587');
    const DirRecord* d = MakeDir(u"C:", nullptr, 2, 5);
    int expected = 3;
    std::vector<char16_t> path(kMaxPathUnits);
    for (int level = 1; level <= 200; ++level) {
        d = MakeDir(longName, d);
        // 255 units and a backslash, on top of the 3 for "C:\".
        expected += 256;
        const int length = BuildDirectoryPath(path.data(), kMaxPathUnits, d);
        // Strictly less, as the terminator needs a unit of the buffer too.
        if (expected < kMaxPathUnits) {
            ASSERT_EQ(length, expected) << level;
            ASSERT_EQ(path[size_t(length)], 0);
            ASSERT_EQ(path[size_t(length) - 1], u'\\');
        } else {
            ASSERT_EQ(length, 0) << level;
            ASSERT_EQ(path[0], 0);
        }
    }
}

// Ten thousand levels of one-letter names: the walk up the chain neither
// recurses nor stops early, and the path is whole.
TEST(Records, BuildDirectoryPathOfAVeryDeepChain) {
    const DirRecord* d = MakeDir(u"C:", nullptr, 2, 5);
    std::u16string expected = u"C:\\";
    for (int level = 0; level < 10000; ++level) {
        // The letters change from level to level, so a level skipped or swapped would show in the
        // text. The whole path is 3 + 2 * 10000 = 20003 units.
        const std::u16string name(1, char16_t(u'a' + level % 26));
        d = MakeDir(name, d);
        expected += name + u"\\";
    }
    std::vector<char16_t> path(kMaxPathUnits);
    ASSERT_EQ(BuildDirectoryPath(path.data(), kMaxPathUnits, d), int(expected.size()));
    EXPECT_EQ(std::u16string(path.data()), expected);
}

// Threads building paths at the same time each get their own path: no
// scratch area is shared between calls (run under TSan too).
TEST(Records, BuildDirectoryPathFromConcurrentThreads) {
    constexpr int kThreads = 4;
    const DirRecord* leaves[kThreads];
    std::u16string expected[kThreads];
    // All chains are built before a thread starts, so the threads only read the records. Odd
    // threads have non-ASCII names and even ones ASCII, with lengths from 1 to 7 units, so a
    // mix-up between calls would change the text.
    for (int t = 0; t < kThreads; ++t) {
        const std::u16string letter = t % 2 ? u"\u6587" : std::u16string(1, char16_t(u'k' + t));
        const DirRecord* d = MakeDir(u"E:", nullptr, 4, 5);
        expected[t] = u"E:\\";
        for (int level = 0; level < 50; ++level) {
            const std::u16string name = letter + std::u16string(size_t(level % 7), u'x');
            d = MakeDir(name, d);
            expected[t] += name + u"\\";
        }
        leaves[t] = d;
    }
    // A plain array and not std::vector<bool>, which packs its values into shared words: each
    // thread writes its own element without touching another's.
    bool allWhole[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<char16_t> path(kMaxPathUnits);
            bool whole = true;
            for (int round = 0; round < 2000; ++round) {
                const int length = BuildDirectoryPath(path.data(), kMaxPathUnits, leaves[t]);
                // One wrong round is enough to leave whole false for good. The result is read
                // after the joins, in the test's own thread.
                whole = whole && std::u16string(path.data(), size_t(length)) == expected[t];
            }
            allWhole[t] = whole;
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(allWhole[t]) << "thread " << t;
}

}  // namespace
