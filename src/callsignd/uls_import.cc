// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Three passes: HD chooses the licence each call sign is served from, AM
// adds the operator class to the chosen ones, EN gives their names and
// addresses and writes the stations. Only the best licence of each call
// sign is held in memory, in 16 bytes, and 4 bytes more for its AM texts: a
// full file has about 1.5 million, and node-based maps of strings took
// 300 MB for them, too much for the small boards many BBSes run on. In each
// pass one thread reads and parses the records while another keeps what
// they give (or writes the stations), handed over in batches. A record may
// span several lines (a line break typed inside a field): a line that does
// not begin with the file's record type continues the record before it.

#include "callsignd/uls_import.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "callsignd/batch_pipe.h"
#include "callsignd/field_repair.h"
#include "callsignd/input_files.h"
#include "callsignd/mapped_array.h"
#include "callsignd/text_folding.h"
#include "common/byte_text.h"
#include "common/numbers.h"

namespace callsignd {
namespace {

constexpr std::size_t kEnFields = 30;
constexpr std::size_t kEnFieldsUsed = 19;  // up to the ZIP code
constexpr std::size_t kHdFieldsUsed = 9;   // up to the expiry day
constexpr std::size_t kAmFieldsUsed = 6;   // up to the operator class
constexpr std::size_t kAmPreviousCall = 16;

// The record kinds, in the order they are read.
enum Kind { kHd, kAm, kEn, kKinds };
constexpr std::array<std::string_view, kKinds> kPrefixes = {"HD|", "AM|", "EN|"};
constexpr std::array<std::string_view, kKinds> kMemberNames = {"HD.dat", "AM.dat", "EN.dat"};

// Opens the file of one kind, again for each pass.
using Opener = std::function<std::unique_ptr<ByteSource>()>;

// The records of one .dat file, continuation lines joined to their record
// with a blank where the line break was. A record longer than
// kMaxRecordBytes, joined lines included, is handed out cut (its start
// only, cut() true), for the reader to skip and count.
class RecordReader {
 public:
  RecordReader(ByteSource& source, std::string_view prefix, ImportSummary& summary)
      : lines_(source), prefix_(prefix), summary_(summary) {}

  std::optional<std::string_view> next() {
    if (!have_pending_ && !read_first()) return std::nullopt;
    current_.swap(pending_);
    cut_ = pending_cut_;
    have_pending_ = false;
    while (const auto line = lines_.next()) {
      if (starts_record(*line)) {
        keep_pending(*line);
        break;
      }
      ++summary_.repaired["line breaks inside a record joined"];
      if (lines_.cut() || current_.size() + 1 + line->size() > kMaxRecordBytes) cut_ = true;
      if (cut_) continue;
      current_.push_back(' ');
      current_.append(*line);
    }
    return std::string_view(current_);
  }

  bool cut() const { return cut_; }

 private:
  bool starts_record(std::string_view line) const { return line.substr(0, 3) == prefix_; }

  void keep_pending(std::string_view line) {
    pending_.assign(line);
    pending_cut_ = lines_.cut();
    have_pending_ = true;
  }

  // Finds the first record; lines before it belong to none.
  bool read_first() {
    if (started_) return false;
    started_ = true;
    while (const auto line = lines_.next()) {
      if (starts_record(*line)) {
        keep_pending(*line);
        return true;
      }
      if (!common::trim_blanks(*line).empty()) summary_.skip("lines before the first record");
    }
    return false;
  }

  LineReader lines_;
  std::string_view prefix_;
  ImportSummary& summary_;
  std::string current_;
  std::string pending_;
  bool have_pending_ = false;
  bool pending_cut_ = false;
  bool cut_ = false;
  bool started_ = false;
};

// The files of one record kind, oldest first: the full file, then the
// daily change files applied to it.
using Layers = std::vector<Opener>;

// The unique system identifier of a record: its second field.
std::string_view identifier_text(std::string_view record) {
  const std::size_t start = record.find('|');
  if (start == std::string_view::npos) return {};
  const std::size_t end = record.find('|', start + 1);
  return record.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
}

// The records of one kind as the full file and its change files make them
// together: the rows of an identifier come from the newest file that has
// any row of that identifier, the older files' rows of it are replaced.
// Only the change files' identifiers are held (a few thousand a day).
class LayeredRecords {
 public:
  LayeredRecords(const Layers& layers, std::string_view prefix, ImportSummary& summary)
      : layers_(layers), prefix_(prefix), summary_(summary) {
    for (std::size_t layer = 1; layer < layers_.size(); ++layer) note_identifiers(layer);
  }

