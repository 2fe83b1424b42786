// The window backend: SDL2 window, keyboard events as PC scan codes, vsync or 60 Hz pacing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/system_host.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace vexor {

class SdlHost : public FrontendHost {
 public:
  // Opens the window; on failure error says why and Open returns null.
  static std::unique_ptr<SdlHost> Open(KeyScript script, bool paced, std::string& error);
  ~SdlHost() override;

  bool AnyKeyHeld() override;
  void WaitRetraceStart() override;
  bool NextDroppedFile(std::string& path) override;

 protected:
  void PumpEvents() override;
  void ShowDisplay() override;
  bool EndsWhenScriptEnds() const override { return false; }

 private:
  SdlHost(KeyScript script, bool paced);
  void Present();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool vsync_ = false;
  std::vector<uint8_t> pixels_;
  std::vector<std::string> dropped_;
};

}  // namespace vexor
