/*
 * Grows a pseudo-random directory tree on a MemoryVolume, one object per loop pass, from a single
 * seeded generator. Each pass picks a parent among the directories made so far, builds a name, and
 * then makes a directory, a file or a hard link. Since all choices draw from the same generator,
 * adding, dropping or reordering one draw changes everything built after it for a given seed.
 */
#include "platform/memory_volume/scale_tree.h"

#include <string>
#include <vector>

#include "platform/memory_volume/memory_volume.h"

namespace {

// A small fast generator (xorshift), so the tree does not depend on the
// standard library's distributions.
struct Random {
    uint64_t state;
    // The seed only reaches the low 32 bits, so the state can't start at zero, a value xorshift
    // would never leave.
    explicit Random(uint32_t seed) : state(0x9E3779B97F4A7C15ull ^ seed) {}
    uint64_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // n must not be 0, as it is the divisor.
    uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
};

const char16_t* const kWords[] = {
    u"system", u"windows", u"program", u"data", u"config", u"update", u"driver", u"setup", u"microsoft",
    u"common", u"shared", u"temp", u"cache", u"report", u"photo", u"music", u"video", u"backup",
    u"project", u"source", u"build", u"resource", u"locale", u"assembly", u"native", u"runtime", u"user",
    u"document", u"image", u"icon", u"font", u"help", u"log", u"service", u"network", u"security"};
const char16_t* const kChinese[] = {u"文件", u"报告", u"照片", u"音乐", u"项目", u"数据", u"备份", u"中文",
                                    u"系统", u"程序", u"设置", u"下载", u"新建文件夹", u"工作", u"资料"};
const char16_t* const kOther[] = {u"über", u"café", u"ファイル", u"Данные", u"😀", u"Ａｂｃ"};
// Weighted towards what Windows volumes hold most.
const char16_t* const kExtensions[] = {u"dll", u"dll", u"dll", u"exe", u"sys", u"mui", u"txt", u"xml", u"png",
                                       u"jpg", u"JPG", u"ini", u"log", u"dat", u"cat", u"manifest", u"js",
                                       u"h", u"cpp", u"pdf", u"docx", u"lnk", u"ico", u"tar.gz", u"mp3"};

template <size_t N>
const char16_t* Pick(Random& r, const char16_t* const (&items)[N]) {
    return items[r.Below(uint32_t(N))];
}

std::u16string MakeName(Random& r, uint64_t serial) {
    std::u16string name;
    const uint32_t kind = r.Below(100);
    if (kind < 5)
        name = Pick(r, kChinese);
    else if (kind < 6)
        name = Pick(r, kOther);
    else {
        name = Pick(r, kWords);
        if (r.Below(3) == 0) {
            name += r.Below(2) ? u"_" : u"-";
            name += Pick(r, kWords);
        }
        // Subtracting 0x20 works because kWords holds only names that start with a lowercase ASCII
        // letter; the other tables never get here.
        if (r.Below(4) == 0) name[0] = char16_t(name[0] - 0x20);  // Capitalised
    }
    // Keeps names in one directory apart and spreads them in the order.
    name += char16_t(u'0' + serial % 10);
    // The digit and letter repeat every 260 serials: serial 27 ends in "7c", and so does 287.
    name += std::u16string(1, char16_t(u'a' + (serial / 10) % 26));
    return name;
}

}  // namespace

ScaleTreeCounts BuildScaleTree(MemoryVolume& volume, uint64_t objects, uint32_t seed) {
    Random r(seed);
    ScaleTreeCounts counts;
    std::vector<uint64_t> dirs{MemoryVolume::RootReference()};
    // Runs parallel to dirs: depth[i] is the level of dirs[i], so both must grow together.
    std::vector<uint8_t> depth{0};
    std::vector<uint64_t> recentFiles;
    for (uint64_t i = 0; i < objects; ++i) {
        // New objects land mostly in recent directories, as installers write.
        const size_t span = dirs.size() < 64 ? dirs.size() : 64;
        // One pick in eight takes any directory, the rest one of the newest 64: with 100
        // directories, an index from 36 to 99.
        const size_t at = r.Below(8) == 0 ? r.Below(uint32_t(dirs.size())) : dirs.size() - 1 - r.Below(uint32_t(span));
        const uint64_t parent = dirs[at];
        std::u16string name = MakeName(r, i);
        const bool makeDirectory = r.Below(10) == 0 && depth[at] < 12;
        if (makeDirectory) {
            const uint64_t d = volume.MakeDirectory(parent, name);
            // A refused object still uses up its pass, so the counts can add up to less than
            // objects.
            if (!d) continue;
            dirs.push_back(d);
            depth.push_back(uint8_t(depth[at] + 1));
            ++counts.directories;
            continue;
        }
        if (r.Below(10) != 0) {
            name += u".";
            name += Pick(r, kExtensions);
        }
        if (r.Below(500) == 0 && !recentFiles.empty()) {
            // A hard link of an earlier file under another name.
            if (volume.AddHardLink(recentFiles[r.Below(uint32_t(recentFiles.size()))], parent, name) == 0)
                ++counts.hardLinks;
            continue;
        }
        const uint64_t f = volume.MakeFile(parent, name);
        if (!f) continue;
        ++counts.files;
        // The list stops growing at 1024, so hard links go to the first 1024 files made.
        if (recentFiles.size() < 1024) recentFiles.push_back(f);
    }
    return counts;
}
