/*
 * Builds a folder and file tree from one random stream, loads it into the global index and can
 * then write it out as text. NameMaker draws names and extensions, CarveDir and CarveFile turn
 * them into pool records, and BuildSyntheticCorpus picks the parents, fills DirKeyMap and hands
 * sorted pointers to DirList and FileList. NameMaker's generator also drives the shuffle and the
 * choice of parents, so one extra draw changes what comes after it. WriteCorpusNames and
 * WriteCorpusPaths read the global lists, not the returned SyntheticCorpus, so they write whatever
 * is loaded when they are called.
 */
#include "bench/support/synthetic_corpus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/file_order.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "platform/text_encoding.h"

namespace {

// The order matters: Skewed favours the front of the array, so a word moved forward turns up more
// often. A changed length shifts which word a given draw picks.
const char* const kWords[] = {
    "microsoft", "windows", "Microsoft", "Windows", "system32", "WinSxS", "amd64", "x86", "wow64", "api", "ms", "win",
    "core", "file", "l1", "l2", "Setup", "Update", "Driver", "Store", "Cache", "Temp", "Program", "Files", "Common",
    "Resources", "en-US", "zh-CN", "Fonts", "Help", "Logs", "Users", "AppData", "Local", "Roaming", "Packages",
    "assembly", "NativeImages", "policy", "catalog", "spool", "print", "net", "Framework", "config", "data", "image",
    "icon", "shell", "explorer", "kernel32", "ntdll", "user32", "gdi32", "dx", "audio", "video", "media", "player",
    "service", "host", "runtime", "broker", "task", "scheduler", "security", "defender", "edge", "office", "report",
    "invoice", "photo", "music", "document", "backup", "archive", "Deployment", "Component", "Based", "Servicing",
    "Stack", "Client", "Server", "Package", "Feature", "OnDemand", "Language", "Pack", "Speech", "Input", "Ink",
    "Touch", "Display", "Network", "Wireless", "Bluetooth", "Storage", "Provider", "Manager", "Agent", "Telemetry",
    "Diagnostics", "Performance", "Counter", "Event", "Trace", "Registry", "Profile", "Desktop", "Start", "Menu",
    "Taskbar", "Notification", "Search", "Index", "Cortana", "Photos", "Camera", "Calculator", "Notepad", "Paint",
};
// An entry listed twice is drawn twice as often: "" and "-" have two chances in seven each, the
// other three one.
const char* const kSeparators[] = {"", "-", "_", ".", " ", "-", ""};
const char16_t kChinese[] = u"文件资料报告照片音乐文档系统设置新建夹下载图片视频项目工作备份年月日会议记录合同"
                            u"客户销售财务计划总结学习笔记中国北京上海广州深圳公司部门人员管理数据表格演示";
// Each entry has room for 11 units and the terminator; Überblick, the longest here, takes 9.
const char16_t kOtherScripts[][12] = {u"ファイル", u"データ", u"Документ", u"Bericht", u"Überblick", u"café",
                                     u"résumé", u"Ελλάδα", u"사진", u"файл"};

struct Extension {
    const char* text;  // null: no extension
    // Relative, not a percentage: the weights add up to 1063, so dll with 300 goes to about 28% of
    // the files, and about 3% get no extension.
    int weight;
};
const Extension kExtensions[] = {
    {"dll", 300}, {"mui", 80}, {"manifest", 80}, {"cat", 50}, {"exe", 50}, {"xml", 60}, {"png", 50}, {"sys", 30},
    {"txt", 30},  {"js", 30},  {"json", 20},     {"ini", 20}, {"inf", 20}, {"dat", 20}, {"log", 20}, {"jpg", 20},
    {"etl", 10},  {"doc", 8},  {"docx", 8},      {"pdf", 10}, {"mp3", 10}, {"lnk", 10}, {"html", 10}, {"css", 8},
    {"ttf", 8},   {"ico", 6},  {"cab", 6},       {"msi", 4},  {"zip", 4},  {"wav", 4},  {"mp4", 3},  {"xlsx", 3},
    {"pnf", 10},  {"mum", 20}, {"h", 5},         {"cpp", 3},  {"py", 3},   {nullptr, 30},
};

class NameMaker {
public:
    explicit NameMaker(uint32_t seed) : rng_(seed) {
        // Summed from the table, so that entries can be added or reweighted without touching
        // ExtensionText.
        for (const Extension& e : kExtensions) totalWeight_ += e.weight;
    }

