// lumidex-volume-probe.exe DATA_DIR: runs the real Win32 volume backend (the
// code Lumidex.exe runs) against a stand-in of Windows' volume interface,
// through this exe's patched import table, over a table of scenarios. Each
// one sets up drives, runs discovery, the scan and the catch-up as the
// program does at start, and checks every field decoded from the controls
// against what the stand-in served, the index against the stand-in's
// objects (and, untouched, against `lumidex list` of the same image), and
// that nothing departed from the documented interface. DATA_DIR holds the
// image's boot sector, raw $MFT, fls listing and lumidex listing
// (tools/wine/e2e-volume-probe.sh makes them). Prints "lumidex-volume-probe: ok".
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/file_details.h"
#include "index/volume_discovery.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "journal/journal_monitor.h"
#include "listing.h"
#include "mft_volume.h"
#include "platform/messages.h"
#include "platform/text_encoding.h"
#include "platform/volume_map.h"
#include "rights_offer_check.h"
#include "standin_system.h"
#include "tests/support/index_state.h"

namespace {

// DATA_DIR: NAME-boot.bin, NAME-mft.bin, NAME-fls.txt and NAME-list.txt per
// image (win10, and the generated bulk and details images when FUSE could
// make them), details.img and details-moved.txt.
struct Data {
    // Without a trailing separator: File puts the backslash in, so "D:\data" and "win10-boot.bin"
    // become "D:\data\win10-boot.bin".
    std::string dir;
    std::string File(const std::string& name) const { return dir + "\\" + name; }
    // An image counts as present when its list file yields at least one line. The boot, mft and
    // fls files are not looked at, so trouble with those shows only when ImageVolume loads them.
    bool Has(const std::string& image) const { return !FileLines(File(image + "-list.txt")).empty(); }
};

// What one run of a scenario saw.
struct Run {
    // Copies of a StandinDrive share one StandinVolume, so a change a scenario makes through
    // Volume() also reaches the drives handed to SetStandinDrives.
    std::vector<StandinDrive> drives;
    std::vector<std::string> errorBoxes;
    std::vector<std::u16string> rows;
    ScanReport scan;
    CatchUpReport catchUp;
    std::vector<std::string> failures;

