// Shared helpers of the drive's tests: a temporary directory, fixture images made with
// cc1541 at test time, sector access to image files, and a started machine.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/drive.h"
#include "temp_directory.h"
#include "test_machine.h"

namespace vexor::testing {

using Bytes = std::vector<uint8_t>;

inline bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// "F" and 3 give "F3" (appending sidesteps a false -Wrestrict warning of GCC 12 on "F" + s).
inline std::string Numbered(const char* prefix, int number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

inline size_t SectorOffset(unsigned track, unsigned sector) {
  return (static_cast<size_t>(TrackStartBlock[track]) + sector) * kSectorBytes;
}

// Deterministic file contents: a load address, then count bytes of a simple pattern.
inline Bytes ProgramBytes(uint16_t loadAddress, size_t count, uint8_t seed = 0) {
  Bytes bytes = {static_cast<uint8_t>(loadAddress), static_cast<uint8_t>(loadAddress >> 8)};
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + seed));
  return bytes;
}

// A test with a started machine and a temporary directory that is also the current one
// (NEW creates its image there).
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
  }
  void TearDown() override {
    UnmountImage(*tm);
    std::filesystem::current_path(previous);
  }

  Machine& M() { return *tm; }
  DriveState& D() { return tm->Drive; }

  // Runs a command in the temporary directory; true when it succeeded.
  bool Shell(const std::string& command) {
    return std::system(("cd '" + dir.Path() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
  }
  void Put(const std::string& name, const Bytes& bytes) { WriteBytes(dir / name, bytes); }
  Bytes Get(const std::string& name) { return ReadBytes(dir / name); }

  // The fixture disk: name "test disk", ID "ab", PRG and SEQ files, a 16-character name, a
  // locked and an unclosed file, and nine entries so that the directory takes two sectors.
  bool MakeStandardImage(const std::string& image = "std.d64") {
    Put("first.bin", ProgramBytes(0x0801, 598));  // 600 bytes: 3 blocks
    Put("second.bin", Bytes(100, 0x5A));
    Put("small.bin", ProgramBytes(0xC000, 3, 1));
    std::string command = "cc1541 -q -n 'test disk' -i 'ab 2a'";
    command += " -f first -w first.bin -f second -T SEQ -w second.bin";
    command += " -f abcdefghijklmnop -w small.bin -f locked -P -w small.bin";
    command += " -f open -O -w small.bin";
    for (int i = 6; i <= 9; ++i) command += " -f " + Numbered("file", i) + " -w small.bin";
    return Shell(command + " " + image);
  }
  bool MakeEmptyImage(const std::string& image = "empty.d64") {
    return Shell("cc1541 -q -n empty -i 'xy 2a' " + image);
  }
  bool Mount(const std::string& image) {
    D().DiskImageName = dir / image;
    return MountImage(M());
  }

  // The whole read stream of a file as ACPTR would take it: open on a channel, every byte
  // until $40 or an error, close. The open's outcome is in the error channel.
  Bytes ReadAll(const std::string& name, uint8_t* lastStatus = nullptr, size_t limit = 70000,
                uint8_t channel = 0) {
    Bytes bytes;
    OpenChannel(M(), channel, name);
    uint8_t status = ChannelFor(M(), channel) ? kStatusOk : kStatusReadError;
    while (status == kStatusOk && bytes.size() < limit) {
      uint8_t byte = 0;
      status = DriveReadByte(M(), channel, byte);
      if (status == kStatusOk || status == kStatusEndOfData) bytes.push_back(byte);
    }
    CloseChannel(M(), channel);
    if (lastStatus) *lastStatus = status;
    return bytes;
  }
  // A file written as SAVE or PRINT# deliver it: open, every byte, close. Returns the error
  // channel's number afterwards (0 when all went well).
  int Save(const std::string& name, const Bytes& bytes, uint8_t channel = 1) {
    OpenChannel(M(), channel, name);
    for (uint8_t byte : bytes) DriveWriteByte(M(), channel, byte);
    const int written = ErrorCode();
    CloseChannel(M(), channel);
    return written != 0 ? written : ErrorCode();
  }
  void Command(const std::string& text) {
    D().CommandString.Assign(text);
    ExecuteCommand(M());
  }
  // The error channel's message without its carriage return, and its number.
  std::string Status() { return DriveErrorText(M()); }
  int ErrorCode() { return static_cast<int>(D().Status.Code); }

  TempDirectory dir;
  std::filesystem::path previous;
  TestMachine tm;
};

// Sector (t, s) of an image file's bytes.
inline const uint8_t* SectorOf(const Bytes& image, unsigned track, unsigned sector,
                               size_t header = 0) {
  return image.data() + header + SectorOffset(track, sector);
}

#define REQUIRE_TOOL(tool) \
  if (!HaveTool(tool)) GTEST_SKIP() << tool " is not installed"

}  // namespace vexor::testing
