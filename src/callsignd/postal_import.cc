// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The gazetteer import: every file is checked before the transaction
// begins, then read line by line.

#include "callsignd/postal_import.h"

#include <unordered_set>

#include "callsignd/input_files.h"
#include "callsignd/text_folding.h"
#include "common/byte_text.h"

namespace callsignd {
namespace {

// Fills the place names from gazetteer files in two passes over the paths. check_kind first opens
// each file and judges its first line; then one PostalImport reads them all inside one
// transaction, so its counts and the codes it has seen span the files. A bad row is counted under
// its reason and the import goes on, while a file of the wrong kind ends it with ImportError.
constexpr std::size_t kFields = 12;
// Field numbers count from 1, so the code subtracts 1 to index: field 6 is fields[5].
constexpr std::size_t kPostalCodeField = 2;
constexpr std::size_t kCountyField = 6;

// A file of the gazetteer, or the one data member of its zip archive.
struct GazetteerFile {
  // Null for a plain file. Declared before `source` so that it is destroyed after it, as a
  // member's source may still need its archive.
  std::unique_ptr<ZipArchive> archive;
  std::unique_ptr<ByteSource> source;
};

std::string not_gazetteer(const std::string& path) {
  return path + ": not a postal-code gazetteer file (12 tab-separated fields a line, " +
         "beginning with the country code)";
}

GazetteerFile open_gazetteer(const std::string& path) {
  GazetteerFile file;
  if (!is_zip_file(path)) {
    file.source = open_plain_file(path);
    return file;
  }
  file.archive = std::make_unique<ZipArchive>(path);
  for (const std::string& name : file.archive->member_names()) {
    const std::string upper = common::to_upper_ascii(name);
    // The first match in the archive's order is taken: with readme.txt and US.txt, that is US.txt.
    if (upper.size() > 4 && upper.substr(upper.size() - 4) == ".TXT" && upper != "README.TXT") {
      file.source = file.archive->open_member(name);
      return file;
    }
  }
  throw ImportError(not_gazetteer(path) + "; the archive holds no data file");
}

bool is_country_code(std::string_view text) {
  return text.size() == 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'A' && text[1] <= 'Z';
}

bool is_gazetteer_row(std::string_view line, std::vector<std::string_view>& fields) {
  split_fields(line, '\t', fields);
  return fields.size() == kFields && is_country_code(fields[0]) &&
         !common::trim_blanks(fields[kPostalCodeField - 1]).empty();
}

// Blanks inside the code go too: "k1a 0b1" becomes "K1A0B1".
std::string postal_code(std::string_view text) {
  std::string code;
  for (const char c : text) {
    if (c != ' ') code.push_back(c);
  }
  return common::to_upper_ascii(code);
}

// A code that a request can ask for: printable ASCII. SQLite compares two
// codes of one length only up to a 00h, so codes holding one would also be
// taken for one another.
bool is_servable_code(std::string_view code) {
  for (const char c : code) {
    // Bytes from 80h up fail whichever way char is signed: as negative values they are below the
    // blank, otherwise above '~'.
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

void check_kind(const std::string& path) {
  GazetteerFile file = open_gazetteer(path);
  LineReader lines(*file.source);
  const auto first = lines.next();
  std::vector<std::string_view> fields;
  // An empty file has no first line and is refused as well. Later lines are not judged here;
  // take_row skips the bad ones.
  if (!first || !is_gazetteer_row(*first, fields)) throw ImportError(not_gazetteer(path));
}

class PostalImport {
 public:
  explicit PostalImport(ImportTransaction& transaction) : transaction_(transaction) {}

  void read(ByteSource& source, ImportProgress& progress) {
    progress.start(source.name());
    LineReader lines(source);
    while (const auto line = lines.next()) {
      progress.record();
      if (common::trim_blanks(*line).empty()) continue;
      ++summary_.records_read;
      // A cut line may have lost fields, so it counts as read but is not parsed.
      if (lines.cut()) {
        summary_.skip(std::string(kTooLongReason));
        continue;
      }
      take_row(*line);
    }
  }

  const ImportSummary& summary() const { return summary_; }

 private:
  void take_row(std::string_view line) {
    if (!is_gazetteer_row(line, fields_)) return summary_.skip("not a gazetteer row");
    std::string code = postal_code(fields_[kPostalCodeField - 1]);
    if (!is_servable_code(code)) return summary_.skip("postal code not printable ASCII");
    const std::string county = fold_to_ascii(fields_[kCountyField - 1]);
    if (county.empty()) return summary_.skip("no county name");
    // Tested last, so that a row skipped for want of a county does not claim its code: a later row
    // with the same code and a county is still imported.
    if (!seen_.insert(code).second) return summary_.skip("postal code listed before");
    transaction_.add_place(code, county);
    ++summary_.imported;
  }

  ImportTransaction& transaction_;
  ImportSummary summary_;
  std::unordered_set<std::string> seen_;
  std::vector<std::string_view> fields_;
};

ImportSummary read_gazetteer(Database& db, const std::vector<std::string>& paths,
                             ImportProgress& progress) {
  // All files are checked before the transaction exists, so a wrong second file leaves the data as
  // it was even when the first is good.
  for (const std::string& path : paths) check_kind(path);
  ImportTransaction transaction(db, Source::kPostal);
  PostalImport import(transaction);
  for (const std::string& path : paths) {
    // Opened afresh, since check_kind has already consumed the first line of its own reader.
    GazetteerFile file = open_gazetteer(path);
    import.read(*file.source, progress);
  }
  transaction.commit();
  progress.finish();
  return import.summary();
}

}  // namespace

ImportSummary import_postal(Database& db, const std::vector<std::string>& paths,
                            ImportProgress& progress) {
  return reporting_memory([&] { return read_gazetteer(db, paths, progress); });
}

}  // namespace callsignd
