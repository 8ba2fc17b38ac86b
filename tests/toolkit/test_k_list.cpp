#include <gtest/gtest.h>

#include "k_list.h"

TEST(KList, BoundedListRefusesWhenFull)
{
    LIST *l = new_generic_list(2);
    int a = 1, b = 2, c = 3;
    EXPECT_TRUE(list_push(l, &a, NULL));
    EXPECT_TRUE(list_push(l, &b, NULL));
    EXPECT_FALSE(list_push(l, &c, NULL));
    EXPECT_EQ(list_shift_f(l, __FILE__, __LINE__), &a);
    EXPECT_TRUE(list_push(l, &c, NULL));
    EXPECT_TRUE(list_destroy(&l));
    EXPECT_EQ(l, nullptr);
}
