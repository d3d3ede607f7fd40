// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// DOS file names on a file system that tells letter case apart: component
// matching, resolution of a whole name against the directories on the way,
// a FileSystem that resolves every name before it reaches the real one, and
// the wildcard deletion the builder uses for its work files.

#include "dos_names.h"

#include <algorithm>
#include <map>
#include <utility>

#include "execution_error.h"

namespace common {
namespace {

char fold_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_case(a[i]) != fold_case(b[i])) return false;
  }
  return true;
}

// One part (base name or extension) of a name against the same part of a
// pattern, position by position as in a blank-padded DOS directory entry:
// "?" takes one byte or the padding, "*" takes the rest, and the padding of
// the pattern matches only the padding of the name.
bool matches_part(std::string_view pattern, std::string_view part) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (pattern[i] == '?') continue;
    if (i >= part.size() || fold_case(pattern[i]) != fold_case(part[i])) return false;
  }
  return part.size() <= pattern.size();
}

// A name's base and extension, split at its last ".".
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::vector<std::string_view> split_components(std::string_view name) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t slash = name.find('/');
    parts.push_back(name.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    name.remove_prefix(slash + 1);
  }
}

bool is_fixed_component(std::string_view part) {
  return part.empty() || part == "." || part == "..";
}

// The directory to list for the component that follows `resolved`.
std::string listing_dir(const std::string& resolved, bool first) {
  if (first) return "";              // a relative name starts in the current directory
  if (resolved.empty()) return "/";  // the root of an absolute name
  return resolved;
}

// Resolves the components one by one; from the first one that exists in no
// letter case on, the rest of the name stays as given. `list` gives the
// entries of a directory.
template <typename List>
std::string resolve_components(std::string_view name, List&& list) {
  const std::vector<std::string_view> parts = split_components(name);
  std::string resolved;
  bool found = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string dir = listing_dir(resolved, i == 0);
    if (i > 0) resolved += '/';
    if (found && !is_fixed_component(parts[i])) {
      const std::string match = match_component(parts[i], list(dir));
      if (!match.empty()) {
        resolved += match;
        continue;
      }
      found = false;
    }
    resolved += parts[i];
  }
  return resolved;
}

std::string with_slashes(std::string_view name) {
  std::string given(name);
  std::replace(given.begin(), given.end(), '\\', '/');
  return given;
}

// A file of the DOS file system: failures name the file as the caller gave it.
class DosReadableFile final : public ReadableFile {
 public:
  DosReadableFile(std::unique_ptr<ReadableFile> file, std::string name)
      : file_(std::move(file)), name_(std::move(name)) {}
  std::size_t read(char* buf, std::size_t n) override {
    try {
      return file_->read(buf, n);
    } catch (const ExecutionError& e) {
      throw ExecutionError(e.code(), name_);
    }
  }
  std::uint64_t size() const override { return file_->size(); }

 private:
  std::unique_ptr<ReadableFile> file_;
  std::string name_;
};

class DosWritableFile final : public WritableFile {
 public:
  DosWritableFile(std::unique_ptr<WritableFile> file, std::string name)
      : file_(std::move(file)), name_(std::move(name)) {}
  void append(std::string_view bytes) override {
    try {
      file_->append(bytes);
    } catch (const ExecutionError& e) {
      throw ExecutionError(e.code(), name_);
    }
  }
  void sync() override {
    try {
      file_->sync();
    } catch (const ExecutionError& e) {
      throw ExecutionError(e.code(), name_);
    }
  }
  void close() override {
    try {
      file_->close();
    } catch (const ExecutionError& e) {
      throw ExecutionError(e.code(), name_);
    }
  }

 private:
  std::unique_ptr<WritableFile> file_;
  std::string name_;
};

// The directory listings one DOS file system has taken, kept until it
// changes a directory itself. Shared with the lock files it hands out,
// whose removal is such a change.
struct KeptListings {
  bool keep = false;
  std::map<std::string, std::vector<std::string>> by_dir;
};

