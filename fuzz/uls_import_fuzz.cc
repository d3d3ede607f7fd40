// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The US licence importer on any files: the parts of the input between
// lines of "%%" are the files given on the command line (one part alone
// may be the zip archive). The import either is refused with an
// ImportError (or ImportRefused, giving no station) and leaves the
// database as it was, or replaces the US stations only. Every station it
// serves has a licence that has not expired, its texts in ASCII and reply
// windows the clients read back, and every licence record read is either
// imported or counted under a reason.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "callsignd/dates.h"
#include "callsignd/input_files.h"
#include "callsignd/uls_import.h"
#include "fuzz_support.h"
#include "import_support.h"

namespace {

constexpr callsignd::Day kAsOf = 20260101;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> paths =
      fuzz::write_input_files(fuzz::as_bytes(data, size), {"HD.dat", "AM.dat", "EN.dat"});
  const auto db = fuzz::database_with_earlier_data();
  callsignd::ImportProgress progress = fuzz::quiet_progress();
  callsignd::ImportSummary summary;
  try {
    summary = callsignd::import_uls(*db, paths, kAsOf, progress);
  } catch (const callsignd::ImportError&) {
    FUZZ_CHECK(fuzz::all_hold_earlier_data(*db));
    return 0;
  } catch (const callsignd::ImportRefused&) {
    // No station, where the earlier data had one.
    FUZZ_CHECK(fuzz::all_hold_earlier_data(*db));
    return 0;
  }
  FUZZ_CHECK(fuzz::others_hold_earlier_data(*db, callsignd::Source::kUls));
  const std::vector<callsignd::Station> stations = fuzz::stations_of(*db, callsignd::Source::kUls);
  FUZZ_CHECK(stations.size() == summary.imported);
  for (const callsignd::Station& s : stations) {
    fuzz::check_served_station(*db, s);
    FUZZ_CHECK(s.country == "US");
    const auto expires = callsignd::parse_iso_date(s.expires);
    FUZZ_CHECK(expires && *expires >= kAsOf);
  }
  // Lines before the first record are counted in all three files; every
  // other count is one licence record.
  const auto before = summary.skipped.find("lines before the first record");
  const std::uint64_t stray = before == summary.skipped.end() ? 0 : before->second;
  FUZZ_CHECK(summary.records_read == summary.imported + summary.skipped_total() - stray);
  return 0;
}
