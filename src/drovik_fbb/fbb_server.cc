// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/fbb_server.h"

#include <memory>
#include <optional>
#include <string_view>

#include "common/error_log.h"
#include "common/execution_error.h"
#include "common/numbers.h"
#include "common/version.h"
#include "drovik/hold_files.h"
#include "drovik_fbb/error_records.h"
#include "drovik_fbb/fbb_request.h"
#include "drovik_fbb/hold_release.h"
#include "drovik_fbb/rebuild.h"
#include "drovik_fbb/reply_import.h"
#include "drovik_fbb/server_log.h"
#include "drovik_fbb/sysop_notice.h"
#include "drovik_fbb/white_pages_export.h"

namespace drovik_fbb {
namespace {

using Outcome = common::ProcessResult::Outcome;

constexpr const char* kUsage =
    "Usage: drovik-fbb FILE       answer the request FBB left in FILE (FBB runs this)\n"
    "       drovik-fbb --check    check the set-up in this directory; changes no file\n"
    "       drovik-fbb --retry    answer the requests kept in STEM.IN and STEM.ERR, once\n"
    "                             mended\n"
    "       drovik-fbb --release NNN  send the replies held in hold file NNN.OUT to FBB\n"
    "       drovik-fbb --stats    the request server's statistics; changes no file\n"
    "       drovik-fbb --setup    set the yellow pages up in FBB's server directory (as\n"
    "                             root): links, files, first rebuild, check, server line\n"
    "       drovik-fbb --export-wp  write HLOOKUP.KX here from FBB's white pages (wp.sys)\n"
    "       drovik-fbb --rebuild  export, then build the lookup file DROVIK.CFG names with\n"
    "                             corvane, unattended (the weekly timer runs this)\n"
    "\n"
    "FBB runs it for every private message to its server name, declared in fbb.conf\n"
    "as \"server = QUERYX drovik-fbb Yellow pages\", in its server directory, where\n"
    "DROVIK.CFG and the request server's files are. It hands the request to drovik\n"
    "(DROVIK_PROGRAM, else the drovik beside it, else drovik in PATH) for at most\n"
    "DROVIK_FBB_TIME_LIMIT seconds (60), appends the replies to FBB's import file and\n"
    "logs to drovik-fbb.log. A request it cannot answer stays in STEM.ERR (or, with\n"
    "no room to move it, in STEM.IN) and in FBB, and the sysop gets a message saying\n"
    "why and where. Causes of a failure also go to standard error.\n"
    "--setup finds fbb.conf through FBBCONF, else in /etc/ax25/fbb/fbb.conf or\n"
    "/etc/ax25/fbb.conf, and never overwrites a file that is there.\n"
    "--rebuild runs corvane (CORVANE_PROGRAM, else the one beside it, else PATH) for\n"
    "at most DROVIK_FBB_REBUILD_TIME_LIMIT seconds (3600); a failed rebuild leaves the\n"
    "lookup file as it was and sends the sysop a message.\n"
    "Exit status: 0 answered, 10 kept for the sysop, 1 --check found errors,\n"
    "--retry could not answer, --release could not send, --setup left something\n"
    "not set up, or --export-wp or --rebuild failed, 2 usage.";

// 16,777,216 bytes, the limit handed to the read of FBB's file.
constexpr std::size_t kLargestRequest = 16 * 1024 * 1024;

// An unset, unreadable or out-of-range setting falls back to the default without a word, so a
// typing mistake never stops a request from being served.
std::chrono::seconds time_limit(const common::Environment& env) {
  const auto text = env.get("DROVIK_FBB_TIME_LIMIT");
  if (!text) return kDefaultTimeLimit;
  const auto seconds = common::parse_unsigned(*text);
  // Accepts 1 to 3600 seconds: "90" gives 90 seconds, while "0" and "7200" both give the default
  // 60.
  if (!seconds || *seconds == 0 || *seconds > 3600) return kDefaultTimeLimit;
  return std::chrono::seconds(*seconds);
}

// Picks only the findings of error severity, in report order; lesser findings do not belong in a
// message that says why a request failed.
std::vector<std::string> errors_of(const drovik::SetupReport& report) {
  std::vector<std::string> errors;
  for (const drovik::Finding& finding : report.findings) {
    if (finding.severity == drovik::Finding::Severity::kError) errors.push_back(finding.text);
  }
  return errors;
}

// One request FBB handed over, from its file to the replies in the import
// file or to the sysop's notice.
class RequestRun {
 public:
  RequestRun(ServerPlatform& platform, std::string input)
      : platform_(platform),
        files_(platform.files),
        log_(platform.files, platform.clock),
        input_(std::move(input)) {}

