// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The run driver: start-up checks, the request loop and the end of run, and
// the one place an execution error is caught. A failed run still consumes
// the request file, but first keeps the messages it had not answered in a
// .ERR file beside it, so the sysop can feed them again.

#include "drovik/run.h"

#include <optional>

#include "common/byte_text.h"
#include "common/clock.h"
#include "common/error_log.h"
#include "common/execution_error.h"
#include "common/numbers.h"
#include "common/text_lines.h"
#include "drovik/command_line.h"
#include "drovik/config.h"
#include "drovik/dispatch.h"
#include "drovik/message_reader.h"
#include "drovik/reply_split.h"
#include "drovik/sender_name.h"
#include "drovik/size_policy.h"
#include "drovik/subject_words.h"
#include "drovik/unanswered_copy.h"

namespace drovik {
namespace {

constexpr std::uint64_t kLeastFreeMemory = 10000;
constexpr std::uint64_t kHeaderOnlyLogSize = 60;
constexpr const char* kStatusCredit = " - yellow pages";
constexpr const char* kMissingConfigMessage =
    "*** Drovik ERROR *** Can't find setup file, have you edited Drovik.cfg ? ";
constexpr const char* kMemoryAbortMessage = " Insufficient memory available, aborting ";
constexpr const char* kMemoryAbortLogLine =
    "*** Drovik aborted, not enough memory available try re-booting system";

constexpr const char* kUsage =
    "Usage: drovik [/ STEM]\n"
    "Answers the yellow-pages requests the BBS exported for its QUERYX mailbox.\n"
    "\n"
    "Run it in the BBS directory. Without arguments it reads QUERYX.IN and\n"
    "appends the replies to QUERYX.OUT; \"/\" and the one character after it\n"
    "introduce another stem (\"drovik / ALT\" reads ALT.IN, writes ALT.OUT).\n"
    "\n"
    "Reads:   DROVIK.CFG (six lines: BBS call, reply sender, data directory,\n"
    "         lookup file, size limit, part size), TESSEL.CFG, the lookup file,\n"
    "         DROVIK.REP, DROVIK.TRL, ROTATE.TRL (in the data directory).\n"
    "Writes:  the reply file, hold files NNN.OUT, DROVIK.LOG (data directory),\n"
    "         ERROR.LOG, STEM.ERR (messages left unanswered by a failed run).\n"
    "Deletes: the request file, once it has been answered.\n"
    "\n"
    "The callsign service (callsignd), when it runs, adds greetings by name.\n"
    "Exit status: 0 done, 1 set-up missing, 2 execution error or memory abort.";

// What start-up found wrong before the error log was in charge.
enum class Startup { kReady, kSilentEnd, kFailed, kMemoryAbort };

class Driver {
 public:
  Driver(Platform& platform, RunState& state) : platform_(platform), state_(state) {}

  int run(const std::vector<std::string>& args) {
    if (!find_request_file(args)) return kExitNormal;
    try {
      const Startup startup = start_up();
      if (startup == Startup::kFailed) return kExitStartupFailure;
      if (startup == Startup::kMemoryAbort) {
        abort_for_memory();
        return kExitExecutionError;
      }
      answer_requests();
      end_run(true);
      return kExitNormal;
    } catch (const common::ExecutionError& error) {
      record_execution_error(error.code());
      return kExitExecutionError;
    }
  }

 private:
  // Start-up steps 1 to 4: the cursor, the file names, and whether there is
  // anything to answer at all.
  bool find_request_file(const std::vector<std::string>& args) {
    state_.saved_cursor = platform_.console.cursor_position();
    if (state_.saved_cursor.row == 24) state_.saved_cursor.row = 25;
    const FileNames names = apply_command_line(platform_.files, command_tail(args));
    state_.request_file = names.request_file;
    state_.reply_file = names.reply_file;
    state_.last_file_opened = state_.request_file;
    try {
      platform_.files.open_read(state_.request_file);
    } catch (const common::ExecutionError&) {
      return false;
    }
    return true;
  }

  Startup start_up() {
    remove_stale_spool();
    state_.banner = kBanner;
    state_.trailer_line = state_.banner;
    if (!platform_.files.exists(kConfigName)) {
      platform_.console.bell();
      platform_.console.write_line(kMissingConfigMessage);
      return Startup::kFailed;
    }
    state_.config = read_config(platform_);
    show_opening_status();
    if (!prepare_activity_log()) return Startup::kFailed;
    if (platform_.memory.available_bytes() < kLeastFreeMemory) return Startup::kMemoryAbort;
    return Startup::kReady;
  }

  // A spool file left by a run that failed or was killed belongs to another
  // sender's reply: it must never reach this run's replies.
  void remove_stale_spool() {
    if (platform_.files.exists(kSpoolName)) platform_.files.remove(kSpoolName);
  }

  std::string memory_figure() {
    return common::format_number(static_cast<double>(platform_.memory.available_bytes()));
  }

  void show_opening_status() {
    std::string line = "SRV>:" + state_.banner.substr(0, 15) +
                       " processing begun, Mem =" + memory_figure() + kStatusCredit +
                       std::string(25, ' ');
    platform_.console.status_line(line.substr(0, 79));
  }

