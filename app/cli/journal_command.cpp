// `lumidex journal --volume C=IMAGE [--from USN]`: the volume's change
// journal, one record per line, read through FSCTL_READ_USN_JOURNAL as the
// program reads it (but with every reason, not only the four it applies):
//
//   USN <TAB> time (UTC) <TAB> record number <TAB> parent record number
//       <TAB> reasons by name, joined by "|" <TAB> attributes <TAB> name
//
// The journal's id and its first and next USN go to stderr first. Without
// --from the walk starts at the journal's first record.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/volume_index.h"
#include "platform/ntfs_controls.h"
#include "platform/ntfs_layout.h"
#include "platform/text_encoding.h"
#include "platform/usn_records.h"
#include "platform/volume_map.h"

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after bad usage, so an error
// never mixes with piped records.
void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: lumidex journal --volume LETTER=IMAGE [--from USN]\n"
                     "  prints every change-journal record of the volume, one per line:\n"
                     "  USN, time (UTC), record, parent record, reasons, attributes, name\n"
                     "  --from USN   start at this USN (decimal or 0x hex) instead of the first record\n");
}

// Pairs one reason bit with its printed name. The order of the table's rows is the order of the
// names in the output.
struct ReasonName {
    uint32_t flag;
    const char* name;
};
// The USN_REASON_ flags under their published names, without the prefix.
const ReasonName kReasonNames[] = {
    {kUsnReasonDataOverwrite, "DATA_OVERWRITE"},
    {kUsnReasonDataExtend, "DATA_EXTEND"},
    {kUsnReasonDataTruncation, "DATA_TRUNCATION"},
    {kUsnReasonNamedDataOverwrite, "NAMED_DATA_OVERWRITE"},
    {kUsnReasonNamedDataExtend, "NAMED_DATA_EXTEND"},
    {kUsnReasonNamedDataTruncation, "NAMED_DATA_TRUNCATION"},
    {kUsnReasonFileCreate, "FILE_CREATE"},
    {kUsnReasonFileDelete, "FILE_DELETE"},
    {kUsnReasonEaChange, "EA_CHANGE"},
    {kUsnReasonSecurityChange, "SECURITY_CHANGE"},
    {kUsnReasonRenameOldName, "RENAME_OLD_NAME"},
    {kUsnReasonRenameNewName, "RENAME_NEW_NAME"},
    {kUsnReasonIndexableChange, "INDEXABLE_CHANGE"},
    {kUsnReasonBasicInfoChange, "BASIC_INFO_CHANGE"},
    {kUsnReasonHardLinkChange, "HARD_LINK_CHANGE"},
    {kUsnReasonCompressionChange, "COMPRESSION_CHANGE"},
    {kUsnReasonEncryptionChange, "ENCRYPTION_CHANGE"},
    {kUsnReasonObjectIdChange, "OBJECT_ID_CHANGE"},
    {kUsnReasonReparsePointChange, "REPARSE_POINT_CHANGE"},
    {kUsnReasonStreamChange, "STREAM_CHANGE"},
    {kUsnReasonTransactedChange, "TRANSACTED_CHANGE"},
    {kUsnReasonIntegrityChange, "INTEGRITY_CHANGE"},
    {kUsnReasonClose, "CLOSE"},
};

// Collects the name of each set bit and remembers in named which bits were covered. For example
// 0x80000100 gives "FILE_CREATE|CLOSE", and a reason of 0 gives "0", so the column is never empty.
std::string ReasonText(uint32_t reason) {
    std::string out;
    uint32_t named = 0;
    for (const ReasonName& r : kReasonNames)
        if (reason & r.flag) {
            if (!out.empty()) out += '|';
            out += r.name;
            named |= r.flag;
        }
    if (reason & ~named) {  // flags newer than this table
        char rest[16];
        // The bits without a name are printed together as one hex number, so no set bit is lost.
        // The text takes 10 characters and the terminator, which fits in 16.
        std::snprintf(rest, sizeof rest, "0x%08" PRIx32, reason & ~named);
        if (!out.empty()) out += '|';
        out += rest;
    }
    return out.empty() ? "0" : out;
}

