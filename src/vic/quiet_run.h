// A run of quiet line starts ahead (see quiet_line.h): derived, transient state of the run
// loop, valid only while the handler chain that found it keeps running.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "vic/vic.h"

namespace vexor {

struct QuietRun {
  // The lines after the current one and before StopLine start quietly while their rows
  // still show them; 0 when there is no run.
  uint16_t StopLine = 0;
  bool LoudStop = false;  // StopLine itself never starts quietly (a bad line, a raster compare)
  uint16_t Row = 0;       // the row of the pages the next line of a border run paints
  // Where the handler chain goes when its budget runs out (ChainLineEnd, or the line end of
  // the run's kind of line).
  ThreadedHandler LineEnd = nullptr;
};

}  // namespace vexor