    // The letter should be one the scenario set up: for any other letter the first drive's volume
    // comes back, and a check would then look at the wrong volume. The list must not be empty.
    StandinVolume& Volume(char letter) {
        for (StandinDrive& d : drives)
            if (d.letter == letter) return *d.volume;
        return *drives.front().volume;
    }
    // Records the failure and carries on, so one run can report several mismatches. The message is
    // built even when the condition holds, so its expressions must be valid in both cases.
    void Expect(bool condition, const std::string& what) {
        if (!condition) failures.push_back(what);
    }
};

struct Scenario {
    std::string name;
    // A function rather than a finished list, so volumes are built when the scenario runs: each
    // run starts from fresh objects and a fresh journal, and a skipped scenario never tries to
    // load its image.
    std::function<std::vector<StandinDrive>()> drives;
    // CheckIndex runs straight after this and compares the index and read position with the
    // changed volume, so a callback that changes anything must finish with CatchUp.
    std::function<void(Run&)> afterStart;  // changes after the scan and its catch-up, then a catch-up
    // Called while the volumes are still open, so it may read the index, the slots and file
    // details.
    std::function<void(Run&)> check;       // more checks at the end
    std::string image;                     // a generated image it needs ("" for none)
};

// A journal that holds records when the program starts, so its first and
// next USN differ.
void WriteHistory(StandinVolume& v, uint64_t number) {
    for (int i = 0; i < 3; ++i) v.Write(number);
}

// Gives null when the files do not load or do not agree. Callers pass that null on in the drive,
// and RunScenario turns it into a failure of the scenario, so code that adjusts the volume first
// has to test the pointer.
std::shared_ptr<StandinVolume> ImageVolume(const Data& data, StandinChoices choices = {},
                                           const std::string& image = "win10") {
    auto v = std::make_shared<StandinVolume>();
    std::string error;
    if (!LoadMftVolume(data.File(image + "-boot.bin"), data.File(image + "-mft.bin"), data.File(image + "-fls.txt"),
                       *v, error)) {
        std::printf("cannot load the image %s: %s\n", image.c_str(), error.c_str());
        return nullptr;
    }
    v->choices = choices;
    // The objects are ordered by record number, so the last entry has the highest one. The history
    // is written here, before a caller changes the journal's state, so even a journal later marked
    // inactive has had records.
    WriteHistory(*v, v->objects.rbegin()->first);  // the last record: a user's file
    return v;
}

// The untouched index against `lumidex list` of the same image (before the
// close: the index still holds the scan).
void ExpectLumidexList(Run& run, const Data& data, const std::string& image, char letter) {
    std::vector<std::string> lines = FileLines(data.File(image + "-list.txt"));
    for (std::string& line : lines) {  // listed as C:
        // The tab is part of the search so that only the start of a path matches. It sits at index
        // `at` and the letter at `at + 1`: for 'E', "\tC:\dir\a.txt" becomes "\tE:\dir\a.txt".
        // Other lines are left as they are.
        const size_t at = line.find("\tC:\\");
        if (at != std::string::npos) line[at + 1] = letter;
    }
    const std::string difference = ListingDifference(lines, IndexListing());
    run.Expect(difference.empty(), "the index is not `lumidex list` of the " + image + " image:" + difference);
}

std::shared_ptr<StandinVolume> GeneratedVolume(uint32_t files) {
    auto v = std::make_shared<StandinVolume>();
    MakeGeneratedVolume(*v, files);
    WriteHistory(*v, 64);
    return v;
}

// Sets only letter, label and volume; a scenario that needs another field, such as openError,
// changes it on the returned drive.
StandinDrive Drive(char letter, std::shared_ptr<StandinVolume> volume, std::u16string label = u"Data") {
    StandinDrive d;
    d.letter = letter;
    d.label = std::move(label);
    d.volume = std::move(volume);
    return d;
}

// Every field discovery decoded against what the stand-in served.
void CheckDiscovered(Run& run) {
    for (const StandinDrive& d : run.drives) {
        // Slots are indexed by letter counted from 'A', so C: is slot 2 and F: is slot 5. The
        // scenarios' volumes[2] and VolumeSlots[2] rest on the same rule.
        const VolumeSlot& slot = VolumeSlots[d.letter - 'A'];
        const std::string at = std::string(1, d.letter) + ": ";
        if (d.openError != 0 || d.driveType != DRIVE_FIXED || !d.volume) {
            run.Expect(!slot.volumeHandle, at + "a volume that does not open has no handle");
            continue;
        }
        const StandinVolume& v = *d.volume;
        run.Expect(bool(slot.volumeHandle), at + "opened");
        run.Expect(slot.bytesPerCluster == v.volumeData.BytesPerCluster,
                   at + "bytes per cluster " + std::to_string(slot.bytesPerCluster) + ", served " +
                       std::to_string(v.volumeData.BytesPerCluster));
        // The buffer must be exactly 15 bytes longer than one file record: for a served size of
        // 1024, 1039 passes and 1024 fails.
        run.Expect(slot.fileRecordBufferSize == v.volumeData.BytesPerFileRecordSegment + 15,
                   at + "file record buffer " + std::to_string(slot.fileRecordBufferSize) + ", served record size " +
                       std::to_string(v.volumeData.BytesPerFileRecordSegment));
        run.Expect(slot.journalId == v.journalId, at + "journal id " + std::to_string(slot.journalId) + ", served " +
                                                      std::to_string(v.journalId));
        // WriteHistory has made the first and next USN differ, so a decoder that swaps the two
        // fields, or reads one of them twice, fails here.
        run.Expect(slot.firstUsn == v.firstUsn, at + "first USN " + std::to_string(slot.firstUsn) + ", served " +
                                                    std::to_string(v.firstUsn));
        // True only until the journal is read: a catch-up moves the slot's position on, so this
        // check has to come before ScanVolumes and CatchUpJournals.
        run.Expect(slot.nextUsn == v.nextUsn,
                   at + "next USN " + std::to_string(slot.nextUsn) + ", served " + std::to_string(v.nextUsn));
    }
}

// The index against every volume's objects, and the journal positions.
void CheckIndex(Run& run, const std::string& when) {
    std::vector<std::string> expected;
    for (const StandinDrive& d : run.drives) {
        const VolumeSlot& slot = VolumeSlots[d.letter - 'A'];
        // A drive that did not open adds nothing to the expected listing, so entries of it in the
        // index would show up as a difference below.
        if (!slot.volumeHandle) continue;
        const std::vector<std::string> lines = StandinListing(*d.volume, d.letter);
        expected.insert(expected.end(), lines.begin(), lines.end());
        // Equality, not just progress: the catch-up has to consume the journal to its end,
        // including records that change nothing in the index.
        run.Expect(slot.nextUsn == d.volume->nextUsn,
                   std::string(1, d.letter) + ": " + when + ": read position " + std::to_string(slot.nextUsn) +
                       ", the journal's end " + std::to_string(d.volume->nextUsn));
    }
    // The drives are compared in one go, because IndexListing covers the whole index; an object
    // filed under the wrong letter is then both missing and extra.
    const std::string difference = ListingDifference(expected, IndexListing());
    run.Expect(difference.empty(), when + ": the index is not the volume's content:" + difference);
}

Run RunScenario(const Scenario& s) {
    Run run;
    // The index, the search state and the volume slots are global, so what the previous scenario
    // left must go before discovery fills them again.
    test_support::ResetIndexAndSearchState();
    SetErrorSink([&run](const std::string& text) { run.errorBoxes.push_back(text); });
    SetStatusSink(nullptr);
    SetScopeRowSink([&run](int, const std::u16string& text) { run.rows.push_back(text); });
    run.drives = s.drives();
    // A null volume is accepted only on a drive that is meant to fail to open. Elsewhere it means
    // the image did not load, and going on would dereference it.
    for (const StandinDrive& d : run.drives)
        if (!d.volume && d.openError == 0) run.failures.push_back("the scenario's volume did not load");
    if (!run.failures.empty()) return run;
    // The drives must be in place before DiscoverVolumes, which finds them through the real
    // backend's calls.
    SetStandinDrives(run.drives);
    SetDriveSource(MakeSystemDriveSource());  // the real Win32 backend

    // Discovery fills the slots with the handle, journal id and USNs that the later steps work
    // from. Changes made during the scan land after the position noted here, which is how the
    // catch-up gets to see them.
    DiscoverVolumes();
    CheckDiscovered(run);
    ScanVolumes(run.scan);
    CatchUpJournals(run.catchUp);
    CheckIndex(run, "after the scan and its catch-up");
    if (s.afterStart) {
        s.afterStart(run);
        CheckIndex(run, "after the changes and a catch-up");
    }
    if (s.check) s.check(run);

    CloseVolumes();
    // Counted only after CloseVolumes, since until then the slots rightly hold their handles.
    run.Expect(OpenStandinHandles() == 0, "volume handles left open: " + std::to_string(OpenStandinHandles()));
    // Collected last, so that misuse during the close counts as well as misuse during the scan,
    // the catch-up or the scenario's own checks.
    for (const StandinDrive& d : run.drives)
        if (d.volume)
            for (const std::string& departure : d.volume->departures)
                run.failures.push_back(std::string(1, d.letter) + ": departure: " + departure);
    for (const std::string& departure : TakeSystemDepartures()) run.failures.push_back("departure: " + departure);
    SetErrorSink(nullptr);
    SetScopeRowSink(nullptr);
    SetDriveSource(nullptr);
    return run;
}

void ExpectNoErrorBoxes(Run& run) {
    std::string boxes;
    for (const std::string& b : run.errorBoxes) boxes += " [" + b + "]";
    run.Expect(run.errorBoxes.empty(), "error boxes:" + boxes);
}

// Reports into the same run.catchUp as the pass at start, so a scenario looks at the counts right
// after its own call.
void CatchUp(Run& run) {
    CatchUpJournals(run.catchUp);
}

// The callbacks keep a reference to data, which must outlive the returned list. Loop variables
// such as root and staleError are captured by value instead, because they are gone by the time a
// scenario runs.
std::vector<Scenario> Scenarios(const Data& data) {
    std::vector<Scenario> list;
    // What the documentation leaves open is run both ways.
    for (bool root : {true, false}) {
        list.push_back({std::string("the image as Windows left it, root ") + (root ? "enumerated" : "not enumerated"),
                        [&data, root] {
                            StandinChoices c;
                            c.enumeratesRoot = root;
                            return std::vector<StandinDrive>{Drive('C', ImageVolume(data, c))};
                        },
                        nullptr,
                        [&data](Run& run) {
                            ExpectNoErrorBoxes(run);
                            ExpectLumidexList(run, data, "win10", 'C');
                        }, ""});
    }
    list.push_back({"small replies: three records each",
                    [&data] {
                        StandinChoices c;
                        c.maxRecordsPerEnumReply = 3;
                        return std::vector<StandinDrive>{Drive('C', ImageVolume(data, c))};
                    },
                    nullptr,
                    [](Run& run) {
                        // At most three records a reply makes the scan resume many times from
                        // where the last reply ended. The count proves the limit was in force;
                        // with a single large reply the scenario would test nothing new.
                        run.Expect(run.Volume('C').enumReplies > 10, "replies of three records: " +
                                                                         std::to_string(run.Volume('C').enumReplies));
                        run.Expect(run.scan.volumes[2].endError == ERROR_HANDLE_EOF, "the enumeration ends with 38");
                    }, ""});
    list.push_back({"a batch of create (Chinese name), rename, move and delete",
                    [&data] { return std::vector<StandinDrive>{Drive('C', ImageVolume(data))}; },
                    [](Run& run) {
                        StandinVolume& v = run.Volume('C');
                        // The folder comes first because Create returns its record number, which
                        // the next lines use as a parent.
                        const uint64_t folder = v.Create(kStandinRootNumber, u"新建文件夹", true);
                        v.Create(folder, u"报告 2027.txt", false);
                        // 39, 43 and 44 are record numbers in the win10 image, so another image
                        // there would need other numbers.
                        v.Rename(39, kStandinRootNumber, u"one.txt");  // 1.txt
                        v.Rename(43, folder, u"2.txt");                // moved into the new folder
                        v.Delete(44);                                  // os_version.txt
                        CatchUp(run);
                        run.Expect(run.catchUp.volumes[2].records == 11,
                                   "records applied: " + std::to_string(run.catchUp.volumes[2].records));
                    },
                    ExpectNoErrorBoxes, ""});
    list.push_back({"only records outside the reason mask, then a trim of the journal",
                    [&data] { return std::vector<StandinDrive>{Drive('C', ImageVolume(data))}; },
                    [](Run& run) {
                        StandinVolume& v = run.Volume('C');
                        for (int i = 0; i < 100; ++i) v.Write(39);
                        CatchUp(run);
                        run.Expect(VolumeSlots[2].nextUsn == v.nextUsn, "the quiet stretch moved the position");
                        // The journal now starts exactly at the slot's position. Had the 100
                        // writes not moved that position, it would lie before the journal's first
                        // record, and the next catch-up would have to rebuild the volume.
                        v.Trim(v.nextUsn);  // drops every record read so far
                        v.Write(43);
                        CatchUp(run);
                        run.Expect(!run.catchUp.volumes[2].rescanned, "no rescan after a trim of records not asked for");
                    },
                    ExpectNoErrorBoxes, ""});
    list.push_back({"a file written during the scan",
                    [&data] {
                        StandinChoices c;
                        c.maxRecordsPerEnumReply = 3;
                        auto v = ImageVolume(data, c);
                        // Small replies leave most of the enumeration still to come when the hook
                        // runs, so the write falls in the middle of the scan. CheckIndex then
                        // requires the catch-up to have read past it.
                        if (v) v->afterFirstEnumReply = [](StandinVolume& s) { s.Write(44); };
                        return std::vector<StandinDrive>{Drive('C', v)};
                    },
                    nullptr, ExpectNoErrorBoxes, ""});
    list.push_back({"journal inactive: made at 8 MiB in 1 MiB steps",
                    [&data] {
                        auto v = ImageVolume(data);
                        if (v) v->journalActive = false;
                        return std::vector<StandinDrive>{Drive('C', v)};
                    },
                    nullptr,
                    [](Run& run) {
                        const StandinVolume& v = run.Volume('C');
                        // 0x800000 is 8 * 1024 * 1024 bytes and 0x100000 is 1024 * 1024.
                        run.Expect(v.lastCreateMaximumSize == 0x800000 && v.lastCreateAllocationDelta == 0x100000,
                                   "asked for 8 MiB / 1 MiB");
                        ExpectNoErrorBoxes(run);
                    }, ""});
    list.push_back({"journal being deleted: waited for, made at 32 MiB in 4 MiB steps",
                    [&data] {
                        auto v = ImageVolume(data);
                        if (v) v->journalDeleting = true;
                        return std::vector<StandinDrive>{Drive('C', v)};
                    },
                    nullptr,
                    [](Run& run) {
                        const StandinVolume& v = run.Volume('C');
                        // 0x2000000 is 32 MiB and 0x400000 is 4 MiB. These differ from the sizes
                        // for an inactive journal, so the check also tells which of the two paths
                        // made the journal.
                        run.Expect(v.lastCreateMaximumSize == 0x2000000 && v.lastCreateAllocationDelta == 0x400000,
                                   "asked for 32 MiB / 4 MiB");
                        ExpectNoErrorBoxes(run);
                    }, ""});
    // Either error must lead to a rebuild. ERROR_INVALID_PARAMETER is 87 and
    // ERROR_JOURNAL_NOT_ACTIVE is 1179, and the number in the name tells the two runs apart.
    for (DWORD staleError : {DWORD(ERROR_INVALID_PARAMETER), DWORD(ERROR_JOURNAL_NOT_ACTIVE)}) {
        list.push_back({"journal re-created with a new id, a stale id answered with " + std::to_string(staleError),
                        [&data, staleError] {
                            StandinChoices c;
                            c.staleJournalIdError = staleError;
                            return std::vector<StandinDrive>{Drive('C', ImageVolume(data, c))};
                        },
                        [](Run& run) {
                            StandinVolume& v = run.Volume('C');
                            // The old journal must be fully gone before the new one is made. The
                            // file is created after that, so its records carry the new id while
                            // the slot still holds the old one.
                            v.DeleteJournal();
                            v.FinishDeletion();
                            v.CreateJournalAnew();
                            v.Create(kStandinRootNumber, u"after.txt", false);
                            CatchUp(run);
                            run.Expect(run.catchUp.volumes[2].rescanned, "the volume was rebuilt");
                            run.Expect(VolumeSlots[2].journalId == v.journalId, "the new journal's id is kept");
                            // Boxes are expected here, which is why this scenario has no
                            // ExpectNoErrorBoxes.
                            run.Expect(run.errorBoxes.size() == 2, "two error boxes for the lost changes, not " +
                                                                       std::to_string(run.errorBoxes.size()));
                        },
                        nullptr, ""});
    }
    list.push_back({"26 drive letters",
                    [] {
                        std::vector<StandinDrive> drives;
                        // Each letter gets a volume of its own, so journals and departures stay
                        // apart. The letters fill slots 0 to 25, both ends of the range included.
                        for (char letter = 'A'; letter <= 'Z'; ++letter) drives.push_back(Drive(letter, GeneratedVolume(3)));
                        return drives;
                    },
                    nullptr,
                    [](Run& run) {
                        run.Expect(run.rows.size() == 26, "rows: " + std::to_string(run.rows.size()));
                        ExpectNoErrorBoxes(run);
                    }, ""});
    list.push_back({"a 32-character volume label",
                    [] {
                        return std::vector<StandinDrive>{
                            Drive('D', GeneratedVolume(2), std::u16string(16, u'卷') + std::u16string(16, u'L'))};
                    },
                    nullptr,
                    [](Run& run) {
                        // The row is the label plus five more characters: 32 + 5 = 37 UTF-16
                        // units. A label cut short by even one unit fails.
                        run.Expect(run.rows.size() == 1 && run.rows[0].size() == 32 + 5, "the row of a 32-character label");
                    }, ""});
    list.push_back({"a generated image whose enumeration replies fill 512 KiB",
                    [&data] { return std::vector<StandinDrive>{Drive('E', ImageVolume(data, {}, "bulk"))}; },
                    nullptr,
                    [&data](Run& run) {
                        const StandinVolume& v = run.Volume('E');
                        // Replies hold whole records, so a full one can stop a little short of the
                        // buffer's end. With 512 KiB replies, anything above 524288 - 600 = 523688
                        // bytes counts as full.
                        run.Expect(v.largestEnumReply > kScanReplyBytes - 600,
                                   "largest reply " + std::to_string(v.largestEnumReply) + " bytes");
                        run.Expect(v.enumReplies >= 2, "replies: " + std::to_string(v.enumReplies));
                        ExpectLumidexList(run, data, "bulk", 'E');
                    },
                    "bulk"});
    list.push_back({"records whose first $DATA piece sits in an extension record (raw volume reads)",
                    [&data] {
                        auto v = ImageVolume(data, {}, "details");
                        if (v) {
                            // The whole image is kept in memory to answer raw volume reads, since
                            // the $MFT's data alone does not cover the clusters outside it.
                            std::ifstream in(data.File("details.img"), std::ios::binary);
                            v->rawBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                        }
                        return std::vector<StandinDrive>{Drive('F', v)};
                    },
                    nullptr,
                    [&data](Run& run) {
                        ExpectLumidexList(run, data, "details", 'F');
                        int checked = 0;
                        for (const std::string& line : FileLines(data.File("details-moved.txt"))) {
                            unsigned long long record = 0, size = 0;
                            // Each line holds a record number and the size expected for it; lines
                            // that do not give both numbers are passed over.
                            if (std::sscanf(line.c_str(), "%llu %llu", &record, &size) != 2) continue;
                            const uint32_t readsBefore = run.Volume('F').rawReads;
                            FileDetails d;
                            const bool read = ReadVolumeDetails('F' - 'A', uint32_t(record), true, d);
                            run.Expect(read && d.hasSize && d.size == size,
                                       "record " + std::to_string(record) + ": size " + std::to_string(d.size) +
                                           ", istat says " + std::to_string(size));
                            // A right size is not enough: the counter must grow for this very
                            // record, which shows that the volume was read for it and the size did
                            // not come from elsewhere.
                            run.Expect(run.Volume('F').rawReads > readsBefore,
                                       "record " + std::to_string(record) + ": its attribute list was read raw");
                            ++checked;
                        }
                        // Guards against an empty or unreadable list, with which the loop would
                        // check nothing and the scenario would pass.
                        run.Expect(checked > 5, "records with $DATA in an extension record: " + std::to_string(checked));
                    },
                    "details"});
    list.push_back({"access denied: one box, the row stays",
                    [&data] {
                        StandinDrive d = Drive('C', ImageVolume(data));
                        // The volume stays attached although opening fails, so C: has objects that
                        // must not reach the index. D: shows that one refused drive does not stop
                        // the next.
                        d.openError = ERROR_ACCESS_DENIED;
                        return std::vector<StandinDrive>{d, Drive('D', GeneratedVolume(4))};
                    },
                    nullptr,
                    [](Run& run) {
                        run.Expect(run.rows.size() == 2, "both rows");
                        // Comparing the whole vector demands exactly one box with exactly this
                        // text; the 5 in it is ERROR_ACCESS_DENIED.
                        run.Expect(run.errorBoxes == std::vector<std::string>{"创建卷C失败 代码5"}, "one box for C:");
                    }, ""});
    return list;
}

// wchar_t is 16 bits wide on Windows, so the argument is already UTF-16 and only the pointer type
// changes.
std::string Narrow(const wchar_t* text) { return Utf16ToUtf8(reinterpret_cast<const char16_t*>(text)); }

}  // namespace

