// The standing status note stays behind every result count until replaced.
#include <gtest/gtest.h>

#include "platform/messages.h"

namespace {

TEST(StatusNote, FollowsEveryResultCountUntilRemoved) {
    SetStatusNote("C: 盘 3 个文件记录无法读取，未列入索引");
    SetStatusText(12, nullptr);
    EXPECT_EQ(LastStatusText(), "12 个结果!  C: 盘 3 个文件记录无法读取，未列入索引");
    SetStatusText(-1, "正在加载数据库...");  // other texts are shown as they are
    EXPECT_EQ(LastStatusText(), "正在加载数据库...");
    SetStatusText(0, nullptr);
    EXPECT_EQ(LastStatusText(), "0 个结果!  C: 盘 3 个文件记录无法读取，未列入索引");
    SetStatusNote("");
    SetStatusText(12, nullptr);
    EXPECT_EQ(LastStatusText(), "12 个结果!");
}

}  // namespace