// A FILETIME as "2024-03-01 12:34:56.1234567" (UTC); "-" for 0.
std::string TimeText(int64_t fileTime) {
    // Negative values also give "-", so the arithmetic below starts from 1601 at the earliest.
    if (fileTime <= 0) return "-";
    constexpr int64_t kTicksPerSecond = 10000000;
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    // A FILETIME counts 100 ns ticks from 1601. Dividing first and then moving the epoch gives
    // Unix seconds, which are negative for times before 1970.
    int64_t seconds = fileTime / kTicksPerSecond - kSecondsFrom1601To1970;
    const int64_t ticks = fileTime % kTicksPerSecond;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // C++ division rounds toward zero, so a time before 1970 can leave a negative remainder. One
    // second before 1970 gives days 0 and rest -1; this turns it into day -1 and second 86399,
    // which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    days += 719468;
    // The shift above makes day 0 fall on 0000-03-01. Years that begin in March have the leap day
    // at their end, and each era is 400 years of 146097 days. For 2024-03-01, day 19783 becomes
    // 739251: era 5, dayOfEra 8766.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days so that dividing by 365 gives whole years. With dayOfEra 8766 it is
    // (8766 - 6) / 365 = 24, and dayOfYear is then 0, the first of March.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months are counted from March as 0 to February as 11. For 2024-02-29 dayOfYear is 365, so mp
    // is 11, day is 365 - 337 + 1 = 29 and month is 2.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they need one year more:
    // 2024-02-29 has yearOfEra 23 in era 5, and 23 + 2000 + 1 = 2024.
    const int64_t year = yearOfEra + era * 400 + (month <= 2);
    char text[48];
    std::snprintf(text, sizeof text, "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02" PRId64 ":%02" PRId64 ":%02" PRId64
                  ".%07" PRId64,
                  year, month, day, rest / 3600, rest / 60 % 60, rest % 60, ticks);
    return text;
}

// Accepts a whole number from 0 to INT64_MAX and leaves out untouched on failure. A leading sign
// is refused first because strtoull would take "-1" and wrap it to a huge value.
bool ParseUsn(const std::string& text, int64_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // errno catches numbers too large for 64 bits, and *end catches trailing text such as "12x".
    // The upper limit is there because USNs are signed.
    if (errno != 0 || end == text.c_str() || *end != 0 || value > uint64_t(INT64_MAX)) return false;
    out = int64_t(value);
    return true;
}

void PrintRecord(const UsnRecordView& r) {
    std::u16string name(r.nameUnits, u'\0');
    // The buffer is made as large as the record's name and then cut to the count CopyUsnName
    // returns.
    name.resize(CopyUsnName(r, name.data(), r.nameUnits));
    // An NTFS file reference holds a sequence number above the record number; the mask leaves the
    // record number, which is what `lumidex list` prints too.
    std::printf("%" PRId64 "\t%s\t%" PRIu64 "\t%" PRIu64 "\t%s\t0x%08" PRIx32 "\t%s\n", r.usn,
                TimeText(r.timeStamp).c_str(), r.fileReferenceNumber & ntfs::kReferenceRecordMask,
                r.parentFileReferenceNumber & ntfs::kReferenceRecordMask, ReasonText(r.reason).c_str(),
                r.fileAttributes, Utf16ToUtf8(name).c_str());
}

}  // namespace