  std::optional<std::string_view> next() {
    for (;;) {
      if (!records_) {
        if (layer_ >= layers_.size()) return std::nullopt;
        open_layer(layer_);
      }
      while (const auto record = records_->next()) {
        if (newest_layer_of(*record) == layer_) return record;
      }
      records_.reset();
      source_.reset();
      ++layer_;
    }
  }

  // Whether the record just handed out is cut (see RecordReader).
  bool cut() const { return records_ && records_->cut(); }

  // The full file's name, which the progress line shows.
  const std::string& name() {
    if (!source_ && layer_ == 0) open_layer(0);
    return source_ ? source_->name() : name_;
  }

 private:
  void open_layer(std::size_t layer) {
    source_ = layers_[layer]();
    name_ = source_->name();
    records_ = std::make_unique<RecordReader>(*source_, prefix_, summary_);
  }

  void note_identifiers(std::size_t layer) {
    const std::unique_ptr<ByteSource> source = layers_[layer]();
    // The change files' lines are counted once, when they are read for the
    // records.
    ImportSummary uncounted;
    RecordReader records(*source, prefix_, uncounted);
    while (const auto record = records.next()) {
      const auto id = common::parse_unsigned(identifier_text(*record));
      if (id) newest_[*id] = layer;
    }
  }

  std::size_t newest_layer_of(std::string_view record) const {
    if (newest_.empty()) return 0;
    const auto id = common::parse_unsigned(identifier_text(record));
    if (!id) return layer_;  // malformed: left to the reader's checks
    const auto found = newest_.find(*id);
    return found == newest_.end() ? 0 : found->second;
  }

