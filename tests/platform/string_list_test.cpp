// TStringList: adding, index access, deletion and the text of the lines.
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/StringList.h"

using namespace vcl;

TEST(StringList, AddInsertDeleteAndIndexAccess) {
  TStringList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.Add(""), 1);
  list.Insert(0, "a");
  // Index 3 equals the count at this point (a, b and the empty line), so the insertion appends.
  list.Insert(3, "d");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], "a");
  EXPECT_EQ(list.Strings(1), "b");
  EXPECT_EQ(list[2], "");
  EXPECT_EQ(list.IndexOf("d"), 3);
  EXPECT_EQ(list.IndexOf("c"), -1);
  list.SetStrings(2, "c");
  list.Delete(0);
  // The last line also gets its line break, whereas an empty list gives no text at all.
  EXPECT_EQ(list.Text(), "b\r\nc\r\nd\r\n");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Text(), "");
}

TEST(StringList, IndexOutsideTheListRaises) {
  TStringList list;
  list.Add("x");
  for (int32_t index : {-1, 1}) {
    try {
      (void)list.Strings(index);
      FAIL() << index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message, Format("List index out of bounds (%d)", index));
    }
  }
  EXPECT_THROW(list.Delete(1), EListError);
  // Insertion accepts the count itself as an index: 1 would append here, so 2 is the first that
  // raises.
  EXPECT_THROW(list.Insert(2, "y"), EListError);
  EXPECT_THROW(list.SetStrings(-1, "y"), EListError);
}

TEST(StringList, SetTextSplitsAtEveryLineBreak) {
  TStringList list;
  // A CR LF pair is one break, so the two pairs after "four" enclose one empty line, not three.
  list.SetText("one\r\ntwo\nthree\rfour\r\n\r\nsix");
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list[0], "one");
  EXPECT_EQ(list[3], "four");
  EXPECT_EQ(list[4], "");
  EXPECT_EQ(list[5], "six");
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
}
