// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The SQLite side: schema, look-ups and the import transaction. The file
// runs in WAL mode so that a running service keeps answering from the old
// data while an import writes the new, and sees the new data once the import
// commits.

#include "callsignd/database.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "callsignd/import_progress.h"
#include "common/numbers.h"

namespace callsignd {
namespace {

// Marks the file as ours ("CSGN"), so that serve and query refuse any other
// SQLite file with a clear message.
constexpr std::int64_t kApplicationId = 0x4353474E;
constexpr std::int64_t kSchemaVersion = 1;

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS stations (
  call_sign TEXT NOT NULL COLLATE NOCASE,
  source TEXT NOT NULL,
  country TEXT NOT NULL,
  licence_class TEXT NOT NULL,
  full_name TEXT NOT NULL,
  first_name TEXT NOT NULL,
  surname TEXT NOT NULL,
  street TEXT NOT NULL,
  city TEXT NOT NULL,
  state TEXT NOT NULL,
  postal_code TEXT NOT NULL,
  expires TEXT NOT NULL,
  previous_call_sign TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS places (
  postal_code TEXT NOT NULL COLLATE NOCASE,
  place_name TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS stations_by_call_sign ON stations(call_sign, source);
CREATE INDEX IF NOT EXISTS places_by_postal_code ON places(postal_code);
)sql";

constexpr std::string_view kStationColumns =
    "call_sign, country, licence_class, full_name, first_name, surname, street, city, state, "
    "postal_code, expires, previous_call_sign";

// The table and index each source lives in.
struct SourceTable {
  std::string_view table;
  std::string_view index_sql;
  std::string_view index_name;
};

SourceTable table_of(Source source) {
  if (source == Source::kPostal) {
    return {"places", "CREATE INDEX places_by_postal_code ON places(postal_code)",
            "places_by_postal_code"};
  }
  // With the source in the index, the rows of a call sign come in the order
  // the look-up wants: no sort of them in a temporary table at every
  // look-up, which took a third of its time. (A database made before keeps
  // its index of the call sign alone until its next import; the look-ups
  // are the same.)
  return {"stations", "CREATE INDEX stations_by_call_sign ON stations(call_sign, source)",
          "stations_by_call_sign"};
}

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

void execute(sqlite3* db, std::string_view sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    throw DatabaseError(text);
  }
}

std::int64_t pragma_value(sqlite3* db, std::string_view pragma) {
  Statement statement(db, "PRAGMA " + std::string(pragma));
  return statement.step() ? statement.column_int(0) : 0;
}

void make_parent_directory(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) throw DatabaseError("cannot create " + parent.string() + ": " + error.message());
}

Station read_station(const Statement& row) {
  Station s;
  s.call_sign = row.column_text(0);
  s.country = row.column_text(1);
  s.licence_class = row.column_text(2);
  s.full_name = row.column_text(3);
  s.first_name = row.column_text(4);
  s.surname = row.column_text(5);
  s.street = row.column_text(6);
  s.city = row.column_text(7);
  s.state = row.column_text(8);
  s.postal_code = row.column_text(9);
  s.expires = row.column_text(10);
  s.previous_call_sign = row.column_text(11);
  return s;
}

}  // namespace

std::string_view source_name(Source source) {
  switch (source) {
    case Source::kUls:
      return "uls";
    case Source::kCanada:
      return "canada";
    case Source::kPostal:
      return "postal";
  }
  return "";
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    fail(db, "cannot prepare a statement");
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    fail(db_, "cannot bind a value");
  }
  return *this;
}

Statement& Statement::bind_unowned(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) !=
      SQLITE_OK) {
    fail(db_, "cannot bind a value");
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "cannot bind a value");
  return *this;
}

