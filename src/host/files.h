// Host file access for the drive, the program loader and the file selector, over POSIX
// files. Two conventions hide the host's errors: handle 0 means "no file", and a count of 0
// means nothing was transferred. No operation reports anything; the callers decide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexor {

using FileHandle = int;  // 0 = no file; otherwise the POSIX descriptor + 1

enum class FileAccess { ReadOnly = 0, ReadWrite = 2 };

FileHandle FileCreate(const std::string& path);  // create or truncate, read and write
FileHandle FileOpen(const std::string& path, FileAccess access);
void FileClose(FileHandle handle);  // does nothing for handle 0
bool FileSeek(FileHandle handle, uint32_t position);
uint32_t FileSize(FileHandle handle);  // keeps the current position
uint16_t FileRead(FileHandle handle, uint8_t* destination, uint16_t count);
uint16_t FileWrite(FileHandle handle, const uint8_t* source, uint16_t count);
bool FileFlush(FileHandle handle);  // pushes written sectors to the disk

struct DirectoryEntry {
  std::string Name;
  bool IsDirectory = false;
};

// Every entry of a directory except "." (".." included where it exists); empty when the
// directory cannot be read.
std::vector<DirectoryEntry> ListDirectory(const std::string& path);
std::string CurrentDirectory();

}  // namespace vexor
