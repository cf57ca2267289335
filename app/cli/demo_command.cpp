// `lumidex demo`: a fixed set of file names, turned into FileRecords the way
// the index stores them (CompactName base name, extension id), sorted with
// SortRecordPointers and printed one per line in UTF-8.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "index/collation.h"
#include "index/extension_table.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "platform/text_encoding.h"

namespace {

// Chosen to show each rule of the order; the comment says which.
const char* const kSampleNames[] = {
    "readme.txt",  "README.TXT",  "Readme.md",   "readme",    // case folds; no extension last
    "notes.docx",  "notes",       "notes.doc",   "notes.txt",  // extension texts decide
    "ab",          "a_b",         "abc",         "Zeta.log",   // '_' sorts below letters; prefixes first
    "setup.exe",   "Lumidex.lnk", ".gitignore",  "2024 report.pdf",
    "中文.txt",    "字典.pdf",    "一.txt",      "水.png",     // ideographs by pinyin
    "阿里.zip",    "啊.wav",      "爱情.mp3",    "报告.doc",
    "囗.txt",                                                  // unranked: after every ranked ideograph
    "アニメ.mkv",  "カメラ.jpg",                               // katakana by code unit
    "Ａｂｃ.txt",                                               // full-width letters, not folded
    "㐀.txt",      "😀.png",      "über.txt",                  // other non-ASCII by code unit
};

FileRecord* MakeRecord(const std::u16string& fullName) {
    // The extension is what follows the last full stop.
    const size_t dot = fullName.rfind(u'.');
    std::u16string base = fullName, extension;
    int32_t id = -1;
    int width = 0;
    if (dot != std::u16string::npos) {
        base = fullName.substr(0, dot);
        extension = fullName.substr(dot + 1);
        id = ExtensionTable.FindOrAdd(extension.data(), static_cast<int>(extension.size()));
        if (id >= 0) width = ExtensionIdWidthFor(static_cast<uint32_t>(id));
    }
    std::vector<uint8_t> name(3 * base.size());
    const int bytes = EncodeCompactName(name.data(), base.data(), static_cast<int>(base.size()));
    const uint32_t size = FileRecordSize(bytes, width, id);
    auto* record = reinterpret_cast<FileRecord*>(FilePool.Alloc(size));
    if (!record) return nullptr;
    InitFileWithParent(record, 0, nullptr, name.data(), bytes, IsNonAsciiEncoding(bytes, static_cast<int>(base.size())),
                       width, id);
    return record;
}

std::string DisplayName(const FileRecord* record) {
    char16_t units[kDecodeBufferUnits];
    const int count = DecodeCompactName(units, record->NameBytes(), record->NameLength());
    std::u16string name(units, static_cast<size_t>(count));
    const int32_t id = record->ExtensionId();
    if (id >= 0) name += u"." + std::u16string(ExtensionTable.TextOf(id));
    return Utf16ToUtf8(name);
}

}  // namespace

int RunDemoCommand(int argc, char** argv) {
    if (argc == 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
        std::printf("usage: lumidex demo\n  prints sample names in the program's name order\n");
        return 0;
    }
    if (argc != 0) {
        std::fprintf(stderr, "usage: lumidex demo\n");
        return 2;
    }
    ExtensionTable.ResetToBuiltIns();
    std::vector<FileRecord*> records;
    for (const char* name : kSampleNames) {
        FileRecord* record = MakeRecord(Utf8ToUtf16(name));
        if (!record) {
            std::fprintf(stderr, "lumidex: out of memory\n");
            return 2;
        }
        records.push_back(record);
    }
    SortRecordPointers(records.data(), records.size());
    for (const FileRecord* record : records) std::printf("%s\n", DisplayName(record).c_str());
    return 0;
}