// A lock file whose removal, when it goes, drops the kept listings.
class ListingsDroppingLock final : public FileLock {
 public:
  ListingsDroppingLock(std::unique_ptr<FileLock> lock, std::shared_ptr<KeptListings> listings)
      : lock_(std::move(lock)), listings_(std::move(listings)) {}
  ~ListingsDroppingLock() override {
    lock_.reset();
    listings_->by_dir.clear();
  }

 private:
  std::unique_ptr<FileLock> lock_;
  std::shared_ptr<KeptListings> listings_;
};

// Names the caller spelled as they stand on disk cost one call to the base
// file system; only a name missing as given is resolved, listing the
// directories on its way. With listings kept, each directory is listed once
// until this file system creates, removes or renames a file: every change
// the run makes itself drops them all, so a kept listing never misses a
// file of the run or holds one it removed.
class DosFileSystem final : public FileSystemWrapper {
 public:
  DosFileSystem(FileSystem& base, DirectoryListings listings)
      : FileSystemWrapper(base), listings_(std::make_shared<KeptListings>()) {
    listings_->keep = listings == DirectoryListings::kKeptUntilChanged;
  }

  std::unique_ptr<ReadableFile> open_read(const std::string& name) override {
    return as_given(name, [&]() -> std::unique_ptr<ReadableFile> {
      const std::string given = with_slashes(name);
      if (std::unique_ptr<ReadableFile> file = target().try_open_read(given)) {
        return std::make_unique<DosReadableFile>(std::move(file), name);
      }
      // Opened again under its resolved name, or as given, for the failure.
      return std::make_unique<DosReadableFile>(target().open_read(resolve_missing(given)), name);
    });
  }
  std::unique_ptr<ReadableFile> try_open_read(const std::string& name) override {
    return as_given(name, [&]() -> std::unique_ptr<ReadableFile> {
      const std::string given = with_slashes(name);
      std::unique_ptr<ReadableFile> file = target().try_open_read(given);
      if (!file) {
        const std::string resolved = resolve_missing(given);
        if (resolved == given) return nullptr;
        file = target().try_open_read(resolved);
        if (!file) return nullptr;
      }
      return std::make_unique<DosReadableFile>(std::move(file), name);
    });
  }
  std::unique_ptr<WritableFile> open_write(const std::string& name, WriteMode mode) override {
    return as_given(name, [&] {
      const std::string given = with_slashes(name);
      // A file that exists as spelled is opened, never created.
      const bool there = given.empty() || target().exists(given);
      const std::string resolved = there ? given : resolve_missing(given);
      const bool creating = !there && (resolved == given || !target().exists(resolved));
      if (creating && mode != WriteMode::kOverwrite) changing();
      return std::make_unique<DosWritableFile>(target().open_write(resolved, mode), name);
    });
  }
  bool exists(const std::string& name) override {
    const std::string given = with_slashes(name);
    if (target().exists(given)) return true;
    const std::string resolved = resolve_missing(given);
    return resolved != given && target().exists(resolved);
  }
  std::optional<std::uint64_t> file_size(const std::string& name) override {
    const std::string given = with_slashes(name);
    if (const std::optional<std::uint64_t> size = target().file_size(given)) return size;
    const std::string resolved = resolve_missing(given);
    if (resolved == given) return std::nullopt;
    return target().file_size(resolved);
  }
  void truncate(const std::string& name, std::uint64_t length) override {
    as_given(name, [&] { target().truncate(resolve(name), length); });
  }
  void remove(const std::string& name) override {
    as_given(name, [&] {
      const std::string resolved = resolve(name);
      changing();
      target().remove(resolved);
    });
  }
  void rename(const std::string& from, const std::string& to) override {
    as_given(from, [&] {
      const std::string resolved_from = resolve(from);
      const std::string resolved_to = resolve(to);
      changing();
      target().rename(resolved_from, resolved_to);
    });
  }
  void link(const std::string& from, const std::string& to) override {
    as_given(from, [&] {
      const std::string resolved_from = resolve(from);
      const std::string resolved_to = resolve(to);
      changing();
      target().link(resolved_from, resolved_to);
    });
  }
  std::vector<std::string> list_directory(const std::string& dir) override {
    return target().list_directory(resolve(dir));
  }
  std::unique_ptr<FileLock> lock_exclusive(const std::string& path) override {
    return as_given(path, [&] { return target().lock_exclusive(resolve(path)); });
  }
  std::unique_ptr<FileLock> try_lock_file(const std::string& path) override {
    return as_given(path, [&]() -> std::unique_ptr<FileLock> {
      const std::string resolved = resolve(path);
      changing();
      std::unique_ptr<FileLock> lock = target().try_lock_file(resolved);
      if (!lock) return nullptr;
      return std::make_unique<ListingsDroppingLock>(std::move(lock), listings_);
    });
  }
  std::string real_name(const std::string& name) override {
    return target().real_name(resolve(name));
  }

