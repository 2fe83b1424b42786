// The host side of the keyboard: which bytes a PC keyboard (set-1 scan codes, US layout)
// sends for each key, with the E0h prefix of the grey keys, the fake shift that wraps the
// grey navigation keys while Num Lock is on, and the E1h sequence of Pause.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vexor {

struct PcKey {
  const char* Name;     // the name key scripts use
  uint8_t Code;         // set-1 make code
  bool Extended;        // sent after an E0h prefix
  bool GreyNavigation;  // wrapped in the fake shift while Num Lock is on
  int SdlScancode;      // SDL_Scancode of the key, 0 if none
};

const PcKey* FindPcKey(std::string_view name);
const PcKey* PcKeyForSdlScancode(int sdlScancode);

// The keyboard's own state machine: which modifiers are down and whether Num Lock is on.
class ScanCodeSource {
 public:
  explicit ScanCodeSource(bool numLock = false) : numLock_(numLock) {}
  // A key goes down (again, for auto-repeat): appends its make bytes.
  void Press(const PcKey& key, std::vector<uint8_t>& out);
  // A key comes up: appends its break bytes (Pause has none).
  void Release(const PcKey& key, std::vector<uint8_t>& out);
  bool NumLock() const { return numLock_; }
  void SetNumLock(bool on) { numLock_ = on; }

 private:
  bool Held(uint8_t code, bool extended) const;

  bool numLock_;
  // Per key (make code, plus 80h for the E0h keys): held now, and whether its make opened
  // the Num Lock wrap, so that its break closes exactly what the make opened.
  std::bitset<256> held_;
  std::bitset<256> wrapped_;
};

// The key and shift state that type a character on the US layout (newline is Enter).
struct TypedKey {
  const PcKey* Key;
  bool Shift;
};
bool KeyForCharacter(char c, TypedKey& typed);

}  // namespace vexor
