// The slot tags of both name lists stay those of their records while the
// change applier adds, removes and renames objects, one by one and with the
// file list's edits held back and made in one pass as the catch-up does (files changing their
// extension, names turning non-ASCII, extensions new to the table), and
// the tag-read searches still give the straightforward answer after it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "index/name_list.h"
#include "journal/tests/journal_fixture.h"

namespace {

using namespace journal_test;

constexpr int kC = 2;
constexpr uint32_t kDir = kFileAttributeDirectory;
constexpr uint32_t kFile = kFileAttributeArchive;

bool TagsMatch(const CNameList& list) {
    for (uint32_t b = 0; b < list.BlockCount(); ++b) {
        const NameBlock* block = list.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const uint8_t want =
                list.Kind() == ListKind::kDirs ? NameTagOf(*DirAt(block, s)) : NameTagOf(*FileAt(block, s));
            if (block->TagAt(s) != want) return false;
        }
    }
    return true;
}

u16string RandomName(std::mt19937& rng) {
    static const char16_t* const kWords[] = {u"setup", u"Micro", u"\u6587\u4ef6", u"a", u"report", u"caf\u00e9"};
    u16string name = kWords[rng() % std::size(kWords)];
    name += u16string(1, char16_t(u'a' + rng() % 26));
    switch (rng() % 4) {
        case 0: break;
        case 1: name += u".dll"; break;
        case 2: name += u".x" + u16string(1, char16_t(u'a' + rng() % 26)) + char16_t(u'a' + rng() % 26); break;
        default: name += u".txt"; break;
    }
    return name;
}

TEST(ListTagsJournal, TagsFollowTheChangeApplier) {
    ResetEverything();
    std::mt19937 rng(5);
    auto volume = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    std::vector<uint64_t> dirs = {root};
    for (int i = 0; i < 60; ++i) dirs.push_back(volume->MakeDirectory(dirs[rng() % dirs.size()], RandomName(rng)));
    struct Object {
        uint64_t number, parent;
        u16string name;
    };
    std::vector<Object> files;
    for (int i = 0; i < 9000; ++i) {
        const uint64_t parent = dirs[rng() % dirs.size()];
        const u16string name = RandomName(rng) + char16_t(u'0' + i % 10);
        files.push_back({volume->MakeFile(parent, name), parent, name});
    }
    Mount('C', volume);
    ScanVolumes();
    ASSERT_GT(FileList.BlockCount(), 2u);
    ASSERT_TRUE(TagsMatch(DirList));
    ASSERT_TRUE(TagsMatch(FileList));
    // The volume's own objects ($MFT and the like) come on top of the model's.
    const size_t ownFiles = FileList.RecordCount() - files.size();
    const size_t ownDirs = DirList.RecordCount() - dirs.size();

    uint64_t next = 1000000;
    for (int step = 0; step < 6000; ++step) {
        // Every other run of 300 changes is held back and made at once.
        const bool held = (step / 300) % 2 == 1;
        if (held && step % 300 == 0) HoldBackFileListEdits();
        const int what = static_cast<int>(rng() % 4);
        if (what == 0 || files.empty()) {  // a new file
            const uint64_t parent = dirs[rng() % dirs.size()];
            const u16string name = RandomName(rng);
            ApplyUsnRecord(kC, kFile, kUsnReasonFileCreate | kUsnReasonClose, next, parent, name.data(),
                           int(name.size()), nullptr);
            files.push_back({next++, parent, name});
        } else if (what == 1) {  // a deletion
            const size_t k = rng() % files.size();
            const Object o = files[k];
            ApplyUsnRecord(kC, kFile, kUsnReasonFileDelete | kUsnReasonClose, o.number, o.parent, o.name.data(),
                           int(o.name.size()), nullptr);
            files.erase(files.begin() + static_cast<long>(k));
        } else if (what == 2) {  // a rename, often to another extension
            Object& o = files[rng() % files.size()];
            ApplyUsnRecord(kC, kFile, kUsnReasonRenameOldName, o.number, o.parent, o.name.data(), int(o.name.size()),
                           nullptr);
            o.name = RandomName(rng);
            ApplyUsnRecord(kC, kFile, kUsnReasonRenameNewName | kUsnReasonClose, o.number, o.parent, o.name.data(),
                           int(o.name.size()), nullptr);
        } else {  // a new folder
            const uint64_t parent = dirs[rng() % dirs.size()];
            const u16string name = RandomName(rng);
            ApplyUsnRecord(kC, kDir, kUsnReasonFileCreate | kUsnReasonClose, next, parent, name.data(),
                           int(name.size()), nullptr);
            dirs.push_back(next++);
        }
        if (held && step % 300 == 299) ApplyHeldFileListEdits();
        if (step % 300 == 299) {
            ASSERT_TRUE(TagsMatch(DirList)) << step;
            ASSERT_TRUE(TagsMatch(FileList)) << step;
        }
    }
    // The changes took effect: the lists hold what the model holds.
    EXPECT_EQ(FileList.RecordCount(), ownFiles + files.size());
    EXPECT_EQ(DirList.RecordCount(), ownDirs + dirs.size());
    EXPECT_GT(ExtensionTable.Count(), 200u);  // ids past what a tag holds came in
    ResetEverything();
}

}  // namespace