  // The status is settled before the input file goes, so a failed deletion cannot change what FBB
  // is told. The file is removed for a kept request too: by then answer() has tried to save its
  // own copy, and exit status 10 makes FBB keep its message.
  int serve() {
    const int status = answer();
    remove_input();
    return status;
  }

  // The requests kept for the sysop, answered again once the sysop has
  // mended what stopped them: first those a failed run could not move out
  // of STEM.IN (a full disk), then those in STEM.ERR, each file renamed into
  // place, which needs no room. Exit 0 when all were answered, 1 otherwise.
  int retry() {
    // Must be set before run_drovik(): it makes each run measure STEM.ERR afresh and sends results
    // to the console instead of the sysop's mailbox.
    retrying_ = true;
    report_ = platform_.check_setup();
    // run_drovik() and import() use report_.fbb without checking it, so a missing value or an
    // empty import file has to end the retry here, before any file is touched.
    if (!report_.works() || !report_.fbb || report_.fbb->import_file.empty()) {
      platform_.console.write(drovik::format_report(report_));
      platform_.console.write_error_line("Nothing was retried.");
      return kExitSetupFaulty;
    }
    stem_ = file_stem_for(server_name());
    if (!files_.exists(request_file()) && !files_.exists(error_file())) {
      platform_.console.write_line("No request is kept in " + error_file() + " or " +
                                   request_file() + ".");
      return kExitAnswered;
    }
    // Starts as answered so that, with no STEM.IN present, the step for STEM.ERR still runs.
    int status = kExitAnswered;
    if (files_.exists(request_file())) {
      log_.write("retry: the requests left in " + request_file());
      status = run_drovik();
    }
    // Goes on to STEM.ERR only after STEM.IN was consumed. Otherwise the rename could land on a
    // request that is still waiting there.
    if (status == kExitAnswered && files_.exists(error_file())) {
      try {
        files_.rename(error_file(), request_file());
      } catch (const common::ExecutionError& error) {
        platform_.console.write_error_line(error_file() + " cannot be renamed to " +
                                           request_file() + " (execution error " +
                                           common::format_integer(error.code()) + ").");
        return kExitSetupFaulty;
      }
      log_.write("retry: the requests kept in " + error_file());
      status = run_drovik();
    }
    if (status != kExitAnswered) {
      platform_.console.write_error_line("Not answered: kept again in " + kept_place() + "; see " +
                                         kServerLogName + ".");
    } else {
      // Replies to held senders go to their hold files, not to FBB.
      platform_.console.write_line("Answered: " + common::format_integer(imported_replies_) +
                                   " replies went to " + report_.fbb->import_file + ".");
    }
    // The console user gets 0 or 1; status 10 has a meaning only for FBB.
    return status == kExitAnswered ? kExitAnswered : kExitSetupFaulty;
  }

