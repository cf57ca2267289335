// Long random sequences of inserts and removals, applied both to the list and
// to a plain vector model, with the order, the counts and the look-ups
// checked as they go. Names repeat on purpose: equal names, names that
// differ only in letter case, the same name under other parents and, for
// files, the same name and record number on two volumes.
//
// Two scales: the insertion rules on blocks of 8 slots, where a few hundred
// records make dozens of blocks and every step is checked in full; and the
// real lists with 4096-slot blocks, started from a bulk-built sorted list.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/blocked_array.h"
#include "index/name_list.h"
#include "index/tests/list_test_records.h"

namespace {

using namespace list_test;

// Makes the records of a run: new ones, twins of existing ones, and the
// probes to remove them.
class RecordMaker {
public:
    RecordMaker(bool isDir, uint32_t seed) : isDir_(isDir), random_(seed) {
        for (int v = 0; v < 4; ++v) roots_.push_back(MakeDir(v, 5, Widen(std::string(1, char('C' + v)) + ":")));
    }

    std::mt19937& Random() { return random_; }

    // A fresh record; sometimes a twin of `like` (an equal name in another
    // parent, or for files the same record number on another volume).
    void* Make(void* like) {
        if (like && random_() % 2 == 0) {
            if (void* twin = TwinOf(like)) return twin;
        }
        const std::u16string name = RandomName();
        const int volume = static_cast<int>(random_() % roots_.size());
        const uint32_t number = nextNumber_++;
        used_.insert({volume, number});
        if (isDir_) return MakeDir(volume, number, name, roots_[volume]);
        return MakeFile(number, roots_[volume], name, RandomExtension());
    }

    Probe ProbeOf(const void* r) const {
        return isDir_ ? ProbeOfDir(static_cast<const DirRecord*>(r)) : ProbeOfFile(static_cast<const FileRecord*>(r));
    }

    // The volume that tells a file apart from its twins.
    int VolumeOf(const void* r) const {
        return isDir_ ? static_cast<const DirRecord*>(r)->VolumeIndex() : static_cast<const FileRecord*>(r)->VolumeIndex();
    }

private:
    std::u16string RandomName() {
        static const char16_t* words[] = {u"readme", u"report", u"alpha", u"beta", u"data", u"x",
                                          u"caf\u00e9", u"\u62a5\u544a", u"\u4e2d\u6587"};
        std::u16string name = words[random_() % 9];
        if (random_() % 2) name += Widen(std::to_string(random_() % 30));
        for (char16_t& unit : name)
            if (unit >= u'a' && unit <= u'z' && random_() % 3 == 0) unit = static_cast<char16_t>(unit - 32);
        if (random_() % 10 == 0) name += u'\u30a2';  // a katakana: after every ranked ideograph
        return name;
    }

    // The built-in ids, none, or ids around and beyond what a tag holds
    // (unknown to the table, so they order as the empty text).
    int32_t RandomExtension() {
        static const int32_t ids[] = {0, 1, 2, 3, -1, -1, kTagDirectIds - 1, kTagDirectIds, 300, 70000};
        return ids[random_() % 10];
    }

    void* TwinOf(void* like) {
        if (isDir_) {
            const auto* d = static_cast<const DirRecord*>(like);
            const int volume = static_cast<int>(random_() % roots_.size());
            const uint32_t number = nextNumber_++;
            used_.insert({volume, number});
            return MakeDir(volume, number, NameText(d->NameBytes(), d->NameLength()), roots_[volume]);
        }
        const auto* f = static_cast<const FileRecord*>(like);
        const int volume = static_cast<int>(random_() % roots_.size());
        if (!used_.insert({volume, f->RecordNumber()}).second) return nullptr;
        return MakeFile(f->RecordNumber(), roots_[volume], NameText(f->NameBytes(), f->NameLength()),
                        f->ExtensionId());
    }

    static std::u16string NameText(const uint8_t* bytes, int length) {
        char16_t units[kDecodeBufferUnits];
        const int n = DecodeCompactName(units, bytes, length);
        return std::u16string(units, static_cast<size_t>(n));
    }

