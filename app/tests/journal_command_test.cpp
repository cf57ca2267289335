// `lumidex journal --volume C=IMAGE [--from USN]` as a user runs it, on an
// image whose $Extend\$UsnJrnl was placed with ntfscp and ntfs-3g (a sparse
// $J with its leading hole): one line per record, the reasons by name, and
// clear errors for a volume without a journal or a position it no longer
// holds.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ntfs_controls.h"
#include "platform/ntfs_layout.h"
#include "platform/tests/ntfs_fixtures.h"
#include "platform/usn_records.h"

namespace {

using ntfs_fixtures::Quote;

// Builds a small NTFS image with four known change records and runs the real command on it through
// the shell, comparing its output, summary and exit status with what was written. JournalImage
// lays the records out and returns their USNs; the fixture keeps these with the image path, and
// the tests derive their expected lines and --from values from them. The damage test builds its
// own images, with one record altered. The USN of a record is its byte position in the stream, so
// the records start at this offset, 12288.
constexpr int64_t kHole = 0x3000;  // the records before it were dropped

// The arguments go to a shell as they are, so callers can add redirections but must quote paths
// themselves. The exit status comes back through the reference.
std::string Lumidex(const std::string& arguments, int& status) {
    return ntfs_fixtures::RunShell(LUMIDEX_BINARY_DIR "/app/lumidex " + arguments, status);
}

// Takes only text that ends in a newline: "a\nb" gives just "a". A last record printed without its
// newline would therefore be missing from the count.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// File numbers stand here without the sequence part, which JournalImage adds when it makes the
// references. The output shows the bare numbers.
struct Record {
    uint64_t number, parent;
    uint32_t reason, attributes;
    int64_t time;
    std::u16string name;
};

// 2024-03-01 12:34:56.1234567 UTC as a FILETIME.
constexpr int64_t kMarch2024 = 133537700961234567;

// The times lie one FILETIME unit (100 ns) apart, so the last printed digits run from 4567 to 4570
// and show that no precision is lost. The last two records are the halves of one rename.
const Record kRecords[] = {
    {64, 5, kUsnReasonFileCreate, kFileAttributeArchive, kMarch2024, u"报告 2024.docx"},
    {64, 5, kUsnReasonFileCreate | kUsnReasonDataExtend | kUsnReasonClose, kFileAttributeArchive, kMarch2024 + 1,
     u"报告 2024.docx"},
    {65, 64, kUsnReasonRenameOldName, kFileAttributeDirectory, kMarch2024 + 2, u"Old"},
    {65, 64, kUsnReasonRenameNewName | kUsnReasonClose | 0x01000000, kFileAttributeDirectory, kMarch2024 + 3,
     u"New"},
};

// A change to the bytes of one written record.
using RecordDamage = void (*)(uint8_t* record);

// The image with the records above at kHole; their USNs in order. damage,
// when given, is done to the third record.
std::string JournalImage(std::vector<int64_t>& usns, std::string& why, const std::string& name = "journal-command",
                         RecordDamage damage = nullptr) {
    std::vector<uint8_t> j;
    for (const Record& r : kRecords) {
        UsnRecordView view{};
        view.fileReferenceNumber = ntfs::MakeReference(r.number, 3);
        view.parentFileReferenceNumber = ntfs::MakeReference(r.parent, 1);
        // j.size() is taken before the record is added, so it is this record's offset behind the
        // hole.
        view.usn = kHole + int64_t(j.size());
        view.timeStamp = r.time;
        view.reason = r.reason;
        view.fileAttributes = r.attributes;
        usns.push_back(view.usn);
        // An offset rather than a pointer, because the resize below may move the buffer.
        const size_t at = j.size();
        j.resize(at + UsnRecordSize(uint32_t(r.name.size())));
        WriteUsnRecord(j.data() + at, view, r.name.data(), uint32_t(r.name.size()));
        // Runs after the USN was pushed, so size 3 means the third record has just been written.
        // The returned USNs stay those of the undamaged layout.
        if (damage && usns.size() == 3) damage(j.data() + at);
    }
    // Fills the rest of the 4096 bytes with zeros, so the stream ends at 12288 + 4096 = 16384.
    j.resize(4096);
    // The third value is the journal id that the summary test expects in hex.
    const uint64_t max[4] = {0x800000, 0x100000, 0x01DA6B0C0FFEE123ull, 0};
    const std::string dir = ntfs_fixtures::BuildDir();
    int status = 0;
    ntfs_fixtures::RunShell("mkdir -p " + Quote(dir), status);
    std::ofstream(dir + "/" + name + "-max.bin", std::ios::binary).write(reinterpret_cast<const char*>(max), sizeof max);
    std::ofstream(dir + "/" + name + "-j.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(j.data()), std::streamsize(j.size()));
    // An empty result means the image could not be made, with the reason in why. The name is part
    // of the input files and the image, so callers using different names do not overwrite each
    // other.
    return ntfs_fixtures::MakeImage("journal", name + ".img", why,
                                    Quote(dir + "/" + name + "-max.bin") + " " + Quote(dir + "/" + name + "-j.bin") +
                                        " " + std::to_string(kHole));
}

class JournalCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        image = JournalImage(usns, why);
        if (image.empty()) {
            // This prefix marks a machine that cannot build the fixture, which skips the test;
            // another reason is a real failure. Either way the test body does not run.
            if (why.rfind("fixture cannot", 0) == 0) GTEST_SKIP() << why;
            FAIL() << why;
        }
        // Starts with a space so that it can be appended directly to "journal".
        volume = " --volume C=" + Quote(image);
    }
    std::string image, volume;
    std::vector<int64_t> usns;
};

