// The compiled form of a pattern: a magic byte, then linked nodes. Shared by
// the compiler, which writes it, and the matcher, which runs it.
#pragma once

#include <cstdint>

// Every program begins with this byte; the matcher refuses anything else.
constexpr uint8_t programMagic = 0x9C;

// Each node is an opcode, a 16-bit link (high byte first) and an operand.
constexpr int nodeHeaderSize = 3;

enum Opcode : uint8_t {
  opEnd = 0,
  opLineStart = 1,
  opLineEnd = 2,
  opAny = 3,
  opInSet = 4,
  opNotInSet = 5,
  opAlternative = 6,
  opLoopBack = 7,
  opLiteral = 8,
  opEmpty = 9,
  opSimpleStar = 10,
  opSimplePlus = 11,
  opGroupStart = 20,  // plus the group number, 1 to 9
  opGroupEnd = 30,    // plus the group number, 1 to 9
};

inline bool isGroupStart(uint8_t opcode) {
  return opcode > opGroupStart && opcode < opGroupStart + 10;
}
inline bool isGroupEnd(uint8_t opcode) {
  return opcode > opGroupEnd && opcode < opGroupEnd + 10;
}

inline unsigned nodeLink(const uint8_t* node) {
  return unsigned(node[1]) << 8 | node[2];
}

// The node that follows in matching order; null when the link is 0.
inline const uint8_t* nextNode(const uint8_t* node) {
  unsigned link = nodeLink(node);
  if (link == 0) return nullptr;
  return node[0] == opLoopBack ? node - link : node + link;
}

inline const uint8_t* nodeOperand(const uint8_t* node) {
  return node + nodeHeaderSize;
}

inline const char* operandString(const uint8_t* node) {
  return reinterpret_cast<const char*>(node + nodeHeaderSize);
}