 private:
  // Each early return settles three things: whether a copy is kept, who is told, and whether FBB
  // keeps its message. The copy is made before fail() is called, because the notice names the
  // place where the request was found.
  int answer() {
    std::string request;
    // Measured for QUERYX first because the addressee is not known yet. A request without a usable
    // header is kept under that stem, and its growth is judged against this size.
    error_file_size_ = files_.file_size(error_file_for("QUERYX")).value_or(0);
    try {
      request = common::read_whole_file(files_, input_, kLargestRequest);
    } catch (const common::ExecutionError& error) {
      log_.write("request " + input_ + ": cannot be read");
      platform_.console.write_error_line("drovik-fbb: " + input_ + " cannot be read (error " +
                                         common::format_integer(error.code()) + ")");
      return kExitKept;
    }
    // Runs before the header is judged, so that fail() already knows the sysop and the import file
    // if the header turns out to be bad.
    report_ = platform_.check_setup();
    const std::size_t line_end = request.find('\n');
    header_ = parse_fbb_header(std::string_view(request).substr(0, line_end));
    // A correct header with no line break after it is refused as well, since the code below splits
    // the request at that break.
    if (!header_ || line_end == std::string::npos) {
      log_.write("request " + input_ + ": no header line \"SP NAME < CALL\"");
      stem_ = "QUERYX";
      keep_copy(request);
      return fail({"The file FBB handed over has no header line \"SP NAME < CALL\"."});
    }
    stem_ = file_stem_for(header_->addressee);
    // Taken again now that the real stem is known, and before anything can be added to the file;
    // error_file_grew() compares with this value.
    error_file_size_ = files_.file_size(error_file()).value_or(0);
    const std::vector<std::string> rest = lines_of(std::string_view(request).substr(line_end + 1));
    // The first line after the header is the subject. A request that ends at its header leaves
    // subject_ empty.
    if (!rest.empty()) subject_ = rest.front();
    // The request as the request server reads it; a kept copy is in the
    // same form, so that a retry answers it.
    std::string line(std::string_view(request).substr(0, line_end));
    // The carriage return goes first so that the blank is added right after the call.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The tail starts at the line break itself, so "SP QUERYX < W1ABC\r\nTEST" becomes "SP QUERYX
    // < W1ABC \nTEST". Lines after the header are passed on unchanged.
    const std::string for_drovik = with_header_blank(line) + request.substr(line_end);
    log_.write("request from " + header_->sender + " to " + header_->addressee + ": " + subject_);

    const std::string reply_from = report_.config ? report_.config->reply_from : "";
    // Comes before any copy is kept: own mail must not reach STEM.ERR, where a retry would answer
    // it. Status 0 lets FBB kill the message.
    if (is_own_mail(*header_, reply_from)) {
      log_.write("refused: the sender is the service itself; answering would loop without end");
      return kExitAnswered;
    }
    // Handled without fail(), because a notice to the sysop travels through the same import file
    // that is unknown here. Only the log and standard error can tell of it.
    if (!report_.fbb || report_.fbb->import_file.empty()) {
      keep_copy(for_drovik);
      const std::string cause =
          "FBB's settings cannot be read (fbbgetconf): replies would have nowhere to go";
      log_.write("kept: " + cause);
      platform_.console.write_error_line("drovik-fbb: " + cause + "; the request is kept in " +
                                         (kept_place().empty() ? "FBB only" : kept_place()));
      return kExitKept;
    }
    if (!report_.works()) {
      keep_copy(for_drovik);
      std::vector<std::string> cause = {"The set-up check found:"};
      for (const std::string& error : errors_of(report_)) cause.push_back("  " + error);
      cause.push_back("(drovik-fbb --check in " + platform_.server_dir + " tells the same.)");
      return fail(cause);
    }

    try {
      // Appends rather than replaces, so requests an earlier run left in STEM.IN stay and are
      // worked on in the same run.
      common::append_whole(files_, request_file(),
                           [&](common::WritableFile& file) { file.append(for_drovik); });
    } catch (const common::ExecutionError& error) {
      keep_copy(for_drovik);
      return fail({"It could not be written to " + request_file() + " (execution error " +
                   common::format_integer(error.code()) + ")."});
    }
    return run_drovik();
  }

