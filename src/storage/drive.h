// The virtual drive on device 8: bus state of the KERNAL traps, the mounted D64 image, the
// transfer in progress, and the program-file loader.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/files.h"

namespace vexor {

struct Machine;

// DriveStatus values: bits of the KERNAL status byte at $90.
inline constexpr uint8_t kStatusOk = 0x00;
inline constexpr uint8_t kStatusReadError = 0x02;
inline constexpr uint8_t kStatusRefused = 0x03;
inline constexpr uint8_t kStatusNotFound = 0x3E;
inline constexpr uint8_t kStatusEndOfData = 0x40;
inline constexpr uint8_t kStatusNoDevice = 0x80;

inline constexpr uint16_t kTrapResume = 0xEDAC;  // the RTS every trap resumes at

struct BusCommandState {
  uint8_t busCommand = 0;
  uint8_t busDevice = 0;
  uint8_t busSecondary = 0;
  uint8_t busChannel = 0;
};

struct DriveState {
  BusCommandState BusState;
  std::string OpenName;
  std::string CommandString;
  std::string DiskImageName;
  std::string LastFileName;
  FileHandle DiskImage = 0;
};

// Applies the KERNAL changes that plant the traps (to the copy in RomBlock).
void ApplyKernalPatches(Machine& m);
void StorageInit(Machine& m);
bool MountImage(Machine& m);
void UnmountImage(Machine& m);
// The file-loading hot key: the file selector, then OpenChosenFile.
void LoadFileDialog(Machine& m);
// What the file-loading dialog does with a chosen path: a D64 becomes the drive's image,
// a PRG or P00 is loaded into RAM. Also used for files dropped on the window.
void OpenChosenFile(Machine& m, const std::string& path);
void LoadProgramFile(Machine& m, const std::string& path);

}  // namespace vexor