int RunJournalCommand(int argc, char** argv) {
    std::string volumeText;
    int64_t from = 0;
    bool haveFrom = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (TakeOptionValue(argc, argv, i, "--volume", value)) {
            if (!volumeText.empty()) {
                std::fprintf(stderr, "lumidex journal: give one --volume\n");
                return 2;
            }
            volumeText = value;
        } else if (TakeOptionValue(argc, argv, i, "--from", value)) {
            if (!ParseUsn(value, from)) {
                std::fprintf(stderr, "lumidex journal: --from needs a USN (a number from 0), not \"%s\"\n",
                             value.c_str());
                return 2;
            }
            haveFrom = true;
        } else {
            std::fprintf(stderr, "lumidex journal: unknown argument \"%s\"\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }
    if (volumeText.empty()) {
        std::fprintf(stderr, "lumidex journal: no --volume given\n");
        PrintUsage(stderr);
        return 2;
    }
    VolumeMapEntry entry;
    std::string message;
    if (!ParseVolumeMapEntry(volumeText, entry, message)) {
        std::fprintf(stderr, "lumidex journal: %s\n", message.c_str());
        return 2;
    }
    MappedDriveSource drives;
    uint32_t error = drives.AddImage(entry, message);
    if (error != kErrorSuccess) {
        std::fprintf(stderr, "lumidex journal: %s\n", message.c_str());
        return 2;
    }
    std::unique_ptr<VolumeDevice> device = drives.OpenVolume(entry.letter, error);
    if (!device) {
        std::fprintf(stderr, "lumidex journal: cannot open drive %c: (error %u)\n", entry.letter, error);
        return 2;
    }
    UsnJournalData journal{};
    error = device->QueryUsnJournal(journal);
    if (error == kErrorJournalNotActive) {
        std::fprintf(stderr, "lumidex journal: drive %c: has no change journal ($Extend\\$UsnJrnl)\n", entry.letter);
        return 2;
    }
    if (error != kErrorSuccess) {
        std::fprintf(stderr, "lumidex journal: the journal of drive %c: cannot be read (error %u)\n", entry.letter,
                     error);
        return 2;
    }
    std::fprintf(stderr, "%c: journal 0x%016" PRIx64 ", first USN %" PRId64 ", next USN %" PRId64 "\n", entry.letter,
                 journal.usnJournalId, journal.firstUsn, journal.nextUsn);

    ReadUsnJournalData request{};
    request.startUsn = haveFrom ? from : 0;
    request.reasonMask = 0xFFFFFFFF;
    request.usnJournalId = journal.usnJournalId;
    std::vector<uint8_t> reply(64 * 1024);
    uint64_t printed = 0;
    for (;;) {
        uint32_t bytes = 0;
        error = device->ReadUsnJournal(request, reply.data(), uint32_t(reply.size()), bytes);
        if (error == kErrorJournalEntryDeleted) {
            std::fprintf(stderr,
                         "lumidex journal: USN %" PRId64 " is no longer in the journal (its first USN is %" PRId64
                         ")\n",
                         request.startUsn, journal.firstUsn);
            return 2;
        }
        if (error != kErrorSuccess) {
            std::fprintf(stderr, "lumidex journal: reading at USN %" PRId64 " failed (error %u)\n", request.startUsn,
                         error);
            return 2;
        }
        UsnRecordReader reader(reply.data(), bytes);
        if (!reader.HasCursor()) break;
        UsnRecordView record;
        UsnParse parse;
        uint32_t inReply = 0;
        while ((parse = reader.Next(record)) == UsnParse::kRecord) {
            PrintRecord(record);
            ++inReply;
        }
        printed += inReply;
        if (parse == UsnParse::kCorrupt) {
            std::fprintf(stderr, "lumidex journal: a damaged record in the reply for USN %" PRId64 "; stopped\n",
                         request.startUsn);
            return 2;
        }
        // The end: a position that does not move on.
        const int64_t next = int64_t(reader.Cursor());
        if (next <= request.startUsn) break;
        request.startUsn = next;
    }
    std::fprintf(stderr, "%" PRIu64 " records\n", printed);
    if (const uint64_t skipped = device->SkippedJournalRecordCount()) {
        std::fprintf(stderr, "lumidex journal: %" PRIu64 " damaged journal records could not be read (not printed)\n",
                     skipped);
        return kExitVolumeDamaged;
    }
    return 0;
}
