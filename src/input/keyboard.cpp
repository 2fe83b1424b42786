// Placeholder: keyboard mapping is being written.
#include "input/keyboard.h"

#include "shell/machine.h"

namespace vexor {

const ScanCodeMaps ScanCodeMap = {};

void KeyboardInterrupt(Machine& m, uint8_t scanCode) {
  KeyboardState& k = m.Keyboard;
  const uint8_t next = static_cast<uint8_t>(k.RingHead + 1);
  if (next != k.RingTail) {
    k.Ring[next] = scanCode;
    k.RingHead = next;
  }
}

void PumpKeyboard(Machine& m) {
  uint8_t byte = 0;
  while (m.HostLayer.NextScanCode(byte)) KeyboardInterrupt(m, byte);
}

bool TakeScanCode(KeyboardState& k, uint8_t& byte) {
  if (k.RingTail == k.RingHead) return false;
  k.RingTail = static_cast<uint8_t>(k.RingTail + 1);
  byte = k.Ring[k.RingTail];
  return true;
}

void ReleaseAllKeys(KeyboardState& k) {
  k.KeysByPortA.fill(0xFF);
  k.KeysByPortB.fill(0xFF);
  k.JoystickState = 0xFF;
}

bool ProcessKeyEvent(Machine& m) {
  PumpKeyboard(m);
  uint8_t byte = 0;
  TakeScanCode(m.Keyboard, byte);
  return true;
}

void ApplyMapping(KeyboardState&, uint8_t, uint8_t, bool) {}

}  // namespace vexor