bool Statement::step() {
  const int result = sqlite3_step(stmt_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  const std::string message = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw DatabaseError(message);
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::run_keeping_bindings() {
  while (step()) {
  }
  sqlite3_reset(stmt_);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::column_text(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  if (text == nullptr) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

namespace {

// A failed open, with SQLite's error code, which tells a file that cannot
// be read in place from one that is no callsign database.
class OpenFailure : public DatabaseError {
 public:
  OpenFailure(const std::string& message, int code) : DatabaseError(message), code_(code) {}
  bool read_only_place() const {
    return (code_ & 0xFF) == SQLITE_CANTOPEN || (code_ & 0xFF) == SQLITE_READONLY;
  }

 private:
  int code_;
};

// `path` as an SQLite URI that opens it as a file nobody changes: every
// byte but letters, digits and "/-._~" percent-encoded.
std::string immutable_uri(const std::string& path) {
  const std::string absolute = std::filesystem::absolute(path).string();
  std::string uri = "file:";
  for (const char c : absolute) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || std::string_view("/-._~").find(c) != std::string_view::npos) {
      uri.push_back(c);
    } else {
      constexpr std::string_view kHex = "0123456789ABCDEF";
      uri += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{
      static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
      static_cast<std::int64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

Database::Database(const std::string& path, Mode mode) : path_(path), mode_(mode) {
  if (mode == Mode::kCreate) {
    make_parent_directory(path);
  } else if (struct stat st; ::stat(path.c_str(), &st) != 0) {
    throw DatabaseError("no callsign database at " + path + " (import one first)");
  }
  open();
}

Database::~Database() { close(); }

// A reader opens the file for reading only. SQLite reads a database in WAL
// mode that way only when it may create or use the log and its index beside
// it; in a folder its user may not write, it reads the file as one nobody
// changes, which nobody can here (and the service sees a replaced one).
void Database::open() {
  if (mode_ != Mode::kReadOnly) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode_ == Mode::kCreate) flags |= SQLITE_OPEN_CREATE;
    open_as(path_, flags);
    return;
  }
  try {
    open_as(path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  } catch (const OpenFailure& failure) {
    if (!failure.read_only_place()) throw;
    try {
      open_as(immutable_uri(path_), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI);
    } catch (const DatabaseError&) {
      throw failure;
    }
  }
}

void Database::open_as(const std::string& name, int flags) {
  if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const int code = db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM;
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    close();
    throw OpenFailure("cannot open " + path_ + ": " + message, code);
  }
  // An import commits in one go; a look-up meanwhile waits this long at most.
  sqlite3_busy_timeout(db_, 1000);
  // A reader that closes the file last must not write it: it may be
  // closing a file that another one has been copied over.
  if (mode_ == Mode::kReadOnly)
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  try {
    if (mode_ == Mode::kCreate) create_schema();
    check_schema();
    // Pages are read with read(), not through a memory map: a map would
    // crash the service (SIGBUS) the moment something shrank the file under
    // it, a sysop copying a smaller database over this one, say.
    find_station_ = std::make_unique<Statement>(
        db_, "SELECT " + std::string(kStationColumns) +
                 " FROM stations WHERE call_sign = ?1 ORDER BY source LIMIT 1");
    find_place_ = std::make_unique<Statement>(
        db_, "SELECT place_name FROM places WHERE postal_code = ?1 ORDER BY rowid LIMIT 1");
    begin_ = std::make_unique<Statement>(db_, "BEGIN");
    commit_ = std::make_unique<Statement>(db_, "COMMIT");
  } catch (const DatabaseError& error) {
    const int code = sqlite3_extended_errcode(db_);
    close();
    throw OpenFailure(path_ + ": " + error.what(), code);
  }
}

void Database::close() noexcept {
  find_station_.reset();
  find_place_.reset();
  begin_.reset();
  commit_.reset();
  sqlite3_close(db_);
  db_ = nullptr;
}

void Database::create_schema() {
  if (pragma_value(db_, "application_id") == 0 && pragma_value(db_, "user_version") == 0) {
    execute(db_, "PRAGMA journal_mode = WAL");
    execute(db_, std::string(kSchema));
    execute(db_, "PRAGMA application_id = " + common::format_integer(kApplicationId));
    execute(db_, "PRAGMA user_version = " + common::format_integer(kSchemaVersion));
  }
}

void Database::check_schema() {
  if (pragma_value(db_, "application_id") != kApplicationId) {
    throw DatabaseError("not a callsign database");
  }
  if (pragma_value(db_, "user_version") != kSchemaVersion) {
    throw DatabaseError("a callsign database of another version");
  }
}

std::optional<Station> Database::find_station(std::string_view call_sign) {
  if (db_ == nullptr) return std::nullopt;  // a replacing file not read yet, logged once
  find_station_->bind(1, call_sign);
  std::optional<Station> station;
  if (find_station_->step()) station = read_station(*find_station_);
  find_station_->reset();
  return station;
}

std::optional<std::string> Database::find_place_name(std::string_view postal_code) {
  if (db_ == nullptr) return std::nullopt;
  find_place_->bind(1, postal_code);
  std::optional<std::string> name;
  if (find_place_->step()) name = find_place_->column_text(0);
  find_place_->reset();
  return name;
}

// Each statement out of a transaction takes and releases the file's locks
// and checks its size: five system calls, half of a look-up's time. One
// transaction for the round of answers the server gives after one poll()
// shares them; an import that commits meanwhile is seen from the next round.
void Database::begin_answers() noexcept {
  if (db_ == nullptr || sqlite3_get_autocommit(db_) == 0) return;
  // A failure leaves every look-up in a transaction of its own, as before.
  try {
    begin_->run();
  } catch (const DatabaseError&) {
  }
}

void Database::end_answers() noexcept {
  if (db_ == nullptr || sqlite3_get_autocommit(db_) != 0) return;
  try {
    commit_->run();
  } catch (const DatabaseError&) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

std::int64_t Database::count(Source source) {
  if (source == Source::kPostal) {
    Statement statement(db_, "SELECT count(*) FROM places");
    return statement.step() ? statement.column_int(0) : 0;
  }
  Statement statement(db_, "SELECT count(*) FROM stations WHERE source = ?1");
  statement.bind(1, source_name(source));
  return statement.step() ? statement.column_int(0) : 0;
}

namespace {
constexpr const char* kImportsTable =
    "CREATE TABLE IF NOT EXISTS imports (source TEXT PRIMARY KEY, imported_at TEXT, files TEXT, "
    "files_date TEXT, records_read INTEGER, records_imported INTEGER)";
}

void Database::record_import(Source source, const ImportRecord& record) {
  execute(db_, kImportsTable);
  Statement statement(db_, "INSERT OR REPLACE INTO imports VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  statement.bind(1, source_name(source))
      .bind(2, record.imported_at)
      .bind(3, record.files)
      .bind(4, record.files_date)
      .bind(5, record.records_read)
      .bind(6, record.records_imported);
  statement.run();
}

namespace {
bool has_table(sqlite3* db, std::string_view name) {
  Statement table(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
  table.bind(1, name);
  return table.step() && table.column_int(0) != 0;
}

constexpr const char* kDownloadsTable =
    "CREATE TABLE IF NOT EXISTS downloads (name TEXT PRIMARY KEY, etag TEXT, last_modified TEXT, "
    "size INTEGER, date INTEGER, sha256 TEXT)";

// A downloads table of before the digests was made without their column.
bool has_digest_column(sqlite3* db) {
  Statement column(db, "SELECT count(*) FROM pragma_table_info('downloads') WHERE name = 'sha256'");
  return column.step() && column.column_int(0) != 0;
}
}  // namespace

std::optional<Database::DownloadRecord> Database::download_record(std::string_view name) {
  if (!has_table(db_, "downloads")) return std::nullopt;
  const bool digest = has_digest_column(db_);
  Statement statement(db_, digest ? "SELECT etag, last_modified, size, date, sha256 FROM downloads "
                                    "WHERE name = ?1"
                                  : "SELECT etag, last_modified, size, date FROM downloads "
                                    "WHERE name = ?1");
  statement.bind(1, name);
  if (!statement.step()) return std::nullopt;
  return DownloadRecord{statement.column_text(0), statement.column_text(1), statement.column_int(2),
                        static_cast<std::time_t>(statement.column_int(3)),
                        digest ? statement.column_text(4) : std::string()};
}

void Database::record_download(std::string_view name, const DownloadRecord& record) {
  execute(db_, kDownloadsTable);
  if (!has_digest_column(db_)) execute(db_, "ALTER TABLE downloads ADD COLUMN sha256 TEXT");
  Statement statement(db_,
                      "INSERT OR REPLACE INTO downloads (name, etag, last_modified, size, date, "
                      "sha256) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  statement.bind(1, name)
      .bind(2, record.etag)
      .bind(3, record.last_modified)
      .bind(4, record.size)
      .bind(5, static_cast<std::int64_t>(record.date))
      .bind(6, record.sha256);
  statement.run();
}

void Database::forget_download(std::string_view name) {
  if (!has_table(db_, "downloads")) return;
  Statement(db_, "DELETE FROM downloads WHERE name = ?1").bind(1, name).run();
}

std::optional<Database::ImportRecord> Database::last_import(Source source) {
  if (!has_table(db_, "imports")) return std::nullopt;
  Statement statement(db_,
                      "SELECT imported_at, files, files_date, records_read, records_imported "
                      "FROM imports WHERE source = ?1");
  statement.bind(1, source_name(source));
  if (!statement.step()) return std::nullopt;
  return ImportRecord{statement.column_text(0), statement.column_text(1), statement.column_text(2),
                      statement.column_int(3), statement.column_int(4)};
}

ImportTransaction::ImportTransaction(Database& db, Source source) : db_(db), source_(source) {
  sqlite3* handle = db_.handle();
  // Safe against a crash of the program; a crash of the machine may lose
  // the import, never the file, since WAL mode keeps the old pages apart.
  execute(handle, "PRAGMA synchronous = NORMAL");
  // Memory stays within what a small board has: a 4 MB page cache (the
  // rows are appended, so a larger one gains nothing), and the sort that
  // builds the index at commit spills to a temporary file in pieces of the
  // page cache's size rather than holding a full US file's keys in memory
  // (60 MB of them).
  execute(handle, "PRAGMA cache_size = -4096");
  execute(handle, "PRAGMA temp_store = FILE");
  execute(handle, "BEGIN IMMEDIATE");
  open_ = true;
  served_before_ = db_.count(source_);
  const SourceTable table = table_of(source_);
  execute(handle, "DROP INDEX IF EXISTS " + std::string(table.index_name));
  if (source_ == Source::kPostal) {
    execute(handle, "DELETE FROM places");
    insert_ = std::make_unique<Statement>(
        handle, "INSERT INTO places (postal_code, place_name) VALUES (?1, ?2)");
  } else {
    Statement(handle, "DELETE FROM stations WHERE source = ?1").bind(1, source_name(source_)).run();
    insert_ = std::make_unique<Statement>(
        handle, "INSERT INTO stations (source, " + std::string(kStationColumns) +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  }
}

ImportTransaction::~ImportTransaction() {
  insert_.reset();
  // A step for the commit of an import that failed is not for the next one.
  if (open_) db_.before_commit_ = nullptr;
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// The row's texts are bound where they are, without a copy (the row is
// written before this returns), and every parameter anew each time.
void ImportTransaction::add_station(const Station& s) {
  Statement& insert = *insert_;
  insert.bind_unowned(1, source_name(source_)).bind_unowned(2, s.call_sign);
  insert.bind_unowned(3, s.country).bind_unowned(4, s.licence_class);
  insert.bind_unowned(5, s.full_name).bind_unowned(6, s.first_name);
  insert.bind_unowned(7, s.surname).bind_unowned(8, s.street).bind_unowned(9, s.city);
  insert.bind_unowned(10, s.state).bind_unowned(11, s.postal_code);
  insert.bind_unowned(12, s.expires).bind_unowned(13, s.previous_call_sign);
  insert.run_keeping_bindings();
  ++added_;
}

void ImportTransaction::add_place(std::string_view postal_code, std::string_view place_name) {
  insert_->bind_unowned(1, postal_code).bind_unowned(2, place_name);
  insert_->run_keeping_bindings();
  ++added_;
}

namespace {

// "no US station", "1 US station", "1,234 US stations".
std::string stations_text(Source source, std::int64_t count) {
  const char* noun = source == Source::kPostal   ? "postal code"
                     : source == Source::kCanada ? "Canadian station"
                                                 : "US station";
  if (count == 0) return std::string("no ") + noun;
  return group_digits(static_cast<std::uint64_t>(count)) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

// A daily US update imports the full file with its change files applied,
// so it is measured whole against what is served, as a full import is.
void ImportTransaction::check_size() const {
  if (db_.allow_shrinking_ || (added_ > 0 && added_ * 2 >= served_before_)) return;
  std::string message = "the files give " + stations_text(source_, added_);
  if (added_ > 0) {
    message += ", fewer than half of the " +
               group_digits(static_cast<std::uint64_t>(served_before_)) + " served now";
  } else if (served_before_ > 0) {
    message += " where " + stations_text(source_, served_before_) +
               (served_before_ == 1 ? " is" : " are") + " served now";
  }
  throw ImportRefused(message + "; refused without --force");
}

void ImportTransaction::commit() {
  check_size();
  insert_.reset();
  // The index's sort is shared with two helper threads, each sorting a
  // piece of up to 8 MB of keys (the page cache's size, set here) while the
  // next is read: a third less time where the machine has the cores, in
  // some 32 MB.
  execute(db_.handle(), "PRAGMA threads = 2");
  execute(db_.handle(), "PRAGMA cache_size = -8192");
  execute(db_.handle(), table_of(source_).index_sql);
  if (db_.before_commit_) {
    const std::function<void()> step = std::move(db_.before_commit_);
    db_.before_commit_ = nullptr;
    step();
  }
  execute(db_.handle(), "COMMIT");
  open_ = false;
  // The committed pages go from the log into the file, and the log is
  // emptied. A reader in the middle of a look-up may keep the log for now;
  // this waits for it as a look-up waits for an import, and gives up
  // without harm past that.
  sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

}  // namespace callsignd
