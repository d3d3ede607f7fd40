// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The workers' connections and the reopening of a replaced file. A worker
// holds its connection's lock for a round of answers, so a round never
// waits on another worker's. A replaced file is reopened with every lock
// held: all the old connections are closed before any new one is opened.
// Were an old and a new file open at once, the log index beside them would
// be open twice in this process, and closing the old one would drop the
// locks the new one holds on it.

#include "callsignd/read_connections.h"

#include <sqlite3.h>

#include <algorithm>

#include "callsignd/service_log.h"

namespace callsignd {

class ReadConnections::Connection final : public Directory {
 public:
  Connection(ReadConnections& all, std::unique_ptr<Database> db) : all_(all), db_(std::move(db)) {}

  std::optional<Station> find_station(std::string_view call_sign) override {
    if (db_ == nullptr) return std::nullopt;  // a replacing file not read yet, logged once
    return db_->find_station(call_sign);
  }
  std::optional<std::string> find_place_name(std::string_view postal_code) override {
    if (db_ == nullptr) return std::nullopt;
    return db_->find_place_name(postal_code);
  }
  void begin_answers() noexcept override {
    lock_.lock();
    if (all_.needs_reopening()) {
      lock_.unlock();
      all_.reopen_all();
      lock_.lock();
    }
    if (db_ != nullptr) db_->begin_answers();
  }
  void end_answers() noexcept override {
    if (db_ != nullptr) db_->end_answers();
    lock_.unlock();
  }

 private:
  friend class ReadConnections;
  ReadConnections& all_;
  std::unique_ptr<Database> db_;  // none while a replacing file cannot be read
  std::mutex lock_;               // held for a round of answers
};

ReadConnections::ReadConnections(const std::string& path, std::size_t count) : path_(path) {
  // SQLite counts every allocation of the process under one lock unless
  // told not to before its first use; the workers' look-ups waited on each
  // other there. Once SQLite runs already (in a test) this changes nothing.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  // Taken before the open, so that a change made meanwhile is seen later.
  opened_ = identity_of(path);
  for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
    connections_.push_back(std::make_unique<Connection>(
        *this, std::make_unique<Database>(path, Database::Mode::kReadOnly)));
  }
}

ReadConnections::~ReadConnections() = default;

Directory& ReadConnections::operator[](std::size_t index) { return *connections_.at(index); }

// A path that names no file (for a moment) keeps the file that is open.
bool ReadConnections::needs_reopening() const {
  const std::optional<FileIdentity> now = identity_of(path_);
  return now && (reopen_failed_ || now != opened_);
}

void ReadConnections::reopen_all() noexcept {
  const std::lock_guard<std::mutex> reopening(reopening_);
  std::vector<std::unique_lock<std::mutex>> held;
  try {
    held.reserve(connections_.size());
  } catch (const std::exception&) {
    return;  // tried again at the next round
  }
  for (const auto& c : connections_) held.emplace_back(c->lock_);
  // Another worker may have reopened it meanwhile.
  const std::optional<FileIdentity> now = identity_of(path_);
  if (!now || (!reopen_failed_ && now == opened_)) return;
  for (const auto& c : connections_) c->db_.reset();
  try {
    for (const auto& c : connections_) {
      c->db_ = std::make_unique<Database>(path_, Database::Mode::kReadOnly);
    }
  } catch (const std::exception& error) {
    for (const auto& c : connections_) c->db_.reset();
    if (!reopen_failed_) log_line("cannot read the changed database: ", error_text(error));
    reopen_failed_ = true;
    return;
  }
  opened_ = now;
  if (reopen_failed_) {
    reopen_failed_ = false;
    try {
      log_line("reading ", path_ + " again");
    } catch (const std::exception&) {
      // Only the log line is lost.
    }
  }
}

}  // namespace callsignd
