// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The run driver: start-up checks, the request loop and the end of run, and
// the one place an execution error is caught. A failed run still consumes
// the request file, but first keeps the messages it had not answered in a
// .ERR file beside it, so the sysop can feed them again.

#include "drovik/run.h"

#include <memory>
#include <new>
#include <optional>

#include "common/byte_text.h"
#include "common/clock.h"
#include "common/error_log.h"
#include "common/execution_error.h"
#include "common/last_file_opened.h"
#include "common/numbers.h"
#include "common/text_lines.h"
#include "drovik/activity_log.h"
#include "drovik/command_line.h"
#include "drovik/config.h"
#include "drovik/dispatch.h"
#include "drovik/message_reader.h"
#include "drovik/request_batch.h"
#include "drovik/run_state.h"
#include "drovik/sender_name.h"
#include "drovik/spool_file.h"
#include "drovik/unanswered_copy.h"

namespace drovik {
namespace {

constexpr std::uint64_t kLeastFreeMemory = 10000;
// Requests read ahead at a time: a burst of mail in one batch, its messages
// well under a megabyte.
constexpr std::size_t kBatchRequests = 1024;
constexpr const char* kStatusCredit = " - yellow pages";
constexpr const char* kMissingConfigMessage =
    "*** Drovik ERROR *** Can't find setup file, have you edited Drovik.cfg ? ";
constexpr const char* kMemoryAbortMessage = " Insufficient memory available, aborting ";
constexpr const char* kMemoryAbortLogLine =
    "*** Drovik aborted, not enough memory available try re-booting system";

constexpr const char* kUsage =
    "Usage: drovik [/ STEM]\n"
    "       drovik --check     check the set-up here; changes no file\n"
    "       drovik --stats     requests a day and by kind, held replies, the lookup\n"
    "                          file and the callsign service; changes no file\n"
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
    "Exit status: 0 done, 1 set-up missing, 2 execution error, memory abort or\n"
    "usage error (an argument that begins with \"-\" and is no option above);\n"
    "for --check, 0 when a run would work, 1 otherwise; for --stats, 0, or 1 when\n"
    "DROVIK.CFG cannot be read.";

constexpr const char* kLockFailedMessage =
    "*** Drovik ERROR *** Can't lock the BBS directory (the current directory)";

// What start-up found wrong before the error log was in charge.
enum class Startup { kReady, kFailed, kMemoryAbort };

class Driver {
 public:
  explicit Driver(Platform& platform) : platform_(platform), files_(platform.files) {}

  int run(const std::vector<std::string>& args) {
    saved_cursor_ = platform_.console.cursor_position();
    if (saved_cursor_.row == 24) saved_cursor_.row = 25;
    // One run at a time in a BBS directory: a second run waits here, then
    // finds the request file gone, or a new one to answer. The lock goes
    // with the process, however it ends.
    std::unique_ptr<common::FileLock> lock;
    try {
      lock = platform_.files.lock_exclusive(".");
    } catch (const common::ExecutionError&) {
      platform_.console.write_error_line(kLockFailedMessage);
      return kExitStartupFailure;
    }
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
    } catch (const std::bad_alloc&) {
      record_execution_error(common::kOutOfMemory);
    } catch (const std::exception&) {
      record_execution_error(common::kInternalError);
    }
    return kExitExecutionError;
  }

 private:
  // The file names, and whether there is anything to answer at all.
  bool find_request_file(const std::vector<std::string>& args) {
    const FileNames names = apply_command_line(platform_.files, command_tail(args));
    state_.request_file = names.request_file;
    state_.reply_file = names.reply_file;
    // A request file that is there but cannot be read ends the run as
    // silently as a missing one.
    try {
      return files_.try_open_read(state_.request_file) != nullptr;
    } catch (const common::ExecutionError&) {
      return false;
    }
  }

  Startup start_up() {
    remove_spool_file(platform_.files);
    state_.banner = kBanner;
    state_.trailer_line = state_.banner;
    if (!platform_.files.exists(kConfigName)) {
      platform_.console.bell();
      platform_.console.write_error_line(kMissingConfigMessage);
      return Startup::kFailed;
    }
    state_.config = read_config(platform_.files);
    // One look at the free memory serves the status line and the check.
    const std::uint64_t free_memory = platform_.memory.available_bytes();
    show_opening_status(free_memory);
    if (!prepare_activity_log()) return Startup::kFailed;
    if (free_memory < kLeastFreeMemory) return Startup::kMemoryAbort;
    return Startup::kReady;
  }

  static std::string memory_figure(std::uint64_t free_memory) {
    return common::format_number(static_cast<double>(free_memory));
  }

  void show_opening_status(std::uint64_t free_memory) {
    std::string line = "SRV>:" + state_.banner.substr(0, 15) +
                       " processing begun, Mem =" + memory_figure(free_memory) + kStatusCredit +
                       std::string(25, ' ');
    platform_.console.status_line(line.substr(0, 79));
  }

  void show_closing_status() {
    std::string line = "SRV>:" + state_.banner.substr(0, 15) + " processing ended, Mem =" +
                       memory_figure(platform_.memory.available_bytes()) + std::string(27, ' ');
    platform_.console.status_line(line.substr(0, 80));
  }

  // False when the activity log can be neither opened nor created: the run
  // stops before answering.
  bool prepare_activity_log() {
    log_.emplace(state_.config.data_dir);
    if (log_->prepare(files_, state_.config.bbs_call, state_.config.reply_from,
                      platform_.clock.now())) {
      return true;
    }
    platform_.console.write_error_line("*** Drovik ERROR *** Can't create the activity log " +
                                       log_->name());
    return false;
  }