  // Sizes and hold files are recorded before drovik starts and compared afterwards, since its exit
  // status alone does not tell what became of the request. Full success needs three things: a
  // clean exit, STEM.IN gone and the replies imported. Otherwise the causes are gathered and
  // passed to fail().
  int run_drovik() {
    // A retry can run drovik twice, so each run needs its own starting size; after the rename
    // STEM.ERR is gone and the size is 0. serve() has already measured it in answer().
    if (retrying_) error_file_size_ = files_.file_size(error_file()).value_or(0);
    // Marks where the error log ends now, so that only records added by this run are quoted to the
    // sysop.
    const std::uint64_t error_log_size = files_.file_size(common::kErrorLogName).value_or(0);
    const std::vector<drovik::HoldFile> held_before = drovik::list_hold_files(files_);
    const std::chrono::seconds limit = time_limit(platform_.env);
    const common::ProcessResult result =
        platform_.processes.run({platform_.drovik_program, "/", stem_}, limit);
    for (const std::string& line : lines_of(result.output)) log_.write("  drovik: " + line);

    // Runs whatever drovik's result was, because a run that failed or was stopped may still have
    // written replies.
    const bool imported = import();
    tell_of_held_replies(held_before);
    const bool consumed = !files_.exists(request_file());
    if (result.succeeded() && consumed && imported) return kExitAnswered;
    // A failed run that consumed the request file and kept nothing had
    // written every reply before it failed: nothing is left to answer.
    const bool answered = consumed && !error_file_grew();

    std::vector<std::string> cause;
    switch (result.outcome) {
      case Outcome::kExited:
        // A clean exit adds no cause here; the checks on import and on STEM.IN below supply one.
        if (result.status == 0) break;
        cause.push_back("drovik ended with exit status " + common::format_integer(result.status) +
                        ":");
        for (const std::string& line : new_error_records(files_, error_log_size))
          cause.push_back(line);
        // An execution error says all in its record; a start-up failure
        // says it on the console.
        if (result.status != 2) {
          for (const std::string& line : lines_of(result.output)) cause.push_back(line);
        }
        break;
      case Outcome::kTimedOut:
        cause.push_back("drovik did not finish within " + common::format_integer(limit.count()) +
                        " seconds and was stopped (DROVIK_FBB_TIME_LIMIT).");
        break;
      case Outcome::kSignalled:
        cause.push_back("drovik was ended by signal " + common::format_integer(result.status) +
                        ".");
        break;
      case Outcome::kNotStarted:
        cause.push_back("drovik (" + platform_.drovik_program + ") could not be started.");
        break;
    }
    if (!imported) {
      cause.push_back("Its replies could not be appended to " + report_.fbb->import_file +
                      "; they wait in " + reply_file() + ".");
    }
    if (!consumed) {
      // Added only when nothing else explains the leftover, for instance after exit status 0 with
      // STEM.IN still there.
      if (cause.empty())
        cause.push_back("drovik ended, but left " + request_file() + " unanswered.");
      keep_leftover_request();
    }
    // fail() is called for its log lines and notice only. Its status is dropped, because keeping
    // the message would have an answered request answered again.
    if (answered && imported) {
      fail(cause, true);
      return kExitAnswered;
    }
    return fail(cause);
  }

  // A hold file that grew holds a reply for the sysop to look at: it
  // reaches FBB only through --release.
  void tell_of_held_replies(const std::vector<drovik::HoldFile>& before) {
    for (const drovik::HoldFile& held : drovik::list_hold_files(files_)) {
      // Stays 0 for a hold file that did not exist before the run, so a new file counts as grown.
      std::uint64_t old_bytes = 0;
      for (const drovik::HoldFile& earlier : before) {
        if (earlier.name == held.name) old_bytes = earlier.bytes;
      }
      // A file that went from 1200 to 1800 bytes is reported; one still at 1200 holds nothing new
      // from this run.
      if (held.bytes <= old_bytes) continue;
      // Drops the four characters of the extension: 900.OUT gives 900, the form --release takes.
      const std::string number = held.name.substr(0, held.name.size() - 4);
      const std::string waiting =
          common::format_integer(held.replies) + " replies wait in " + held.name;
      log_.write("held: the reply to " + (header_ ? header_->sender : std::string("?")) +
                 " went to " + held.name + "; " + waiting);
      if (retrying_) {
        platform_.console.write_line("Held: " + waiting + "; drovik-fbb --release " + number +
                                     " sends them to FBB.");
        continue;
      }
      if (!report_.fbb || report_.fbb->sysop.empty()) continue;
      Notice notice;
      notice.sysop = report_.fbb->sysop;
      // header_ is set only by answer(), hence the fallbacks for an absent one.
      notice.from = header_ ? header_->addressee : "";
      notice.subject = "drovik-fbb: a reply waits in " + held.name;
      // The server directory on a line of its own: FBB never splits it.
      notice.lines = {"The reply to " + (header_ ? header_->sender : std::string("?")) +
                          " (subject: " + subject_ + ") is held: TESSEL.CFG marks its sender HOLD.",
                      "",
                      "Waiting in " + held.name + ": " + common::format_integer(held.replies) +
                          " replies, " + common::format_integer(held.bytes) + " bytes.",
                      "drovik-fbb --release " + number + " sends them to FBB, whole; run it in",
                      platform_.server_dir,
                      "The log: " + platform_.server_dir + "/" + kServerLogName};
      tell_sysop(files_, report_.fbb->import_file, notice, log_);
    }
  }