TEST_F(JournalCommand, PrintsEveryRecordOnItsLine) {
    int status = 0;
    const std::string out = Lumidex("journal" + volume + " 2>/dev/null", status);
    ASSERT_EQ(status, 0) << out;
    const std::string u0 = std::to_string(usns[0]), u1 = std::to_string(usns[1]);
    const std::string u2 = std::to_string(usns[2]), u3 = std::to_string(usns[3]);
    const std::vector<std::string> expected = {
        u0 + "\t2024-03-01 12:34:56.1234567\t64\t5\tFILE_CREATE\t0x00000020\t报告 2024.docx",
        u1 + "\t2024-03-01 12:34:56.1234568\t64\t5\tDATA_EXTEND|FILE_CREATE|CLOSE\t0x00000020\t报告 2024.docx",
        u2 + "\t2024-03-01 12:34:56.1234569\t65\t64\tRENAME_OLD_NAME\t0x00000010\tOld",
        // A flag the published list does not name is shown in hex.
        u3 + "\t2024-03-01 12:34:56.1234570\t65\t64\tRENAME_NEW_NAME|CLOSE|0x01000000\t0x00000010\tNew",
    };
    // Named reasons come from the lowest bit up, whatever order the record was built in:
    // DATA_EXTEND before FILE_CREATE. The unnamed bit follows them, even behind CLOSE, which is a
    // higher bit.
    EXPECT_EQ(Lines(out), expected);
    // The order of the redirections matters: stderr is first sent to the captured output, then
    // stdout is discarded. The other way round both would be lost.
    const std::string summary = Lumidex("journal" + volume + " 2>&1 >/dev/null", status);
    EXPECT_NE(summary.find("journal 0x01da6b0c0ffee123, first USN " + std::to_string(kHole)), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("4 records"), std::string::npos) << summary;
}

// The third record damaged in ways Windows never writes: it (and what it
// may hide, the rest of its block) is passed over, and the command says so.
TEST(JournalCommandDamage, PassedOverRecordsAreCountedAndGiveExitThree) {
    struct Case {
        const char* what;
        RecordDamage damage;
        // Lines expected out of four. With only the reason cleared, the length still leads to the
        // fourth record, so 3 remain; in the other cases the fourth is lost too, leaving 2.
        size_t printed;
    } cases[] = {
        {"misplaced", [](uint8_t* r) { r[24] += 8; }, 2},  // its USN is not where it stands
        {"no reason", [](uint8_t* r) { std::memset(r + 40, 0, 4); }, 3},
        {"longer than its name", [](uint8_t* r) { r[0] += 8; }, 2},
        {"an unknown version", [](uint8_t* r) { r[4] = 7; }, 2},
        {"zeroed over, a record still behind it", [](uint8_t* r) { std::memset(r, 0, 64); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int64_t> usns;
        std::string why;
        // The case's index in the array gives each image its own name.
        const std::string image = JournalImage(usns, why, std::string("journal-damaged-") + std::to_string(&c - cases), c.damage);
        if (image.empty()) {
            if (why.rfind("fixture cannot", 0) == 0) GTEST_SKIP() << why;
            FAIL() << why;
        }
        int status = 0;
        const std::string out = Lumidex("journal --volume C=" + Quote(image) + " 2>/dev/null", status);
        EXPECT_EQ(status, 3);
        EXPECT_EQ(Lines(out).size(), c.printed) << out;
        const std::string summary = Lumidex("journal --volume C=" + Quote(image) + " 2>&1 >/dev/null", status);
        // The count is 1 even where two records are missing from the output, since what lies
        // behind the damage is not counted.
        EXPECT_NE(summary.find("1 damaged journal records could not be read"), std::string::npos) << summary;
    }
}

// The same USN is given in decimal and in hex, and both must start with that record itself: of
// four records, the third and fourth remain.
TEST_F(JournalCommand, FromStartsAtThatRecord) {
    int status = 0;
    for (const std::string& from : {std::to_string(usns[2]), "0x" + [&] {
             char hex[32];
             std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(usns[2]));
             return std::string(hex);
         }()}) {
        const std::vector<std::string> lines = Lines(Lumidex("journal" + volume + " --from " + from + " 2>/dev/null", status));
        EXPECT_EQ(status, 0) << from;
        ASSERT_EQ(lines.size(), 2u) << from;
        EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), std::to_string(usns[2]));
    }
    // At the end: nothing, and no error.
    EXPECT_EQ(Lumidex("journal" + volume + " --from 1000000 2>/dev/null", status), "");
    EXPECT_EQ(status, 0);
}

TEST_F(JournalCommand, ErrorsAreClear) {
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    // Made before the table, since a case below needs the path of a volume without a journal.
    NTFS_FIXTURE_OR_SKIP(plain, "tiny", "tiny.img");
    const Case cases[] = {
        {"journal" + volume + " --from 4096", 2, "USN 4096 is no longer in the journal (its first USN is 12288)"},
        {"journal --volume C=" + Quote(plain), 2, "drive C: has no change journal"},
        {"journal" + volume + " --from -1", 2, "--from needs a USN"},
        {"journal" + volume + " --from 12x", 2, "--from needs a USN"},
        {"journal" + volume + " --volume D=" + Quote(image), 2, "give one --volume"},
        {"journal", 2, "no --volume given"},
        {"journal --volume C=/no/such/image", 2, "/no/such/image"},
        {"journal --frobnicate", 2, "unknown argument"},
    };
    // Messages are searched for as a part of stderr, so the wording around them may change. "12x"
    // must be refused whole and not read as 12.
    for (const Case& c : cases) {
        int status = 0;
        const std::string err = Lumidex(c.arguments + " 2>&1 >/dev/null", status);
        EXPECT_EQ(status, c.status) << c.arguments << "\n" << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.arguments << "\n" << err;
    }
}

}  // namespace
