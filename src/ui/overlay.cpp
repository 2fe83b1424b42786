// Placeholder: the overlay is being written. Messages go to standard error for now.
#include "ui/overlay.h"

#include "shell/machine.h"

namespace vexor {

void LoadHostFont(Machine& m) { m.Ui.HostFont = nullptr; }
void PutPixel(Machine&, int, int, uint8_t) {}
void HorizontalLine(Machine&, int, int, int, uint8_t) {}
void VerticalLine(Machine&, int, int, int, uint8_t) {}
void FillRect(Machine&, int, int, int, int, uint8_t) {}
void BevelBox(Machine&, int, int, int, int, uint8_t, uint8_t, uint8_t) {}
void DrawText(Machine&, int, int, uint8_t, std::string_view) {}

void ShowMessage(Machine& m, std::string_view text) {
  m.HostLayer.WriteError(std::string(text) + "\n");
}
uint8_t WaitKey(Machine&) { return kKeyEnter; }

std::string ByteToHex(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}
std::string WordToHex(uint16_t value) {
  return ByteToHex(static_cast<uint8_t>(value >> 8)) + ByteToHex(static_cast<uint8_t>(value));
}

void StatusScreen(Machine&) {}
bool SelectFile(Machine&, std::string_view, std::string_view, std::string&) { return false; }

}  // namespace vexor
