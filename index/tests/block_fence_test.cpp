// The block fence against the list's own choice of block: for lists of many
// blocks of names that are hard for a sort key (shared prefixes longer than
// a key holds, case variants, equal names, non-ASCII, extensions), a look-up
// through the fence finds exactly what the list's own look-up finds, and
// the place an insertion would go. A probe whose extension came after the
// fence, and an empty list, leave the choice to the list.
#include "index/block_fence.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "index/tests/list_test_records.h"

namespace {

using namespace list_test;

bool NoneGone(const void*, const void*) { return false; }

struct Look {
    BlockPosition found;
    BlockPosition point;
};

Look LookUp(const CNameList& list, const void* probe, int32_t block) {
    Look look;
    look.found = list.LocateAmong(probe, 0, -1, NoneGone, nullptr, look.point, block);
    return look;
}

bool Same(const BlockPosition& a, const BlockPosition& b) { return a.block == b.block && a.slot == b.slot; }

class BlockFence : public ::testing::Test {
protected:
    void SetUp() override { PrepareCollation(); }
    void TearDown() override { ExtensionTable.ResetToBuiltIns(); }

    int32_t AddExtension(const std::u16string& text) {
        std::u16string copy = text;
        return ExtensionTable.FindOrAdd(copy.data(), int(copy.size()));
    }

    std::u16string Name(std::mt19937& random) {
        static const std::u16string kStems[] = {u"report", u"Report", u"REPORT", u"setup", u"数据", u"備份",
                                                u"Microsoft.Windows.Component.Servicing.Stack",
                                                u"microsoft.windows.component.servicing.stack", u"a", u""};
        std::u16string name = kStems[random() % std::size(kStems)];
        if (random() % 3) name += std::u16string(u"_") + Widen(std::to_string(random() % 400));
        if (name.empty()) name = u"x";
        return name;
    }

    // A list of `count` files in name order, a tenth of them with the name
    // and extension of an earlier one.
    void Fill(CNameList& list, std::mt19937& random, int count, const std::vector<int32_t>& extensions) {
        parent_ = MakeDir(2, 5, u"");
        std::vector<std::pair<std::u16string, int32_t>> names;
        for (int i = 0; i < count; ++i) {
            if (!names.empty() && random() % 10 == 0)
                names.push_back(names[random() % names.size()]);
            else
                names.emplace_back(Name(random), extensions[random() % extensions.size()]);
            records_.push_back(MakeFile(uint32_t(100 + i), parent_, names.back().first, names.back().second));
        }
        for (FileRecord* f : records_) ASSERT_EQ(list.Insert(f, 0), 1);
    }

    DirRecord* parent_ = nullptr;
    std::vector<FileRecord*> records_;
};

TEST_F(BlockFence, ChoosesTheBlockTheListChooses) {
    std::mt19937 random(20270102);
    const std::vector<int32_t> extensions{-1, 0, 1, 2, 3, AddExtension(u"txt"), AddExtension(u"TXT2"),
                                          AddExtension(u"日志")};
    CNameList list(ListKind::kFiles);
    Fill(list, random, 30000, extensions);
    ASSERT_GT(list.BlockCount(), 8u);
    CFileBlockFence fence;
    ASSERT_TRUE(fence.Build(list));

    // Probes of stored records (found), of names near them and of new names.
    std::vector<Probe> probes;
    for (size_t i = 0; i < records_.size(); i += 3) probes.push_back(ProbeOfFile(records_[i]));
    for (int i = 0; i < 3000; ++i) {
        const int32_t id = extensions[random() % extensions.size()];
        probes.push_back(ProbeOfFile(MakeFile(uint32_t(900000 + i), parent_, Name(random), id)));
    }
    int found = 0;
    for (const Probe& probe : probes) {
        const auto* p = static_cast<const FileRecord*>(probe.get());
        const int32_t chosen = fence.Choose(list, p);
        ASSERT_NE(chosen, CNameList::kChooseBlock);
        const Look plain = LookUp(list, p, CNameList::kChooseBlock);
        const Look fenced = LookUp(list, p, chosen);
        ASSERT_TRUE(Same(plain.found, fenced.found));
        ASSERT_TRUE(Same(plain.point, fenced.point));
        found += plain.found.block >= 0;
    }
    EXPECT_GE(found, int(records_.size() / 3));  // every stored record's probe finds one
}

TEST_F(BlockFence, LeavesTheChoiceToTheListWhenItCannotTell) {
    std::mt19937 random(5);
    CNameList empty(ListKind::kFiles);
    CFileBlockFence fence;
    EXPECT_FALSE(fence.Build(empty));
    parent_ = MakeDir(2, 5, u"");
    const Probe any = ProbeOfFile(MakeFile(7, parent_, u"name", -1));
    EXPECT_EQ(fence.Choose(empty, static_cast<const FileRecord*>(any.get())), CNameList::kChooseBlock);

    CNameList list(ListKind::kFiles);
    Fill(list, random, 9000, {-1, 0, 3});
    ASSERT_TRUE(fence.Build(list));
    const int32_t later = AddExtension(u"newer");
    const Probe newer = ProbeOfFile(MakeFile(8, parent_, u"report_1", later));
    EXPECT_EQ(fence.Choose(list, static_cast<const FileRecord*>(newer.get())), CNameList::kChooseBlock);
    fence.Clear();
    EXPECT_FALSE(fence.Built());
    EXPECT_EQ(fence.Choose(list, static_cast<const FileRecord*>(any.get())), CNameList::kChooseBlock);
}

}  // namespace