 private:
  std::string resolve(const std::string& name) {
    const std::string given = with_slashes(name);
    if (given.empty() || target().exists(given)) return given;
    return resolve_missing(given);
  }

  // The resolved name of `given`, which does not exist as spelled.
  std::string resolve_missing(const std::string& given) {
    if (given.empty()) return given;
    return resolve_components(given, [&](const std::string& dir) -> std::vector<std::string> {
      if (!listings_->keep) return target().list_directory(dir);
      const auto kept = listings_->by_dir.find(dir);
      if (kept != listings_->by_dir.end()) return kept->second;
      return listings_->by_dir.emplace(dir, target().list_directory(dir)).first->second;
    });
  }

  // Called before every call that may add or remove a directory entry.
  void changing() { listings_->by_dir.clear(); }

  // Runs `op`, giving a failure the name the caller used.
  template <typename Op>
  static auto as_given(const std::string& name, Op&& op) -> decltype(op()) {
    try {
      return op();
    } catch (const ExecutionError& e) {
      throw ExecutionError(e.code(), name);
    }
  }

  std::shared_ptr<KeptListings> listings_;
};

}  // namespace

std::string match_component(std::string_view component, const std::vector<std::string>& entries) {
  const std::string* best = nullptr;
  for (const std::string& entry : entries) {
    if (entry == component) return entry;
    if (equal_ignoring_case(entry, component) && (best == nullptr || entry < *best)) best = &entry;
  }
  return best == nullptr ? std::string() : *best;
}

bool matches_wildcard(std::string_view pattern, std::string_view name) {
  const auto [pattern_base, pattern_ext] = split_extension(pattern);
  const auto [name_base, name_ext] = split_extension(name);
  return matches_part(pattern_base, name_base) && matches_part(pattern_ext, name_ext);
}

std::string resolve_dos_name(FileSystem& files, std::string_view name) {
  const std::string given = with_slashes(name);
  // Most names are spelled as they stand on disk: one check settles them.
  if (given.empty() || files.exists(given)) return given;
  return resolve_components(given,
                            [&](const std::string& dir) { return files.list_directory(dir); });
}

std::string with_extension(const std::string& name, std::string_view extension) {
  const std::size_t component = name.find_last_of("/\\");
  const std::size_t dot = name.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (component == std::string::npos || dot > component);
  return (has_extension ? name.substr(0, dot) : name) + std::string(extension);
}

std::unique_ptr<FileSystem> make_dos_file_system(FileSystem& base, DirectoryListings listings) {
  return std::make_unique<DosFileSystem>(base, listings);
}

int remove_matching(FileSystem& files, const std::string& dir, std::string_view pattern) {
  std::vector<std::string> entries = files.list_directory(dir);
  std::sort(entries.begin(), entries.end());
  // Resolved once, so that every name below is spelled as on disk.
  std::string prefix = resolve_dos_name(files, dir);
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
  int removed = 0;
  for (const std::string& entry : entries) {
    if (!matches_wildcard(pattern, entry)) continue;
    const std::string path = prefix + entry;
    if (!files.exists(path)) continue;  // a directory
    files.remove(path);
    ++removed;
  }
  return removed;
}

}  // namespace common
