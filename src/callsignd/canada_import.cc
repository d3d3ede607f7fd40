// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// One pass over the Canadian list: the header line is checked, then each
// row is split on ";" (the file has no quoting, so a quote is a character
// like any other), trimmed, folded and written.

#include "callsignd/canada_import.h"

#include <unordered_set>
#include <vector>

#include "callsignd/field_repair.h"
#include "callsignd/input_files.h"
#include "callsignd/text_folding.h"
#include "common/byte_text.h"

namespace callsignd {
namespace {

// Carries the list from file to database in one pass. The header line is read and checked before
// the transaction opens, so a file of another kind is refused with nothing replaced. Each further
// line is split, repaired when it has too many fields, and turned into a Station, or else skipped
// with its reason counted in the summary. The commit comes after the last line, so an exception on
// the way never reaches it.
constexpr std::size_t kFields = 18;
constexpr std::string_view kHeaderStart = "callsign;first_name;surname;";
constexpr std::string_view kMemberName = "amateur_delim.txt";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Numbers count from 1, so an index into a split row subtracts 1: kPostalCode is 7 and stands at
// f[6]. The last, kClubPostalCode, is 18 and has to agree with kFields.
enum Field : std::size_t {
  kCallSign = 1,
  kFirstName,
  kSurname,
  kAddress,
  kCity,
  kProvince,
  kPostalCode,
  kQualA,
  kQualB,
  kQualC,
  kQualD,
  kQualE,
  kClubName,
  kClubName2,
  kClubAddress,
  kClubCity,
  kClubProvince,
  kClubPostalCode,
};

// `number` is a Field value, and `f` must already have kFields entries, which take_row sees to
// before a row gets here.
std::string text_of(const std::vector<std::string_view>& f, std::size_t number) {
  return fold_to_ascii(common::trim_blanks(f[number - 1]));
}

// The blank goes in only between two non-empty parts, so a row with no first name gives "Long",
// not " Long".
std::string joined(std::string a, const std::string& b) {
  if (!a.empty() && !b.empty()) a.push_back(' ');
  return a + b;
}

// A6A 6A6 and a6a6a6 both give A6A6A6.
std::string postal_code(std::string text) {
  std::string code;
  for (const char c : text) {
    if (c != ' ') code.push_back(c);
  }
  return common::to_upper_ascii(code);
}

// Judges whether the columns line up by those with a narrow form: five qualifications of at most
// one character and the two provinces. In "1;2 Rue Double;Laval;QC", left unjoined, Laval stands
// where the province belongs.
bool looks_like_row(const std::vector<std::string_view>& f) {
  for (const std::size_t qual : {kQualA, kQualB, kQualC, kQualD, kQualE}) {
    if (!is_code_of_at_most(f[qual - 1], 1)) return false;
  }
  return is_state_code(f[kProvince - 1]) && is_state_code(f[kClubProvince - 1]);
}

void set_address(Station& s, const std::vector<std::string_view>& f, std::size_t street,
                 std::size_t city, std::size_t province, std::size_t postal) {
  s.street = text_of(f, street);
  s.city = text_of(f, city);
  s.state = common::to_upper_ascii(text_of(f, province));
  s.postal_code = postal_code(text_of(f, postal));
}

Station station_of(const std::vector<std::string_view>& f, std::string call_sign) {
  Station s;
  s.call_sign = std::move(call_sign);
  s.country = "CA";
  for (const std::size_t qual : {kQualA, kQualB, kQualC, kQualD, kQualE}) {
    // Letters are joined with nothing between them and empty columns add nothing: A, B and D give
    // "ABD".
    s.licence_class += common::to_upper_ascii(text_of(f, qual));
  }
  // A name in either club column makes this a club's row, and first_name and surname then stay
  // empty.
  const std::string club = joined(text_of(f, kClubName), text_of(f, kClubName2));
  if (club.empty()) {
    s.first_name = text_of(f, kFirstName);
    s.surname = text_of(f, kSurname);
    s.full_name = joined(s.first_name, s.surname);
  } else {
    s.full_name = club;
  }
  // A street or a city is enough to choose the club's address; a province or postal code alone is
  // not. All four parts then come from the same set, so the two addresses are never mixed.
  const bool club_address =
      !club.empty() && !(text_of(f, kClubAddress).empty() && text_of(f, kClubCity).empty());
  if (club_address) {
    set_address(s, f, kClubAddress, kClubCity, kClubProvince, kClubPostalCode);
  } else {
    set_address(s, f, kAddress, kCity, kProvince, kPostalCode);
  }
  return s;
}

// The archive is handed to the caller, whose pointer keeps it open while the member is read. For a
// plain file it stays null.
std::unique_ptr<ByteSource> open_list(const std::string& path,
                                      std::unique_ptr<ZipArchive>& archive) {
  if (!is_zip_file(path)) return open_plain_file(path);
  archive = std::make_unique<ZipArchive>(path);
  auto member = archive->open_member(kMemberName);
  if (!member) {
    throw ImportError(path + ": not the Canadian amateur call sign list; the archive holds no " +
                      std::string(kMemberName));
  }
  return member;
}

bool is_header(std::string_view line) {
  // The mark has to go before the prefix test below, which compares from the first character. A
  // line shorter than the mark simply compares unequal.
  if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    line.remove_prefix(kByteOrderMark.size());
  }
  return common::to_lower_ascii(common::trim_blanks(line)).rfind(kHeaderStart, 0) == 0;
}

class CanadaImport {
 public:
  CanadaImport(LineReader& lines, ImportTransaction& transaction)
      : lines_(lines), transaction_(transaction) {}

