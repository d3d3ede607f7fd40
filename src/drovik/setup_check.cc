// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/setup_check.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string_view>
#include <utility>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/numbers.h"
#include "common/text_lines.h"
#include "drovik/config.h"
#include "drovik/size_rules.h"

namespace drovik {
namespace {

using Severity = Finding::Severity;

// The count stops here, so lines after the sixth value are not looked at by this check.
constexpr int kValueCount = 6;
// Compared with the last part of a path, so a server line may name the program with a directory in
// front.
constexpr std::string_view kServerProgram = "drovik-fbb";

std::string quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

// The directory part of a path: "." for a bare name.
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Without this case "/mail.in" would give an empty directory name, which access() refuses,
  // instead of the root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The part after the last slash: "./wp.sh" gives "wp.sh", and a bare name comes back whole.
std::string base_name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The absolute, link-free name of an existing path; the path itself when it
// cannot be resolved.
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// Creating a file in a directory takes both write and search permission on it. A directory that
// does not exist gives false as well.
bool writable_directory(const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

// When the file was last written; nothing when it cannot be seen.
std::optional<std::time_t> modified_at(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status.st_mtime;
}

// The lookup file may lag FBB's white pages by this much before the check
// says so: the weekly rebuild and one missed week.
constexpr std::time_t kLookupLag = 14 * 24 * 60 * 60;

// Runs the checks one after another, each adding its findings to report_ in the order the sysop
// reads them. An object serves for one run, because run() moves the report out.
class Checker {
 public:
  explicit Checker(CheckPlatform& platform) : platform_(platform) {}

  SetupReport run() {
    check_config();
    // The configuration is unset when DROVIK.CFG is missing or short. The checks that need its
    // values are then skipped, while the callsign service and FBB are still looked at, so one run
    // shows as many faults as it can.
    if (report_.config) {
      check_data_files(*report_.config);
      check_size_rules();
    }
    check_callsign_service();
    check_fbb();
    return std::move(report_);
  }

 private:
  void add(Severity severity, std::string text) {
    report_.findings.push_back({severity, std::move(text)});
  }

  // The values a run takes, counted first so that a short file is named as
  // such rather than failing.
  void check_config() {
    common::FileSystem& files = platform_.files;
    if (!files.exists(kConfigName)) {
      // The directory is given by its full name, because the file is looked for in the current
      // directory and the sysop may have started the check elsewhere.
      add(Severity::kError, "DROVIK.CFG: not found in " + resolved(".") +
                                ": a run stops with \"Can't find setup file\"");
      return;
    }
    int values = 0;
    {
      // The lines go out of scope with this block, before read_config reads the same file from the
      // start.
      const auto lines = common::open_lines(files, kConfigName);
      std::string line;
      while (values < kValueCount && !lines->at_end()) {
        lines->read_line(line);
        // A line of one blank counts and an empty one does not. N0BBS, QUERYX, an empty line, A, B
        // and another empty line make four values, not six.
        if (!line.empty()) ++values;
      }
    }
    if (values < kValueCount) {
      add(Severity::kError,
          "DROVIK.CFG: holds " + common::format_integer(values) +
              " of its six values (BBS call, reply sender, data directory, lookup file, size "
              "limit, part size; an empty line is no value, an empty value is a line of one "
              "blank): a run ends with execution error 62");
      return;
    }
    // Reached with six values present, so the reading does not run into the end of the file that
    // ends a short file's run with an error.
    const Config config = read_config(files);
    add(Severity::kOk, "DROVIK.CFG: BBS call " + quoted(config.bbs_call) + ", reply sender " +
                           quoted(config.reply_from) + ", data directory " +
                           quoted(config.data_dir) + ", lookup file " + quoted(config.lookup_path) +
                           ", size limit " + common::format_number_bare(config.base_size_limit) +
                           ", part size " + common::format_number_bare(config.default_split_size));
    // The value can be empty although empty lines were not counted: a line of one blank stands for
    // an empty value.
    if (config.bbs_call.empty()) {
      add(Severity::kWarning,
          "DROVIK.CFG: the BBS call (value 1) is empty: the activity log is addressed to nobody");
    }
    check_reply_sender(config.reply_from);
    // Kept even when the reply sender was found faulty, so that the later checks still have the
    // paths and the BBS call to work with.
    report_.config = config;
  }

  // Gives one finding at most. A blank is looked for before the length, since the BBS would take
  // just the first word and the length of the whole would say little.
  void check_reply_sender(const std::string& sender) {
    if (sender.empty()) {
      add(Severity::kError,
          "DROVIK.CFG: the reply sender (value 2) is empty: replies have no sender");
    } else if (sender.find(' ') != std::string::npos) {
      add(Severity::kError, "DROVIK.CFG: the reply sender " + quoted(sender) +
                                " holds a blank: the BBS takes only its first word");
    } else if (sender.size() > kLongestReplySender) {
      // The limit itself passes: QUERYX with six characters is accepted, YPSERVER with eight is an
      // error.
      add(Severity::kError, "DROVIK.CFG: the reply sender " + quoted(sender) + " has " +
                                common::format_integer(sender.size()) +
                                " characters: FBB drops every reply whose sender has more than 6 "
                                "(QUERYX works)");
    }
  }

  void check_data_files(const Config& config) {
    common::FileSystem& files = platform_.files;
    // The file name is joined on as it is, so the value must carry its own separator: "DATA\"
    // gives "DATA\DROVIK.LOG", but "DATA" would give "DATADROVIK.LOG".
    const std::string log_name = config.data_dir + "DROVIK.LOG";
    // access() and parent_of need the name as the host system has it, with slashes, not the DOS
    // name from the configuration.
    const std::string log_path = files.real_name(log_name);
    const std::string data_dir = parent_of(log_path);
    // The directory is tested first, because the log may not exist yet and is then created there.
    // A log that does exist must be writable itself.
    if (!writable_directory(data_dir)) {
      add(Severity::kError, "data directory " + quoted(config.data_dir) + " (" + data_dir +
                                "): missing or not writable: a run stops before it answers");
    } else if (files.exists(log_name) && ::access(log_path.c_str(), W_OK) != 0) {
      add(Severity::kError, log_path + ": the activity log cannot be written");
    } else {
      add(Severity::kOk, "data directory " + resolved(data_dir) + ": the activity log goes there");
    }

    try {
      // Opening the file proves that it can be read, which a test for its existence would not. A
      // failure to open is turned into a finding, so the checks after it still run.
      const auto lookup = files.open_read(config.lookup_path);
      add(Severity::kOk, "lookup file " + files.real_name(config.lookup_path) + ": " +
                             common::format_integer(lookup->size()) + " bytes");
    } catch (const common::ExecutionError&) {
      add(Severity::kError, "lookup file " + quoted(config.lookup_path) +
                                " cannot be read: every search ends the run with an execution "
                                "error");
    }
    // A warning and not an error, because runs go on without this file and merely answer
    // information requests differently.
    if (!files.exists(config.data_dir + "DROVIK.REP")) {
      add(Severity::kWarning, quoted(config.data_dir + "DROVIK.REP") +
                                  " is missing: information requests are told it is not there");
    }
  }

  // What the rules of TESSEL.CFG do that a sysop may not mean: a line that
  // matches every sender (so no rule after it counts), a rule without a
  // part size, the letters HOLD inside another word, a factor on the last
  // line (it applies to every sender no rule matched).
  void check_size_rules() {
    if (!platform_.files.exists(kSizePolicyName)) {
      add(Severity::kOk,
          "TESSEL.CFG: none; every sender gets the size limit and part size of DROVIK.CFG");
      return;
    }
    SizeRuleReader reader(platform_.files);
    int rules = 0;
    std::optional<SizeRule> last;
    bool catch_all_seen = false;
    // The rule is moved into `last`, which outlives the loop, because the factor of the last line
    // is judged after the end has been reached. Comment lines are kept there too, but are neither
    // counted nor checked.
    while (std::optional<SizeRule> rule = reader.next()) {
      last = std::move(rule);
      if (last->comment) continue;
      ++rules;
      // Rules behind a catch-all are not used, so warnings about them would mislead. The loop
      // still goes on, to count them and to find the last line.
      if (catch_all_seen) continue;
      // Set before the rule is checked, so the catch-all still gets its own warning and the
      // silence starts with the rule after it.
      catch_all_seen = last->matches_every_sender();
      check_size_rule(*last);
    }
    if (last && last->has_factor && last->factor != 0 && !catch_all_seen) {
      add(Severity::kWarning, "TESSEL.CFG line " + common::format_integer(last->line_number) +
                                  ", the last: its \"*\" factor also applies to every sender no "
                                  "rule matches");
    }
    add(Severity::kOk, "TESSEL.CFG: " + common::format_integer(rules) + " rules");
  }

  // The warnings of one rule, a rule that matches every sender having only
  // that one.
  void check_size_rule(const SizeRule& rule) {
    // The tests below are independent of one another, so one line can draw several warnings; the
    // line number lets the sysop tell them apart.
    const std::string where = "TESSEL.CFG line " + common::format_integer(rule.line_number) + ": ";
    if (rule.matches_every_sender()) {
      add(Severity::kWarning, where +
                                  (rule.text.empty() ? std::string("an empty line")
                                                     : quoted(rule.text) + " has no key") +
                                  ": it matches every sender, so no rule after it is used");
      return;
    }
    // Zero stands for no part size found. In ".#NNJ. THRESHOLD 900" the 900 does not follow the
    // key directly, so the size is zero and this warning is given.
    if (rule.split_size == 0) {
      add(Severity::kWarning, where + quoted(rule.text) + ": no part size after the key " +
                                  quoted(rule.key) + ", so the part size of DROVIK.CFG is used");
    }
    // HOLD is found anywhere in a line, in any case: THRESHOLD holds too.
    if (!rule.hold_in_word.empty()) {
      add(Severity::kWarning, where + quoted(rule.hold_in_word) +
                                  " holds the letters HOLD: replies to these senders are held for "
                                  "the sysop");
    }
    if (rule.has_factor && rule.factor == 0) {
      add(Severity::kWarning, where + quoted(rule.text) +
                                  ": no number after \"*\": the factor is " +
                                  "ignored and the size limit of DROVIK.CFG is used");
    }
  }

  // Which service answers: this user's when one runs, else the machine's.
  void check_callsign_service() {
    // The one id goes into both socket paths and into the check, so the paths in the message
    // belong to the service that was asked.
    const std::uint8_t id = common::read_service_id(platform_.env);
    const std::string own = common::service_socket_path(platform_.env, id);
    const std::string machine = common::system_socket_path(platform_.env, id);
    if (common::service_installed(platform_.callsign, id)) {
      // Asked after the check, which is what finds out who answers. A transport that cannot tell
      // is reported under this user's path.
      const std::string path = platform_.callsign.answered_at().value_or(own);
      const std::string whose = path == machine ? "the machine's service" : "this user's service";
      add(Severity::kOk,
          "callsign service: " + whose + " answers at " + path + ": replies greet by name");
    } else {
      // Runs work without the service and lose just the greeting, so this does not make works()
      // false.
      add(Severity::kWarning, "callsign service: no answer at " + own + " (this user's) nor at " +
                                  machine +
                                  " (the machine's): replies go out without greetings "
                                  "by name");
    }
  }

  void check_fbb() {
    // Kept in the report, so the caller can use the settings too. It stays unset when fbbgetconf
    // fails.
    report_.fbb = common::read_fbb_setup(platform_.processes);
    if (!report_.fbb) {
      // A set FBBCONF means that FBB is meant to be used, so unreadable settings are an error
      // whether or not the program requires FBB.
      if (const auto conf = platform_.env.get("FBBCONF")) {
        add(Severity::kError, "FBB: fbbgetconf cannot read " + quoted(*conf) + " (FBBCONF)");
      } else {
        // Without FBBCONF, which FBB sets for the servers it runs, fbbgetconf
        // reads xfbbd's default file, which Debian's FBB does not ship:
        // nothing can then be said about FBB.
        if (platform_.fbb_required) {
          add(Severity::kError,
              "FBB: FBBCONF is not set and fbbgetconf finds no settings in " +
                  std::string(common::kDefaultFbbConf) +
                  ": replies would have nowhere to go (FBB sets FBBCONF for its servers; set it "
                  "as FBB has it to check by hand)");
        } else {
          // A program that also runs without FBB has lost nothing here, so the part left unchecked
          // is merely noted.
          add(Severity::kOk,
              "FBB: FBBCONF is not set and " + std::string(common::kDefaultFbbConf) +
                  " gives no settings, so FBB's settings were not read; not checked");
        }
      }
      // The checks below all need the settings.
      return;
    }
    const common::FbbSetup& fbb = *report_.fbb;
    // Points into the servers held by report_.fbb. That stays valid to the end, because the calls
    // below add findings and leave the settings alone.
    const common::FbbServer* server = nullptr;
    std::string program_path;
    for (const common::FbbServer& candidate : fbb.servers) {
      const std::string path = fbb.server_dir + "/" + candidate.program;
      // Either name will do: the one on the server line, or the one it leads to through links. A
      // program that does not exist resolves to its own path, so it still matches by name and is
      // reported as missing below, not as an absent server line. The first match is taken.
      if (base_name_of(candidate.program) == kServerProgram ||
          base_name_of(resolved(path)) == kServerProgram) {
        server = &candidate;
        program_path = path;
        break;
      }
    }
    if (server == nullptr) {
      // Just a warning, although no request would reach the program this way, as the rest of the
      // set-up may still be in order.
      add(Severity::kWarning,
          "FBB: no server line of fbb.conf runs drovik-fbb; add one such as "
          "\"server = QUERYX drovik-fbb Yellow pages\"");
    } else if (::access(program_path.c_str(), X_OK) != 0) {
      add(Severity::kError, "FBB: server " + server->name + " runs " + program_path +
                                ", which is missing or not executable");
    } else {
      add(Severity::kOk, "FBB: server " + server->name + " runs " + program_path);
      // Both sides are resolved, so a link or the relative "." does not pass for a different
      // directory.
      if (resolved(fbb.server_dir) != resolved(".")) {
        add(Severity::kWarning,
            "FBB: runs drovik-fbb in " + fbb.server_dir +
                ", not here: the DROVIK.CFG checked here is not the one it uses");
      }
    }
    check_own_call(fbb);
    check_lookup_age(fbb);
    // The request file is named after the server; without a server line the usual name is the only
    // one looked for.
    check_waiting_requests(server != nullptr ? server->name : "QUERYX");
    const std::string import_dir = parent_of(fbb.import_file);
    // The empty name needs its own test: parent_of gives "." for it, and a writable current
    // directory would make it pass. The directory alone is tested, so an import file not there yet
    // is no fault.
    if (fbb.import_file.empty() || !writable_directory(import_dir)) {
      add(Severity::kError, "FBB: the import file " + quoted(fbb.import_file) +
                                " cannot be written: replies cannot reach the BBS");
    } else {
      add(Severity::kOk, "FBB: replies go to the import file " + fbb.import_file);
    }
  }

  // Line 1 of DROVIK.CFG names this BBS in the activity log's header; under
  // FBB it is FBB's own call sign.
  void check_own_call(const common::FbbSetup& fbb) {
    // Without a configuration there is already an error about it, and without FBB's call sign
    // there is nothing to compare.
    if (!report_.config || fbb.callsign.empty()) return;
    const std::string own = common::bare_call(fbb.callsign);
    // The configured call is upper-cased first, so a difference in letter case alone gives no
    // warning.
    if (common::to_upper_ascii(report_.config->bbs_call) != own) {
      add(Severity::kWarning, "DROVIK.CFG: the BBS call (value 1) " +
                                  quoted(report_.config->bbs_call) + " is not FBB's call sign " +
                                  quoted(own) + " (callsign in fbb.conf)");
    }
  }

  // FBB learns new stations into its white pages every day; a lookup file
  // built from them weeks ago does not know those stations.
  void check_lookup_age(const common::FbbSetup& fbb) {
    if (!report_.config || fbb.data_dir.empty()) return;
    const std::string white_pages = fbb.data_dir + "/wp/wp.sys";
    const std::string lookup = platform_.files.real_name(report_.config->lookup_path);
    const auto pages_time = modified_at(white_pages);
    const auto lookup_time = modified_at(lookup);
    // Says nothing when either time is unknown; a lookup file that cannot be read has been
    // reported by check_data_files.
    if (!pages_time || !lookup_time) return;
    // A lookup file newer than the white pages gives a negative difference and passes, as does a
    // lag of exactly 14 days. The division drops part days: 15 and a half days, 1339200 seconds,
    // are reported as 15.
    if (*pages_time - *lookup_time > kLookupLag) {
      add(Severity::kWarning,
          "lookup file " + lookup + ": " +
              common::format_integer((*pages_time - *lookup_time) / (24 * 60 * 60)) +
              " days older than FBB's white pages " + white_pages +
              ": the stations FBB learnt since are not in it (drovik-fbb --rebuild builds it "
              "anew)");
    }
  }

  // A request file in the server directory is answered first by the next
  // request FBB hands over, to whatever routes it names: a sample copied
  // with the examples answers its sample requests to real-looking routes.
  void check_waiting_requests(const std::string& stem) {
    std::vector<std::string> names = {"QUERYX.IN"};
    // Compared in upper case, so a server called "queryx" does not have the same file reported
    // twice.
    if (common::to_upper_ascii(stem) != "QUERYX") names.push_back(stem + ".IN");
    for (const std::string& name : names) {
      if (!platform_.files.exists(name)) continue;
      add(Severity::kWarning,
          name + ": waits in " + resolved(".") +
              ": the next request FBB hands over answers what it holds first; delete it, or "
              "drovik-fbb --retry answers it now");
    }
  }

  // Held by reference, so the platform must outlive the checker; check_setup builds the checker
  // and finishes with it inside one call.
  CheckPlatform& platform_;
  SetupReport report_;
};

// The words are padded to eight characters, so the texts after them line up in the report.
std::string_view severity_word(Severity severity) {
  switch (severity) {
    case Severity::kOk:
      return "ok      ";
    case Severity::kWarning:
      return "warning ";
    case Severity::kError:
      // Leaves the switch for the return below it, which also covers a value outside the
      // enumeration, so the function has a result on every path.
      break;
  }
  return "error   ";
}

}  // namespace

// Errors alone decide; a report with warnings, or with no findings, works.
bool SetupReport::works() const {
  for (const Finding& finding : findings) {
    if (finding.severity == Finding::Severity::kError) return false;
  }
  return true;
}

SetupReport check_setup(CheckPlatform& platform) { return Checker(platform).run(); }

std::string format_report(const SetupReport& report) {
  std::string text;
  int errors = 0;
  for (const Finding& finding : report.findings) {
    text += std::string(severity_word(finding.severity)) + finding.text + '\n';
    if (finding.severity == Severity::kError) ++errors;
  }
  // Counts the same severity that works() looks for, so the closing line and works() agree.
  if (errors == 0) {
    text += "The set-up works.\n";
  } else {
    text += common::format_integer(errors) + (errors == 1 ? " error" : " errors") +
            ": runs would fail or lose replies.\n";
  }
  return text;
}

}  // namespace drovik