  const Layers& layers_;
  std::string_view prefix_;
  ImportSummary& summary_;
  std::unordered_map<std::uint64_t, std::size_t> newest_;
  std::size_t layer_ = 0;
  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<RecordReader> records_;
  std::string name_;
};

std::string_view field(const std::vector<std::string_view>& fields, std::size_t number) {
  return number <= fields.size() ? common::trim_blanks(fields[number - 1]) : std::string_view();
}

std::optional<std::uint32_t> parse_identifier(std::string_view text) {
  if (text.size() > 9) return std::nullopt;
  const std::optional<std::uint64_t> value = common::parse_unsigned(text);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// The call sign upper-cased when it is 3 to 10 letters and digits.
std::optional<std::string> parse_call_sign(std::string_view text) {
  if (text.size() < 3 || text.size() > 10 || !is_code_of_at_most(text, 10)) return std::nullopt;
  return common::to_upper_ascii(text);
}

// A call sign of 3 to 10 letters and digits (upper case) as one number: its
// bytes in base 37, 1 to 36 a byte, so that no two call signs share one.
using CallSignCode = std::uint64_t;

constexpr std::string_view kCallSignBytes = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

CallSignCode encode_call_sign(std::string_view call_sign) {
  CallSignCode code = 0;
  for (auto it = call_sign.rbegin(); it != call_sign.rend(); ++it) {
    code = code * 37 + kCallSignBytes.find(*it) + 1;
  }
  return code;
}

std::string decode_call_sign(CallSignCode code) {
  std::string call_sign;
  for (; code != 0; code /= 37) call_sign.push_back(kCallSignBytes[code % 37 - 1]);
  return call_sign;
}

// A day YYYYMMDD as a number of 22 bits that orders as the days do: 416
// (13 times 32) a year, so that month and day never reach the next year.
constexpr std::uint64_t kDayBits = 22;

std::uint64_t pack_day(Day day) {
  const auto value = static_cast<std::uint64_t>(day);
  return value / 10000 * 416 + value / 100 % 100 * 32 + value % 100;
}

Day unpack_day(std::uint64_t packed) {
  return static_cast<Day>(packed / 416 * 10000 + packed % 416 / 32 * 100 + packed % 32);
}

// A licence that may be served (active and not expired) in 16 bytes: a
// full file has millions, all held while HD is read. The call sign code
// takes 53 bits (37^10 is below 2^53), the identifier 30 (nine digits), a
// day 22; the grant day, needed only to choose, is split over both words,
// and its place takes the mark that the station was written once chosen.
class Licence {
 public:
  Licence(CallSignCode call_sign, std::uint32_t id, Day granted, Day expires)
      : first_(call_sign | (pack_day(granted) >> 11 << 53)),
        second_(id | (pack_day(expires) << 30) | ((pack_day(granted) & 0x7FF) << 52)) {}

  CallSignCode call_sign() const { return first_ & kCallSignMask; }
  std::uint32_t id() const { return static_cast<std::uint32_t>(second_ & 0x3FFFFFFF); }
  Day expires() const { return unpack_day(second_ >> 30 & ((1u << kDayBits) - 1)); }
  std::uint64_t granted() const { return (first_ >> 53 << 11) | (second_ >> 52 & 0x7FF); }

  // Once chosen: whether its station has been written.
  bool written() const { return (first_ >> 53) != 0; }
  void mark_written() { first_ |= std::uint64_t{1} << 53; }
  void forget_granted() {
    first_ &= kCallSignMask;
    second_ &= (std::uint64_t{1} << 52) - 1;
  }

 private:
  static constexpr std::uint64_t kCallSignMask = (std::uint64_t{1} << 53) - 1;
  std::uint64_t first_;
  std::uint64_t second_;
};
static_assert(sizeof(Licence) == 16);

// Among the licences of one call sign the latest grant wins, then the
// highest identifier, then the first read.
bool served_before(const Licence& a, const Licence& b) {
  if (a.granted() != b.granted()) return a.granted() > b.granted();
  return a.id() > b.id();
}

// An open-addressing table of indexes at most two thirds full, of which the
// caller keeps the keys: `key_of(index)`.
class IndexTable {
 public:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

  // The slot that holds the index of `key`, or the empty one where it goes.
  template <typename KeyOf>
  std::uint32_t& slot_of(std::uint64_t key, KeyOf key_of) {
    for (std::size_t slot = first_slot(key);; slot = (slot + 1) & (slots_.size() - 1)) {
      if (slots_[slot] == kEmpty || key_of(slots_[slot]) == key) return slots_[slot];
    }
  }

  // Makes room for one more index, rehashing when the table is two thirds
  // full.
  template <typename KeyOf>
  void reserve_one(std::size_t count, KeyOf key_of) {
    if (!slots_.empty() && (count + 1) * 3 <= slots_.size() * 2) return;
    std::vector<std::uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, kEmpty);
    for (const std::uint32_t index : old) {
      if (index != kEmpty) slot_of(key_of(index), [](std::uint32_t) { return ~0ULL; }) = index;
    }
  }

  void clear() { std::vector<std::uint32_t>().swap(slots_); }

 private:
  std::size_t first_slot(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 32) & (slots_.size() - 1);
  }

  std::vector<std::uint32_t> slots_;
};

// The chosen licences, sorted by identifier, each found through a
// directory of blocks of identifiers: the first licence of each block, then
// a binary search within it. The blocks are the smallest that keep the
// directory at one entry (4 bytes) for every four licences, so that a block
// of a full file holds a few licences, often in one cache line, and a
// look-up reads two or three places of memory, where a binary search over
// the whole list read twenty.
class ChosenLicences {
 public:
  void assign(MappedArray<Licence> list) {
    list_ = std::move(list);
    const std::uint64_t last = list_.empty() ? 0 : list_.back().id();
    const std::uint64_t most_blocks = std::max<std::uint64_t>(list_.size() / 4, 1024);
    block_bits_ = 0;
    while ((last >> block_bits_) + 2 > most_blocks) ++block_bits_;
    const std::size_t blocks = list_.empty() ? 0 : (last >> block_bits_) + 2;
    first_.assign(blocks, 0);
    std::size_t next = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
      while (next < list_.size() && (list_[next].id() >> block_bits_) < block) ++next;
      first_[block] = static_cast<std::uint32_t>(next);
    }
  }

  // The place of the licence of `id`, or nothing.
  std::optional<std::size_t> find(std::uint32_t id) const {
    const std::size_t block = id >> block_bits_;
    if (block + 1 >= first_.size()) return std::nullopt;
    const Licence* begin = list_.begin() + first_[block];
    const Licence* end = list_.begin() + first_[block + 1];
    const Licence* found = std::lower_bound(
        begin, end, id,
        [](const Licence& licence, std::uint32_t key) { return licence.id() < key; });
    if (found == end || found->id() != id) return std::nullopt;
    return static_cast<std::size_t>(found - list_.begin());
  }

