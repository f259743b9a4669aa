/*
 * Feeds a key decoder one byte at a time and checks which key codes come out, and when. A
 * recognised escape sequence collapses into a single code, while one that fails or is cut short by
 * a timeout comes back as its separate bytes. Most tests go through a helper that empties the
 * decoder after each byte or timeout; the others drive it directly to see what is queued or still
 * pending between bytes.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A '|' in the input stands for the wait running out before the next byte.
std::vector<int> decodeAll(const std::string& input) {
  KeyDecoder decoder;
  std::vector<int> keys;
  // Draining after every step collects keys in the order they are released; one step can release
  // several, as when a failed sequence gives back all its bytes.
  auto drain = [&] {
    while (decoder.hasKey()) keys.push_back(decoder.takeKey());
  };
  for (char c : input) {
    if (c == '|') {
      decoder.timeOut();
    } else {
      // Where char is signed, a byte such as 0xff would otherwise be negative.
      decoder.feed(static_cast<unsigned char>(c));
    }
    drain();
  }
  // Input that ends inside a sequence leaves bytes held back, so a last timeout releases them:
  // "\x1b[" gives 27 and '['.
  decoder.timeOut();
  drain();
  return keys;
}

std::vector<int> bytesOf(const std::string& s) {
  return std::vector<int>(s.begin(), s.end());
}

TEST(KeyDecoderTest, RecognisedSequences) {
  struct Case {
    const char* input;
    int key;
  } cases[] = {
      {"\x1b[A", keycode::up},        {"\x1b[B", keycode::down},
      {"\x1b[C", keycode::right},     {"\x1b[D", keycode::left},
      {"\x1bOA", keycode::up},        {"\x1bOD", keycode::left},
      {"\x1b[1;5A", keycode::up},     {"\x1b[1;2D", keycode::left},
      {"\x1bO5C", keycode::right},    {"\x1bOP", keycode::f1},
      {"\x1b[11~", keycode::f1},      {"\x1b[1;2P", keycode::f1},
      {"\x1b[[A", keycode::f1},       {"\x1b[2~", keycode::insert},
      {"\x1b[2;5~", keycode::insert}, {"\x1bOQ", keycode::otherKey},
      {"\x1b[3~", keycode::otherKey}, {"\x1b[5~", keycode::otherKey},
      {"\x1b[6~", keycode::otherKey}, {"\x1b[24~", keycode::otherKey},
      {"\x1b[H", keycode::otherKey},  {"\x1b[F", keycode::otherKey},
      {"\x1bOH", keycode::otherKey},  {"\x1b[1~", keycode::otherKey},
      {"\x1b[[E", keycode::otherKey}, {"\x1b[24;16~", keycode::otherKey},
  };
  for (const Case& c : cases) {
    // Comparing whole vectors also fails on a stray extra key. The message starts after the ESC so
    // that printing it can't act on the terminal.
    EXPECT_EQ(decodeAll(c.input), std::vector<int>{c.key}) << &c.input[1];
  }
}

TEST(KeyDecoderTest, OtherBytesPassUnchanged) {
  KeyDecoder decoder;
  for (int b = 0; b < 256; ++b) {
    // ESC is held back as the possible start of a sequence, so hasKey() would still be false right
    // after feeding it.
    if (b == 27) continue;
    decoder.feed(static_cast<unsigned char>(b));
    ASSERT_TRUE(decoder.hasKey());
    EXPECT_EQ(decoder.takeKey(), b);
    EXPECT_FALSE(decoder.hasKey());
  }
}

TEST(KeyDecoderTest, UnrecognisedSequencesGiveEscAndTheirBytes) {
  struct Case {
    const char* input;
    std::string keys;
  } cases[] = {
      {"\x1b|", "\x1b"},                       // a lone ESC, after the wait
      {"\x1bx", "\x1bx"},                      // ESC then a command
      {"\x1b[|", "\x1b["},                     // a sequence cut short by the wait
      {"\x1b[1;|5A", "\x1b[1;5A"},             // the wait counts between bytes too
      {"\x1bO|A", "\x1bOA"},                   //
      {"\x1b[200~", "\x1b[200~"},              // no such key
      {"\x1b[Z", "\x1b[Z"},                    //
      {"\x1b[P", "\x1b[P"},                    // P to S only with a modifier
      {"\x1b[3A", "\x1b[3A"},                  // an arrow takes no number but 1
      {"\x1b[;5A", "\x1b[;5A"},                //
      {"\x1b[1;A", "\x1b[1;A"},                //
      {"\x1b[~", "\x1b[~"},                    //
      {"\x1b[[F", "\x1b[[F"},                  //
      {"\x1bOx", "\x1bOx"},                    //
      {"\x1b[123456789~", "\x1b[123456789~"},  // longer than any key
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeAll(c.input), bytesOf(c.keys)) << &c.input[1];
  }
}

TEST(KeyDecoderTest, EscapeAfterFailedSequenceStartsAnew) {
  EXPECT_EQ(decodeAll("\x1b\x1b[A"), (std::vector<int>{27, keycode::up}));
  // The second ESC can't continue "\x1b[", so 27 and '[' are released and that ESC opens the
  // sequence that becomes down.
  EXPECT_EQ(decodeAll("\x1b[\x1b[B"), (std::vector<int>{27, '[', keycode::down}));
  EXPECT_EQ(decodeAll("\x1b\x1b|"), (std::vector<int>{27, 27}));
}

TEST(KeyDecoderTest, KeysAroundSequencesKeepTheirOrder) {
  EXPECT_EQ(decodeAll("a\x1b[Ab\x1bOBc\x1b[2~d"),
            (std::vector<int>{'a', keycode::up, 'b', keycode::down, 'c', keycode::insert, 'd'}));
}

TEST(KeyDecoderTest, WaitsOnlyWhileASequenceIsUnderWay) {
  KeyDecoder decoder;
  decoder.feed('a');
  EXPECT_FALSE(decoder.awaitingMore());
  decoder.feed(27);
  EXPECT_TRUE(decoder.awaitingMore());
  decoder.feed('[');
  EXPECT_TRUE(decoder.awaitingMore());
  decoder.feed('A');
  EXPECT_FALSE(decoder.awaitingMore());
  // Nothing was taken while the sequence came in, so 'a' must still be queued ahead of the arrow.
  EXPECT_EQ(decoder.takeKey(), 'a');
  EXPECT_EQ(decoder.takeKey(), keycode::up);
  EXPECT_FALSE(decoder.hasKey());
}

}  // namespace
