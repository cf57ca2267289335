// A READ_USN_JOURNAL reply on arbitrary bytes, walked and applied as the
// journal readers apply it to a small index. The walk must stop at the
// first record that does not hold together, never read past the reply and
// never move the read position past a record it did not apply; the index
// must stay in name order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/name_list.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "journal/change_applier.h"
#include "journal/journal_reader.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/messages.h"
#include "platform/usn_records.h"

namespace {

std::shared_ptr<MemoryVolume> volume;

// C: with a few folders and files, record numbers from 64 on (a reply's
// records find parents there: 5, 64, 65, ...).
void BuildIndex() {
    DropLoadedRecords();
    ForgetPendingDirRenames();
    ExtensionTable.ResetToBuiltIns();
    ScanVolumes();
}

void SetUpOnce() {
    SetErrorSink([](const std::string&) {});
    SetStatusSink([](const std::string&) {});
    BuildFoldTable();
    LoadZisortRanks();
    volume = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t docs = volume->MakeDirectory(root, u"Docs");
    volume->MakeDirectory(docs, u"报告");
    volume->MakeFile(docs, u"a.txt");
    volume->MakeFile(root, u"b.doc");
    VolumeSlots[2].volumeHandle = std::make_unique<SharedMemoryVolumeDevice>(volume);
    BuildIndex();
}

bool ListsInOrder() {
    const FileRecord* lastFile = nullptr;
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
            const FileRecord* f = FileAt(FileList.BlockAt(b), s);
            if (lastFile && CompareFileRecords(lastFile, f) > 0) return false;
            lastFile = f;
        }
    const DirRecord* lastDir = nullptr;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s) {
            const DirRecord* d = DirAt(DirList.BlockAt(b), s);
            if (lastDir && CompareDirRecords(lastDir, d) > 0) return false;
            lastDir = d;
        }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        SetUpOnce();
        return true;
    }();
    (void)ready;
    static uint32_t runs = 0;
    if (++runs % 512 == 0) BuildIndex();  // the pools only grow

    // The reply in a buffer of exactly its size, so that ASan sees any read
    // past it.
    const uint32_t bytes = uint32_t(size < kJournalReplyBytes ? size : kJournalReplyBytes);
    std::unique_ptr<uint8_t[]> reply(new uint8_t[bytes ? bytes : 1]);
    if (bytes) std::memcpy(reply.get(), data, bytes);

    // The plain walk: every record it gives lies inside the reply.
    UsnRecordReader reader(reply.get(), bytes);
    UsnRecordView record;
    uint32_t walked = 0, end = 8;
    while (reader.Next(record) == UsnParse::kRecord) {
        ++walked;
        end += record.recordLength;
        if (end > bytes || record.name + 2 * record.nameUnits > reply.get() + bytes) std::abort();
        if (record.recordLength == 0 || walked > bytes / kUsnRecordV2NameOffset) std::abort();  // no loop
    }

    const int64_t start = int64_t(runs % 3) * 4096;
    const ReplyOutcome outcome = ApplyJournalReply(2, reply.get(), bytes, start, nullptr);
    if (outcome.records != walked) std::abort();
    // The position moves only to the reply's cursor or to just behind an
    // applied record, and never backwards.
    if (outcome.next < start) std::abort();
    if (outcome.next != start && reader.HasCursor() && outcome.next > int64_t(reader.Cursor())) std::abort();
    if (!ListsInOrder()) std::abort();
    return 0;
}
