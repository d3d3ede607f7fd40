// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The Canadian call sign importer on any file (the whole input; a zip
// archive too). The import either is refused with an ImportError and
// leaves the database as it was, or replaces the Canadian stations only.
// Every station it serves has its texts in ASCII, a postal code without
// blanks and reply windows the clients read back; every row read is
// either imported or counted under a reason.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "callsignd/canada_import.h"
#include "callsignd/input_files.h"
#include "fuzz_support.h"
#include "import_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path =
      fuzz::ScratchDirectory::write("amateur_delim.txt", fuzz::as_bytes(data, size));
  const auto db = fuzz::database_with_earlier_data();
  callsignd::ImportProgress progress = fuzz::quiet_progress();
  callsignd::ImportSummary summary;
  try {
    summary = callsignd::import_canada(*db, path, progress);
  } catch (const callsignd::ImportError&) {
    FUZZ_CHECK(fuzz::all_hold_earlier_data(*db));
    return 0;
  } catch (const callsignd::ImportRefused&) {
    // No station, where the earlier data had one.
    FUZZ_CHECK(fuzz::all_hold_earlier_data(*db));
    return 0;
  }
  FUZZ_CHECK(fuzz::others_hold_earlier_data(*db, callsignd::Source::kCanada));
  const std::vector<callsignd::Station> stations =
      fuzz::stations_of(*db, callsignd::Source::kCanada);
  FUZZ_CHECK(stations.size() == summary.imported);
  for (const callsignd::Station& s : stations) {
    fuzz::check_served_station(*db, s);
    FUZZ_CHECK(s.country == "CA" && s.expires.empty());
  }
  FUZZ_CHECK(summary.records_read == summary.imported + summary.skipped_total());
  return 0;
}
