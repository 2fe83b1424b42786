// The window backend: an SDL2 window drawn through its window surface, keyboard events as
// PC scan codes, and the steady 60 Hz refresh timer that paces the frame ends.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/system_host.h"

struct SDL_Window;

namespace vexor {

class SdlHost : public FrontendHost {
 public:
  // Opens the window; on failure error says why and Open returns null.
  static std::unique_ptr<SdlHost> Open(KeyScript script, bool paced, std::string& error);
  ~SdlHost() override;

  bool AnyKeyHeld() override;
  bool NextDroppedFile(std::string& path) override;

 protected:
  void PumpEvents() override;
  void ShowDisplay() override;
  bool EndsWhenScriptEnds() const override { return false; }

 private:
  SdlHost(KeyScript script, bool paced);
  void Draw();

  SDL_Window* window_ = nullptr;
  // The picture last put in the window, as colour numbers: a frame that shows the same
  // picture again (BASIC idling at READY, a dialog waiting) costs one comparison.
  std::vector<uint8_t> shown_;
  std::vector<uint8_t> picture_;
  std::vector<uint32_t> row_;
  bool stale_ = true;  // the window lost its contents or changed size
  std::vector<std::string> dropped_;
};

}  // namespace vexor
