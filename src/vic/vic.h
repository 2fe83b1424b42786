// The VIC-II video chip, one raster line at a time: registers, raster counter and interrupt,
// bad lines, video addresses, display modes, and the painting of each line and its sprites.
#pragma once

#include <array>
#include <cstdint>

namespace vexor {

struct Machine;

using VicReadHandler = uint8_t (*)(Machine& m, uint16_t address);
using VicWriteHandler = void (*)(Machine& m, uint16_t address, uint8_t value);
using LineRoutine = void (*)(Machine& m);

inline constexpr uint16_t kVicBase = 0xD000;
inline constexpr int kLinesPerFrame = 312;
inline constexpr int kCyclesPerLine = 64;
inline constexpr int kCyclesPerFrame = kLinesPerFrame * kCyclesPerLine;  // 19,968
inline constexpr int kBadLineCycles = 20;
inline constexpr int kFirstPaintedLine = 30;
inline constexpr int kLastPaintedLine = 269;
inline constexpr int kColumns = 40;

enum class CharSource : uint8_t { Ram, CharacterRom };

struct VicState {
  uint16_t RasterLine = 0;
  uint16_t RasterCompare = 0;  // 9 bits
  uint16_t FirstBadLine = 0x33;
  uint16_t DisplayTop = 0x33;
  uint16_t DisplayBottom = 0xFA;
  uint8_t RowInChar = 0;
  uint16_t VideoBank = 0;
  uint16_t ScreenBase = 0;
  uint16_t CharBase = 0;  // address in the source: RAM, or $D000-$DFFF of the ROM view
  CharSource CharBaseSource = CharSource::Ram;
  uint16_t BitmapBase = 0;
  uint16_t ColourFetch = 0xD800;
  uint16_t ScreenFetch = 0;
  uint16_t BitmapFetch = 0;
  std::array<uint8_t, kColumns> ColourLine{};
  std::array<uint8_t, kColumns> ScreenLine{};
  std::array<uint8_t, kColumns> PatternLine{};
  std::array<uint8_t, 4> PairColours{};  // index 1-3: bit pairs 01, 10, 11
  uint8_t DisplayMode = 0;
  LineRoutine BackgroundRoutine = nullptr;
  LineRoutine ForegroundRoutine = nullptr;  // null in the invalid modes 6 and 7
};

struct ModeEntry {
  const char* StatusName;
  LineRoutine Background;
  LineRoutine Foreground;
};

extern const std::array<VicReadHandler, 64> VicReadTable;
extern const std::array<VicWriteHandler, 64> VicWriteTable;
extern const std::array<ModeEntry, 8> ModeTable;

void InitVic(Machine& m);  // derived values from the register image, before the first line
// Moves to the next raster line; runs the frame end when the counter wraps. Returns false
// when the frame end reset the machine and the rest of the line end is abandoned.
bool LineAdvance(Machine& m);
void RasterCheck(Machine& m);
void DrawLine(Machine& m);
void RecomputeVideoAddresses(Machine& m, bool withBank);
void SelectDisplayMode(Machine& m);
void DrawSprites(Machine& m, uint8_t mask);

}  // namespace vexor
