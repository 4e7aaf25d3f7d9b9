/*
 * Checks the free list helpers on string and integer lists. Adding returns the new item's index,
 * lookups return the first match or -1, and deleting an item shifts the later items down.
 */
#include "util/Lists.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvel {
namespace {

TEST(Lists, AddReturnsIndexAndIndexOfFindsTheFirst) {
  TStringList list;
  EXPECT_EQ(ListAdd(list, "a"), 0);
  EXPECT_EQ(ListAdd(list, "b"), 1);
  EXPECT_EQ(ListAdd(list, "a"), 2);
  // "a" sits at both 0 and 2, and the lookup returns 0, the earlier of the two.
  EXPECT_EQ(ListIndexOf(list, "a"), 0);
  EXPECT_EQ(ListIndexOf(list, "b"), 1);
  EXPECT_EQ(ListIndexOf(list, "A"), -1);  // case-sensitive
  EXPECT_EQ(ListIndexOf(list, ""), -1);
  EXPECT_EQ(ListIndexOf(TStringList{}, "a"), -1);
}

TEST(Lists, AddUniqueAndRemove) {
  TStringList list{"x", "y"};
  // AddUnique also compares exactly, so "x" is skipped as already present, while "X" counts as new
  // and goes on the end.
  ListAddUnique("x", list);
  ListAddUnique("X", list);
  EXPECT_EQ(list, (TStringList{"x", "y", "X"}));

  list = {"a", "b", "a", "c"};
  ListRemove("a", list);  // only the first
  EXPECT_EQ(list, (TStringList{"b", "a", "c"}));
  ListRemove("B", list);
  ListRemove("z", list);
  EXPECT_EQ(list, (TStringList{"b", "a", "c"}));
}

TEST(Lists, DeleteShiftsTheRestDown) {
  TStringList list{"a", "b", "c"};
  ListDelete(list, -1);
  EXPECT_EQ(list, (TStringList{"a", "b", "c"}));
  ListDelete(list, 1);
  EXPECT_EQ(list, (TStringList{"a", "c"}));
  ListDelete(list, 1);
  EXPECT_EQ(list, (TStringList{"a"}));
  // Index -1 is accepted as a no-op, but any other index outside the list throws, whether past the
  // end (1 on a one-item list) or below -1.
  EXPECT_THROW(ListDelete(list, 1), std::out_of_range);
  EXPECT_THROW(ListDelete(list, -2), std::out_of_range);
}

TEST(Lists, IntegerLists) {
  TIntList list;
  EXPECT_EQ(IntListAdd(list, 5), 0);
  EXPECT_EQ(IntListAdd(list, -3), 1);
  EXPECT_EQ(IntListAdd(list, 5), 2);
  EXPECT_EQ(IntListIndexOf(list, 5), 0);
  EXPECT_EQ(IntListIndexOf(list, -3), 1);
  EXPECT_EQ(IntListIndexOf(list, 7), -1);
  // As with strings, index -1 leaves the list untouched, and deleting index 0 from {5, -3, 5}
  // leaves {-3, 5}.
  IntListDelete(list, -1);
  IntListDelete(list, 0);
  EXPECT_EQ(list, (TIntList{-3, 5}));
  EXPECT_THROW(IntListDelete(list, 2), std::out_of_range);
}

}  // namespace
}  // namespace orvel
