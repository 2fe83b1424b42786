// The file selector's pieces below SelectFile: the sorted entry list of one directory and
// the dialog over any directory source, so that both can be driven without a disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"

namespace vexor {

struct Machine;

using DirectoryLister = std::vector<DirectoryEntry> (*)(const std::string& path);

// The entries the selector shows for one directory listing, in ascending byte order:
// "/name" for each subdirectory, "/.." first among them when withParent, and every entry
// whose name is longer than 4 characters and ends in one of the types of typeList. Names
// starting with "." are hidden.
std::vector<std::string> BuildSelectorList(const std::vector<DirectoryEntry>& listing,
                                           std::string_view typeList, bool withParent);

bool SelectFile(Machine& m, std::string_view title, std::string_view typeList, std::string& path,
                DirectoryLister lister);

}  // namespace vexor