  // A missing file counts as 0 bytes. With 500 bytes before the run and 740 after, the request was
  // kept; with 500 both times, the content is from earlier requests.
  bool error_file_grew() { return files_.file_size(error_file()).value_or(0) > error_file_size_; }

  // Where the request is now: the file that holds it, or a word that no
  // file does.
  std::string kept_place() {
    // Growth is asked for, not mere existence, since STEM.ERR may hold only older requests.
    if (error_file_grew()) return error_file();
    if (files_.exists(request_file())) return request_file();
    return "";
  }

  bool import() {
    try {
      const ImportCount count =
          import_replies(files_, reply_file(), report_.fbb->import_file, cut_file());
      // Adds up over both runs of a retry, so the closing console line gives the total.
      imported_replies_ += count.messages;
      log_.write("imported " + common::format_integer(count.messages) + " replies, " +
                 common::format_integer(count.bytes) + " bytes, into " + report_.fbb->import_file);
      if (count.cut_bytes > 0) {
        log_.write("a torn reply of " + common::format_integer(count.cut_bytes) +
                   " bytes kept in " + cut_file());
      }
      // True means the import raised no error, even if it moved no reply or set a torn one aside.
      return true;
    } catch (const common::ExecutionError& error) {
      log_.write("replies kept in " + reply_file() + ": the import file cannot be written (error " +
                 common::format_integer(error.code()) + ")");
      return false;
    }
  }

  // A request the request server did not consume joins the kept ones.
  void keep_leftover_request() {
    try {
      // Copies first and removes second, so a failure between the two steps cannot leave the
      // request in neither file.
      common::append_file_tail(files_, request_file(), 0, error_file());
      files_.remove(request_file());
    } catch (const common::ExecutionError&) {
      log_.write("the request stays in " + request_file());
    }
  }

  // Appends, so requests kept earlier stay in the file. A failure is logged and not passed on;
  // callers learn of it through kept_place(), which then sees no growth.
  void keep_copy(const std::string& request) {
    try {
      common::append_whole(files_, error_file(),
                           [&](common::WritableFile& file) { file.append(request); });
    } catch (const common::ExecutionError& error) {
      log_.write("the request could not be copied to " + error_file() + " (error " +
                 common::format_integer(error.code()) + "): only FBB keeps it");
    }
  }

  // Tells the sysop through the BBS and keeps FBB's message; `answered`
  // when the run failed only after every reply was written.
  int fail(const std::vector<std::string>& cause, bool answered = false) {
    const std::string sender = header_ ? header_->sender : std::string("?");
    const std::string verdict = answered ? "answered, but drovik failed" : "not answered";
    for (const std::string& line : cause) {
      log_.write(verdict + ": " + line);
      // Whoever ran the program sees the cause too: FBB's own log, or the
      // sysop at the console.
      platform_.console.write_error_line("drovik-fbb: " + line);
    }
    if (retrying_) return kExitKept;  // the sysop is at the console
    // Without a sysop's call or an import file no message can be delivered; the log and standard
    // error already have the cause.
    if (!report_.fbb || report_.fbb->sysop.empty() || report_.fbb->import_file.empty()) {
      return kExitKept;
    }
    Notice notice;
    notice.sysop = report_.fbb->sysop;
    notice.from = header_ ? header_->addressee : "";
    notice.subject = "drovik-fbb: request from " + sender + " " + verdict;
    notice.lines = {"The request from " + sender + " to " + (header_ ? header_->addressee : "?") +
                        " was " +
                        (answered ? "answered, but drovik failed after that." : "not answered."),
                    "Its subject: " + subject_, ""};
    notice.lines.insert(notice.lines.end(), cause.begin(), cause.end());
    notice.lines.push_back("");
    // Looked up now rather than passed in, so that the notice names where the request really ended
    // up after keep_copy() or keep_leftover_request().
    const std::string place = kept_place();
    if (answered) {
      notice.lines.push_back("Its replies were written before that and went to FBB;");
      notice.lines.push_back("nothing of it is left to answer.");
    } else if (place.empty()) {
      notice.lines.push_back("No copy of the request could be written in " + platform_.server_dir +
                             ";");
      notice.lines.push_back("only FBB keeps its message to " + notice.from + ".");
    } else {
      notice.lines.push_back("The request is kept in " + platform_.server_dir + "/" + place);
      notice.lines.push_back("and FBB keeps its message to " + notice.from +
                             "; drovik-fbb --retry answers it.");
    }
    notice.lines.push_back("The log: " + platform_.server_dir + "/" + kServerLogName);
    tell_sysop(files_, report_.fbb->import_file, notice, log_);
    return kExitKept;
  }

