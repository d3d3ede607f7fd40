// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/server_setup.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/fbb_setup.h"
#include "common/numbers.h"
#include "drovik/config.h"

namespace drovik_fbb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The most that is read of an example, and also of an existing defaults file in write_defaults().
constexpr std::size_t kLargestExample = 1024 * 1024;
// Shown to the sysop for adding to fbb.conf by hand; the set-up does not edit that file itself.
constexpr std::string_view kServerLine = "QUERYX drovik-fbb Yellow pages";
// The request server's files copied from the examples. Never the sample
// request file (it would be answered to its sample routes) nor the sample
// lookup file (its stations are made up): the rebuild makes the lookup file
// from FBB's white pages.
constexpr const char* kCopiedFiles[] = {"TESSEL.CFG", "DROVIK.REP", "DROVIK.TRL", "ROTATE.TRL"};

// Splits at colons and drops empty parts: "/a::/b:" gives "/a" and "/b". Without a further colon,
// end is npos and substr takes all the rest.
std::vector<std::string> split_places(std::string_view text) {
  std::vector<std::string> places;
  while (!text.empty()) {
    const std::size_t end = text.find(':');
    if (end != 0) places.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return places;
}

// For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is
// returned.
std::string base_name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A plain name gives ".", which keeps the file beside it in the current directory. "/x" gives an
// empty string, which still works where the callers add "/" and a name.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// `sample` with its first line (up to its line end) replaced by `first`.
std::string with_first_line(const std::string& sample, const std::string& first) {
  // Stops at the first CR or LF, so the sample's own line end is kept: "OLD\r\nrest" with "NEW"
  // becomes "NEW\r\nrest". A sample without any line end is replaced whole.
  std::size_t end = sample.find_first_of("\r\n");
  if (end == std::string::npos) end = sample.size();
  return first + sample.substr(end);
}

// One set-up, used for a single run(). The first three steps find FBB's settings, read them and
// change into the server directory; what follows relies on their results and does not start unless
// all three succeed. The later steps each report their own trouble and let the rest go on, and ok_
// gathers the exit status. Files already there are kept, so the set-up can be run again.
class Setup {
 public:
  explicit Setup(SetupPlatform& platform) : platform_(platform), files_(platform.files) {}

  int run() {
    // The order matters and || stops at the first failure: read_fbb() needs FBBCONF in the
    // environment, and enter_server_dir() needs the directory read_fbb() found.
    if (!find_fbb_conf() || !read_fbb() || !enter_server_dir()) return 1;
    link_program();
    if (!create_files()) ok_ = false;
    write_defaults();
    // Comes after create_files(), since it reads DROVIK.CFG to learn the lookup file's name. The
    // check below comes last so that it judges the finished state.
    rebuild();
    const drovik::SetupReport report = platform_.check_setup();
    say("The set-up check in " + server_dir_ + ":");
    platform_.console.write(drovik::format_report(report));
    say_server_line();
    if (!report.works()) ok_ = false;
    if (!ok_) say("Not everything is set up: see the lines above.");
    return ok_ ? 0 : 1;
  }

 private:
  void say(const std::string& line) { platform_.console.write_line(line); }
  // Also marks the whole run as failed. Use say() for trouble that should not change the exit
  // status by itself, as rebuild() does.
  void fault(const std::string& line) {
    platform_.console.write_error_line("drovik-fbb --setup: " + line);
    ok_ = false;
  }

  // FBBCONF as FBB's servers get it; without it (sudo drops it), the
  // first of Debian's places that holds the file.
  bool find_fbb_conf() {
    // An FBBCONF that is set but empty counts as not set. A path given here is taken without
    // looking whether it exists; read_fbb() finds that out.
    if (const auto named = platform_.env.get("FBBCONF"); named && !named->empty()) {
      conf_ = *named;
      say("FBB's settings: " + conf_ + " (FBBCONF)");
      return true;
    }
    const auto places_text = platform_.env.get("DROVIK_FBB_CONF_PLACES");
    const std::vector<std::string> places =
        split_places(places_text ? *places_text : kFbbConfPlaces);
    std::string tried;
    for (const std::string& place : places) {
      if (files_.exists(place)) {
        conf_ = place;
        say("FBB's settings: " + conf_ + " (FBBCONF is not set; the first of " +
            common::format_integer(places.size()) + " places where FBB keeps it)");
        // Needed because read_fbb() passes no path on: conf_ serves only messages and the defaults
        // file, so the environment has to carry the place found here.
        platform_.set_environment("FBBCONF", conf_);
        return true;
      }
      tried += (tried.empty() ? "" : ", ") + place;
    }
    fault("FBBCONF is not set and no fbb.conf is in " + tried +
          ": run it as \"sudo FBBCONF=/path/to/fbb.conf drovik-fbb --setup\"");
    return false;
  }

  bool read_fbb() {
    fbb_ = common::read_fbb_setup(platform_.processes);
    if (!fbb_) {
      fault("fbbgetconf cannot read " + conf_ + " (is FBB installed, its fbb.conf complete?)");
      return false;
    }
    // Checked here because an empty directory would turn the link's path into "/drovik-fbb".
    if (fbb_->server_dir.empty()) {
      fault("fbbgetconf names no server directory (sdir) in " + conf_);
      return false;
    }
    // Trailing slashes are trimmed to keep the joined paths and the messages tidy: "/var/fbb//"
    // becomes "/var/fbb". The size test leaves a lone "/" as it is.
    server_dir_ = fbb_->server_dir;
    while (server_dir_.size() > 1 && server_dir_.back() == '/') server_dir_.pop_back();
    say("FBB's server directory (sdir): " + server_dir_);
    return true;
  }

  bool enter_server_dir() {
    std::error_code error;
    if (!fs::is_directory(server_dir_, error)) {
      if (!fs::create_directories(server_dir_, error) || error) {
        fault(server_dir_ + " cannot be made: " + error.message());
        return false;
      }
      say("made:    " + server_dir_);
    }
    // From here on plain names such as DROVIK.CFG mean files in the server directory.
    // create_missing() depends on it, as it is given names without a directory.
    if (!platform_.change_directory(server_dir_)) {
      fault(server_dir_ + " cannot be entered");
      return false;
    }
    return true;
  }

  // drovik-fbb in the server directory, as a link to this program; another
  // program of that name is the sysop's and stays.
  void link_program() {
    const std::string link = server_dir_ + "/drovik-fbb";
    std::error_code error;
    // symlink_status looks at the link itself and does not follow it, so a link whose target is
    // gone still counts as present and is kept. A status that cannot be read is likewise not
    // "not_found", and nothing is created.
    if (fs::symlink_status(link, error).type() != fs::file_type::not_found) {
      // Follows links and compares the files reached, not the path texts. An error gives false, so
      // a dangling link is reported as the sysop's.
      if (fs::equivalent(link, platform_.program, error)) {
        say("kept:    " + link + " (runs " + platform_.program + ")");
      } else {
        say("kept:    " + link + " (not " + platform_.program + ": the sysop's, left as it is)");
      }
      return;
    }
    fs::create_symlink(platform_.program, link, error);
    if (error) {
      fault(link + " cannot be linked to " + platform_.program + ": " + error.message());
      return;
    }
    say("linked:  " + link + " -> " + platform_.program);
  }

  // A directory named in the environment is returned unchecked; if it is wrong, reading the
  // samples in create_files() fails and is reported there. The place beside the program counts
  // only when it holds a DROVIK.CFG.
  std::optional<std::string> examples_dir() {
    if (const auto named = platform_.env.get("DROVIK_FBB_EXAMPLES"); named && !named->empty()) {
      return *named;
    }
    // /usr/bin/drovik-fbb finds /usr/share/bbs-directory/bbs.
    const std::string beside =
        directory_of(directory_of(platform_.program)) + "/" + kExamplesUnderShare;
    if (files_.exists(beside + "/DROVIK.CFG")) return beside;
    return std::nullopt;
  }

  bool create_files() {
    const std::optional<std::string> examples = examples_dir();
    if (!examples) {
      fault("the package's examples are not in " + directory_of(directory_of(platform_.program)) +
            "/" + kExamplesUnderShare + ": the request server's files were not made");
      return false;
    }
    bool made = true;
    try {
      // The samples are read with files_, by exact name, while create_missing() looks for existing
      // files through bbs_files, whatever their letter case.
      const std::string sample =
          common::read_whole_file(files_, *examples + "/DROVIK.CFG", kLargestExample);
      const std::string own_call = common::bare_call(fbb_->callsign);
      // The station's own call replaces the sample's first line. If no call is known, the sample
      // is written unchanged and the message names none.
      made &= create_missing(drovik::kConfigName,
                             own_call.empty() ? sample : with_first_line(sample, own_call),
                             own_call.empty() ? "" : " (BBS call " + own_call + ")");
      for (const char* name : kCopiedFiles) {
        // &= rather than && lets the remaining files still be made after one fails. An example
        // that cannot be read does end the loop, by its exception.
        made &= create_missing(
            name, common::read_whole_file(files_, *examples + "/" + name, kLargestExample), "");
      }
    } catch (const common::ExecutionError& error) {
      fault("an example in " + *examples + " cannot be read (execution error " +
            common::format_integer(error.code()) + ")");
      return false;
    }
    return made;
  }

  // Writes `name` in the current directory unless a file of that name, in
  // any letter case as the request server finds it, is there: the new file
  // is written aside and linked into place, which fails rather than replace
  // a file made meanwhile.
  bool create_missing(const std::string& name, const std::string& content,
                      const std::string& what) {
    if (platform_.bbs_files.exists(name)) {
      say("kept:    " + name);
      return true;
    }
    // The comma operator reports the new file and then yields true. On failure create_file() has
    // already reported the fault.
    return create_file(name, content) ? (say("made:    " + name + what), true) : false;
  }

  bool create_file(const std::string& path, const std::string& content) {
    // The aside file lies in the same directory because a hard link cannot cross file systems.
    // "DROVIK.REP" is written as "./.DROVIK.REP.setup" first.
    const std::string aside = directory_of(path) + "/." + base_name_of(path) + ".setup";
    try {
      // Truncating clears what an interrupted set-up may have left under the aside name.
      const auto file = files_.open_write(aside, common::WriteMode::kTruncate);
      file->append(content);
      // Synced and closed before it is linked, so that the final name does not appear with half
      // its content.
      file->sync();
      file->close();
      files_.link(aside, path);
      files_.remove(aside);
      return true;
    } catch (const common::ExecutionError& error) {
      // Clears the aside file when a step after opening it failed, for instance the link because
      // the name was taken meanwhile.
      if (files_.exists(aside)) files_.remove(aside);
      fault(path + " cannot be written (execution error " + common::format_integer(error.code()) +
            ")");
      return false;
    }
  }

  // The weekly rebuild's system units read SERVER_DIR and FBBCONF from
  // this file; a value the sysop set there stays.
  void write_defaults() {
    const auto named = platform_.env.get("DROVIK_FBB_DEFAULTS");
    const std::string path = named && !named->empty() ? *named : kDefaultsFile;
    const std::vector<std::pair<std::string, std::string>> values = {{"SERVER_DIR", server_dir_},
                                                                     {"FBBCONF", conf_}};
    if (!files_.exists(path)) {
      std::error_code error;
      // The error is not looked at: if the directory is still missing, create_file() fails and
      // reports it.
      fs::create_directories(directory_of(path), error);
      std::string text =
          "# Written by drovik-fbb --setup: FBB's server directory and the fbb.conf FBB\n"
          "# reads, for drovik-fbb --rebuild run by the weekly timer.\n";
      for (const auto& [key, value] : values) text += key + "=" + value + "\n";
      if (create_file(path, text)) say("made:    " + path);
      return;
    }
    std::string text;
    try {
      text = common::read_whole_file(files_, path, kLargestExample);
    } catch (const common::ExecutionError& error) {
      fault(path + " cannot be read (execution error " + common::format_integer(error.code()) +
            ")");
      return;
    }
    std::string added;
    std::string keys;
    for (const auto& [key, value] : values) {
      const std::string start = key + "=";
      // A key counts as set only at the very start of a line, whatever its value, even an empty
      // one. "#FBBCONF=/x" does not match, so the key is added.
      if (text.starts_with(start) || text.find("\n" + start) != std::string::npos) continue;
      added += start + value + "\n";
      keys += (keys.empty() ? "" : ", ") + key;
    }
    if (added.empty()) {
      say("kept:    " + path);
      return;
    }
    // Closes an unfinished last line first. Otherwise "A=1" and the new key would run together as
    // "A=1FBBCONF=...".
    if (!text.empty() && text.back() != '\n') added = "\n" + added;
    try {
      common::append_whole(files_, path, [&](common::WritableFile& file) { file.append(added); });
      say("added:   " + keys + " to " + path);
    } catch (const common::ExecutionError& error) {
      fault(path + " cannot be written (execution error " + common::format_integer(error.code()) +
            ")");
    }
  }

  // The first rebuild, where the lookup file is missing; its failure is
  // reported and the set-up goes on.
  void rebuild() {
    std::string lookup;
    try {
      lookup = drovik::read_config(platform_.bbs_files).lookup_path;
    } catch (const common::ExecutionError&) {
      say("rebuild: skipped, DROVIK.CFG cannot be read");
      return;
    }
    if (platform_.bbs_files.exists(lookup)) {
      say("rebuild: skipped, the lookup file " + lookup +
          " is there (drovik-fbb --rebuild builds it anew)");
      return;
    }
    // Asks the program itself whether it knows --rebuild, by searching its help text. A help run
    // that fails or gives no such text leads to the skip, not to a fault.
    const common::ProcessResult help = platform_.processes.run({platform_.program, "--help"}, 10s);
    if (help.output.find("--rebuild") == std::string::npos) {
      say("rebuild: skipped, this drovik-fbb has no --rebuild; the lookup file " + lookup +
          " is missing: corvane builds it");
      return;
    }
    say("rebuild: drovik-fbb --rebuild in " + server_dir_ + " ...");
    // This limit covers the child's whole run, export included; DROVIK_FBB_REBUILD_TIME_LIMIT
    // bounds only the builder within it.
    const common::ProcessResult result =
        platform_.processes.run({platform_.program, "--rebuild"}, 3600s);
    std::string_view output = result.output;
    // Shows the child's output indented, line by line. Blank lines inside it are kept, while a
    // final LF adds no empty line: "a\n" gives one line.
    while (!output.empty()) {
      const std::size_t end = output.find('\n');
      say("  " + std::string(output.substr(0, end)));
      if (end == std::string_view::npos) break;
      output.remove_prefix(end + 1);
    }
    if (result.succeeded()) {
      say("rebuild: done");
    } else {
      // Only a child that exited has an exit status to tell. ok_ is left alone here; a lookup file
      // still missing is for the set-up check to judge.
      say("rebuild: failed" +
          (result.outcome == common::ProcessResult::Outcome::kExited
               ? " with exit status " + common::format_integer(result.status)
               : std::string()) +
          "; the set-up goes on (drovik-fbb --rebuild in " + server_dir_ + " tries again)");
    }
  }

  void say_server_line() {
    for (const common::FbbServer& server : fbb_->servers) {
      // Compares the file name only, so a server line running the program from any directory is
      // recognised.
      if (base_name_of(server.program) == "drovik-fbb") {
        say("fbb.conf runs drovik-fbb already for mail to " + server.name + ".");
        return;
      }
    }
    say("Add this line to " + conf_ + ", then restart FBB:");
    say("");
    say("    server = " + std::string(kServerLine));
  }

  SetupPlatform& platform_;
  common::FileSystem& files_;
  std::string conf_;
  // Filled by read_fbb(). The later methods dereference it without a test, which holds because
  // run() stops when it is empty.
  std::optional<common::FbbSetup> fbb_;
  std::string server_dir_;
  // Starts true and is only ever cleared, so a later success cannot hide an earlier fault.
  bool ok_ = true;
};

}  // namespace

int set_up_server(SetupPlatform& platform) { return Setup(platform).run(); }

}  // namespace drovik_fbb
