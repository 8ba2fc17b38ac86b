#include <gtest/gtest.h>

#include "k_str.h"

TEST(KStr, AppendGrowsExactly)
{
    K_STR *s = NULL;
    ASSERT_TRUE(kstrcat_ex(&s, "abc", 3, 1));
    EXPECT_EQ(s->length, 4u);
    ASSERT_TRUE(kstrcat_ex(&s, "de", 2, 1));
    EXPECT_EQ(s->length, 6u);
    EXPECT_STREQ(s->data, "abcde");
    free_kstr(&s);
    EXPECT_EQ(s, nullptr);
}