  // Checks for the file first, because the input may be missing altogether, one of the ways
  // reading it can fail.
  void remove_input() {
    try {
      if (files_.exists(input_)) files_.remove(input_);
    } catch (const common::ExecutionError&) {
      log_.write(input_ + " could not be deleted");
    }
  }

  // The name FBB runs drovik-fbb for: the stem of its files.
  std::string server_name() const {
    for (const common::FbbServer& server : report_.fbb->servers) {
      const std::string& program = server.program;
      // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is compared.
      // "./drovik-fbb" and "drovik-fbb" both match.
      if (program.substr(program.rfind('/') + 1) == "drovik-fbb") return server.name;
    }
    return "QUERYX";
  }

  // The names below all derive from stem_, so they mean nothing until answer() or retry() has set
  // it.
  std::string request_file() const { return stem_ + ".IN"; }
  std::string reply_file() const { return stem_ + ".OUT"; }
  std::string error_file() const { return error_file_for(stem_); }
  static std::string error_file_for(const std::string& stem) { return stem + ".ERR"; }
  std::string cut_file() const { return stem_ + ".CUT"; }

  ServerPlatform& platform_;
  common::FileSystem& files_;
  ServerLog log_;
  std::string input_;
  // Empty during a retry, and when the header could not be parsed; code that writes messages has
  // to allow for both.
  std::optional<FbbHeader> header_;
  std::string stem_;
  std::string subject_;
  // Filled by check_setup() at the start of a run and not refreshed, so one run works with a
  // single view of the settings.
  drovik::SetupReport report_;
  bool retrying_ = false;
  int imported_replies_ = 0;
  // The kept file's size before this request's run: it grew when the run
  // kept something.
  std::uint64_t error_file_size_ = 0;
};

}  // namespace

int run_fbb_server(ServerPlatform& platform, const std::vector<std::string>& args) {
  const auto usage_error = [&](const std::string& what) {
    platform.console.write_error_line("drovik-fbb: " + what + "; see drovik-fbb --help");
    return kExitUsage;
  };
  if (args.empty()) return usage_error("no request file given");
  // A mistyped option is never taken for FBB's request file.
  for (const std::string& arg : args) {
    if (arg.starts_with("-") && arg != "--help" && arg != "--version" && arg != "--check" &&
        arg != "--retry" && arg != "--release" && arg != "--stats" && arg != "--setup" &&
        arg != "--export-wp" && arg != "--rebuild") {
      return usage_error(arg + " is not an option");
    }
  }
  // Handled ahead of the one-argument rule below, as the only option that takes a value.
  if (args[0] == "--release") {
    if (args.size() != 2) return usage_error("--release takes one hold file, such as 900");
    return release_held_replies(platform, args[1]);
  }
  if (args.size() != 1) return usage_error("one argument only, FBB's request file or an option");
  if (args[0] == "--help") {
    platform.console.write_line(kUsage);
    return kExitAnswered;
  }
  if (args[0] == "--version") {
    platform.console.write_line("drovik-fbb " + std::string(common::kVersion));
    return kExitAnswered;
  }
  if (args[0] == "--check") {
    const drovik::SetupReport report = platform.check_setup();
    platform.console.write(drovik::format_report(report));
    return report.works() ? kExitAnswered : kExitSetupFaulty;
  }
  // The input name is empty because retry() works on the kept files and never reads or deletes an
  // input file.
  if (args[0] == "--retry") return RequestRun(platform, "").retry();
  if (args[0] == "--stats") return platform.show_stats();
  if (args[0] == "--setup") return platform.set_up();
  if (args[0] == "--export-wp") return run_export_wp(platform);
  if (args[0] == "--rebuild") return run_rebuild(platform);
  // Whatever is left is taken as the name of FBB's request file.
  return RequestRun(platform, args[0]).serve();
}

}  // namespace drovik_fbb
