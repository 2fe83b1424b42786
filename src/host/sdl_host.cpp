#include "host/sdl_host.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "host/screenshot.h"

namespace vexor {

namespace {

constexpr int kPictureWidth = 360;
constexpr int kPictureHeight = 240;
// Each picture row is shown on two scan lines, as the original display mode does.
constexpr int kWindowWidth = 720;
constexpr int kWindowHeight = 480;

}  // namespace

SdlHost::SdlHost(KeyScript script, bool paced) : FrontendHost(std::move(script), paced) {}

std::unique_ptr<SdlHost> SdlHost::Open(KeyScript script, bool paced, std::string& error) {
  std::unique_ptr<SdlHost> host(new SdlHost(std::move(script), paced));
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  host->window_ = SDL_CreateWindow("VEXOR", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kWindowWidth, kWindowHeight, SDL_WINDOW_RESIZABLE);
  if (host->window_ == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(host->window_, kPictureWidth, kPictureHeight);
  // An unthrottled run (--warp) must not wait for the display's refresh either.
  host->renderer_ = SDL_CreateRenderer(host->window_, -1, paced ? SDL_RENDERER_PRESENTVSYNC : 0);
  if (host->renderer_ == nullptr) host->renderer_ = SDL_CreateRenderer(host->window_, -1, 0);
  if (host->renderer_ == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(host->renderer_, &info);
  // A renderer without vsync (or one on a display without a refresh, as under Xvfb) is paced
  // by the steady 60 Hz timer instead.
  host->vsync_ =
      (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && std::string_view(info.name) != "software";
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  host->texture_ = SDL_CreateTexture(host->renderer_, SDL_PIXELFORMAT_RGB24,
                                     SDL_TEXTUREACCESS_STREAMING, kPictureWidth, kPictureHeight);
  if (host->texture_ == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  host->pixels_.resize(static_cast<size_t>(kPictureWidth) * kPictureHeight * 3);
  host->script_.Keyboard().SetNumLock((SDL_GetModState() & KMOD_NUM) != 0);
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  return host;
}

SdlHost::~SdlHost() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool SdlHost::AnyKeyHeld() {
  SDL_PumpEvents();
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  return std::any_of(state, state + count, [](Uint8 held) { return held != 0; });
}

void SdlHost::PumpEvents() {
  SDL_Event event;
  std::vector<uint8_t> bytes;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        // Closing the window ends a waiting dialog (Esc) and asks the run to exit.
        bytes.insert(bytes.end(), {0x01, 0x81});
        Quit();
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const PcKey* key = PcKeyForSdlScancode(event.key.keysym.scancode);
        if (key == nullptr) break;
        // A held key repeats its make code, as a PC keyboard's typematic repeat does.
        if (event.type == SDL_KEYDOWN) {
          script_.Keyboard().Press(*key, bytes);
        } else {
          script_.Keyboard().Release(*key, bytes);
        }
        break;
      }
      case SDL_DROPFILE:
        dropped_.emplace_back(event.drop.file);
        SDL_free(event.drop.file);
        break;
      default: break;
    }
  }
  QueueBytes(bytes);
}

bool SdlHost::NextDroppedFile(std::string& path) {
  if (dropped_.empty()) return false;
  path = dropped_.front();
  dropped_.erase(dropped_.begin());
  return true;
}

void SdlHost::ShowDisplay() {
  if (frameBuffer_ == nullptr) return;
  RenderPage(frameBuffer_, displayStart_, palette_, pixels_.data());
  SDL_UpdateTexture(texture_, nullptr, pixels_.data(), kPictureWidth * 3);
  Present();
}

void SdlHost::Present() {
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  // Keep the aspect of the 720 x 480 picture (every pixel shown 2 x 2), with integer
  // scaling where the window allows it.
  double scale = std::min(width / double(kWindowWidth), height / double(kWindowHeight));
  if (scale >= 1.0) scale = std::floor(scale);
  const int shownWidth = static_cast<int>(kWindowWidth * scale);
  const int shownHeight = static_cast<int>(kWindowHeight * scale);
  const SDL_Rect target{(width - shownWidth) / 2, (height - shownHeight) / 2, shownWidth,
                        shownHeight};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

void SdlHost::WaitRetraceStart() {
  // With vsync the presentation of the last page already waited for the refresh.
  const bool timerPaced = paced_;
  if (vsync_) paced_ = false;
  FrontendHost::WaitRetraceStart();
  paced_ = timerPaced;
}

}  // namespace vexor
