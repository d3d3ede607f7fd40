// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What the importer fuzz targets share: a database in memory that already
// holds one row of every source, so that a target can tell that an import
// replaced its own source only, or, refused, changed nothing; the stations
// a source holds; and the checks every served station passes: ASCII text
// without outer blanks, and reply windows that the clients read back.

#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "callsignd/database.h"
#include "callsignd/import_progress.h"
#include "callsignd/protocol.h"
#include "common/byte_text.h"
#include "common/callsign_client.h"
#include "common/numbers.h"
#include "common/service_reply.h"
#include "fuzz_support.h"

namespace fuzz {

inline callsignd::Station earlier_station(std::string call_sign, std::string country) {
  callsignd::Station s;
  s.call_sign = std::move(call_sign);
  s.country = std::move(country);
  s.full_name = "EARLIER DATA";
  return s;
}

// A database in memory with one station of each source and one place name.
inline std::unique_ptr<callsignd::Database> database_with_earlier_data() {
  auto db = std::make_unique<callsignd::Database>(":memory:", callsignd::Database::Mode::kCreate);
  {
    callsignd::ImportTransaction uls(*db, callsignd::Source::kUls);
    uls.add_station(earlier_station("EARLIER1", "US"));
    uls.commit();
  }
  {
    callsignd::ImportTransaction canada(*db, callsignd::Source::kCanada);
    canada.add_station(earlier_station("EARLIER2", "CA"));
    canada.commit();
  }
  {
    callsignd::ImportTransaction postal(*db, callsignd::Source::kPostal);
    postal.add_place("EARLIER", "EARLIER COUNTY");
    postal.commit();
  }
  return db;
}

// True when the database holds exactly its earlier row of `source`.
inline bool holds_earlier_data(callsignd::Database& db, callsignd::Source source) {
  if (db.count(source) != 1) return false;
  if (source == callsignd::Source::kPostal) return db.find_place_name("EARLIER").has_value();
  const std::string call = source == callsignd::Source::kUls ? "EARLIER1" : "EARLIER2";
  const auto station = db.find_station(call);
  return station && station->full_name == "EARLIER DATA";
}

// True when every source but `imported` holds exactly its earlier row:
// an import touches its own source only.
inline bool others_hold_earlier_data(callsignd::Database& db, callsignd::Source imported) {
  for (const callsignd::Source source :
       {callsignd::Source::kUls, callsignd::Source::kCanada, callsignd::Source::kPostal}) {
    if (source != imported && !holds_earlier_data(db, source)) return false;
  }
  return true;
}

// True when every source holds exactly its earlier row: a refused import
// changed nothing.
inline bool all_hold_earlier_data(callsignd::Database& db) {
  return holds_earlier_data(db, callsignd::Source::kUls) &&
         others_hold_earlier_data(db, callsignd::Source::kUls);
}

inline std::vector<callsignd::Station> stations_of(callsignd::Database& db,
                                                   callsignd::Source source) {
  callsignd::Statement select(
      db.handle(),
      "SELECT call_sign, country, licence_class, full_name, first_name, surname, street, city, "
      "state, postal_code, expires, previous_call_sign FROM stations WHERE source = ?1");
  select.bind(1, callsignd::source_name(source));
  std::vector<callsignd::Station> stations;
  while (select.step()) {
    callsignd::Station s;
    s.call_sign = select.column_text(0);
    s.country = select.column_text(1);
    s.licence_class = select.column_text(2);
    s.full_name = select.column_text(3);
    s.first_name = select.column_text(4);
    s.surname = select.column_text(5);
    s.street = select.column_text(6);
    s.city = select.column_text(7);
    s.state = select.column_text(8);
    s.postal_code = select.column_text(9);
    s.expires = select.column_text(10);
    s.previous_call_sign = select.column_text(11);
    stations.push_back(s);
  }
  return stations;
}

// Printable ASCII without outer blanks, as every served text is.
inline bool is_served_text(std::string_view text) {
  for (const char c : text) {
    if (c < ' ' || c > '~') return false;
  }
  return text == common::trim_blanks(text);
}

// A call sign as the importers take it: 3 to 10 upper-case letters and
// digits.
inline bool is_call_sign(std::string_view text) {
  if (text.size() < 3 || text.size() > 10) return false;
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

inline void check_window(std::string_view reply, common::ReplyWindow window,
                         std::string_view text) {
  FUZZ_CHECK(common::reply_field(reply, window) == text.substr(0, window.width - 1));
}

// The checks every imported station passes, the look-up by its call sign
// and the windows of its reply included.
inline void check_served_station(callsignd::Database& db, const callsignd::Station& s) {
  FUZZ_CHECK(is_call_sign(s.call_sign));
  for (const std::string* text :
       {&s.country, &s.licence_class, &s.full_name, &s.first_name, &s.surname, &s.street, &s.city,
        &s.state, &s.postal_code, &s.expires, &s.previous_call_sign}) {
    FUZZ_CHECK(is_served_text(*text));
  }
  FUZZ_CHECK(s.state == common::to_upper_ascii(s.state));
  FUZZ_CHECK(s.postal_code.find(' ') == std::string::npos);
  FUZZ_CHECK(db.find_station(s.call_sign).has_value());

  const std::string reply = callsignd::call_sign_reply(s, common::kCallSignReplySize);
  check_window(reply, common::kCallSignWindow, s.call_sign);
  check_window(reply, common::kCountryWindow, s.country);
  check_window(reply, common::kLicenceClassWindow, s.licence_class);
  check_window(reply, common::kFullNameWindow, s.full_name);
  check_window(reply, common::kFirstNameWindow, s.first_name);
  check_window(reply, common::kSurnameWindow, s.surname);
  check_window(reply, common::kCityWindow, s.city);
  check_window(reply, common::kStateWindow, s.state);
  check_window(reply, common::postal_code_window(s.call_sign), s.postal_code);
  check_window(reply, common::kStreetWindow, s.street);
  check_window(reply, common::kExpiresWindow, s.expires);
  check_window(reply, common::kPreviousCallSignWindow, s.previous_call_sign);
}

// The files of the input, written to the scratch directory: the parts
// between lines of "%%", named by `names` in turn (the last name for the
// parts past the list).
inline std::vector<std::string> write_input_files(std::string_view input,
                                                  const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  const std::vector<std::string_view> parts = sections(input, "%%");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& name = names[std::min(i, names.size() - 1)];
    paths.push_back(ScratchDirectory::write(common::format_integer(i) + "-" + name, parts[i]));
  }
  return paths;
}

inline callsignd::ImportProgress quiet_progress() {
  return callsignd::ImportProgress(false, [](std::string_view) {});
}

}  // namespace fuzz
