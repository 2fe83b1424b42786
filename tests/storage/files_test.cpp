// The host file layer: handle 0 for no file, counts of 0 on errors, the size query that
// keeps the position, truncation on create, the directory listing, the current directory.
#include "host/files.h"

#include <sys/stat.h>

#include <algorithm>

#include "storage_fixture.h"

namespace vexor::testing {
namespace {

TEST(HostFiles, OpenReadWriteSeekAndSize) {
  TempDirectory dir;
  const std::string path = dir / "data.bin";
  const FileHandle created = FileCreate(path);
  ASSERT_NE(created, 0);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(FileWrite(created, bytes, 8), 8);
  EXPECT_TRUE(FileFlush(created));
  EXPECT_TRUE(FileSeek(created, 2));
  EXPECT_EQ(FileSize(created), 8u);
  uint8_t got[8] = {};
  EXPECT_EQ(FileRead(created, got, 8), 6);  // the size query left the position at 2
  EXPECT_EQ(got[0], 3);
  EXPECT_EQ(FileRead(created, got, 8), 0);  // at the end
  FileClose(created);

  const FileHandle reader = FileOpen(path, FileAccess::ReadOnly);
  ASSERT_NE(reader, 0);
  EXPECT_EQ(FileWrite(reader, bytes, 8), 0);  // read only: nothing written
  EXPECT_FALSE(FileFlush(0));
  EXPECT_EQ(FileRead(reader, got, 4), 4);
  EXPECT_EQ(got[3], 4);
  FileClose(reader);

  // Create truncates an existing file.
  const FileHandle again = FileCreate(path);
  EXPECT_EQ(FileSize(again), 0u);
  FileClose(again);
}

TEST(HostFiles, FailuresGiveNeutralResults) {
  TempDirectory dir;
  EXPECT_EQ(FileOpen(dir / "missing", FileAccess::ReadOnly), 0);
  EXPECT_EQ(FileOpen(dir.Path(), FileAccess::ReadOnly), 0);  // a directory is no file
  EXPECT_EQ(FileCreate(dir / "no/such/dir/file"), 0);
  uint8_t buffer[4] = {};
  EXPECT_EQ(FileRead(0, buffer, 4), 0);
  EXPECT_EQ(FileWrite(0, buffer, 4), 0);
  EXPECT_FALSE(FileSeek(0, 0));
  FileClose(0);  // does nothing
  const FileHandle file = FileCreate(dir / "x");
  ASSERT_NE(file, 0);
  FileClose(file);
  EXPECT_EQ(FileRead(file, buffer, 4), 0);  // a closed handle
}

TEST(HostFiles, ListsEveryEntryButDotAndKnowsDirectories) {
  TempDirectory dir;
  ASSERT_EQ(::mkdir((dir / "GAMES").c_str(), 0755), 0);
  WriteBytes(dir / "A.D64", {1});
  ASSERT_EQ(::symlink("GAMES", (dir / "LINK").c_str()), 0);
  std::vector<DirectoryEntry> entries = ListDirectory(dir.Path());
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.Name < b.Name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Name, "..");
  EXPECT_TRUE(entries[0].IsDirectory);
  EXPECT_EQ(entries[1].Name, "A.D64");
  EXPECT_FALSE(entries[1].IsDirectory);
  EXPECT_EQ(entries[2].Name, "GAMES");
  EXPECT_TRUE(entries[2].IsDirectory);
  EXPECT_EQ(entries[3].Name, "LINK");
  EXPECT_TRUE(entries[3].IsDirectory);
  EXPECT_TRUE(ListDirectory(dir / "missing").empty());
}

TEST(HostFiles, CurrentDirectoryIsTheWorkingDirectory) {
  TempDirectory dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  EXPECT_EQ(CurrentDirectory(), std::filesystem::canonical(dir.Path()).string());
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace vexor::testing
