#include "host/sdl_host.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vic/display.h"

namespace vexor {

namespace {

constexpr int kPictureWidth = kFrameWidth;
constexpr int kPictureHeight = kFrameHeight;
// Each picture pixel is shown 2 x 2 (rows on two scan lines, as the original display mode
// scans them), so the picture's own size in the window is 720 x 480.
constexpr int kWindowWidth = 720;
constexpr int kWindowHeight = 480;

}  // namespace

SdlHost::SdlHost(KeyScript script, bool paced) : FrontendHost(std::move(script), paced) {}

std::unique_ptr<SdlHost> SdlHost::Open(KeyScript script, bool paced, std::string& error) {
  std::unique_ptr<SdlHost> host(new SdlHost(std::move(script), paced));
  // The window surface is filled by our own scaler; a GL-backed surface would only add a
  // rasteriser (a software one on displays without a GPU) for a plain copy.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Without a display SDL would fall back to drawing nowhere (its offscreen driver); a
  // window nobody can see is no window. A driver named in SDL_VIDEODRIVER is taken as asked.
  const bool driverChosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
  if (!driverChosen && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return nullptr;
  }
  // An X display alone: use it, without probing the other drivers (which print noise).
  if (!driverChosen && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if (!driverChosen && (driver == "offscreen" || driver == "dummy")) {
    error = "no display could be opened";
    return nullptr;
  }
  host->window_ = SDL_CreateWindow("VEXOR", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kWindowWidth, kWindowHeight, SDL_WINDOW_RESIZABLE);
  if (host->window_ == nullptr || SDL_GetWindowSurface(host->window_) == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(host->window_, kPictureWidth, kPictureHeight);
  host->picture_.resize(static_cast<size_t>(kPictureWidth) * kPictureHeight);
  host->script_.Keyboard().SetNumLock((SDL_GetModState() & KMOD_NUM) != 0);
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  return host;
}

SdlHost::~SdlHost() {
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
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_RESTORED) {
          stale_ = true;
        }
        break;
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
  for (int y = 0; y < kPictureHeight; ++y) {
    uint8_t* out = &picture_[static_cast<size_t>(y) * kPictureWidth];
    for (int group = 0; group < kRowBytes; ++group) {
      const uint32_t offset = static_cast<uint16_t>(displayStart_ + kRowBytes * y + group);
      std::memcpy(out + group * 4, frameBuffer_ + offset * 4, 4);
    }
  }
  if (!stale_ && picture_ == shown_) return;
  shown_ = picture_;
  stale_ = false;
  Draw();
}

void SdlHost::Draw() {
  SDL_Surface* window = SDL_GetWindowSurface(window_);
  if (window == nullptr) return;
  // The scaler writes 32-bit pixels; a window of another depth gets them through a blit.
  SDL_Surface* shadow = nullptr;
  if (window->format->BytesPerPixel != 4) {
    shadow = SDL_CreateRGBSurfaceWithFormat(0, window->w, window->h, 32, SDL_PIXELFORMAT_RGB888);
    if (shadow == nullptr) return;
  }
  SDL_Surface* surface = shadow != nullptr ? shadow : window;
  std::array<uint32_t, 16> colours{};
  for (int i = 0; i < 16; ++i) {
    colours[i] = SDL_MapRGB(surface->format, DacToByte(palette_[i].Red),
                            DacToByte(palette_[i].Green), DacToByte(palette_[i].Blue));
  }
  // Keep the picture's aspect, with integer scaling where the window allows it; a window
  // smaller than the picture shows it shrunk.
  const int width = surface->w;
  const int height = surface->h;
  double scale = std::min(width / double(kWindowWidth), height / double(kWindowHeight));
  if (scale >= 1.0) scale = static_cast<int>(scale);
  const int shownWidth = std::max(1, static_cast<int>(kWindowWidth * scale));
  const int shownHeight = std::max(1, static_cast<int>(kWindowHeight * scale));
  const int left = (width - shownWidth) / 2;
  const int top = (height - shownHeight) / 2;

  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  row_.resize(static_cast<size_t>(shownWidth));
  int lastSource = -1;
  for (int y = 0; y < shownHeight; ++y) {
    const int source = y * kPictureHeight / shownHeight;
    if (source != lastSource) {
      const uint8_t* in = &picture_[static_cast<size_t>(source) * kPictureWidth];
      for (int x = 0; x < shownWidth; ++x)
        row_[x] = colours[in[x * kPictureWidth / shownWidth] & 15];
      lastSource = source;
    }
    auto* out = reinterpret_cast<uint8_t*>(surface->pixels) +
                static_cast<size_t>(top + y) * surface->pitch + left * 4;
    std::memcpy(out, row_.data(), row_.size() * 4);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (shadow != nullptr) {
    SDL_BlitSurface(shadow, nullptr, window, nullptr);
    SDL_FreeSurface(shadow);
  }
  SDL_UpdateWindowSurface(window_);
}

}  // namespace vexor
