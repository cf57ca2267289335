// PrivateHeap's reports: a heap the system cannot create is said to be so,
// not taken for a failed allocation, and every allocation from it then
// fails with the memory message.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "platform/messages.h"

namespace {

TEST(PrivateHeapReports, AHeapThatCannotBeCreatedSaysSo) {
#ifndef _WIN32
    GTEST_SKIP() << "only a Win32 heap is created (elsewhere the C allocator serves)";
#else
    std::vector<std::string> errors;
    SetErrorSink([&errors](const std::string& text) { errors.push_back(text); });
    {
        // More than any address space commits at once.
        CPrivateHeap heap(SIZE_MAX);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("创建堆句柄失败:", 0), 0u) << errors[0];
        EXPECT_EQ(heap.Alloc(16), nullptr);
        EXPECT_EQ(heap.AllocUnchecked(16), nullptr);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[1].rfind("申请内存失败:", 0), 0u) << errors[1];
    }
    CPrivateHeap working;  // the program's own kind: no report
    void* block = working.Alloc(16);
    EXPECT_NE(block, nullptr);
    working.Free(block);
    EXPECT_EQ(errors.size(), 2u);
    SetErrorSink(nullptr);
#endif
}

}  // namespace
