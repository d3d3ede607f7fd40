// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// DOS file names on a file system that tells letter case apart: component
// matching, resolution of a whole name against the directories on the way,
// a FileSystem that resolves every name before it reaches the real one, and
// the wildcard deletion the builder uses for its work files.

#include "dos_names.h"

#include <algorithm>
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
// letter case on, the rest of the name stays as given.
std::string resolve_components(FileSystem& files, std::string_view name) {
  const std::vector<std::string_view> parts = split_components(name);
  std::string resolved;
  bool found = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string dir = listing_dir(resolved, i == 0);
    if (i > 0) resolved += '/';
    if (found && !is_fixed_component(parts[i])) {
      const std::string match = match_component(parts[i], files.list_directory(dir));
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

class DosFileSystem final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  std::unique_ptr<ReadableFile> open_read(const std::string& name) override {
    return as_given(name, [&] {
      return std::make_unique<DosReadableFile>(target().open_read(resolve(name)), name);
    });
  }
  std::unique_ptr<WritableFile> open_write(const std::string& name, WriteMode mode) override {
    return as_given(name, [&] {
      return std::make_unique<DosWritableFile>(target().open_write(resolve(name), mode), name);
    });
  }
  bool exists(const std::string& name) override { return target().exists(resolve(name)); }
  std::optional<std::uint64_t> file_size(const std::string& name) override {
    return target().file_size(resolve(name));
  }
  void truncate(const std::string& name, std::uint64_t length) override {
    as_given(name, [&] { target().truncate(resolve(name), length); });
  }
  void remove(const std::string& name) override {
    as_given(name, [&] { target().remove(resolve(name)); });
  }
  void rename(const std::string& from, const std::string& to) override {
    as_given(from, [&] { target().rename(resolve(from), resolve(to)); });
  }
  void link(const std::string& from, const std::string& to) override {
    as_given(from, [&] { target().link(resolve(from), resolve(to)); });
  }
  std::vector<std::string> list_directory(const std::string& dir) override {
    return target().list_directory(resolve(dir));
  }
  std::unique_ptr<FileLock> lock_exclusive(const std::string& path) override {
    return as_given(path, [&] { return target().lock_exclusive(resolve(path)); });
  }
  std::unique_ptr<FileLock> try_lock_file(const std::string& path) override {
    return as_given(path, [&] { return target().try_lock_file(resolve(path)); });
  }
  std::string real_name(const std::string& name) override {
    return target().real_name(resolve(name));
  }

 private:
  std::string resolve(const std::string& name) { return resolve_dos_name(target(), name); }

  // Runs `op`, giving a failure the name the caller used.
  template <typename Op>
  static auto as_given(const std::string& name, Op&& op) -> decltype(op()) {
    try {
      return op();
    } catch (const ExecutionError& e) {
      throw ExecutionError(e.code(), name);
    }
  }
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
  std::string given(name);
  std::replace(given.begin(), given.end(), '\\', '/');
  // Most names are spelled as they stand on disk: one check settles them.
  if (given.empty() || files.exists(given)) return given;
  return resolve_components(files, given);
}

std::string with_extension(const std::string& name, std::string_view extension) {
  const std::size_t component = name.find_last_of("/\\");
  const std::size_t dot = name.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (component == std::string::npos || dot > component);
  return (has_extension ? name.substr(0, dot) : name) + std::string(extension);
}

std::unique_ptr<FileSystem> make_dos_file_system(FileSystem& base) {
  return std::make_unique<DosFileSystem>(base);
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
