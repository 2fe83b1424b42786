// Placeholder: frame presentation is being written.
#include "vic/display.h"

#include "shell/machine.h"

namespace vexor {

const std::array<PaletteEntry, 16> VicPalette = {};

void SetTweakedMode(Machine& m) { m.HostLayer.SetTweakedMode(m.Display.FrameBuffer.data()); }

void PresentFrame(Machine& m) {
  m.HostLayer.WaitRetraceEnd();
  m.HostLayer.WaitRetraceStart();
  m.HostLayer.SetDisplayStart(m.Display.DrawPage);
}

}  // namespace vexor
