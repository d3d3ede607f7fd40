// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/menu.h"

#include "common/byte_text.h"

namespace corvane {
namespace {

// Two entries are markers that show_introduction turns into rules: nullptr for "=" and a lone "-"
// for "-". The other entries are written as they stand, and the last one is the prompt whose keys
// choose_output reads, so the letters in angle brackets must match its cases.
constexpr const char* kIntroduction[] = {
    "                  Corvane V2.12C  - yellow pages lookup file builder",
    "           ( Makes Yellow page database from existing Hlookup.kx )",
    nullptr,  // the line of "="
    "",
    "    Enter the complete Filename.ext you wish to create from Hlookup.kx",
    "    If you choose Hlookup.kx it will be replaced with the added information",
    "    and if you run Lumen.exe it will require Lumen.exe V2.12F or later.",
    "    Either will operate OK with Harrow. Run Rectan.exe first if possible",
    "",
    "              See docs for more information on this subject",
    "",
    "    You will be able to select any Filename.ext in Drovik.cfg",
    "    If you do not wish to alter your Hlookup.kx file enter Hlookup.YP",
    "    and specify it and it's path in Drovik.cfg",
    "",
    "    Make a BACKUP copy of Hlookup.KX at this time if you have not done so !",
    "",
    "-",
    " All files in the default directory with an extension of ?.TMP will be killed",
    "-",
    "           Enter <Q>uit at this time if you wish to abort",
    "",
    "   Create new <H>lookup.kx    Hlookup.<Y>p   <S>pecify other    <Q>uit ? ",
};
constexpr std::size_t kRuleLength = 79;

}  // namespace

void show_introduction(common::Console& console) {
  for (const char* line : kIntroduction) {
    // The null test has to come first, since a string_view must not be built from a null pointer.
    if (line == nullptr) {
      console.write_line(std::string(kRuleLength, '='));
    } else if (std::string_view(line) == "-") {
      console.write_line(std::string(kRuleLength, '-'));
    } else {
      console.write_line(line);
    }
  }
}

Choice choose_output(common::Console& console) {
  const std::optional<char> key = console.read_key();
  // The end of the input must count as a quit and not as an unknown key: kStartOver would bring a
  // caller that asks again back to the same ended input.
  if (!key) return {Choice::kQuit, {}};
  // The key is viewed as a one-character string for to_upper_ascii, so "h" and "H" reach the same
  // case.
  switch (common::to_upper_ascii(std::string_view(&*key, 1))[0]) {
    case 'Q':
      console.clear_screen();
      return {Choice::kQuit, {}};
    case 'H':
      return {Choice::kBuild, "HLOOKUP.KX"};
    case 'Y':
      return {Choice::kBuild, "HLOOKUP.YP"};
    case 'S': {
      console.write_line("");
      std::optional<std::string> name =
          console.read_line("Enter Filename.ext to create or <Q>uit ");
      // The missing name is tested before it is dereferenced. Nothing else is checked here: an
      // empty answer is returned as the name to build, and it is the OutputFile constructor that
      // refuses it, with error 64.
      if (!name || *name == "Q") {
        console.clear_screen();
        return {Choice::kQuit, {}};
      }
      return {Choice::kBuild, std::move(*name)};
    }
    default:
      return {Choice::kStartOver, {}};
  }
}

}  // namespace corvane
