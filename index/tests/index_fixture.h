// Builds an index in the process-wide pools, lists and key map the way a
// scan leaves it (records carved in one order, lists sorted by name), and
// takes a snapshot of everything a save must keep, for comparing a loaded
// index with the one that was saved. Shared by the index file tests and the
// benchmark.
#pragma once

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/name_list.h"
#include "index/records.h"

class IndexFixture {
public:
    DirRecord* AddDir(int volume, uint32_t number, const std::u16string& name, const DirRecord* parent) {
        uint8_t bytes[kMaxCompactNameBytes];
        const int length = EncodeCompactName(bytes, name.data(), static_cast<int>(name.size()));
        auto* r = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(length)));
        InitDirWithParent(r, volume, number, parent, bytes, length,
                          IsNonAsciiEncoding(length, static_cast<int>(name.size())));
        dirs_.push_back(r);
        return r;
    }
    DirRecord* AddRoot(int volume) {
        const std::u16string name = {static_cast<char16_t>(u'A' + volume), u':'};
        return AddDir(volume, kRootRecordNumber, name, nullptr);
    }
    // ext empty: no extension.
    FileRecord* AddFile(uint32_t number, const std::u16string& base, std::u16string ext, const DirRecord* parent) {
        uint8_t bytes[kMaxCompactNameBytes];
        const int length = EncodeCompactName(bytes, base.data(), static_cast<int>(base.size()));
        int width = 0;
        int32_t id = -1;
        if (!ext.empty()) {
            id = ExtensionTable.FindOrAdd(ext.data(), static_cast<int>(ext.size()));
            width = ExtensionIdWidthFor(static_cast<uint32_t>(id));
        }
        auto* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(length, width, id)));
        InitFileWithParent(f, number, parent, bytes, length, IsNonAsciiEncoding(length, static_cast<int>(base.size())),
                           width, id);
        files_.push_back(f);
        return f;
    }
    // Sorts by name and fills DirList, FileList and DirKeyMap.
    void Publish() {
        std::vector<DirRecord*> dirs = dirs_;
        std::vector<FileRecord*> files = files_;
        SortRecordPointers(dirs.data(), dirs.size());
        SortRecordPointers(files.data(), files.size());
        for (DirRecord* d : dirs) DirList.Append(d);
        for (FileRecord* f : files) FileList.Append(f);
        std::vector<DirRecord*> byKey = dirs_;
        std::sort(byKey.begin(), byKey.end(), [](const DirRecord* a, const DirRecord* b) { return a->key < b->key; });
        for (DirRecord* d : byKey) DirKeyMap.Append(d->key, d);
    }

private:
    std::vector<DirRecord*> dirs_;
    std::vector<FileRecord*> files_;
};

// Every record in list order and the key map, as comparable text. Parents
// are named by key: their handles differ between a saving and a loading
// process, their keys do not.
struct IndexSnapshot {
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    std::vector<std::string> keys;
    bool operator==(const IndexSnapshot&) const = default;
};

inline std::string HexBytes(const uint8_t* p, int n) {
    std::string out;
    char two[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        out += two;
    }
    return out;
}

inline std::string DescribeDir(const DirRecord* d) {
    char head[64];
    const DirRecord* parent = d->Parent();
    std::snprintf(head, sizeof head, "%08x<%08x %04x ", d->key, parent ? parent->key : 0xFFFFFFFFu, d->nameInfo);
    return head + HexBytes(d->NameBytes(), d->NameLength());
}

inline IndexSnapshot TakeIndexSnapshot() {
    IndexSnapshot snap;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b) {
        const NameBlock* block = DirList.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s)
            snap.dirs.push_back("tag" + HexBytes(&block->tags.at[s], 1) + " " + DescribeDir(DirAt(block, s)));
    }
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b) {
        const NameBlock* block = FileList.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const FileRecord* f = FileAt(block, s);
            const DirRecord* parent = f->Parent();
            char head[96];
            std::snprintf(head, sizeof head, "%08x<%08x id%d slot%d size%u ", f->numberAndFlags,
                          parent ? parent->key : 0xFFFFFFFFu, f->ExtensionId(), f->IconSlot(), f->RecordSize());
            snap.files.push_back("tag" + HexBytes(&block->tags.at[s], 1) + " " + head +
                                 HexBytes(f->NameBytes(), f->NameLength()));
        }
    }
    for (uint32_t b = 0; b < DirKeyMap.BlockCount(); ++b) {
        const KeyBlock* block = DirKeyMap.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const KeyEntry& e = block->slots[s];
            char line[32];
            std::snprintf(line, sizeof line, "%08x=", e.key);
            snap.keys.push_back(line + (e.record ? DescribeDir(e.record) : std::string("none")));
        }
    }
    return snap;
}

// A volume of the shape real ones have: a tree of folders under the root,
// names that share prefixes, some Chinese and accented names, the common
// extensions and a long tail of rare ones, and names without extension.
inline void BuildSyntheticVolume(IndexFixture& fixture, int volume, uint32_t dirCount, uint32_t fileCount,
                                 uint32_t seed) {
    static const char16_t* const kWords[] = {u"Program", u"Files", u"Windows", u"System32", u"Users", u"Documents",
                                             u"report", u"image", u"setup", u"config", u"data", u"cache",
                                             u"报告", u"文件", u"项目", u"Résumé", u"backup", u"temp", u"lib",
                                             u"Microsoft", u"update", u"readme", u"photo", u"music"};
    static const char16_t* const kExtensions[] = {u"dll", u"exe", u"txt", u"jpg", u"png", u"xml", u"json",
                                                  u"lnk", u"ico", u"cur", u"doc", u"pdf", u"h", u"cpp"};
    std::mt19937 random(seed);
    auto word = [&] { return std::u16string(kWords[random() % (sizeof kWords / sizeof kWords[0])]); };
    auto name = [&](uint32_t n) {
        std::u16string text = word();
        if (random() % 2) text += u' ' + word();
        const std::string digits = std::to_string(n % 997);
        text.append(digits.begin(), digits.end());
        return text;
    };
    std::vector<const DirRecord*> dirs;
    dirs.push_back(fixture.AddRoot(volume));
    uint32_t number = 64;
    for (uint32_t i = 1; i < dirCount; ++i) {
        // A random recursive tree: depth about ln(folders), as on a disk.
        const DirRecord* parent = dirs[random() % dirs.size()];
        dirs.push_back(fixture.AddDir(volume, number++, name(i), parent));
    }
    for (uint32_t i = 0; i < fileCount; ++i) {
        const DirRecord* parent = dirs[random() % dirs.size()];
        std::u16string ext;
        const uint32_t pick = random() % 100;
        if (pick < 85) {
            ext = kExtensions[random() % (sizeof kExtensions / sizeof kExtensions[0])];
        } else if (pick < 95) {
            const std::string rare = "x" + std::to_string(random() % 400);  // ids past 255: 2-byte ids
            ext.assign(rare.begin(), rare.end());
        }
        fixture.AddFile(number++, name(i), ext, parent);
    }
}
