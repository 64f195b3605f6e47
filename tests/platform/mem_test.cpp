// Memory blocks and the switch that makes them fail.
#include "platform/mem.h"

#include <gtest/gtest.h>

namespace {
TEST(Memory, FailsAfterTheGivenCount) {
    mem_fail_after(2);
    void* a = mem_alloc(65500);
    void* b = mem_alloc(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(mem_alloc(1), nullptr);
    EXPECT_EQ(mem_alloc(1), nullptr);
    mem_fail_after(-1);
    void* c = mem_alloc(61440);
    EXPECT_NE(c, nullptr);
    mem_free(a);
    mem_free(b);
    mem_free(c);
    mem_free(nullptr);
}

TEST(Memory, ZeroFailsAtOnce) {
    mem_fail_after(0);
    EXPECT_EQ(mem_alloc(16), nullptr);
    mem_fail_after(-1);
}
} // namespace