    std::u16string Name() {
        // Draws 0 to 49 of 1000 give a Chinese name and 50 to 59 one in another script; the rest
        // join one to four entries of kWords with a single separator.
        const uint32_t kind = rng_() % 1000;
        if (kind < 50) return Chinese();
        if (kind < 60) return Other();
        std::string name;
        const int words = 1 + static_cast<int>(rng_() % 4);
        const char* separator = kSeparators[rng_() % std::size(kSeparators)];
        for (int i = 0; i < words; ++i) {
            if (i > 0) name += separator;
            name += kWords[Skewed(std::size(kWords))];
        }
        // Of ten draws two add a version, one a hash and one a number below 100; the other six
        // leave the words bare.
        const uint32_t tail = rng_() % 10;
        if (tail < 2) {  // a version, as in WinSxS and Framework folders
            // The longest version, _10.3.29999.1999, takes 17 bytes with its terminator.
            char version[32];
            std::snprintf(version, sizeof version, "_%u.%u.%u.%u", unsigned(rng_() % 11), unsigned(rng_() % 4),
                          unsigned(rng_() % 30000), unsigned(rng_() % 2000));
            name += version;
        } else if (tail < 3) {  // a hash
            char hash[24];
            std::snprintf(hash, sizeof hash, "_%08x%08x", unsigned(rng_()), unsigned(rng_()));
            name += hash;
        } else if (tail < 4) {
            name += std::to_string(rng_() % 100);
        }
        return Utf8ToUtf16(name);
    }

    // Null for a file without extension.
    const char* ExtensionText() {
        // The draw walks down the table, each entry taking its weight off: 350 is past dll's 300,
        // leaves 50, and 50 is below mui's 80, so it gives mui. A draw is below the total, so it
        // ends at an entry before the loop runs out.
        int pick = static_cast<int>(rng_() % totalWeight_);
        for (const Extension& e : kExtensions) {
            if (pick < e.weight) return e.text;
            pick -= e.weight;
        }
        return nullptr;
    }

    // Handed out by reference, so that the caller's draws advance the same stream as the names.
    std::mt19937& Rng() { return rng_; }

private:
    // Lower indexes far more often, as common words are.
    size_t Skewed(size_t n) {
        // Squaring a uniform value pulls it towards 0: with n = 100, u = 0.5 gives index 25, so
        // half of the draws land in the first quarter. The cap at n - 1 keeps a product rounded up
        // to n inside the array.
        const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
        return std::min(n - 1, static_cast<size_t>(u * u * static_cast<double>(n)));
    }
    std::u16string Chinese() {
        std::u16string s;
        // Leaves out the literal's terminator, which would otherwise be drawn as a character.
        const size_t count = std::size(kChinese) - 1;
        // Two to six characters; one name in three then gets a number from 0 to 2024.
        for (int i = 2 + static_cast<int>(rng_() % 5); i > 0; --i) s += kChinese[rng_() % count];
        if (rng_() % 3 == 0) s += Utf8ToUtf16(std::to_string(rng_() % 2025));
        return s;
    }
    std::u16string Other() {
        std::u16string s = kOtherScripts[rng_() % std::size(kOtherScripts)];
        s += Utf8ToUtf16(" " + std::to_string(rng_() % 500));
        return s;
    }

    std::mt19937 rng_;
    int totalWeight_ = 0;
};

// Encodes the name and creates the folder's record in DirPool. The parent is null for the root
// only, and the result is null when the pool gives no memory. Longer names are cut to
// kMaxNameUnits.
DirRecord* CarveDir(uint32_t number, DirRecord* parent, const std::u16string& name) {
    uint8_t bytes[3 * kMaxNameUnits];
    const int units = std::min<int>(static_cast<int>(name.size()), kMaxNameUnits);
    const int n = EncodeCompactName(bytes, name.data(), units);
    auto* r = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(n)));
    // The 2 is volume C, counted from A as 0.
    if (r) InitDirWithParent(r, 2, number, parent, bytes, n, IsNonAsciiEncoding(n, units));
    return r;
}

// Like CarveDir, but the extension goes into ExtensionTable and the record carries only its id.
// The id must be known before the allocation, because its width is part of the record's size.
FileRecord* CarveFile(uint32_t number, DirRecord* parent, const std::u16string& base, const char* extension) {
    uint8_t bytes[3 * kMaxNameUnits];
    // Ten units stay free for the dot and the extension; manifest, the longest in kExtensions,
    // needs nine with its dot.
    const int units = std::min<int>(static_cast<int>(base.size()), kMaxNameUnits - 10);
    const int n = EncodeCompactName(bytes, base.data(), units);
    int width = 0;
    int32_t id = 0;
    if (extension) {
        std::u16string text = Utf8ToUtf16(extension);
        id = ExtensionTable.FindOrAdd(text.data(), static_cast<int>(text.size()));
        width = ExtensionIdWidthFor(static_cast<uint32_t>(id));
    }
    auto* r = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(n, width, id)));
    if (r) InitFileWithParent(r, number, parent, bytes, n, IsNonAsciiEncoding(n, units), width, id);
    return r;
}

