// CompactName: the byte encoding of every stored name. A UTF-16 unit below
// 0x80 is one byte; any other unit is the marker 0x81 followed by the unit,
// low byte first. Readers treat any byte >= 0x80 as a marker. No terminator:
// the record holds the length. Surrogate halves are ordinary units.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kCompactMarker = 0x81;
constexpr int kMaxNameUnits = 255;                     // NTFS limit
constexpr int kMaxCompactNameBytes = 3 * kMaxNameUnits;  // 765
constexpr int kDecodeBufferUnits = 260;                // the program's decode buffers

// FoldTable: entry i = i, except 'A'..'Z' which map to 'a'..'z'. Only bytes
// below 0x80 are looked up; nothing outside ASCII is ever folded.
extern uint8_t FoldTable[128];
void BuildFoldTable();

// Encodes count units into out (room for 3 * count bytes); returns the bytes.
int EncodeCompactName(uint8_t* out, const char16_t* text, int count);

// True when the encoding holds any unit of 0x80 or more.
inline bool IsNonAsciiEncoding(int encodedBytes, int unitCount) { return encodedBytes > unitCount; }

// Decode into out, which must hold byteLength + 1 units (all-ASCII worst
// case); a terminating zero follows. Returns the units written. A marker
// whose two unit bytes are cut off by the end of the name ends the decode.
int DecodeCompactName(char16_t* out, const uint8_t* bytes, int byteLength);
// The same with every byte below 0x80 mapped through FoldTable first.
int DecodeCompactNameFolded(char16_t* out, const uint8_t* bytes, int byteLength);