  // The requests go in batches read ahead; while one is answered, a
  // failure copies the unanswered messages from where the request file
  // stood once it was read.
  void answer_requests() {
    std::string call_sign;
    reader_.emplace(common::open_lines(files_, state_.request_file),
                    [&call_sign](std::string& read, std::string&) { call_sign = read; });
    AnswerHooks hooks;
    hooks.begin = [this](std::size_t index) { answering_ = &batch_[index]; };
    hooks.look_up_sender = [this](std::string& read, std::string& sender_name) {
      lookup_sender_name(platform_, read, sender_name);
    };
    hooks.answered = [this](std::size_t index, const std::string& status) {
      // From here on a failure keeps this message out of the .ERR copy: it
      // has its answer.
      batch_[index].progress.reply_written = true;
      state_.log_line = log_request(platform_, *log_, batch_[index].request.message, status);
    };
    const CallSignForecast forecast = [this](const std::string& read) {
      return looked_up_call_sign(platform_, read);
    };
    for (bool more = true; more;) {
      ReadAhead ahead = read_requests(*reader_, call_sign, forecast, platform_.files, state_.config,
                                      kBatchRequests);
      batch_ = std::move(ahead.requests);
      drovik::answer_requests(files_, state_, batch_, hooks);
      answering_ = nullptr;
      batch_.clear();
      if (ahead.failure) std::rethrow_exception(ahead.failure);
      more = ahead.more;
    }
  }

  void abort_for_memory() {
    try {
      platform_.console.bell();
      platform_.console.write_line(kMemoryAbortMessage);
      state_.log_line = log_->write_line(platform_.files, platform_.console, kMemoryAbortLogLine);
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
    platform_.console.move_cursor(saved_cursor_);
    log_->drop_if_header_only(files_);
    if (consume) platform_.files.remove(state_.request_file);
    platform_.console.move_cursor(saved_cursor_);
  }

  // The failure's way out: the spool file deleted first (on a full disk it
  // is what filled it, and its room lets the rest be written), the screen
  // message, the error record, the unanswered messages kept and the request
  // file deleted. Each step is tried whatever became of the one before; a
  // failure on this way is not handled again. When the unanswered messages
  // cannot be kept, the request file stays with only them readable.
  void record_execution_error(int code) noexcept {
    attempt([&] { remove_spool_file(platform_.files); });
    attempt([&] { show_execution_error(code); });
    attempt([&] {
      common::append_error_record(
          platform_.files,
          common::format_error_record("Drovik", code, state_.log_line, files_.name()));
    });
    attempt([&] {
      if (keep_unanswered_messages()) platform_.files.remove(state_.request_file);
    });
    reader_.reset();
    attempt([&] { platform_.console.move_cursor(saved_cursor_); });
  }

  template <typename Step>
  static void attempt(Step&& step) noexcept {
    try {
      step();
    } catch (...) {
    }
  }

  void show_execution_error(int code) {
    platform_.console.clear_screen();
    std::string line = "Execution Error #" + common::format_number(code) + "  ";
    line += common::error_text(code);
    platform_.console.write_line_at({12, 12}, line);
    platform_.console.bell();
  }

  // False when the copy could not be written: the request file then stays,
  // its answered messages blanked out so that no later run answers them
  // again. Done at most once a run, so a later failure cannot copy twice.
  bool keep_unanswered_messages() {
    if (unanswered_kept_) return true;
    const std::uint64_t reader_position = answering_ != nullptr ? answering_->position
                                          : reader_             ? reader_->position()
                                                                : 0;
    const RequestProgress progress = answering_ != nullptr ? answering_->progress
                                     : reader_             ? reader_->progress()
                                                           : RequestProgress{};
    reader_.reset();
    try {
      copy_unanswered_messages(platform_.files, state_.request_file, progress, reader_position);
    } catch (const common::ExecutionError&) {
      attempt([&] {
        blank_answered_messages(platform_.files, state_.request_file, progress, reader_position);
      });
      return false;
    }
    unanswered_kept_ = true;
    return true;
  }

  Platform& platform_;
  // The files whose names go into an error record: the request file, the
  // activity log while it is prepared and dropped, and what the answers
  // open. The configuration, the size rules, the log's lines and the
  // clean-up go to platform_.files and leave the name as it is.
  common::LastFileOpened files_;
  RunState state_;
  common::CursorPosition saved_cursor_;
  std::optional<ActivityLog> log_;
  std::optional<MessageReader> reader_;
  std::vector<PendingRequest> batch_;          // the requests read ahead
  const PendingRequest* answering_ = nullptr;  // the one being answered, if any
  bool unanswered_kept_ = false;
};

}  // namespace

int run(Platform& platform, const std::vector<std::string>& args) {
  // Asking for help, or a mistyped option, must never answer and delete a
  // real request file.
  if (const std::optional<std::string> error = usage_error(args)) {
    platform.console.write_error_line(*error);
    return kExitUsage;
  }
  if (args.size() == 1 && args[0] == "--help") {
    platform.console.write_line(kUsage);
    return kExitNormal;
  }
  if (args.size() == 1 && args[0] == "--version") {
    platform.console.write_line(kBanner);
    return kExitNormal;
  }
  return Driver(platform).run(args);
}

}  // namespace drovik