// Puts together what CarveFile took apart: the decoded base name, a dot and the text of the
// extension id. A negative id stands for no extension. The ids mean something only while
// ExtensionTable still holds this corpus's entries.
std::u16string FileName(const FileRecord* f) {
    char16_t units[kDecodeBufferUnits];
    // Capped one below the buffer's size, which bounds how much of the stored name is decoded.
    const int n = DecodeCompactName(units, f->NameBytes(), std::min(f->NameLength(), kDecodeBufferUnits - 1));
    std::u16string name(units, n);
    if (f->ExtensionId() >= 0) name += u'.' + std::u16string(ExtensionTable.TextOf(f->ExtensionId()));
    return name;
}

std::u16string DirName(const DirRecord* d) {
    char16_t units[kDecodeBufferUnits];
    const int n = DecodeCompactName(units, d->NameBytes(), std::min(d->NameLength(), kDecodeBufferUnits - 1));
    return std::u16string(units, n);
}

// C:\Windows\ as /C:/Windows, so that path tools see the base names.
std::string SlashPath(std::u16string path) {
    if (!path.empty() && path.back() == u'\\') path.pop_back();
    for (char16_t& c : path)
        if (c == u'\\') c = u'/';
    return "/" + Utf16ToUtf8(path);
}

}  // namespace

SyntheticCorpus BuildSyntheticCorpus(uint64_t objects, uint32_t seed) {
    // Old records and extension ids go first, so that nothing of an earlier corpus mixes with the
    // new one.
    DropLoadedRecords();
    ExtensionTable.ResetToBuiltIns();

    SyntheticCorpus corpus;
    NameMaker names(seed);
    std::mt19937& rng = names.Rng();
    // The root counts as one of the folders: 100000 objects give 10000 folders, which are the root
    // and 9999 marks in isDir, and 90000 files.
    const uint64_t folderCount = std::max<uint64_t>(1, objects / 10);

    // Record numbers follow the shuffled order, as in a master file table:
    // the carving order, and so the memory order, has nothing to do with
    // the name order.
    std::vector<DirRecord*> dirs;
    dirs.reserve(folderCount);
    DirRecord* root = CarveDir(kRootRecordNumber, nullptr, u"C:");
    dirs.push_back(root);
    // The root keeps its own record number; the other objects count up from 16 in the order they
    // are carved.
    uint32_t number = 16;
    std::vector<uint8_t> isDir(objects, 0);
    for (uint64_t i = 1; i < folderCount; ++i) isDir[i] = 1;
    // Slot 0 is the root, already carved, so the shuffle and the loop below both start at 1.
    std::shuffle(isDir.begin() + 1, isDir.end(), rng);
    std::vector<FileRecord*> files;
    files.reserve(objects - folderCount);
    // Folders by depth (the root is depth 0). A Windows system volume has
    // paths of a few levels to a dozen, about 100 characters on average:
    // each new folder picks its depth (mostly 2 to 6) and a parent one
    // level up.
    constexpr int kMaxDepth = 12;
    // Holds indexes into dirs, one list for each depth. They fit only until dirs is sorted, so the
    // whole tree must be built before that.
    std::vector<std::vector<uint32_t>> byDepth(kMaxDepth + 1);
    byDepth[0].push_back(0);
    // The weights add up to 100 and so read as percentages: depths 2 to 6 take 78. The 0 for depth
    // 0 keeps every draw at 1 or more, so that d - 1 below is a valid level.
    static const int kDepthWeights[kMaxDepth + 1] = {0, 6, 14, 20, 20, 14, 10, 6, 4, 3, 1, 1, 1};
    std::discrete_distribution<int> pickDepth(std::begin(kDepthWeights), std::end(kDepthWeights));
    for (uint64_t i = 1; i < objects; ++i) {
        if (isDir[i]) {
            // A depth whose parent level is still empty moves up until one has a folder: with only
            // the root present, a draw of 5 ends as 1. The root's level is never empty, so this
            // stops at 1 at the latest.
            int d = pickDepth(rng);
            while (byDepth[d - 1].empty()) --d;
            const std::vector<uint32_t>& level = byDepth[d - 1];
            // Mostly a recent folder of that level, as a scan meets them.
            const size_t span = std::min<size_t>(level.size(), 256);
            // Three draws in four take one of the level's last 256 folders, the fourth any folder
            // of that level.
            const uint32_t parent = rng() % 4 ? level[level.size() - 1 - rng() % span] : level[rng() % level.size()];
            DirRecord* dir = CarveDir(number++, dirs[parent], names.Name());
            // A failed allocation leaves the object out but uses up its number, so the corpus can
            // end up smaller than asked for.
            if (dir) {
                // The index is dirs.size() before the push, so this line must come before the next
                // one.
                byDepth[d].push_back(static_cast<uint32_t>(dirs.size()));
                dirs.push_back(dir);
            }
        } else {
            // Files go mostly into recent folders, some anywhere.
            const size_t span = std::min<size_t>(dirs.size(), 64);
            const size_t parent = rng() % 4 ? dirs.size() - 1 - rng() % span : rng() % dirs.size();
            FileRecord* f = CarveFile(number++, dirs[parent], names.Name(), names.ExtensionText());
            if (f) files.push_back(f);
        }
    }
    // The key map in ascending key order (record numbers grow).
    for (DirRecord* d : dirs) DirKeyMap.InsertOrReplace(d->key, d);
    // Extensions are not in these sums, since a file record stores only their id.
    for (DirRecord* d : dirs) corpus.nameBytes += d->NameLength();
    for (FileRecord* f : files) corpus.nameBytes += f->NameLength();
    // Only the pointers move here; the records stay where they were carved.
    SortRecordPointers(dirs.data(), dirs.size());
    SortRecordPointers(files.data(), files.size());
    // As the scan ends: the files copied into memory in list order.
    const auto recarveStart = std::chrono::steady_clock::now();
    // Must follow the sort, whose order it copies, and come before FileList is filled, so that the
    // list takes the pointers as the copy leaves them. A failure is only reported and the lists
    // are still filled.
    if (!CarveFilesInOrder(FilePool, files.data(), files.size()))
        std::fprintf(stderr, "corpus: no memory for the re-carve\n");
    corpus.recarveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - recarveStart).count();
    DirList.AppendMany(reinterpret_cast<void* const*>(dirs.data()), dirs.size());
    FileList.AppendMany(reinterpret_cast<void* const*>(files.data()), files.size());
    // Counted from what was carved, not from the requested number.
    corpus.folders = dirs.size();
    corpus.files = files.size();
    corpus.objects = corpus.folders + corpus.files;
    return corpus;
}