// Returns 2 for a missing argument, 1 when the setup or a check fails, and 0 when nothing failed.
int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: lumidex-volume-probe.exe DATA_DIR\n");
        return 2;
    }
    const Data data{Narrow(argv[1])};
    if (!data.Has("win10")) {
        std::printf("no win10 image data in %s\n", data.dir.c_str());
        return 1;
    }
    std::string missing;
    if (!InstallStandinSystem(missing)) {
        std::printf("the imports could not be patched: %s\n", missing.c_str());
        return 1;
    }
    int failed = 0;
    for (const Scenario& s : Scenarios(data)) {
        // A skipped scenario is not counted as failed, so the final "ok" can appear with some not
        // run; the skip lines tell which.
        if (!s.image.empty() && !data.Has(s.image)) {
            std::printf("  skip %s (no %s image: FUSE or root was missing when the data was made)\n", s.name.c_str(),
                        s.image.c_str());
            continue;
        }
        const Run run = RunScenario(s);
        std::printf("  %s %s\n", run.failures.empty() ? "ok  " : "FAIL", s.name.c_str());
        for (const std::string& f : run.failures) std::printf("       %s\n", f.c_str());
        if (!run.failures.empty()) ++failed;
        // Redirected output is buffered, so without the flush a crash in the next scenario could
        // lose the results printed so far.
        std::fflush(stdout);
    }
    // Not in the scenario table, and run while the imports are still patched. An empty list means
    // it passed; a failure adds one to the same count as the scenarios.
    const std::vector<std::string> offer = CheckRightsOffer(data.dir);
    std::printf("  %s the offer to start again with rights\n", offer.empty() ? "ok  " : "FAIL");
    for (const std::string& f : offer) std::printf("       %s\n", f.c_str());
    if (!offer.empty()) ++failed;
    std::printf("lumidex-volume-probe: %d scenario(s) failed\n", failed);
    if (failed == 0) std::printf("lumidex-volume-probe: ok\n");
    return failed == 0 ? 0 : 1;
}
