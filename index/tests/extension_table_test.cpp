/*
 * Drives the extension table through look-ups, additions, comparisons, growth, saving and loading,
 * and reading on one thread while another adds. Texts go in through Add and Lookup, which hand the
 * table a private buffer, since Find folds letters in place. Saved bytes are compared with ones
 * FileBuilder puts together on its own, so a mistake shared by the table's writer and reader still
 * shows. Ids follow the order of arrival while the file follows text order, and many of the
 * expected numbers rest on that difference.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "index/extension_table.h"
#include "platform/messages.h"

namespace {

// A folder of its own under the build tree, which Wine reaches as well.
class TempDir {
public:
    TempDir() {
        static int serial = 0;
        // The test's name keeps tests apart, and the serial keeps apart two folders made within
        // one test of the same process.
        path_ = std::string(LUMIDEX_BINARY_DIR) + "/extension_table_test_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(serial++);
        // A run that broke off never reached the destructor, so its files may still lie here under
        // the same name.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The overload with an error code reports a failed removal without throwing; a filesystem
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // An empty name gives the folder's own path with a slash behind it, which one test uses to try
    // loading a folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path) {
    // Binary mode keeps Windows from changing line-end bytes. A file that can't be opened reads as
    // an empty string, so a byte comparison with real content fails.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a following Load opens the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The text is taken by value so the table may write to it. Its length is passed on its own, which
// lets a zero unit inside the text reach the table.
int32_t Add(CExtensionTable& table, std::u16string text) {
    return table.FindOrAdd(text.data(), static_cast<int>(text.size()));
}

int32_t Lookup(CExtensionTable& table, std::u16string text) {
    return table.Find(text.data(), static_cast<int>(text.size()));
}

// The extension file's bytes, built by hand from its layout.
struct FileBuilder {
    std::string bytes;
    FileBuilder& U32(uint32_t v) {
        // Lowest byte first, whatever the machine's own order: 7 becomes 07 00 00 00, and
        // 0xFFFFFFFD becomes FD FF FF FF.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    // Each unit is written low byte first, so U+6587 becomes 87 65, and a zero unit closes the
    // text. Passing false leaves that unit out to build a damaged file.
    FileBuilder& Text(const std::u16string& text, bool terminate = true) {
        for (char16_t u : text) {
            bytes += static_cast<char>(u & 0xFF);
            bytes += static_cast<char>(u >> 8);
        }
        if (terminate) bytes += std::string(2, '\0');
        return *this;
    }
    // An entry is the id, a fixed icon word and the closed text. For "cur" that is 4 + 4 + 6 + 2 =
    // 16 bytes.
    FileBuilder& Entry(uint32_t id, const std::u16string& text) { return U32(id).U32(0xFFFFFFFD).Text(text); }
};

TEST(ExtensionTable, FreshTableAndBuiltIns) {
    CExtensionTable table;
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Capacity(), 512u);
    EXPECT_FALSE(table.BuiltinsStatic());
    table.ResetToBuiltIns();
    EXPECT_EQ(table.Count(), 4u);
    EXPECT_TRUE(table.BuiltinsStatic());
    // The place in this array is the expected id, 0 to 3; these four texts are in sorted order as
    // well.
    const char16_t* texts[] = {u"cur", u"exe", u"ico", u"lnk"};
    for (int id = 0; id < 4; ++id) {
        EXPECT_EQ(std::u16string(table.TextOf(id)), texts[id]);
        EXPECT_EQ(table.IconIndexOf(id), kIconBuiltIn);
        EXPECT_EQ(Lookup(table, texts[id]), id);
    }
}

TEST(ExtensionTable, FindAndFindOrAddEdgeCases) {
    CExtensionTable table;
    table.ResetToBuiltIns();
    const int32_t jpg = Add(table, u"jpg");
    EXPECT_EQ(jpg, 4);
    EXPECT_EQ(table.IconIndexOf(jpg), kIconNotLookedUp);

    struct LookupCase {
        std::u16string text;
        int32_t expected;
    };
    // Besides case folding, these probe the edges of the search: "j" and "jp" stop short of "jpg",
    // "jpgx" runs past it, "a" sorts before the first text and "zzz" behind the last.
    const LookupCase cases[] = {
        {u"JPG", jpg}, {u"jPg", jpg}, {u"jp", -1}, {u"jpgx", -1}, {u"", -1}, {u"EXE", 1},
        {u"a", -1},    {u"zzz", -1},  {u"j", -1},
        {std::u16string(u"jp\0", 3), -1},  // a zero unit is never an extension
    };
    for (const auto& c : cases) EXPECT_EQ(Lookup(table, c.text), c.expected);

    // Find folds the caller's text in place.
    std::u16string upper = u"JPG";
    table.Find(upper.data(), 3);
    EXPECT_EQ(upper, u"jpg");

    // jp goes just before jpg; an existing text keeps its id.
    const int32_t jp = Add(table, u"JP");
    EXPECT_EQ(jp, 5);
    EXPECT_EQ(std::u16string(table.TextOf(jp)), u"jp");
    EXPECT_EQ(Add(table, u"jpg"), jpg);
    EXPECT_EQ(Lookup(table, u"jp"), jp);
    EXPECT_EQ(Lookup(table, u"jpg"), jpg);

    // The empty extension exists only once a name ending in "." added it.
    const int32_t empty = Add(table, u"");
    EXPECT_EQ(Lookup(table, u""), empty);
    EXPECT_EQ(std::u16string(table.TextOf(empty)), u"");

    // Saved order is text order: "" cur exe ico jp jpg lnk.
    const std::string expected = FileBuilder()
                                     .U32(7)
                                     .Entry(uint32_t(empty), u"")
                                     .Entry(0, u"cur")
                                     .Entry(1, u"exe")
                                     .Entry(2, u"ico")
                                     .Entry(uint32_t(jp), u"jp")
                                     .Entry(uint32_t(jpg), u"jpg")
                                     .Entry(3, u"lnk")
                                     .bytes;
    EXPECT_EQ(table.Serialize(), expected);

    // Texts the table refuses.
    EXPECT_EQ(Add(table, std::u16string(u"a\0b", 3)), -1);
    // The longest text taken has 255 units; one more is refused with -1.
    EXPECT_EQ(Add(table, std::u16string(256, u'x')), -1);
    EXPECT_GE(Add(table, std::u16string(255, u'x')), 0);
}

// Five repeated units, five last units and three lengths make 75 different texts, such as "ax",
// "aax" and "aaax". The last units include 1 and 0xFFFF, the two ends of the range a non-zero unit
// can have.
TEST(ExtensionTable, ColumnSearchOverManyTexts) {
    CExtensionTable table;
    std::vector<std::u16string> texts;
    // Dense shared prefixes and non-ASCII units, so every column matters.
    for (char16_t a : std::u16string(u"abc\u00e4\u6587"))
        for (char16_t b : std::u16string(u"\u0001xyz\uffff"))
            for (int len = 1; len <= 3; ++len) texts.push_back(std::u16string(len, a) + b);
    std::vector<int32_t> ids;
    for (const auto& t : texts) ids.push_back(Add(table, t));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(Lookup(table, texts[i]), ids[i]);
        EXPECT_EQ(std::u16string(table.TextOf(ids[i])), texts[i]);
        // No added text ends in "q", nor in one of the repeated units. So both the lengthened and
        // the shortened form must miss, though they share all their other units with a stored
        // text.
        EXPECT_EQ(Lookup(table, texts[i] + u"q"), -1);
        EXPECT_EQ(Lookup(table, texts[i].substr(0, texts[i].size() - 1)), -1);
    }
    // The sorted index really is sorted: Serialize writes it in order.
    const std::string bytes = table.Serialize();
    std::vector<std::u16string> saved;
    // The walk starts behind the 4-byte count, and each round then skips 8 bytes, the id and the
    // icon word, to reach the text.
    for (size_t at = 4; at < bytes.size();) {
        at += 8;
        std::u16string t;
        for (;; at += 2) {
            // The casts matter where char is signed: a byte such as 0x87 would otherwise turn
            // negative and fill the upper bits of the unit.
            const char16_t u = char16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
            if (!u) break;
            t += u;
        }
        at += 2;
        saved.push_back(t);
    }
    ASSERT_EQ(saved.size(), texts.size());
    // Strictly less also rules out a text saved twice. The comparison goes by unsigned units, as
    // the table's order must.
    for (size_t i = 1; i < saved.size(); ++i) EXPECT_LT(saved[i - 1], saved[i]);
}

// The look-up memo against a table that never had one: the same texts,
// looked up in a random order with repeats (more texts than memo slots, so
// entries collide), give the same ids and the same misses; and after the
// table is emptied, reset or reloaded, an entry left from before is never
// believed.
TEST(ExtensionTable, RepeatedLookUpsAgreeWithAFreshTable) {
    // The letter comes from i % 26 and the last unit from i / 26, so no two texts are equal: 27
    // gives "e", "b", U+4E01.
    std::vector<std::u16string> texts;
    for (int i = 0; i < 700; ++i) texts.push_back(u"e" + std::u16string(1, char16_t(u'a' + i % 26)) +
                                                   std::u16string(1, char16_t(0x4e00 + i / 26)));
    CExtensionTable memoized;
    std::vector<int32_t> ids;
    for (const auto& t : texts) ids.push_back(Add(memoized, t));
    uint32_t state = 12345;
    for (int round = 0; round < 5000; ++round) {
        // A fixed start and wrapping unsigned arithmetic give the same sequence in each run, so a
        // failing round can be repeated. The lowest bits of such a generator vary poorly and are
        // shifted away.
        state = state * 1103515245u + 12345u;
        const size_t i = (state >> 8) % texts.size();
        std::u16string upper = texts[i];
        upper[0] = u'E';  // folded before the look-up
        ASSERT_EQ(Lookup(memoized, upper), ids[i]) << round;
        ASSERT_EQ(Add(memoized, texts[i]), ids[i]) << round;
        ASSERT_EQ(Lookup(memoized, texts[i] + u"z"), -1) << round;
        ASSERT_EQ(Lookup(memoized, texts[i].substr(0, 2)), -1) << round;
    }
    EXPECT_EQ(memoized.Count(), uint32_t(texts.size()));

    memoized.Clear();
    for (const auto& t : texts) EXPECT_EQ(Lookup(memoized, t), -1);
    memoized.ResetToBuiltIns();
    // After the reset ids 0 to 3 exist again with other texts, so a leftover entry can't be
    // dismissed just because its id is out of range.
    for (const auto& t : texts) EXPECT_EQ(Lookup(memoized, t), -1);
    // Ids given anew, in another order: the memo must follow the new table.
    CExtensionTable fresh;
    fresh.ResetToBuiltIns();
    // Adding backwards behind the four built-ins gives the last text id 4, where it had 699
    // before; a remembered id would show at once.
    for (size_t i = texts.size(); i-- > 0;) EXPECT_EQ(Add(memoized, texts[i]), Add(fresh, texts[i]));
    for (const auto& t : texts) EXPECT_EQ(Lookup(memoized, t), Lookup(fresh, t));
    const std::string saved = fresh.Serialize();
    // LoadBytes answers 0 on success, unlike Load and Save, which answer 1.
    ASSERT_EQ(memoized.LoadBytes(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()), 0u);
    for (const auto& t : texts) EXPECT_EQ(Lookup(memoized, t), Lookup(fresh, t));
}

TEST(ExtensionTable, CompareIds) {
    CExtensionTable table;
    table.ResetToBuiltIns();
    const int32_t doc = Add(table, u"doc"), docx = Add(table, u"docx"), txt = Add(table, u"txt");
    const int32_t high = Add(table, u"\uff41");  // full-width a sorts by unsigned unit
    EXPECT_EQ(table.CompareIds(doc, docx), -1);
    EXPECT_EQ(table.CompareIds(docx, doc), 1);
    EXPECT_EQ(table.CompareIds(txt, doc), 1);
    EXPECT_EQ(table.CompareIds(doc, doc), 0);
    // 0xFF41 read as a signed 16-bit number would be negative and sort before "t".
    EXPECT_EQ(table.CompareIds(txt, high), -1);
    // Ids the table does not hold (a damaged index) count as "".
    EXPECT_EQ(table.CompareIds(doc, 100000), 1);
    EXPECT_EQ(table.CompareIds(-1, 100000), 0);
    EXPECT_EQ(std::u16string(table.TextOf(100000)), u"");
    EXPECT_EQ(std::u16string(table.TextOf(-1)), u"");
    EXPECT_EQ(table.IconIndexOf(100000), kIconNotLookedUp);
    table.SetIconIndex(100000, 5);  // ignored
    table.SetIconIndex(doc, 17);
    EXPECT_EQ(table.IconIndexOf(doc), 17);
}

TEST(ExtensionTable, GrowsBy64) {
    CExtensionTable table;
    // Ids 0 to 511 come out only if folding keeps these units apart: U+0100 and U+0101 must stay
    // two extensions, though one is the capital of the other.
    for (int i = 0; i < 512; ++i) Add(table, u"e" + std::u16string(1, char16_t(0x100 + i)));
    EXPECT_EQ(table.Capacity(), 512u);
    EXPECT_EQ(Add(table, u"the513th"), 512);
    EXPECT_EQ(table.Capacity(), 576u);
    // Growing must leave the earlier texts and their ids as they were.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(Lookup(table, u"e" + std::u16string(1, char16_t(0x100 + i))), i);
}

TEST(ExtensionTable, SaveIsByteExactAndLoadRoundTrips) {
    TempDir dir;
    CExtensionTable table;
    table.ResetToBuiltIns();
    const std::string fresh = FileBuilder()
                                  .U32(4)
                                  .Entry(0, u"cur")
                                  .Entry(1, u"exe")
                                  .Entry(2, u"ico")
                                  .Entry(3, u"lnk")
                                  .bytes;
    ASSERT_EQ(table.Save(dir.File("fresh.db")), 1);
    EXPECT_EQ(ReadFile(dir.File("fresh.db")), fresh);

    // The ids are 4, 5 and 6 in this order, but the file puts "txt" before the Chinese text, whose
    // first unit 0x6587 is above the Latin letters.
    const int32_t doc = Add(table, u"DOC"), wen = Add(table, u"\u6587\u6863"), txt = Add(table, u"txt");
    table.SetIconIndex(doc, 42);  // icons are not kept
    ASSERT_EQ(table.Save(dir.File("ext.db")), 1);
    const std::string expected = FileBuilder()
                                     .U32(7)
                                     .Entry(0, u"cur")
                                     .Entry(uint32_t(doc), u"doc")
                                     .Entry(1, u"exe")
                                     .Entry(2, u"ico")
                                     .Entry(3, u"lnk")
                                     .Entry(uint32_t(txt), u"txt")
                                     .Entry(uint32_t(wen), u"\u6587\u6863")
                                     .bytes;
    EXPECT_EQ(ReadFile(dir.File("ext.db")), expected);

    CExtensionTable loaded;
    loaded.ResetToBuiltIns();  // Load replaces whatever was there
    ASSERT_EQ(loaded.Load(dir.File("ext.db")), 1);
    EXPECT_EQ(loaded.Count(), 7u);
    EXPECT_FALSE(loaded.BuiltinsStatic());
    for (int32_t id = 0; id < 7; ++id) {
        EXPECT_EQ(std::u16string(loaded.TextOf(id)), std::u16string(table.TextOf(id)));
        // This holds for the built-in texts too: once loaded from a file, they no longer carry the
        // built-in icon mark.
        EXPECT_EQ(loaded.IconIndexOf(id), kIconNotLookedUp);
    }
    EXPECT_EQ(Lookup(loaded, u"Doc"), doc);
    EXPECT_EQ(Lookup(loaded, u"\u6587\u6863"), wen);
    // The ids in a file run from 0 to count - 1 without gaps, so the next free id is the count
    // itself.
    EXPECT_EQ(Add(loaded, u"zip"), 7);
    loaded.Clear();
    ASSERT_EQ(loaded.Load(dir.File("ext.db")), 1);
    EXPECT_EQ(loaded.Serialize(), expected);
}

TEST(ExtensionTable, LoadingManySetsCapacityToCountPlus64) {
    TempDir dir;
    CExtensionTable table;
    for (int i = 0; i < 600; ++i) Add(table, u"x" + std::u16string(1, char16_t(0x4E00 + i)));
    ASSERT_EQ(table.Save(dir.File("ext.db")), 1);
    CExtensionTable loaded;
    ASSERT_EQ(loaded.Load(dir.File("ext.db")), 1);
    EXPECT_EQ(loaded.Count(), 600u);
    // 600 + 64 = 664. Steps of 64 from 512 would have stopped at 640, so loading sizes the table
    // from the file's count.
    EXPECT_EQ(loaded.Capacity(), 664u);
}

TEST(ExtensionTable, CorruptFilesAreRefused) {
    TempDir dir;
    // The ids of a file must be 0 to count - 1, each once. With a count of 2, ids 0 and 2 fail on
    // the range, and 1 and 1 would leave 0 without a text. Texts must rise strictly, so equal
    // neighbours are refused like swapped ones.
    struct CorruptCase {
        const char* what;
        std::string bytes;
    };
    const std::string entryA = FileBuilder().Entry(0, u"a").bytes;
    const CorruptCase cases[] = {
        {"empty file", ""},
        {"count cut off", std::string("\x01\x00\x00", 3)},
        {"huge count", FileBuilder().U32(0xFFFFFFFF).Entry(0, u"a").bytes},
        {"count larger than the entries", FileBuilder().U32(2).Entry(0, u"a").bytes},
        {"count smaller than the entries", FileBuilder().U32(1).Entry(0, u"a").Entry(1, u"b").bytes},
        {"id out of range", FileBuilder().U32(2).Entry(0, u"a").Entry(2, u"b").bytes},
        {"negative id", FileBuilder().U32(1).Entry(0xFFFFFFFF, u"a").bytes},
        {"duplicate id", FileBuilder().U32(2).Entry(1, u"a").Entry(1, u"b").bytes},
        {"missing terminator", FileBuilder().U32(1).U32(0).U32(0xFFFFFFFD).Text(u"abc", false).bytes},
        {"odd byte at the end of a text", FileBuilder().U32(1).U32(0).U32(0xFFFFFFFD).bytes + "a"},
        {"entry cut inside its header", FileBuilder().U32(1).U32(0).bytes + "\xFD\xFF"},
        {"text too long", FileBuilder().U32(1).Entry(0, std::u16string(300, u'x')).bytes},
        {"texts out of order", FileBuilder().U32(2).Entry(0, u"b").Entry(1, u"a").bytes},
        {"text given twice", FileBuilder().U32(2).Entry(0, u"a").Entry(1, u"a").bytes},
        {"longer before its prefix", FileBuilder().U32(2).Entry(0, u"ab").Entry(1, u"a").bytes},
        {"bytes behind the last entry", FileBuilder().U32(1).Entry(0, u"a").bytes + "x"},
        {"icon word not from a save", FileBuilder().U32(1).U32(0).U32(7).Text(u"a").bytes},
        {"text not folded", FileBuilder().U32(1).Entry(0, u"JPG").bytes},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("bad.db");
        WriteFile(path, c.bytes);
        CExtensionTable table;
        // Starting with four texts shows that a refused load empties the table: the count must be
        // 0 and the next added text gets id 0.
        table.ResetToBuiltIns();
        EXPECT_EQ(table.Load(path), 0) << c.what;
        EXPECT_EQ(table.Count(), 0u) << c.what;
        EXPECT_EQ(LastErrorText(), "读扩展名文件失败:1392") << c.what;
        // The table still works after a refused file.
        EXPECT_EQ(Add(table, u"ok"), 0) << c.what;
    }
    // A sound file of one entry, for contrast.
    WriteFile(dir.File("good.db"), FileBuilder().U32(1).bytes + entryA);
    CExtensionTable table;
    EXPECT_EQ(table.Load(dir.File("good.db")), 1);
}

TEST(ExtensionTable, MissingFileAndUnwritablePathReport) {
    TempDir dir;
    CExtensionTable table;
    EXPECT_EQ(table.Load(dir.File("absent.db")), 0);
    EXPECT_EQ(LastErrorText(), "读扩展名文件失败:2");
    EXPECT_EQ(table.Save(dir.File("no/such/folder/ext.db")), 0);
    // ENOENT maps to 2; Windows says 3 (path not found) for a missing folder.
    EXPECT_EQ(LastErrorText().rfind("写入扩展名文件失败:", 0), 0u) << LastErrorText();
    // A 0 here would mean the system's error was lost before the message was put together.
    EXPECT_NE(LastErrorText(), "写入扩展名文件失败:0");
    EXPECT_EQ(table.Load(dir.File("")), 0);  // a folder, not a file
}

// A journal thread adds extensions (growing the arrays many times) while the
// window thread keeps reading texts, icons and comparing ids. Run under TSan
// by the concurrency filter.
TEST(ExtensionTable, ConcurrentGrowthAndReaders) {
    CExtensionTable table;
    table.ResetToBuiltIns();
    const int32_t doc = Add(table, u"doc"), docx = Add(table, u"docx");
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            ASSERT_EQ(std::u16string(table.TextOf(doc)), u"doc");
            ASSERT_EQ(table.CompareIds(doc, docx), -1);
            ASSERT_EQ(table.IconIndexOf(1), kIconBuiltIn);
            table.SetIconIndex(doc, 9);
            // The probe is made anew each round because Find leaves it in lower case, and the next
            // round needs capitals to fold again.
            std::u16string probe = u"DOCX";
            ASSERT_EQ(table.Find(probe.data(), 4), docx);
            // Counting at the end of the round means a higher count stands for a full set of
            // checks.
            reads.fetch_add(1);
        }
    });
    while (reads.load() == 0) std::this_thread::yield();  // the reader runs before the first growth
    for (int i = 0; i < 3000; ++i) {
        std::u16string text = u"n";
        for (char c : std::to_string(i)) text += char16_t(c);
        // Four built-ins, "doc" and "docx" hold ids 0 to 5, so the first new text gets 6. Only
        // this thread adds, which keeps the ids predictable.
        ASSERT_EQ(Add(table, text), 6 + i);
    }
    const long readsDuringGrowth = reads.load();
    while (reads.load() == readsDuringGrowth) std::this_thread::yield();  // and once after the last
    done = true;
    // The reader uses the table and both atomics by reference, so it must have ended before they
    // go out of scope.
    reader.join();
    // 3006 texts need 39 steps of 64 from 512, which makes 3008.
    EXPECT_GT(table.Capacity(), 3000u);
}

}  // namespace