    bool isDir_;
    std::mt19937 random_;
    std::vector<DirRecord*> roots_;
    uint32_t nextNumber_ = 100;
    std::set<std::pair<int, uint32_t>> used_;
};

// One step of a run: what to do next, growing to `high` records and
// shrinking to `low` by turns.
struct Phases {
    size_t low, high;
    bool growing = true;
    bool Insert(size_t size, std::mt19937& random) {
        if (growing && size >= high) growing = false;
        if (!growing && size <= low) growing = true;
        return random() % 100 < (growing ? 70u : 30u);
    }
};

// The small-block list: the same insertion, location and tag code the real
// lists run, on blocks of 8 slots.
using SmallArray = CBlockedArray<void*, 8, true>;

uint8_t TagOfRecord(const void* r, bool isDir) {
    return isDir ? NameTagOf(*static_cast<const DirRecord*>(r)) : NameTagOf(*static_cast<const FileRecord*>(r));
}

// Every slot's tag is the one its record gives.
template <typename Container>
::testing::AssertionResult TagsMatchRecords(const Container& c, bool isDir) {
    for (uint32_t b = 0; b < c.BlockCount(); ++b) {
        const auto* block = c.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s)
            if (block->TagAt(s) != TagOfRecord(block->slots[s], isDir))
                return ::testing::AssertionFailure() << "block " << b << " slot " << s << " has tag "
                                                     << int(block->TagAt(s));
    }
    return ::testing::AssertionSuccess();
}

struct SmallList {
    bool isDir;
    SmallArray blocks{2};
    int Insert(void* r) {
        return blocks.InsertOrdered(r, [&](void* s) { return Compare(r, s, isDir); }, TagOfRecord(r, isDir));
    }
    BlockPosition Locate(const RecordMaker& maker, const void* target) const {
        const Probe probe = maker.ProbeOf(target);
        const void* p = probe.get();
        uint32_t word;
        std::memcpy(&word, p, 4);
        const int volume = maker.VolumeOf(target);
        return blocks.LocateEqual([&](void* s) { return Compare(p, s, isDir); },
                                  [&](void* s) {
                                      uint32_t w;
                                      std::memcpy(&w, s, 4);
                                      return w == word && maker.VolumeOf(s) == volume;
                                  });
    }
    int Remove(const RecordMaker& maker, const void* target) {
        const BlockPosition at = Locate(maker, target);
        if (at.block < 0) return 0;
        blocks.RemoveAt(static_cast<uint32_t>(at.block), at.slot);
        return 1;
    }
};

void RunSmallBlocks(bool isDir, uint32_t seed) {
    PrepareCollation();
    RecordMaker maker(isDir, seed);
    auto& random = maker.Random();
    SmallList list{isDir};
    std::vector<void*> model;    // present records
    std::vector<void*> removed;  // records once present, now gone
    Phases phases{0, 400};
    int reachedEmpty = 0;
    for (int step = 0; step < 20000; ++step) {
        void* touched;
        bool present;
        if (phases.Insert(model.size(), random)) {
            if (!removed.empty() && random() % 10 == 0) {  // put a removed record back
                const size_t i = random() % removed.size();
                touched = removed[i];
                removed.erase(removed.begin() + static_cast<long>(i));
            } else {
                touched = maker.Make(model.empty() ? nullptr : model[random() % model.size()]);
            }
            ASSERT_EQ(list.Insert(touched), 1);
            model.push_back(touched);
            present = true;
        } else if (!model.empty() && random() % 10 != 0) {
            const size_t i = random() % model.size();
            touched = model[i];
            ASSERT_EQ(list.Remove(maker, touched), 1) << step;
            model.erase(model.begin() + static_cast<long>(i));
            removed.push_back(touched);
            present = false;
        } else {  // a removal of something not present
            touched = removed.empty() || random() % 2 ? maker.Make(nullptr) : removed[random() % removed.size()];
            ASSERT_EQ(list.Remove(maker, touched), 0) << step;
            present = false;
        }
        if (model.empty()) ++reachedEmpty;

        ASSERT_TRUE(BlocksSound(list.blocks, 8)) << step;
        ASSERT_EQ(list.blocks.Tail(), list.blocks.BlockAt(list.blocks.BlockCount() - 1));
        ASSERT_TRUE(MatchesModel(Walk(list.blocks), model, isDir)) << step;
        ASSERT_TRUE(TagsMatchRecords(list.blocks, isDir)) << step;
        const BlockPosition at = list.Locate(maker, touched);
        ASSERT_EQ(at.block >= 0, present) << step;
        if (present) {
            ASSERT_EQ(list.blocks.BlockAt(at.block)->slots[at.slot], touched);
        }
        if (!model.empty()) {
            void* any = model[random() % model.size()];
            const BlockPosition found = list.Locate(maker, any);
            ASSERT_GE(found.block, 0) << step;
            ASSERT_EQ(list.blocks.BlockAt(found.block)->slots[found.slot], any);
        }
    }
    EXPECT_GT(reachedEmpty, 0);  // the run emptied the list and built it up again
}

