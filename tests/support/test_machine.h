// A started machine for unit tests: real ROMs, patched KERNAL, reset state, fake host.
#pragma once

#include <memory>

#include "bus/access.h"
#include "fake_host.h"
#include "shell/machine.h"
#include "shell/shell.h"

namespace vexor::testing {

struct TestMachine {
  TestMachine() : machine(std::make_unique<Machine>(host)) {
    StartMachine(*machine, "");
    SetTweakedMode(*machine);
  }
  Machine& operator*() { return *machine; }
  Machine* operator->() { return machine.get(); }

  // Runs instructions until the given number of raster lines have begun (a reset on the
  // way does not change the count).
  void RunLines(int lines, bool fullLineStarts = false) {
    Machine& m = *machine;
    const uint64_t end = m.Vic.LineCount + static_cast<uint64_t>(lines);
    while (m.Vic.LineCount < end && !m.Shell.ExitRequested) StepOnce(fullLineStarts);
  }
  void RunFrames(int frames) { RunLines(frames * kLinesPerFrame); }
  // One instruction and its tail, exactly as the run loop does it; true when the events due
  // after it ran.
  // With fullLineStarts, every line takes StartLine, the quiet starts left out.
  bool StepOnce(bool fullLineStarts = false) {
    Machine& m = *machine;
    Step(m);
    m.Shell.LineBudget = static_cast<int16_t>(m.Shell.LineBudget - m.Cpu.CycleCost);
    if (m.Shell.LineBudget >= 0) return false;
    if (fullLineStarts) {
      RunEventsWithFullLineStarts(m);
    } else {
      RunEvents(m);
    }
    return true;
  }
  // The cycle at which the next instruction starts.
  uint64_t Now() const { return InstructionClock(*machine); }
  // Frames of the run loop's frame loop (RunUntilFrameEnd), then `stepped` stepped to the
  // same cycle, so that the two can be compared.
  void RunFramesBeside(TestMachine& stepped, int frames, bool fullLineStarts = false);

  FakeHost host;
  std::unique_ptr<Machine> machine;
};

inline void TestMachine::RunFramesBeside(TestMachine& stepped, int frames, bool fullLineStarts) {
  Machine& m = *machine;
  for (int frame = 0; frame < frames && !m.Shell.ExitRequested; ++frame) RunUntilFrameEnd(m);
  while (stepped.Now() < Now() && !stepped->Shell.ExitRequested) stepped.StepOnce(fullLineStarts);
}

}  // namespace vexor::testing
