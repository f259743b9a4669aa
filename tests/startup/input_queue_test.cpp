/*
 * Checks the queue of keys that the editor puts in front of the keyboard: strings and numbers come
 * out in the order they went in, before typed keys.
 */
#include "startup/input_queue.h"

#include "support/editor_fixture.h"

namespace {

class InputQueueTest : public EditorFixture {};

TEST_F(InputQueueTest, QueuedKeysComeFirstInOrder) {
  platform.addKeys("k");
  stuffInput(ed, "xy");
  EXPECT_EQ(nextKey(ed), 'x');
  stuffInput(ed, "wz");
  EXPECT_EQ(nextKey(ed), 'y');
  EXPECT_EQ(nextKey(ed), 'w');
  EXPECT_TRUE(inputPending(ed));
  EXPECT_EQ(peekKey(ed), 'z');
  EXPECT_EQ(nextKey(ed), 'z');
  EXPECT_FALSE(inputPending(ed));
  EXPECT_EQ(peekKey(ed), -1);
  EXPECT_EQ(nextKey(ed), 'k');
}

TEST_F(InputQueueTest, EmptyStringsAndNumbers) {
  stuffInput(ed, "");
  EXPECT_FALSE(inputPending(ed));
  stuffNumber(ed, 12);
  stuffNumber(ed, 0);
  stuffNumber(ed, -3);
  std::string got;
  while (inputPending(ed)) got += static_cast<char>(nextKey(ed));
  EXPECT_EQ(got, "120-3");
}

TEST_F(InputQueueTest, HighBytesReadAsNegativeKeys) {
  stuffInput(ed, "\xff\x80");
  // Byte 0xff reads as -1, which peekKey also returns for an empty queue, so callers must ask
  // inputPending to tell them apart.
  EXPECT_EQ(peekKey(ed), -1);
  EXPECT_EQ(nextKey(ed), -1);
  EXPECT_EQ(nextKey(ed), -128);
}

TEST_F(InputQueueTest, NothingQueuedIsEverCut) {
  std::string big(5000, 'a');
  stuffInput(ed, big);
  stuffInput(ed, "b");
  int n = 0;
  while (inputPending(ed) && nextKey(ed) == 'a') ++n;
  EXPECT_EQ(n, 5000);
}

}  // namespace
