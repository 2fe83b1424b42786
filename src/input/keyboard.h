// The PC keyboard standing for the C64 keyboard and a joystick: the scan-code ring, the
// modifier flags, the mapping tables onto the C64 matrix, and the hot keys.
#pragma once

#include <array>
#include <cstdint>

namespace vexor {

struct Machine;

// KeyFlags bits.
inline constexpr uint8_t kKeyExtended = 0x01;   // E0h prefix seen
inline constexpr uint8_t kKeyFakeShift = 0x02;  // E0h 2Ah: Num Lock wrap of grey keys
inline constexpr uint8_t kKeyAltGr = 0x04;
inline constexpr uint8_t kKeyLeftShift = 0x08;
inline constexpr uint8_t kKeyRightShift = 0x10;

inline constexpr uint8_t kNoKey = 0xFF;          // map entry: no key
inline constexpr uint8_t kJoystickEntry = 0x40;  // map entry bit 6
inline constexpr uint8_t kWithShift = 0x80;      // map entry bit 7
inline constexpr uint8_t kLeftShiftCode = 15;

// Joystick ports (JoystickPort values, which CIA 1 reads as bits).
inline constexpr uint8_t kJoystickPort1 = 1;
inline constexpr uint8_t kJoystickPort2 = 2;
inline constexpr uint8_t kJoystickIdle = 0xFF;
inline constexpr uint8_t kMatrixIdle = 0xFF;

using ScanCodeTable = std::array<uint8_t, 128>;

struct KeyboardState {
  std::array<uint8_t, 256> Ring{};
  uint8_t RingHead = 0;  // slot written last
  uint8_t RingTail = 0;  // slot read last
  uint8_t PrevScanCode = 0;
  bool Removed = false;  // Ctrl+Break took the handler away
  uint8_t KeyFlags = 0;
  // KeyMatrix: bit b of KeysByPortA[a] is 0 while key 8a+b is held, and so is bit a of
  // KeysByPortB[b]; the two views are kept in step so each CIA port read is one lookup.
  std::array<uint8_t, 8> KeysByPortA = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::array<uint8_t, 8> KeysByPortB = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t JoystickState = kJoystickIdle;  // bits 0-4 up, down, left, right, fire; 0 = active
  uint8_t JoystickPort = kJoystickPort1;  // bit 0: port 1, bit 1: port 2
  // The entry applied at the last make of each code, so a break releases what it pressed.
  ScanCodeTable LastMapping{};
};

struct ScanCodeMaps {
  ScanCodeTable Plain;
  ScanCodeTable Shifted;
  ScanCodeTable AltGr;
  ScanCodeTable Extended;
  ScanCodeTable ExtendedFakeShift;
};
extern const ScanCodeMaps ScanCodeMap;

// Host side: one byte from the keyboard into the ring (drops it when the ring is full).
// Num Lock's own bytes and the keyboard's acknowledge stay with the host; E0h 46h
// (Ctrl+Break) removes the handler for good.
void KeyboardInterrupt(Machine& m, uint8_t scanCode);
// Moves every byte the host has received into the ring.
void PumpKeyboard(Machine& m);
// Takes one byte from the ring, if any (the consumer side, shared with the key wait).
bool TakeScanCode(KeyboardState& k, uint8_t& byte);
void ReleaseAllKeys(KeyboardState& k);  // matrix and joystick idle (reset)
// Frame end: at most one byte. Returns false when a hot key reset the machine.
bool ProcessKeyEvent(Machine& m);
void ApplyMapping(KeyboardState& k, uint8_t entry, uint8_t code, bool make);

}  // namespace vexor
