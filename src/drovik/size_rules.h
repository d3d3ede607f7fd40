// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// TESSEL.CFG read into the sysop's size rules, one a line. This is the one
// reading of the file: the run walks the rules for the sender's limits and
// "drovik --check" walks them for what a sysop may not mean, so the check
// never finds in a line what the run does not take from it.

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/file_system.h"
#include "common/text_lines.h"

namespace drovik {

inline constexpr const char* kSizePolicyName = "TESSEL.CFG";

// One line of TESSEL.CFG as the run reads it.
struct SizeRule {
  int line_number = 0;  // counted from 1
  std::string text;     // the line as read, without its line end
  // The first non-blank byte is ";": the line is no rule, and of the fields
  // below only the factor counts (on the last line of a file no rule of
  // which matched).
  bool comment = false;

  // The bytes before the first blank, trimmed and in upper case. A line
  // without a blank, or one that begins with a blank, has an empty key and
  // so matches every sender.
  std::string key;
  // The number after the key; 0 when none is there, and the part size of
  // DROVIK.CFG applies. A real, as the sysop may write it ("1500.5"); the
  // hold file's name prints it.
  double split_size = 0;
  // "HOLD" anywhere in the line, in any case.
  bool hold = false;
  // The word around the first "HOLD" when the letters stand inside a longer
  // word (THRESHOLD), which holds the sender all the same; else empty.
  std::string hold_in_word;

  // The line holds a "*", and `factor` is the number after the first one
  // (0 when none is there, and the factor is ignored); a real scale.
  bool has_factor = false;
  double factor = 0;

  bool matches_every_sender() const { return !comment && key.empty(); }
};

// The fields of `line`, the file's line number `line_number`.
SizeRule parse_size_rule(std::string line, int line_number);

// Reads TESSEL.CFG (current directory) from the top, a rule at a time, so
// that the run stops reading at the rule that fits its sender.
class SizeRuleReader {
 public:
  // Opens the file; throws what FileSystem::open_read throws.
  explicit SizeRuleReader(common::FileSystem& files);

  // The next line, parsed; nothing at the end of the file. A failure while
  // reading throws.
  std::optional<SizeRule> next();

 private:
  std::unique_ptr<common::LineReader> lines_;
  int line_number_ = 0;
};

}  // namespace drovik