  Licence& operator[](std::size_t place) { return list_[place]; }
  const MappedArray<Licence>& list() const { return list_; }
  std::size_t size() const { return list_.size(); }

  void clear() {
    list_.clear();
    std::vector<std::uint32_t>().swap(first_);
  }

 private:
  unsigned block_bits_ = 0;
  MappedArray<Licence> list_;
  std::vector<std::uint32_t> first_;
};

// The operator class and previous call sign of each chosen licence, from
// its AM record: one shared text of entries (two 2-byte lengths, then the
// bytes; a record holds at most 4,096 bytes), each licence's entry found by
// a 4-byte place. The entries of a class alone, which most are, are kept
// once each.
class AmateurTexts {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  void reset(std::size_t licences) { places_.assign(licences, kNone); }

  // Longer texts than 65,535 bytes are damage; their first bytes are kept.
  void set(std::size_t licence, std::string_view licence_class, std::string_view previous) {
    licence_class = licence_class.substr(0, 0xFFFF);
    previous = previous.substr(0, 0xFFFF);
    if (previous.empty()) {
      const auto known = class_only_.find(std::string(licence_class));
      if (known != class_only_.end()) {
        places_[licence] = known->second;
        return;
      }
      places_[licence] = append(licence_class, previous);
      class_only_.emplace(licence_class, places_[licence]);
      return;
    }
    places_[licence] = append(licence_class, previous);
  }

  std::string_view licence_class(std::size_t licence) const { return part(licence, 0); }
  std::string_view previous_call_sign(std::size_t licence) const { return part(licence, 1); }

  void clear() {
    std::vector<std::uint32_t>().swap(places_);
    text_.clear();
    class_only_.clear();
  }

 private:
  std::uint32_t append(std::string_view licence_class, std::string_view previous) {
    if (text_.size() + 4 + licence_class.size() + previous.size() >= kNone) {
      throw ImportError("AM.dat holds more operator classes and previous call signs than 4 GB");
    }
    const auto place = static_cast<std::uint32_t>(text_.size());
    for (const std::size_t length : {licence_class.size(), previous.size()}) {
      text_.push_back(static_cast<char>(length & 0xFF));
      text_.push_back(static_cast<char>(length >> 8));
    }
    for (const char c : licence_class) text_.push_back(c);
    for (const char c : previous) text_.push_back(c);
    return place;
  }

  std::size_t length_at(std::size_t at) const {
    return static_cast<unsigned char>(text_[at]) |
           static_cast<std::size_t>(static_cast<unsigned char>(text_[at + 1])) << 8;
  }

  std::string_view part(std::size_t licence, int which) const {
    const std::uint32_t place = places_[licence];
    if (place == kNone) return {};
    const std::size_t class_length = length_at(place);
    const std::size_t start = place + 4 + (which == 0 ? 0 : class_length);
    return std::string_view(text_.begin() + start,
                            which == 0 ? class_length : length_at(place + 2));
  }

  std::vector<std::uint32_t> places_;
  MappedArray<char> text_;
  std::unordered_map<std::string, std::uint32_t> class_only_;
};

class UlsImport {
 public:
  UlsImport(Day as_of, ImportProgress& progress) : as_of_(as_of), progress_(progress) {}

  ImportSummary run(Database& db, const std::array<Layers, kKinds>& files) {
    LayeredRecords hd(files[kHd], kPrefixes[kHd], summary_);
    choose_licences(hd);
    ImportTransaction transaction(db, Source::kUls);
    LayeredRecords am(files[kAm], kPrefixes[kAm], summary_);
    read_amateur_records(am);
    LayeredRecords en(files[kEn], kPrefixes[kEn], summary_);
    write_stations(en, transaction);
    count_unwritten();
    // The licences are let go before the index is built at commit, whose
    // sort then has the memory they took.
    chosen_.clear();
    amateur_.clear();
    transaction.commit();
    progress_.finish();
    return summary_;
  }

