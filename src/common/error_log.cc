// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "error_log.h"

#include <array>
#include <utility>

#include "byte_text.h"
#include "numbers.h"

namespace common {
namespace {

// Builds the text of a failure record and hands it to the file layer for the error log.
// format_error_record takes the code's text from error_text, which scans this table, and puts all
// the lines together in memory; append_error_record then passes on the finished string. No state
// is kept between calls. The array size is written out, so it must change with the rows: a 64th
// row does not compile.
constexpr std::array<std::pair<int, std::string_view>, 63> kTexts = {{
    {1, "NEXT without FOR"},
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {8, "Label not defined"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {12, "Illegal in direct mode"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {17, "Cannot continue"},
    {18, "Function not defined"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {26, "FOR without NEXT"},
    {27, "Out of paper"},
    {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},
    {33, "Duplicate label"},
    {35, "Subprogram NOT defined"},
    {37, "Argument-count mismatch"},
    {38, "Array NOT defined"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File NOT found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {80, "Feature removed"},
    {81, "Invalid name"},
    {82, "Table not found"},
    {83, "Index not found"},
    {84, "Invalid column"},
    {85, "No current record"},
    {86, "Duplicate value for unique index"},
    {87, "Invalid operation on null index"},
    {88, "Database needs repair"},
}};

}  // namespace

std::string_view error_text(int code) {
  for (const auto& [number, text] : kTexts) {
    // The view points into a string literal, so callers may keep it as long as they like.
    if (number == code) return text;
  }
  // A code without a row, such as 15, ends here with empty text rather than an error.
  return {};
}

std::string format_error_record(std::string_view program, int code, std::string_view log_line,
                                std::string_view last_file_opened) {
  std::string record = "*** ";
  record += program;
  record += " *** Execution error #";
  // The blank in "# 62" comes from format_number, as the literal before it stops at "#".
  record += format_number(code);
  record += kCrLf;
  record += error_text(code);
  record += kCrLf;
  // An empty log line still takes up its own line, whereas the file line below disappears
  // altogether when no name is given.
  record += log_line;
  record += kCrLf;
  if (!last_file_opened.empty()) {
    record += "Last file opened ";
    record += last_file_opened;
    record += kCrLf;
  }
  record.append(66, '-');
  record += kCrLf;
  return record;
}

void append_error_record(FileSystem& files, std::string_view record) {
  // One append of the complete record inside append_whole, so a failed write leaves the earlier
  // records alone.
  append_whole(files, kErrorLogName, [&](WritableFile& file) { file.append(record); });
}

}  // namespace common