// Returns false when the file cannot be opened or when closing it fails; fclose writes out what is
// still buffered, so a late write error shows there.
bool WriteCorpusNames(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b) {
        const NameBlock* block = DirList.BlockAt(b);
        for (uint32_t i = block->begin; i < block->end; ++i)
            std::fprintf(out, "%s\n", Utf16ToUtf8(DirName(DirAt(block, i))).c_str());
    }
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b) {
        const NameBlock* block = FileList.BlockAt(b);
        for (uint32_t i = block->begin; i < block->end; ++i)
            std::fprintf(out, "%s\n", Utf16ToUtf8(FileName(FileAt(block, i))).c_str());
    }
    return std::fclose(out) == 0;
}

// Collects all paths in memory first, because the lists are in name order and the output is not.
// The file is opened only after the sort.
bool WriteCorpusPaths(const std::string& path) {
    std::vector<std::string> paths;
    paths.reserve(DirList.RecordCount() + FileList.RecordCount());
    std::vector<char16_t> buffer(kMaxPathUnits);
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b) {
        const NameBlock* block = DirList.BlockAt(b);
        for (uint32_t i = block->begin; i < block->end; ++i) {
            const int n = BuildDirectoryPath(buffer.data(), kMaxPathUnits, DirAt(block, i));
            paths.push_back(SlashPath(std::u16string(buffer.data(), n)));
        }
    }
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b) {
        const NameBlock* block = FileList.BlockAt(b);
        for (uint32_t i = block->begin; i < block->end; ++i) {
            const FileRecord* f = FileAt(block, i);
            const int n = BuildDirectoryPath(buffer.data(), kMaxPathUnits, f->Parent());
            paths.push_back(SlashPath(std::u16string(buffer.data(), n) + FileName(f)));
        }
    }
    std::sort(paths.begin(), paths.end());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    for (const std::string& p : paths) std::fprintf(out, "%s\n", p.c_str());
    return std::fclose(out) == 0;
}
