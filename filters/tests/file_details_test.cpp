// ReadRecordDetails on hand-made records: which attribute each value comes
// from, the attribute list with extension records, and every way a record
// can fail to hold together. The oracle tests on real images live in
// file_details_image_test.cpp.
#include <gtest/gtest.h>

#include <functional>

#include "filters/file_details.h"
#include "filters/file_record.h"
#include "filters/tests/record_builder.h"
#include "platform/ntfs_layout.h"

using namespace test_records;

namespace {

// Checks how a file's times, attributes, size and stored name are read out of one NTFS record.
// Each test builds record bytes, puts them in a fake volume under their record number, and has the
// reader fetch them through a RecordSource that ties the volume to a scratch buffer. Three
// outcomes are told apart: full details, details without a size when the attribute list leads
// nowhere usable, and plain failure when the record itself does not hold together. The last test
// feeds the runlist decoder directly, without a volume.
constexpr uint32_t kBase = 100;
// An extension record has to name kBase together with this sequence number. The right number with
// another sequence means another generation of the record, and the size is then refused.
constexpr uint16_t kBaseSequence = 3;
const uint64_t kRootRef = ntfs::MakeReference(5, 5);

// SI and FN deliberately disagree on every value.
constexpr uint64_t kSiCreated = 0x01D0000000000001, kSiModified = 0x01D0000000000002,
                   kSiChanged = 0x01D0000000000003, kSiAccessed = 0x01D0000000000004;
constexpr uint64_t kFnCreated = 0x01C0000000000011, kFnModified = 0x01C0000000000012,
                   kFnChanged = 0x01C0000000000013, kFnAccessed = 0x01C0000000000014;
constexpr uint32_t kSiFlags = kFileAttributeHidden | kFileAttributeArchive;
constexpr uint32_t kFnFlags = kFileAttributeArchive;

Bytes Si(uint32_t flags = kSiFlags) { return StandardInformation(kSiCreated, kSiModified, kSiChanged, kSiAccessed, flags); }
Bytes Fn(uint64_t size, uint32_t flags = kFnFlags) {
    return FileName(kRootRef, u"name.txt", kFnCreated, kFnModified, kFnChanged, kFnAccessed, size, flags);
}
// A one-run mapping pair: `clusters` clusters at `lcn` (both < 2^16).
Bytes OneRun(uint16_t lcn, uint16_t clusters) {
    // 0x22 announces two length bytes and two offset bytes, both little-endian, and the closing 0
    // ends the list. OneRun(900, 25) gives 22 19 00 84 03 00. The offset is read as a signed
    // delta; the cluster numbers used in these tests stay below 0x8000, so they decode as
    // positive.
    return Bytes{0x22, uint8_t(clusters), uint8_t(clusters >> 8), uint8_t(lcn), uint8_t(lcn >> 8), 0};
}

struct Harness {
    RecordVolume volume;
    // Holds one whole record with 15 bytes to spare. A buffer smaller than the record makes the
    // read fail, as ReplyShorterThanItClaimsGivesNothing checks.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(RecordBuilder::kSize + 15);
    // The source carries the addresses of this harness's volume and buffer, so it must not be used
    // after the harness is gone.
    RecordSource Source() { return RecordSource{&volume, buffer.data(), uint32_t(buffer.size()), 4096}; }
    bool Read(uint32_t number, bool wantSize, FileDetails& out) {
        return ReadRecordDetails(Source(), number, wantSize, out);
    }
};

// Hands back an open builder: the caller appends attributes in the order they are to stand in the
// record and closes it with Build(). Passing 0 for the flags makes a free record.
RecordBuilder BaseRecord(uint16_t flags = ntfs::kRecordFlagInUse) { return RecordBuilder(kBase, kBaseSequence, flags); }

}  // namespace

