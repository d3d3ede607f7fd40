// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The postal-code gazetteer importer on any files: the parts of the input
// between lines of "%%" are the files given on the command line (zip
// archives too). The import either is refused with an ImportError and
// leaves the database as it was, or replaces the place names only. Every
// place name it serves is ASCII without outer blanks under an upper-case
// code without blanks, the first row of a code wins, and every row read is
// either imported or counted under a reason.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "callsignd/database.h"
#include "callsignd/input_files.h"
#include "callsignd/postal_import.h"
#include "common/byte_text.h"
#include "fuzz_support.h"
#include "import_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> paths =
      fuzz::write_input_files(fuzz::as_bytes(data, size), {"US.txt"});
  const auto db = fuzz::database_with_earlier_data();
  callsignd::ImportProgress progress = fuzz::quiet_progress();
  callsignd::ImportSummary summary;
  try {
    summary = callsignd::import_postal(*db, paths, progress);
  } catch (const callsignd::ImportError&) {
    FUZZ_CHECK(fuzz::all_hold_earlier_data(*db));
    return 0;
  } catch (const callsignd::ImportRefused&) {
    // No station, where the earlier data had one.
    FUZZ_CHECK(fuzz::all_hold_earlier_data(*db));
    return 0;
  }
  FUZZ_CHECK(fuzz::others_hold_earlier_data(*db, callsignd::Source::kPostal));
  FUZZ_CHECK(db->count(callsignd::Source::kPostal) == static_cast<std::int64_t>(summary.imported));
  callsignd::Statement select(db->handle(), "SELECT postal_code, place_name FROM places");
  std::set<std::string> codes;
  while (select.step()) {
    const std::string code = select.column_text(0);
    const std::string name = select.column_text(1);
    FUZZ_CHECK(!name.empty() && fuzz::is_served_text(name));
    FUZZ_CHECK(!code.empty() && code.find(' ') == std::string::npos);
    FUZZ_CHECK(code == common::to_upper_ascii(code));
    FUZZ_CHECK(codes.insert(code).second);
    FUZZ_CHECK(db->find_place_name(code) == name);
  }
  FUZZ_CHECK(summary.records_read == summary.imported + summary.skipped_total());
  return 0;
}
