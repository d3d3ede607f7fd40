// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The callsign database: one SQLite file holding the stations of every
// source and the gazetteer's further place names, read by the service and
// written by the importers. Every statement is prepared once, with bound
// parameters; look-ups go through indexes on the call sign and the postal
// code.

#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "callsignd/protocol.h"

namespace callsignd {

// A failure of the database, with a message naming the file.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The sources a re-import replaces as a whole.
enum class Source { kUls, kCanada, kPostal };
std::string_view source_name(Source source);

// A prepared statement that finalises itself.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds text parameter `index` (1-based); the text is copied.
  Statement& bind(int index, std::string_view text);
  // Binds text parameter `index` without a copy: the text must stay as it
  // is until the statement has stepped (an import's row, bound and written
  // at once).
  Statement& bind_unowned(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  // Steps once: true when a row is there to read.
  bool step();
  // Steps to the end and resets, for statements that return no rows.
  void run();
  // As run(), keeping the bindings for a statement whose every parameter
  // is bound anew before it runs again.
  void run_keeping_bindings();
  void reset();
  std::string column_text(int index) const;
  std::int64_t column_int(int index) const;
  int column_count() const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// An import that would leave its source with no station, or with fewer
// than half of those it serves now, without --force: the files are damaged
// or not the full ones, more likely than the stations gone.
class ImportRefused : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// The file's place and state, to see that it was changed or replaced.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

class Database final : public Directory {
 public:
  // kCreate makes the file (and its directory) when missing; kExisting
  // throws DatabaseError when the file is missing or is not a callsign
  // database. kReadOnly is kExisting for reading only (query, status,
  // serve): it reads a file and folder its user may not write. The service
  // follows a replaced file through ReadConnections.
  enum class Mode { kCreate, kExisting, kReadOnly };
  Database(const std::string& path, Mode mode);
  ~Database() override;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  std::optional<Station> find_station(std::string_view call_sign) override;
  std::optional<std::string> find_place_name(std::string_view postal_code) override;
  // One read transaction for a round of look-ups.
  void begin_answers() noexcept override;
  void end_answers() noexcept override;

  // The number of stations and of place names held, by source.
  std::int64_t count(Source source);

  // What the last import of a source was: when it ran, its files and their
  // date, and its counts. Kept in a table of its own, written once the
  // import's data are committed; nothing for a source never imported (or
  // imported before the table was kept).
  struct ImportRecord {
    std::string imported_at;  // YYYY-MM-DD HH:MM UTC
    std::string files;        // their names, blank-separated
    std::string files_date;   // the newest file's modification time, as above
    std::int64_t records_read = 0;
    std::int64_t records_imported = 0;
  };
  void record_import(Source source, const ImportRecord& record);
  std::optional<ImportRecord> last_import(Source source);

  // What `callsignd update` knows of one downloaded file, by its name
  // (l_amat.zip, l_am_mon.zip, ...): the server's validators, its size and
  // its date (Last-Modified, else when it was fetched), as of the data
  // imported from it, and the SHA-256 digest of its bytes, which a kept
  // copy must have. Kept in a table of its own; reading never writes, so
  // an update that changes nothing leaves the file as it was.
  struct DownloadRecord {
    std::string etag;           // empty when the server sent none
    std::string last_modified;  // as the server sent it; empty when none
    std::int64_t size = -1;     // -1 when unknown
    std::time_t date = 0;
    std::string sha256;  // lower-case hex; empty in a record of before digests
  };
  std::optional<DownloadRecord> download_record(std::string_view name);
  void record_download(std::string_view name, const DownloadRecord& record);
  void forget_download(std::string_view name);

  // Run by the next ImportTransaction::commit() inside its transaction,
  // right before it commits, then dropped: what else must change with the
  // imported data, or not at all. What it throws rolls the import back.
  void run_before_commit(std::function<void()> step) { before_commit_ = std::move(step); }

  // Whether an import may leave its source with no station or with fewer
  // than half of those it serves now (--force); ImportTransaction::commit()
  // refuses it otherwise.
  void allow_shrinking(bool allow) { allow_shrinking_ = allow; }

  sqlite3* handle() { return db_; }
  const std::string& path() const { return path_; }

 private:
  void open();
  void open_as(const std::string& name, int flags);
  void close() noexcept;
  void create_schema();
  void check_schema();

  std::string path_;
  Mode mode_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statement> find_station_;
  std::unique_ptr<Statement> find_place_;
  // A round's transaction, prepared once: parsing them anew took a tenth
  // of a look-up's time.
  std::unique_ptr<Statement> begin_;
  std::unique_ptr<Statement> commit_;
  std::function<void()> before_commit_;
  bool allow_shrinking_ = false;

  friend class ImportTransaction;
};

// One import, in one transaction: begun by the constructor, which removes
// the earlier data of `source` and the look-up index (rebuilt at commit,
// faster than keeping it up to date row by row); nothing changes unless
// commit() is reached, since the destructor rolls back an import that was
// not committed. commit() throws ImportRefused, and changes nothing, when
// the import would leave the source with no station or with fewer than
// half of those it had, unless the database allows shrinking. Once
// committed, the write-ahead log is copied into the file (when no reader
// holds it), so that the file alone holds every station: a copy of it is
// whole, and a file copied over it later meets no stale log.
class ImportTransaction {
 public:
  ImportTransaction(Database& db, Source source);
  ~ImportTransaction();
  ImportTransaction(const ImportTransaction&) = delete;
  ImportTransaction& operator=(const ImportTransaction&) = delete;

  void add_station(const Station& station);
  void add_place(std::string_view postal_code, std::string_view place_name);
  void commit();

 private:
  void check_size() const;

  Database& db_;
  Source source_;
  bool open_ = false;
  std::unique_ptr<Statement> insert_;
  std::int64_t served_before_ = 0;
  std::int64_t added_ = 0;
};

// The identity of the file at `path`; nothing when it cannot be stat'ed.
std::optional<FileIdentity> identity_of(const std::string& path);

}  // namespace callsignd