  void show_closing_status() {
    std::string line = "SRV>:" + state_.banner.substr(0, 15) +
                       " processing ended, Mem =" + memory_figure() + std::string(27, ' ');
    platform_.console.status_line(line.substr(0, 80));
  }

  // The activity log exists, or is created with its header. False when it
  // can be neither opened nor created: the run stops before answering.
  bool prepare_activity_log() {
    state_.log_file = state_.config.data_dir + "DROVIK.LOG";
    state_.last_file_opened = state_.log_file;
    try {
      platform_.files.open_read(state_.log_file);
      return true;
    } catch (const common::ExecutionError&) {
    }
    try {
      common::append_whole(platform_.files, state_.log_file,
                           [&](common::WritableFile& file) { file.append(log_header()); });
      return true;
    } catch (const common::ExecutionError&) {
      platform_.console.write_line("*** Drovik ERROR *** Can't create the activity log " +
                                   state_.log_file);
      return false;
    }
  }

  // Addressed like a message, so the sysop can import the log into the BBS.
  std::string log_header() {
    const common::LocalTime now = platform_.clock.now();
    std::string header = "SP " + state_.config.bbs_call + " < " + state_.config.reply_from;
    header += common::kCrLf;
    header += "DROVIK log >" + common::format_log_date(now) + " " + common::format_log_time(now);
    header += common::kCrLf;
    header += common::kCrLf;
    return header;
  }

  void answer_requests() {
    state_.last_file_opened = state_.request_file;
    reader_.emplace(common::open_lines(platform_.files, state_.request_file),
                    [this](std::string& call_sign, std::string& sender_name) {
                      lookup_sender_name(platform_, call_sign, sender_name);
                    });
    while (!reader_->at_end()) {
      if (!reader_->read_message(platform_, state_)) break;
      split_subject(state_.request.subject, state_.request.words);
      apply_size_policy(platform_, state_);
      dispatch_request(platform_, state_);
    }
  }

  void abort_for_memory() {
    try {
      platform_.console.bell();
      platform_.console.write_line(kMemoryAbortMessage);
      write_log_line(platform_, state_, kMemoryAbortLogLine);
      end_run(keep_unanswered_messages());
    } catch (const common::ExecutionError& error) {
      record_execution_error(error.code());
    }
  }

  // The end of run; `consume` is false when the request file must stay
  // because its unanswered messages could not be kept.
  void end_run(bool consume) {
    reader_.reset();
    show_closing_status();
    platform_.console.move_cursor(state_.saved_cursor);
    drop_empty_activity_log();
    if (consume) platform_.files.remove(state_.request_file);
    platform_.console.move_cursor(state_.saved_cursor);
  }

  // A log holding nothing but its header is not worth keeping.
  void drop_empty_activity_log() {
    if (!platform_.files.exists(state_.log_file)) return;
    state_.last_file_opened = state_.log_file;
    const auto log = platform_.files.open_read(state_.log_file);
    const bool header_only = log->size() < kHeaderOnlyLogSize;
    if (header_only) platform_.files.remove(state_.log_file);
  }

  // The failure's way out: screen message, error record, the unanswered
  // messages kept, the request file deleted. A failure on this way is not
  // handled again; the run just ends.
  void record_execution_error(int code) {
    try {
      show_execution_error(code);
      common::append_error_record(
          platform_.files,
          common::format_error_record("Drovik", code, state_.log_line, state_.last_file_opened));
      if (keep_unanswered_messages()) platform_.files.remove(state_.request_file);
      remove_stale_spool();
    } catch (const common::ExecutionError&) {
    }
    reader_.reset();
    platform_.console.move_cursor(state_.saved_cursor);
  }

  void show_execution_error(int code) {
    platform_.console.clear_screen();
    std::string line = "Execution Error #" + common::format_number(code) + "  ";
    line += common::error_text(code);
    platform_.console.write_line_at({12, 12}, line);
    platform_.console.bell();
  }

  // False when the copy could not be written: the request file then stays.
  // Done at most once a run, so a later failure cannot copy twice.
  bool keep_unanswered_messages() {
    if (unanswered_kept_) return true;
    const std::uint64_t reader_position = reader_ ? reader_->position() : 0;
    reader_.reset();
    try {
      copy_unanswered_messages(platform_.files, state_.request_file, state_.progress,
                               reader_position);
    } catch (const common::ExecutionError&) {
      return false;
    }
    unanswered_kept_ = true;
    return true;
  }

  Platform& platform_;
  RunState& state_;
  std::optional<MessageReader> reader_;
  bool unanswered_kept_ = false;
};

}  // namespace

int run(Platform& platform, const std::vector<std::string>& args) {
  // Asking for help must never answer and delete a real request file.
  if (args.size() == 1 && args[0] == "--help") {
    platform.console.write_line(kUsage);
    return kExitNormal;
  }
  if (args.size() == 1 && args[0] == "--version") {
    platform.console.write_line(kBanner);
    return kExitNormal;
  }
  RunState state;
  Driver driver(platform, state);
  return driver.run(args);
}

}  // namespace drovik
