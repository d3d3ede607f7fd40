// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// File names as DOS sees them. The sysop's configuration arrives upper-cased
// (/home/sysop/bbs/ becomes /HOME/SYSOP/BBS/) and the BBS may write
// QueryX.in: every name is therefore resolved component by component,
// ignoring letter case, whenever the exact name does not exist, and "\" is a
// separator beside "/". Among several matching entries the exact spelling
// wins, else the first in byte order. A name that exists in no letter case
// resolves to its resolved directory plus its last component as given, which
// is where a new file is created.

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

namespace common {

// Picks the entry of `entries` that `component` names: the exact spelling,
// else the first in byte order that equals it ignoring the case of a to z;
// empty when none does.
std::string match_component(std::string_view component, const std::vector<std::string>& entries);

// True when `name` matches the DOS wildcard `pattern` ignoring letter case:
// "?" stands for one character (or none at the end of the base name or of
// the extension), "*" for the rest of the base name or extension.
bool matches_wildcard(std::string_view pattern, std::string_view name);

// The real name for `name` on `files` ("\" turned into "/", each component
// matched as above where the exact one is missing).
std::string resolve_dos_name(FileSystem& files, std::string_view name);

// `name` with its extension (the part of the last component from its last
// ".") replaced by `extension`, or with `extension` added when it has none:
// ("QUERYX.IN", ".ERR") gives QUERYX.ERR, ("QUERYX", ".ERR") QUERYX.ERR.
std::string with_extension(const std::string& name, std::string_view extension);

// Whether a DOS file system lists a directory again for every name it
// resolves there, or keeps the listing until it changes a directory itself
// (creates, removes or renames a file). Keeping them is sound only where
// nothing else changes the directories while the file system is in use: a
// program that runs other programs on its files lists each time.
enum class DirectoryListings { kListedEachTime, kKeptUntilChanged };

// A file system that resolves every name it is given as DOS would, then
// hands it to `base`.
std::unique_ptr<FileSystem> make_dos_file_system(
    FileSystem& base, DirectoryListings listings = DirectoryListings::kListedEachTime);

// Deletes every file of directory `dir` ("" for the current one) whose name
// matches `pattern`; returns how many. Throws what remove() throws.
int remove_matching(FileSystem& files, const std::string& dir, std::string_view pattern);

}  // namespace common