TEST(NameListModel, SmallBlocksDirectories) { RunSmallBlocks(true, 1); }
TEST(NameListModel, SmallBlocksFiles) { RunSmallBlocks(false, 2); }

// The real list: bulk-built from a sorted array of 3.5 blocks, then random
// steps. Each step checks the count, the touched record's and a random
// record's location, and after an insert the order inside the touched block
// and across its edges; every 1000 steps the whole list.
void RunRealBlocks(bool isDir, uint32_t seed) {
    PrepareCollation();
    RecordMaker maker(isDir, seed);
    auto& random = maker.Random();
    CNameList list(isDir ? ListKind::kDirs : ListKind::kFiles);
    std::vector<void*> model;
    for (int i = 0; i < 14000; ++i) model.push_back(maker.Make(nullptr));
    std::stable_sort(model.begin(), model.end(), [&](void* a, void* b) { return Compare(a, b, isDir) < 0; });
    ASSERT_EQ(list.AppendMany(model.data(), model.size()), model.size());
    ASSERT_TRUE(TagsMatchRecords(list, isDir));

    Phases phases{6000, 24000};
    auto checkAround = [&](const void* r, bool withOrder) -> ::testing::AssertionResult {
        const Probe probe = maker.ProbeOf(r);
        const BlockPosition at = list.Locate(probe.get(), isDir, maker.VolumeOf(r));
        if (at.block < 0) return ::testing::AssertionFailure() << "not found";
        const NameBlock* b = list.BlockAt(at.block);
        if (b->slots[at.slot] != r) return ::testing::AssertionFailure() << "found another record";
        if (!withOrder) return ::testing::AssertionSuccess();
        for (uint32_t k = b->begin + 1; k < b->end; ++k)
            if (Compare(b->slots[k - 1], b->slots[k], isDir) > 0)
                return ::testing::AssertionFailure() << "block out of order at " << k;
        if (at.block > 0 && Compare(list.BlockAt(at.block - 1)->Last(), b->slots[b->begin], isDir) > 0)
            return ::testing::AssertionFailure() << "out of order with the block before";
        if (uint32_t(at.block) + 1 < list.BlockCount() &&
            Compare(b->Last(), list.BlockAt(at.block + 1)->slots[list.BlockAt(at.block + 1)->begin], isDir) > 0)
            return ::testing::AssertionFailure() << "out of order with the block after";
        return ::testing::AssertionSuccess();
    };

    for (int step = 0; step < 20000; ++step) {
        if (phases.Insert(model.size(), random)) {
            void* r = maker.Make(model[random() % model.size()]);
            ASSERT_EQ(list.Insert(r, isDir), 1);
            model.push_back(r);
            ASSERT_TRUE(checkAround(r, true)) << step;
        } else {
            const size_t i = random() % model.size();
            void* r = model[i];
            const Probe probe = maker.ProbeOf(r);
            ASSERT_EQ(list.Remove(probe.get(), isDir, maker.VolumeOf(r)), 1) << step;
            model[i] = model.back();
            model.pop_back();
            ASSERT_EQ(list.Locate(probe.get(), isDir, maker.VolumeOf(r)).block, -1) << step;
            ASSERT_EQ(list.Remove(probe.get(), isDir, maker.VolumeOf(r)), 0) << step;
        }
        ASSERT_EQ(list.RecordCount(), model.size());
        ASSERT_TRUE(checkAround(model[random() % model.size()], false)) << step;
        if (step % 1000 == 999) {
            ASSERT_TRUE(BlocksSound(list, kNameBlockSlots)) << step;
            ASSERT_TRUE(MatchesModel(Walk(list), model, isDir)) << step;
            ASSERT_TRUE(TagsMatchRecords(list, isDir)) << step;
        }
    }
}

TEST(NameListModel, RealBlocksDirectories) { RunRealBlocks(true, 3); }
TEST(NameListModel, RealBlocksFiles) { RunRealBlocks(false, 4); }

}  // namespace