 private:
  void choose_licences(LayeredRecords& records) {
    progress_.start(records.name());
    // The licence each call sign is served from so far, found by its call
    // sign.
    MappedArray<Licence> best;
    IndexTable by_call_sign;
    std::uint64_t older = 0;
    const auto call_sign_of = [&best](std::uint32_t index) { return best[index].call_sign(); };
    // HD is read and its licences made on a thread of their own while this
    // one finds each licence's call sign among those before.
    BatchPipe<Licence>::run(
        [&](const auto& emit) {
          while (const auto record = records.next()) {
            progress_.record();
            ++summary_.records_read;
            if (records.cut()) {
              summary_.skip(std::string(kTooLongReason));
              continue;
            }
            if (const std::optional<Licence> licence = consider_licence(*record)) emit(*licence);
          }
        },
        [&](const Licence& licence) {
          by_call_sign.reserve_one(best.size(), call_sign_of);
          std::uint32_t& slot = by_call_sign.slot_of(licence.call_sign(), call_sign_of);
          if (slot == IndexTable::kEmpty) {
            slot = static_cast<std::uint32_t>(best.size());
            best.push_back(licence);
            return;
          }
          ++older;
          if (served_before(licence, best[slot])) best[slot] = licence;
        });
    by_call_sign.clear();
    if (older != 0) summary_.skipped["older licence of the same call sign"] += older;
    MappedArray<Licence>& chosen = best;
    for (Licence& licence : chosen) licence.forget_granted();
    // An identifier names one licence; of call signs that claim the same
    // one, the first in byte order is served and the others are counted.
    std::sort(chosen.begin(), chosen.end(), [](const Licence& a, const Licence& b) {
      // The codes do not sort as the call signs do: ties compare the text.
      if (a.id() != b.id()) return a.id() < b.id();
      return decode_call_sign(a.call_sign()) < decode_call_sign(b.call_sign());
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      if (kept > 0 && chosen[kept - 1].id() == chosen[i].id()) {
        summary_.skip("licence identifier of another call sign");
        continue;
      }
      chosen[kept++] = chosen[i];
    }
    chosen.shrink_to(kept);
    chosen_.assign(std::move(chosen));
    amateur_.reset(chosen_.size());
  }

  std::optional<Licence> consider_licence(std::string_view record) {
    // The fields after the expiry day stay unsplit in the last one.
    split_fields(record, '|', fields_, kHdFieldsUsed + 1);
    const auto id = parse_identifier(field(fields_, 2));
    const auto call_sign = parse_call_sign(field(fields_, 5));
    if (fields_.size() < kHdFieldsUsed || !id || !call_sign) {
      summary_.skip("malformed licence records");
      return std::nullopt;
    }
    if (field(fields_, 6) != "A") {
      summary_.skip("licence not active");
      return std::nullopt;
    }
    const auto expires = parse_us_date(field(fields_, 9));
    if (!expires) {
      summary_.skip("no expiry date");
      return std::nullopt;
    }
    if (*expires < as_of_) {
      summary_.skip("licence expired");
      return std::nullopt;
    }
    return Licence(encode_call_sign(*call_sign), *id, parse_us_date(field(fields_, 8)).value_or(0),
                   *expires);
  }

  // AM is read and its texts folded on a thread of their own while this
  // one keeps them; the chosen licences are only read meanwhile.
  void read_amateur_records(LayeredRecords& records) {
    progress_.start(records.name());
    struct Amateur {
      std::size_t licence;
      std::string licence_class;
      std::string previous_call_sign;
    };
    BatchPipe<Amateur>::run(
        [&](const auto& emit) {
          while (const auto record = records.next()) {
            progress_.record();
            if (records.cut()) continue;
            // The fields after the previous call sign stay unsplit in the
            // last one.
            split_fields(*record, '|', fields_, kAmPreviousCall + 1);
            if (fields_.size() < kAmFieldsUsed) continue;
            const std::optional<std::size_t> chosen = chosen_licence();
            if (!chosen) continue;
            emit(Amateur{*chosen, fold_to_ascii(field(fields_, 6)),
                         common::to_upper_ascii(fold_to_ascii(field(fields_, kAmPreviousCall)))});
          }
        },
        [&](const Amateur& amateur) {
          amateur_.set(amateur.licence, amateur.licence_class, amateur.previous_call_sign);
        });
  }

  // EN is read and its rows made on a thread of their own while this one
  // writes the rows made before: the two take about as long, and overlap.
  void write_stations(LayeredRecords& records, ImportTransaction& transaction) {
    progress_.start(records.name());
    BatchPipe<Station>::run([&](const auto& emit) { make_stations(records, emit); },
                            [&](const Station& station) { transaction.add_station(station); });
  }

  // Runs on the pipe's thread, which alone reads and changes the import's
  // state meanwhile.
  template <typename Emit>
  void make_stations(LayeredRecords& records, const Emit& emit) {
    while (const auto record = records.next()) {
      progress_.record();
      if (records.cut()) continue;
      split_fields(*record, '|', fields_);
      const std::optional<std::size_t> chosen = chosen_licence();
      if (!chosen || chosen_[*chosen].written()) continue;
      const std::vector<std::string_view>* fields = entity_fields();
      if (fields == nullptr) continue;
      Station station;
      fill_station(*fields, *chosen, station);
      emit(std::move(station));
      chosen_[*chosen].mark_written();
      ++summary_.imported;
    }
  }

  // The licence chosen for the record just split (joined on its unique
  // system identifier), or nothing.
  std::optional<std::size_t> chosen_licence() const {
    const auto id = parse_identifier(field(fields_, 2));
    if (!id) return std::nullopt;
    return chosen_.find(*id);
  }

  // The fields of the EN record just split, repaired when it has extra
  // delimiters; nothing when they are too few or beyond repair, or when the
  // record is not the licensee's own (a contact, say).
  const std::vector<std::string_view>* entity_fields() {
    const std::vector<std::string_view>* fields = &fields_;
    if (fields_.size() > kEnFields) {
      repaired_ = rejoin_extra_delimiters(fields_, kEnFields, '|', {8, 16, 20, 21, 15, 17, 30},
                                          looks_like_entity, joined_);
      if (!repaired_) return nullptr;
      ++summary_.repaired["extra delimiters inside a name or address rejoined"];
      fields = &*repaired_;
    }
    if (fields->size() < kEnFieldsUsed) return nullptr;
    const std::string_view entity_type = field(*fields, 6);
    if (!entity_type.empty() && entity_type != "L") return nullptr;
    return fields;
  }

  static bool looks_like_entity(const std::vector<std::string_view>& f) {
    return is_code_of_at_most(field(f, 6), 2) && is_code_of_at_most(field(f, 10), 1) &&
           is_code_of_at_most(field(f, 12), 3) && is_state_code(field(f, 18)) &&
           is_zip_code(field(f, 19)) && is_code_of_at_most(field(f, 22), 3) &&
           is_code_of_at_most(field(f, 24), 1) && is_code_of_at_most(field(f, 26), 1);
  }

  // The station row of the chosen licence at `chosen`, into `s`.
  void fill_station(const std::vector<std::string_view>& f, std::size_t chosen, Station& s) const {
    const Licence& licence = chosen_.list()[chosen];
    s.call_sign = decode_call_sign(licence.call_sign());
    s.country = "US";
    s.licence_class = amateur_.licence_class(chosen);
    s.first_name = fold_to_ascii(field(f, 9));
    s.surname = fold_to_ascii(field(f, 11));
    s.full_name = person_name(f);
    s.street = fold_to_ascii(field(f, 16));
    const std::string po_box = fold_to_ascii(field(f, 20));
    if (s.street.empty() && !po_box.empty()) s.street = "PO Box " + po_box;
    s.city = fold_to_ascii(field(f, 17));
    s.state = common::to_upper_ascii(fold_to_ascii(field(f, 18)));
    s.postal_code = zip_code(field(f, 19));
    s.expires = format_iso_date(licence.expires());
    s.previous_call_sign = amateur_.previous_call_sign(chosen);
  }

  // First, middle initial, last name and suffix; the entity name for a club.
  static std::string person_name(const std::vector<std::string_view>& f) {
    std::string name;
    for (const std::size_t part : {9, 10, 11, 12}) {
      const std::string text = fold_to_ascii(field(f, part));
      if (text.empty()) continue;
      if (!name.empty()) name.push_back(' ');
      name += text;
    }
    if (field(f, 9).empty() && field(f, 11).empty()) return fold_to_ascii(field(f, 8));
    return name;
  }

  // A ZIP+4 (021391234 or 02139-1234) is served as its first five digits;
  // a code is served without blanks, as the Canadian ones are.
  static std::string zip_code(std::string_view text) {
    std::string zip = fold_to_ascii(text);
    std::erase(zip, ' ');
    const bool five_digits =
        zip.size() >= 5 &&
        std::all_of(zip.begin(), zip.begin() + 5, [](char c) { return c >= '0' && c <= '9'; });
    return five_digits ? zip.substr(0, 5) : zip;
  }

  void count_unwritten() {
    for (const Licence& chosen : chosen_.list()) {
      if (!chosen.written()) summary_.skip("no usable licensee record (EN)");
    }
  }

  Day as_of_;
  ImportProgress& progress_;
  ImportSummary summary_;
  ChosenLicences chosen_;
  AmateurTexts amateur_;
  std::vector<std::string_view> fields_;
  std::optional<std::vector<std::string_view>> repaired_;
  std::string joined_;
};

// The record kind of a .dat file, from its first line.
std::optional<Kind> kind_of(ByteSource& source) {
  LineReader lines(source);
  const auto first = lines.next();
  if (!first) return std::nullopt;
  for (int kind = 0; kind < kKinds; ++kind) {
    if (first->substr(0, 3) == kPrefixes[kind]) return static_cast<Kind>(kind);
  }
  return std::nullopt;
}

std::string not_uls(const std::string& what) {
  return what + ": not a file of the US licence database (EN.dat, HD.dat and AM.dat, or " +
         "the zip archive that holds them)";
}

// A change file may hold no record of a kind (an empty member); the full
// file must hold every kind.
std::array<Opener, kKinds> openers_for_archive(const std::string& path, bool change_file) {
  auto archive = std::make_shared<ZipArchive>(path);
  std::array<Opener, kKinds> openers;
  for (int kind = 0; kind < kKinds; ++kind) {
    const std::string_view member = kMemberNames[kind];
    auto check = archive->open_member(member);
    if (!check) throw ImportError(not_uls(path) + "; it holds no " + std::string(member));
    const bool empty_allowed = change_file && !LineReader(*archive->open_member(member)).next();
    if (!empty_allowed && kind_of(*check) != kind) {
      throw ImportError(not_uls(path) + "; its " + std::string(member) + " holds other records");
    }
    openers[kind] = [archive, member] { return archive->open_member(member); };
  }
  return openers;
}

std::array<Opener, kKinds> openers_for_files(const std::vector<std::string>& paths) {
  std::array<Opener, kKinds> openers;
  for (const std::string& path : paths) {
    const std::optional<Kind> kind = kind_of(*open_plain_file(path));
    if (!kind) throw ImportError(not_uls(path));
    if (openers[*kind]) {
      throw ImportError(path + ": a second " + std::string(kMemberNames[*kind]) + " file");
    }
    openers[*kind] = [path] { return open_plain_file(path); };
  }
  for (int kind = 0; kind < kKinds; ++kind) {
    if (!openers[kind]) {
      throw ImportError("the US licence database needs EN.dat, HD.dat and AM.dat together; " +
                        std::string(kMemberNames[kind]) + " is missing");
    }
  }
  return openers;
}

ImportSummary read_uls(Database& db, const std::vector<std::string>& paths, Day as_of,
                       ImportProgress& progress) {
  const bool archive = paths.size() == 1 && is_zip_file(paths[0]);
  const std::array<Opener, kKinds> files =
      archive ? openers_for_archive(paths[0], false) : openers_for_files(paths);
  std::array<Layers, kKinds> layers;
  for (int kind = 0; kind < kKinds; ++kind) layers[kind] = {files[kind]};
  return UlsImport(as_of, progress).run(db, layers);
}

ImportSummary read_uls_with_changes(Database& db, const std::string& full_file,
                                    const std::vector<std::string>& change_files, Day as_of,
                                    ImportProgress& progress) {
  std::array<Layers, kKinds> layers;
  const std::array<Opener, kKinds> full = openers_for_archive(full_file, false);
  for (int kind = 0; kind < kKinds; ++kind) layers[kind] = {full[kind]};
  for (const std::string& path : change_files) {
    const std::array<Opener, kKinds> change = openers_for_archive(path, true);
    for (int kind = 0; kind < kKinds; ++kind) layers[kind].push_back(change[kind]);
  }
  return UlsImport(as_of, progress).run(db, layers);
}

}  // namespace

ImportSummary import_uls(Database& db, const std::vector<std::string>& paths, Day as_of,
                         ImportProgress& progress) {
  return reporting_memory([&] { return read_uls(db, paths, as_of, progress); });
}

ImportSummary import_uls_with_changes(Database& db, const std::string& full_file,
                                      const std::vector<std::string>& change_files, Day as_of,
                                      ImportProgress& progress) {
  return reporting_memory(
      [&] { return read_uls_with_changes(db, full_file, change_files, as_of, progress); });
}

}  // namespace callsignd