// Every record here has both a $STANDARD_INFORMATION and a $FILE_NAME. Since the two disagree, a
// time or flag taken from the wrong one shows at once, and the size has to come from the unnamed
// $DATA attribute.
TEST(FileDetails, TimesFlagsAndSizeComeFromStandardInformationAndData) {
    struct Case {
        const char* what;
        std::function<Bytes()> record;
        uint64_t size;
    };
    // The stale name says 10 bytes while the data says 100010, and the data wins. In the sparse
    // case 0x03 means three length bytes and no offset: 00 32 00 is 0x3200 = 12800 clusters, which
    // at 4096 bytes each is 52428800, with nothing allocated on disk.
    const Case cases[] = {
        {"non-resident data, stale name size",
         [] { return BaseRecord().Resident(0x10, Si()).Resident(0x30, Fn(10)).NonResident(0x80, 100010, OneRun(900, 25)).Build(); },
         100010},
        {"resident data", [] { return BaseRecord().Resident(0x10, Si()).Resident(0x30, Fn(0)).Resident(0x80, Bytes(5, 'x')).Build(); }, 5},
        {"empty file", [] { return BaseRecord().Resident(0x10, Si()).Resident(0x30, Fn(77)).Resident(0x80, {}).Build(); }, 0},
        {"sparse data larger than its clusters",
         [] { return BaseRecord().Resident(0x10, Si()).Resident(0x30, Fn(0)).NonResident(0x80, 52428800, Bytes{0x03, 0x00, 0x32, 0x00, 0x00}).Build(); },
         52428800},
        {"named stream before the unnamed one is not the size",
         [] {
             // The named stream stands first and is 99 bytes long, so a reader that stops at the
             // first 0x80 attribute without looking at its name would report 99 instead of 7.
             return BaseRecord().Resident(0x10, Si()).Resident(0x30, Fn(0)).Resident(0x80, Bytes(99, 's'), u"ads")
                 .Resident(0x80, Bytes(7, 'd')).Build();
         },
         7},
        {"later piece of the stream is not the size",
         [] {
             // The piece starting at cluster 1710 is placed ahead of the first piece and carries a
             // size of 0. NTFS keeps the stream's size in the piece that starts at cluster 0, so
             // only the second attribute may answer, with 8192.
             return BaseRecord().Resident(0x10, Si()).Resident(0x30, Fn(0)).NonResident(0x80, 0, OneRun(50, 4), 1710)
                 .NonResident(0x80, 8192, OneRun(40, 2)).Build();
         },
         8192},
        {"fixups already applied by the driver",
         [] { return BaseRecord().Resident(0x10, Si()).Resident(0x30, Fn(0)).Resident(0x80, Bytes(3, 'x')).Build(false); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.volume.records[kBase] = c.record();
        FileDetails d;
        ASSERT_TRUE(h.Read(kBase, true, d));
        EXPECT_TRUE(d.hasTimes && d.hasAttributes && d.hasSize);
        EXPECT_EQ(d.creationTime, kSiCreated);
        EXPECT_EQ(d.lastWriteTime, kSiModified);
        EXPECT_EQ(d.lastAccessTime, kSiAccessed);
        EXPECT_EQ(d.attributes, kSiFlags);
        EXPECT_EQ(d.size, c.size);
        EXPECT_EQ(h.volume.recordRequests, 1);  // the usual case costs one request
    }
}

TEST(FileDetails, FileNameIsTheFallbackWhenStandardInformationIsMissing) {
    Harness h;
    // With neither $DATA nor an attribute list in the record, even the size comes from the name
    // attribute. Its directory flag is a different bit from the ordinary attribute, so the reader
    // has to translate it, as the attributes expected below show.
    h.volume.records[kBase] = BaseRecord().Resident(0x30, Fn(1234, kFileAttributeHidden | ntfs::kFnFlagDirectory)).Build();
    FileDetails d;
    ASSERT_TRUE(h.Read(kBase, true, d));
    EXPECT_EQ(d.creationTime, kFnCreated);
    EXPECT_EQ(d.lastWriteTime, kFnModified);  // the data-change time, not the record-change time
    EXPECT_EQ(d.lastAccessTime, kFnAccessed);
    EXPECT_EQ(d.attributes, kFileAttributeHidden | kFileAttributeDirectory);
    EXPECT_EQ(d.size, 1234u);  // no $DATA, no attribute list
}

// The index folds the letter case of extensions; the record gives the name
// back as stored, from the name of the same units among its names.
TEST(FileDetails, TheNameComesBackAsTheRecordStoresIt) {
    // The namespace byte is patched into the finished value, so names of all namespaces share the
    // same times, size and parent and differ only in what the lookup is meant to judge.
    auto name = [](const std::u16string& text, uint8_t space = ntfs::kNamespaceWin32AndDos) {
        Bytes v = FileName(kRootRef, text, kFnCreated, kFnModified, kFnChanged, kFnAccessed, 10, kFnFlags);
        v[ntfs::kFnNamespace] = space;
        return v;
    };
    struct Case {
        const char* what;
        std::vector<Bytes> names;
        std::u16string indexed;
        std::u16string stored;  // "" when none is found
    };
    // A name matches when it has the same number of units and differs at most in the case of A to
    // Z, and names in the DOS namespace are passed over. So a.TXTX (six units) is not a.txt
    // (five), and the accented name fails on its first letter although .TXT and .txt would fold.
    const Case cases[] = {
        {"an upper-case extension", {name(u"WINWORD.EXE")}, u"WINWORD.exe", u"WINWORD.EXE"},
        {"the same case", {name(u"report.doc")}, u"report.doc", u"report.doc"},
        {"a long name beside its DOS partner",
         {name(u"LONGNA~1.TXT", ntfs::kNamespaceDos), name(u"Long Name.TXT", ntfs::kNamespaceWin32)},
         u"Long Name.txt", u"Long Name.TXT"},
        {"a DOS partner alone is not the name", {name(u"WINWORD.EXE", ntfs::kNamespaceDos)}, u"WINWORD.exe", u""},
        {"the hard link of this name", {name(u"a.TXT"), name(u"b.Txt", ntfs::kNamespacePosix)}, u"b.txt", u"b.Txt"},
        {"another name", {name(u"a.TXT")}, u"c.txt", u""},
        {"a longer name", {name(u"a.TXTX")}, u"a.txt", u""},
        {"letters beyond A..Z do not fold", {name(u"\u00C9t\u00E9.TXT")}, u"\u00E9t\u00E9.txt", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        // The builder is kept in a variable because the number of $FILE_NAME attributes varies
        // from case to case; the names go in between the times and the data.
        RecordBuilder record = BaseRecord();
        record.Resident(0x10, Si());
        for (const Bytes& n : c.names) record.Resident(0x30, n);
        h.volume.records[kBase] = record.Resident(0x80, Bytes(3, 'x')).Build();
        StoredNameLookup lookup;
        // The lookup holds a bare pointer into the case's string, which must stay alive during the
        // read. The length is counted in UTF-16 units, not bytes.
        lookup.indexedName = c.indexed.data();
        lookup.indexedLength = int(c.indexed.size());
        FileDetails d;
        ASSERT_TRUE(ReadRecordDetails(h.Source(), kBase, true, d, &lookup));
        // Details must come out whether or not a name matched: a failed lookup clears `found` but
        // does not make the read fail.
        EXPECT_EQ(d.size, 3u);
        EXPECT_EQ(lookup.found, !c.stored.empty());
        // The length is taken from the indexed name, because a match requires the same number of
        // units.
        if (lookup.found) EXPECT_TRUE(std::u16string(lookup.stored, c.indexed.size()) == c.stored);
    }
    // A record that gives no details gives no name either.
    Harness h;
    h.volume.records[kBase] = BaseRecord(0).Resident(0x10, Si()).Resident(0x30, name(u"x.TXT")).Build();
    StoredNameLookup lookup;
    lookup.indexedName = u"x.txt";
    lookup.indexedLength = 5;
    // Set beforehand, so the test passes only if the failing read clears it. Otherwise a lookup
    // reused from an earlier file would seem to have found a name.
    lookup.found = true;
    FileDetails d;
    EXPECT_FALSE(ReadRecordDetails(h.Source(), kBase, true, d, &lookup));
    EXPECT_FALSE(lookup.found);
}

// The times and the system flag come from $STANDARD_INFORMATION, which says nothing of a directory
// here. The directory bit has to be added from the record's own flag or from the name attribute,
// both of which are set.
TEST(FileDetails, DirectoryGetsItsTimesAndTheDirectoryBitWithoutASize) {
    Harness h;
    const uint16_t flags = ntfs::kRecordFlagInUse | ntfs::kRecordFlagDirectory;
    h.volume.records[kBase] = BaseRecord(flags).Resident(0x10, Si(kFileAttributeSystem)).Resident(0x30, Fn(0, ntfs::kFnFlagDirectory)).Build();
    FileDetails d;
    // A leftover from earlier use of the same object. A read that does not want the size must
    // still reset it to 0, or the caller could take 42 for the folder's size.
    d.size = 42;
    ASSERT_TRUE(h.Read(kBase, false, d));
    EXPECT_EQ(d.lastWriteTime, kSiModified);
    EXPECT_EQ(d.attributes, kFileAttributeSystem | kFileAttributeDirectory);
    EXPECT_FALSE(d.hasSize);
    EXPECT_EQ(d.size, 0u);
}

// The unnamed data lives in record 107, and the base record holds only the "ads" stream of 3
// bytes. The reader has to walk the list past the named 0x80 entry to the unnamed one, fetch the
// record it refers to and take 5000 from there.
TEST(FileDetails, SizeFollowsTheAttributeListIntoTheExtensionRecord) {
    const uint32_t ext = 107;
    const uint64_t extRef = ntfs::MakeReference(ext, 9);
    Bytes list;
    AppendListEntry(list, 0x10, 0, ntfs::MakeReference(kBase, kBaseSequence));
    AppendListEntry(list, 0x30, 0, extRef);
    AppendListEntry(list, 0x80, 0, ntfs::MakeReference(kBase, kBaseSequence), u"ads");  // named: not ours
    AppendListEntry(list, 0x80, 0, extRef);
    // The extension record starts with a $FILE_NAME, as ntfs-3g writes them.
    const Bytes extension = RecordBuilder(ext, 9).Base(ntfs::MakeReference(kBase, kBaseSequence))
                                .Resident(0x30, Fn(0)).NonResident(0x80, 5000, OneRun(700, 2)).Build();

    struct Case {
        const char* what;
        bool residentList;
    };
    // The same list is tried inside the base record and out in a cluster, and both ways must give
    // the same details.
    for (const Case c : {Case{"resident list", true}, Case{"non-resident list", false}}) {
        SCOPED_TRACE(c.what);
        Harness h;
        RecordBuilder base = BaseRecord();
        base.Resident(0x10, Si());
        if (c.residentList) {
            base.Resident(0x20, list);
        } else {
            // The attribute now holds only a runlist of one cluster at 300, and the list bytes are
            // put in the fake volume under that cluster number. The size passed is the list's real
            // length, which tells the reader where the entries end inside the cluster.
            base.NonResident(0x20, list.size(), OneRun(300, 1));
            h.volume.clusters[300] = list;
        }
        base.Resident(0x80, Bytes(3, 'a'), u"ads");
        h.volume.records[kBase] = base.Build();
        h.volume.records[ext] = extension;
        FileDetails d;
        ASSERT_TRUE(h.Read(kBase, true, d));
        EXPECT_TRUE(d.hasSize);
        EXPECT_EQ(d.size, 5000u);
        EXPECT_EQ(d.lastWriteTime, kSiModified);
        // One request for the base record and one for the extension. The raw read below is needed
        // only to fetch a list stored outside the record.
        EXPECT_EQ(h.volume.recordRequests, 2);
        EXPECT_EQ(h.volume.rawReads, c.residentList ? 0 : 1);
    }
}

// Attribute-list cases where the size cannot be trusted: the times stay,
// the size is left as it was.
TEST(FileDetails, AnExtensionRecordThatIsNotOursGivesNoSize) {
    const uint32_t ext = 107;
    struct Case {
        const char* what;
        uint64_t listReference;    // what the list names
        uint16_t extSequence;      // what the record carries
        uint64_t extBase;          // its base reference
        bool present;
        bool inUse;
    };
    const uint64_t goodBase = ntfs::MakeReference(kBase, kBaseSequence);
    // Apart from the two cases where record 107 is missing or not named by the list, it holds a
    // proper $DATA of 5000 bytes and differs from a good extension in one respect: its sequence,
    // its base reference or its in-use flag. An extension counts only when all three agree, so
    // 5000 must not appear in any case.
    const Case cases[] = {
        {"reused: sequence differs", ntfs::MakeReference(ext, 9), 10, goodBase, true, true},
        {"extension of another file", ntfs::MakeReference(ext, 9), 9, ntfs::MakeReference(kBase + 1, kBaseSequence), true, true},
        {"base of the wrong generation", ntfs::MakeReference(ext, 9), 9, ntfs::MakeReference(kBase, kBaseSequence + 1), true, true},
        {"not an extension at all", ntfs::MakeReference(ext, 9), 9, 0, true, true},
        {"free record", ntfs::MakeReference(ext, 9), 9, goodBase, true, false},
        {"gone: the nearest record below answers", ntfs::MakeReference(ext, 9), 9, goodBase, false, true},
        {"list points back at the base record", ntfs::MakeReference(kBase, kBaseSequence), 9, goodBase, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        Bytes list;
        AppendListEntry(list, 0x80, 0, c.listReference);
        h.volume.records[kBase] = BaseRecord().Resident(0x10, Si()).Resident(0x20, list).Build();
        // When the record is left out, the volume answers the request for 107 with the nearest one
        // below, which is the base record itself. The reader must notice the wrong number instead
        // of searching that record for data.
        if (c.present) {
            const uint16_t flags = c.inUse ? ntfs::kRecordFlagInUse : 0;
            h.volume.records[ext] = RecordBuilder(ext, c.extSequence, flags).Base(c.extBase)
                                        .NonResident(0x80, 5000, OneRun(700, 2)).Build();
        }
        FileDetails d;
        // A stale value, to show that a successful read without a usable size brings back 0 with
        // hasSize off, so callers have to look at hasSize and not at the number.
        d.size = 77;
        ASSERT_TRUE(h.Read(kBase, true, d));
        EXPECT_TRUE(d.hasTimes);
        EXPECT_FALSE(d.hasSize);
        EXPECT_EQ(d.size, 0u);
    }
}

// Record 107 is a proper extension that would give 5000 bytes, so a missing size can only be due
// to the list.
TEST(FileDetails, BrokenAttributeListsGiveNoSize) {
    struct Case {
        const char* what;
        std::function<Bytes()> list;
    };
    // The first entry has type 0x30 and length 0, so a walk that steps by the length would never
    // move on. The second claims 0x200 bytes, more than the whole list, and the third a name of 40
    // units, 80 bytes, in an entry made for one. The last two are well formed but name no piece of
    // the unnamed data that starts at cluster 0.
    const Case cases[] = {
        {"zero-length entry", [] { Bytes l(0x20, 0); Put32(l, 0, 0x30); return l; }},
        {"entry past the list", [] { Bytes l; AppendListEntry(l, 0x80, 0, ntfs::MakeReference(107, 1)); Put16(l, 4, 0x200); return l; }},
        {"name past the entry", [] { Bytes l; AppendListEntry(l, 0x80, 0, ntfs::MakeReference(107, 1), u"x"); l[6] = 40; return l; }},
        {"no data entry", [] { Bytes l; AppendListEntry(l, 0x30, 0, ntfs::MakeReference(107, 1)); return l; }},
        {"only a later piece", [] { Bytes l; AppendListEntry(l, 0x80, 4, ntfs::MakeReference(107, 1)); return l; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.volume.records[kBase] = BaseRecord().Resident(0x10, Si()).Resident(0x20, c.list()).Build();
        h.volume.records[107] = RecordBuilder(107, 1).Base(ntfs::MakeReference(kBase, kBaseSequence))
                                    .NonResident(0x80, 5000, OneRun(700, 2)).Build();
        FileDetails d;
        ASSERT_TRUE(h.Read(kBase, true, d));
        EXPECT_FALSE(d.hasSize);
    }
}

TEST(FileDetails, NonResidentListThatCannotBeReadGivesNoSize) {
    struct Case {
        const char* what;
        Bytes runlist;
        bool clusterPresent;
    };
    // In the sparse case 0x01 means one length byte and no offset, so the run has no place on disk
    // to read from. In the next one 0x22 asks for four more bytes and only one is given.
    const Case cases[] = {
        {"cluster unreadable", OneRun(300, 1), false},
        {"sparse run", Bytes{0x01, 0x01, 0}, true},
        {"runlist without terminator", Bytes{0x22, 0x01}, true},
        {"empty runlist", Bytes{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        Bytes list;
        AppendListEntry(list, 0x80, 0, ntfs::MakeReference(107, 1));
        h.volume.records[kBase] = BaseRecord().Resident(0x10, Si()).NonResident(0x20, list.size(), c.runlist).Build();
        // Cluster 300 holds a good list in the cases where only the runlist is broken, so the
        // failure cannot be blamed on missing data.
        if (c.clusterPresent) h.volume.clusters[300] = list;
        h.volume.records[107] = RecordBuilder(107, 1).Base(ntfs::MakeReference(kBase, kBaseSequence))
                                    .NonResident(0x80, 5000, OneRun(700, 2)).Build();
        FileDetails d;
        ASSERT_TRUE(h.Read(kBase, true, d));
        EXPECT_FALSE(d.hasSize);
    }
}

// Records that must give no details at all.
TEST(FileDetails, UntrustworthyRecordsGiveNothing) {
    // A record that reads well as it stands. Each case spoils one thing in it, so the failure
    // belongs to that one check.
    auto good = [] { return BaseRecord().Resident(0x10, Si()).Resident(0x30, Fn(0)).Resident(0x80, Bytes(3, 'x')).Build(); };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    };
    // The first attribute starts at 0x38, so 0x38 + 4 is its length field. NTFS replaces the last
    // two bytes of each 512-byte sector, at 510 and 1022, by a check number and keeps the
    // originals in an array. For 1024 bytes that array has three entries, one number and two
    // originals, which is why counts of 1 and 4 are both refused.
    const Case cases[] = {
        {"no FILE signature", [](Bytes& r) { r[0] = 'B'; }},
        {"torn sector: tail matches neither value", [](Bytes& r) { Put16(r, 510, 0x1234); }},
        {"second sector torn", [](Bytes& r) { Put16(r, 1022, 0x1234); }},
        {"array outside the record", [](Bytes& r) { Put16(r, ntfs::kRecordUsaOffset, 1020); }},
        {"array too short for the record", [](Bytes& r) { Put16(r, ntfs::kRecordUsaCount, 1); }},
        {"array longer than the record", [](Bytes& r) { Put16(r, ntfs::kRecordUsaCount, 4); }},
        {"free record", [](Bytes& r) { Put16(r, ntfs::kRecordFlags, 0); }},
        {"header names another record", [](Bytes& r) { Put32(r, ntfs::kRecordNumber, kBase + 1); }},
        {"an extension record", [](Bytes& r) { Put64(r, ntfs::kRecordBaseReference, ntfs::MakeReference(7, 1)); }},
        {"bytes in use past the record", [](Bytes& r) { Put32(r, ntfs::kRecordBytesUsed, 2000); }},
        {"allocated size past the reply", [](Bytes& r) { Put32(r, ntfs::kRecordBytesAllocated, 4096); }},
        {"first attribute past bytes in use", [](Bytes& r) { Put16(r, ntfs::kRecordAttrsOffset, 0x3F0); }},
        {"first attribute inside the array", [](Bytes& r) { Put16(r, ntfs::kRecordAttrsOffset, 0x30); }},
        {"attribute length zero", [](Bytes& r) { Put32(r, 0x38 + 4, 0); }},
        {"attribute length past the record", [](Bytes& r) { Put32(r, 0x38 + 4, 0x10000); }},
        {"attribute shorter than its header", [](Bytes& r) { Put32(r, 0x38 + 4, 8); }},
        {"value past its attribute", [](Bytes& r) { Put32(r, 0x38 + ntfs::kAttrValueLength, 0x400); }},
        {"value offset inside the header", [](Bytes& r) { Put16(r, 0x38 + ntfs::kAttrValueOffset, 4); }},
        {"name past its attribute", [](Bytes& r) { r[0x38 + ntfs::kAttrNameLength] = 200; }},
        {"no end marker", [](Bytes& r) {
             // The end marker fills the last 8 bytes in use. Writing an attribute type over it
             // makes the walk run on to the end of the used bytes without meeting a marker.
             const uint32_t used = ntfs::Load32(r.data() + ntfs::kRecordBytesUsed);
             Put32(r, used - 8, 0x80);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        Bytes record = good();
        c.spoil(record);
        h.volume.records[kBase] = record;
        FileDetails d;
        // A sentinel: a failed read must leave the caller's times untouched, so 9 has to survive.
        d.creationTime = 9;
        EXPECT_FALSE(h.Read(kBase, true, d));
        EXPECT_EQ(d.creationTime, 9u);
        EXPECT_FALSE(d.hasTimes);
    }
}

// The Windows control that fetches a record returns the nearest one in use at or below the number
// asked for. The reader therefore has to compare the number in the reply with its request, or a
// deleted file would get its neighbour's times and size.
TEST(FileDetails, AFreeRecordIsNotAnsweredWithItsNeighbour) {
    Harness h;
    // Record kBase - 1 is in use; kBase was deleted, so the control answers
    // with kBase - 1.
    h.volume.records[kBase - 1] = RecordBuilder(kBase - 1).Resident(0x10, Si()).Resident(0x80, Bytes(3, 'x')).Build();
    FileDetails d;
    EXPECT_FALSE(h.Read(kBase, true, d));
    // The neighbour reads well under its own number, so the refusal above was about the number and
    // not about the record.
    EXPECT_TRUE(h.Read(kBase - 1, true, d));

    // A reply that names another record is refused even if its bytes look right.
    h.volume.records[kBase] = BaseRecord().Resident(0x10, Si()).Build();
    h.volume.lieAboutNumber = true;
    h.volume.liedNumber = kBase + 1;
    EXPECT_FALSE(h.Read(kBase, true, d));
}

TEST(FileDetails, ReplyShorterThanItClaimsGivesNothing) {
    // Lets the normal reply through and then lowers only the byte count. The record in the buffer
    // is complete, but bytes past the count are not part of the reply and must not be relied on.
    struct Shrunk : RecordVolume {
        uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                                   uint32_t& bytesReturned) override {
            uint32_t r = RecordVolume::GetNtfsFileRecord(in, out, outSize, bytesReturned);
            bytesReturned = 600;  // the header still says 1024 bytes of record
            return r;
        }
    } volume;
    volume.records[kBase] = BaseRecord().Resident(0x10, Si()).Build();
    std::vector<uint8_t> buffer(RecordBuilder::kSize + 15);
    FileDetails d;
    EXPECT_FALSE(ReadRecordDetails(RecordSource{&volume, buffer.data(), uint32_t(buffer.size()), 4096}, kBase, true, d));

    // A buffer too small for the record makes the control fail.
    RecordVolume plain;
    plain.records[kBase] = BaseRecord().Resident(0x10, Si()).Build();
    EXPECT_FALSE(ReadRecordDetails(RecordSource{&plain, buffer.data(), 500, 4096}, kBase, true, d));
    // No buffer at all has to end in the same plain failure.
    EXPECT_FALSE(ReadRecordDetails(RecordSource{&plain, nullptr, 0, 4096}, kBase, true, d));
}

// Each offset counts from the start of the last run that has clusters. The sparse run in between
// is reported as lcn -1 and does not move that base: the third run's 0xF0 is -16, counted from
// 0x1000, which gives 0xFF0.
TEST(Runlist, DecodesSignedDeltasAndSparseRuns) {
    // 0x21: 1 length byte, 2 offset bytes. Runs: 16 @ 0x1000, sparse 8, 4 @ 0x1000 - 0x10.
    const uint8_t bytes[] = {0x21, 0x10, 0x00, 0x10, 0x01, 0x08, 0x11, 0x04, 0xF0, 0x00};
    ClusterRun runs[4];
    ASSERT_EQ(DecodeRunlist(bytes, sizeof bytes, runs, 4), 3);
    EXPECT_EQ(runs[0].lcn, 0x1000);
    EXPECT_EQ(runs[0].clusters, 16u);
    EXPECT_EQ(runs[1].lcn, -1);
    EXPECT_EQ(runs[1].clusters, 8u);
    EXPECT_EQ(runs[2].lcn, 0x1000 - 0x10);
    EXPECT_EQ(runs[2].clusters, 4u);

    const uint8_t negative[] = {0x11, 0x01, 0xF0, 0x00};   // first cluster below zero
    const uint8_t zeroLength[] = {0x11, 0x00, 0x05, 0x00};
    // Nine length bytes, one more than a 64-bit count can hold.
    const uint8_t wideLength[] = {0x19, 0x00};
    // Any fault gives -1 for the whole list, not the number of runs decoded up to that point, so a
    // caller cannot mistake a partial list for a complete one.
    EXPECT_EQ(DecodeRunlist(negative, sizeof negative, runs, 4), -1);
    EXPECT_EQ(DecodeRunlist(zeroLength, sizeof zeroLength, runs, 4), -1);
    EXPECT_EQ(DecodeRunlist(wideLength, sizeof wideLength, runs, 4), -1);
    EXPECT_EQ(DecodeRunlist(bytes, sizeof bytes, runs, 2), -1);  // more runs than room
    // The first run takes four bytes; the fifth is the header 0x01, whose length byte is cut off.
    EXPECT_EQ(DecodeRunlist(bytes, 5, runs, 4), -1);             // cut short
}