  ImportSummary run(ImportProgress& progress) {
    while (const auto line = lines_.next()) {
      progress.record();
      if (common::trim_blanks(*line).empty()) continue;
      // Blank lines are passed over before this count, while cut and malformed ones are included
      // in it.
      ++summary_.records_read;
      if (lines_.cut()) {
        summary_.skip(std::string(kTooLongReason));
        continue;
      }
      take_row(*line);
    }
    return summary_;
  }

 private:
  void take_row(std::string_view line) {
    split_fields(line, ';', fields_);
    // Points at the split row or at its repaired form, so the code below reads either in the same
    // way.
    const std::vector<std::string_view>* f = &fields_;
    if (fields_.size() < kFields) return summary_.skip("too few fields");
    if (fields_.size() > kFields) {
      repaired_ = rejoin_extra_delimiters(
          fields_, kFields, ';',
          {kAddress, kClubName, kClubAddress, kFirstName, kSurname, kCity, kClubName2, kClubCity},
          looks_like_row, joined_);
      if (!repaired_) return summary_.skip("extra delimiters that cannot be placed");
      ++summary_.repaired["extra delimiters inside a name or address rejoined"];
      f = &*repaired_;
    }
    // Upper case comes before the duplicate check, so "ve9aaa" and "VE9AAA" count as one call
    // sign.
    std::string call_sign = common::to_upper_ascii(common::trim_blanks((*f)[kCallSign - 1]));
    if (call_sign.size() < 3 || !is_code_of_at_most(call_sign, 10)) {
      return summary_.skip("malformed call sign");
    }
    // The set keeps a copy, as the string itself is moved into the station next. Rows skipped
    // above never get here, so a broken first row does not shut out a good later one.
    if (!seen_.insert(call_sign).second) return summary_.skip("call sign listed before");
    transaction_.add_station(station_of(*f, std::move(call_sign)));
    ++summary_.imported;
  }

  LineReader& lines_;
  ImportTransaction& transaction_;
  ImportSummary summary_;
  std::unordered_set<std::string> seen_;
  std::vector<std::string_view> fields_;
  std::optional<std::vector<std::string_view>> repaired_;
  std::string joined_;
};

ImportSummary read_list(Database& db, const std::string& path, ImportProgress& progress) {
  std::unique_ptr<ZipArchive> archive;
  const std::unique_ptr<ByteSource> source = open_list(path, archive);
  LineReader lines(*source);
  // This takes the header off the reader, so run() begins at the first row of data.
  const auto header = lines.next();
  if (!header || !is_header(*header)) {
    throw ImportError(path +
                      ": not the Canadian amateur call sign list (its first line is not the "
                      "header callsign;first_name;surname;...)");
  }
  progress.start(source->name());
  ImportTransaction transaction(db, Source::kCanada);
  ImportSummary summary = CanadaImport(lines, transaction).run(progress);
  transaction.commit();
  progress.finish();
  return summary;
}

}  // namespace

ImportSummary import_canada(Database& db, const std::string& path, ImportProgress& progress) {
  return reporting_memory([&] { return read_list(db, path, progress); });
}

}  // namespace callsignd
