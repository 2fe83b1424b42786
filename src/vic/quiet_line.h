// Where a raster line falls in the picture, whether the row of the pages it paints still shows
// it, and the start of a quiet line: the line painter and the line end share these. Inline,
// so that the common line end is one function without calls.
#pragma once

#include <cstring>

#include "shell/machine.h"
#include "vic/vic.h"

namespace vexor::quiet {

inline constexpr uint8_t kDisplayEnable = 0x10;  // $D011 DEN
inline constexpr uint8_t kRaster8 = 0x80;        // $D011 bit 7: bit 8 of the raster line
inline constexpr uint8_t kYScrollMask = 0x07;
inline constexpr uint8_t kModeBitmap = 2;     // DisplayMode bit of BMM
inline constexpr int kPermissionLine = 0x30;  // DEN in this line allows the frame's bad lines
inline constexpr int kLastBadLine = 0xF7;

// Where a raster line falls: painted or not; whether the chip fetches character rows on it
// (DEN set, down to the window's last line); its offset from the first bad line, whose low
// three bits are the pixel row in the character row; whether it lies in the 25 rows; and
// whether it shows the display window or the border.
struct Layout {
  bool Painted;
  bool Fetching;
  int RowOffset;
  bool InRows;
  bool Display;
};

inline Layout LayoutOf(const Machine& m, int line) {
  const VicState& vic = m.Vic;
  Layout l{};
  l.Painted = line >= kFirstPaintedLine && line <= kLastPaintedLine;
  l.Fetching = (m.Bus.IoImage[kRegControl1] & kDisplayEnable) && line <= vic.DisplayBottom;
  l.RowOffset = line - vic.FirstBadLine;
  l.InRows = l.Fetching && l.RowOffset >= 0 && l.RowOffset < kDisplayLines;
  l.Display = l.Fetching && line >= vic.DisplayTop;
  return l;
}

// Whether the line is a bad line: the chip reads the video matrix in it.
inline bool BadLineAt(const VicState& vic, const uint8_t* regs, int line) {
  return vic.BadLinesAllowed && line >= kPermissionLine && line <= kLastBadLine &&
         (line & kYScrollMask) == (regs[kRegControl1] & kYScrollMask);
}

// The row of the pages that LineCursor points at, or -1 when it is not at a row's start (a
// frame that ran past its page after a reset cut its frame end).
inline int CursorRow(const Machine& m) {
  const int cursor = m.Display.LineCursor;
  const int row = cursor / kRowBytes;
  return row * kRowBytes == cursor && row < kPaintedRows ? row : -1;
}

// A border row of the pages still shows this line's border.
inline bool BorderRowShown(const Machine& m, int row) {
  const RowHead& painted = m.Paint.Signatures[row].Head;
  return m.Paint.RowPainted[row] && painted.Kind == RowKind::Border &&
         painted.Border == m.Bus.IoImage[kRegBorder];
}

// The head of a display row's signature, with the character generator's row of the pixel
// row given.
inline RowHead DisplayHead(const Machine& m, RowKind kind, uint8_t sprites, uint8_t rowInChar) {
  const VicState& vic = m.Vic;
  const uint8_t* regs = m.Bus.IoImage;
  RowHead head{kind, vic.DisplayMode, regs[kRegBorder], sprites};
  std::memcpy(head.Background.data(), regs + kRegBackground0, head.Background.size());
  if (!(vic.DisplayMode & kModeBitmap) && vic.CharBaseSource == CharSource::CharacterRom) {
    head.Glyphs = vic.CharView + vic.CharBase + rowInChar;
  }
  return head;
}

// Whether two runs of bytes, a whole number of words long, are the same: word by word, with
// no branch per word (a call of the library's compare costs more than these few words).
template <size_t kBytes>
inline bool SameWords(const void* a, const void* b) {
  static_assert(kBytes % 8 == 0);
  uint64_t differ = 0;
  for (size_t i = 0; i < kBytes; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, static_cast<const uint8_t*>(a) + i, sizeof x);
    std::memcpy(&y, static_cast<const uint8_t*>(b) + i, sizeof y);
    differ |= x ^ y;
  }
  return differ == 0;
}

// A display row of the pages still shows what the head and the latched screen and colour
// bytes make (what graphics fetched from RAM and sprites add is compared apart).
inline bool DisplayRowShown(const Machine& m, int row, const RowHead& head) {
  const RowSignature& painted = m.Paint.Signatures[row];
  const VicState& vic = m.Vic;
  return m.Paint.RowPainted[row] && SameWords<sizeof head>(&head, &painted.Head) &&
         SameWords<kColumns>(vic.ScreenLine.data(), painted.Screen.data()) &&
         SameWords<kColumns>(vic.ColourLine.data(), painted.Colour.data());
}

// The start of a line at which nothing moves but the raster counter, the clock and the
// painting position: no frame wrap, no raster compare, no sprite and no bad line, no new
// character row to latch, and a row that already shows the line (text from the character
// ROM, the border, or nothing). This is what StartLine does for such a line; for any other
// it returns false and has changed nothing.
inline bool StartQuietLine(Machine& m) {
  VicState& vic = m.Vic;
  uint8_t* regs = m.Bus.IoImage;
  const int line = vic.RasterLine + 1;
  if (line >= kLinesPerFrame || line == vic.RasterCompare || line == kPermissionLine ||
      (regs[kRegSpriteEnable] | vic.SpriteDma) != 0 || BadLineAt(vic, regs, line)) {
    return false;
  }
  const bool painted = line >= kFirstPaintedLine && line <= kLastPaintedLine;
  bool inCharacterRow = false;  // its pixel row moves
  bool inRows = false;
  uint8_t rowInChar = vic.RowInChar;
  if (painted) {
    const int row = CursorRow(m);
    if (row < 0) return false;
    const Layout l = LayoutOf(m, line);
    if (l.Fetching) {
      inCharacterRow = l.RowOffset >= 0;
      if (inCharacterRow) {
        rowInChar = static_cast<uint8_t>(l.RowOffset & 7);
        if (rowInChar == 0) return false;  // a new character row is latched
      }
      inRows = l.InRows;
    }
    if (l.Display) {
      const RowKind kind = inRows ? RowKind::Graphics : RowKind::Background;
      const RowHead head = DisplayHead(m, kind, 0, rowInChar);
      if (kind == RowKind::Graphics && head.Glyphs == nullptr) return false;
      if (!DisplayRowShown(m, row, head)) return false;
    } else if (!BorderRowShown(m, row)) {
      return false;
    }
  }

  ShellState& shell = m.Shell;
  vic.LineStartClock = shell.EventAt[kEventLine];
  shell.ChipClock = vic.LineStartClock;
  ++vic.LineCount;
  shell.TotalCycles += kCyclesPerLine;
  vic.RasterLine = static_cast<uint16_t>(line);
  regs[kRegRaster] = static_cast<uint8_t>(line);
  if (line >= 256) regs[kRegControl1] |= kRaster8;
  if (painted) {
    if (inCharacterRow) vic.RowInChar = rowInChar;
    if (inRows) ++vic.BitmapFetch;
    m.Display.LineCursor = static_cast<uint16_t>(m.Display.LineCursor + kRowBytes);
  }
  vic.BaLowBefore = vic.BaLow;
  vic.SpriteDmaBefore = 0;
  vic.BadLineDma = 0;
  vic.BaLow = 0;
  shell.EventAt[kEventLine] = vic.LineStartClock + kCyclesPerLine;
  return true;
}

}  // namespace vexor::quiet
