// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The public addresses and the settings file's few lines.

#include "callsignd/update_sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/byte_text.h"
#include "common/descriptor_io.h"
#include "common/numbers.h"

namespace callsignd {
namespace {

// Works out the addresses an update fetches from. The starting point is either the built-in public
// folders or one base folder, and address_in joins folder and file name for both. read_settings
// then lays the settings file over the public set: read_whole loads the text and apply_settings
// overwrites the fields its lines name. Failures in that path come out as SettingsError. Nothing
// is kept between calls, since each function returns a fresh value.
constexpr std::string_view kUlsFolder = "https://data.fcc.gov/download/pub/uls/complete/";
constexpr std::string_view kUlsDailyFolder = "https://data.fcc.gov/download/pub/uls/daily/";
constexpr std::string_view kCanadaFolder = "https://apc-cap.ic.gc.ca/datafiles/";
constexpr std::string_view kPostalFolder = "https://download.geonames.org/export/zip/";

// update_command.cc spells these three names out again when it asks the database for its download
// notes, so a name changed here has to be checked there too.
constexpr std::string_view kUlsName = "l_amat.zip";
constexpr std::string_view kCanadaName = "amateur_delim.zip";
constexpr std::string_view kPostalName = "US.zip";

std::string read_whole(const std::string& path) {
  const common::UniqueDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) throw SettingsError("cannot read " + path + ": " + std::strerror(errno));
  std::string text;
  char buffer[4096];
  for (;;) {
    // The sign is tested before the cast to std::size_t, which would turn -1 into a huge length.
    // Zero means end of file, so an empty file gives an empty string, which apply_settings takes
    // as no settings.
    const ssize_t got = common::read_some(file.fd(), buffer, sizeof buffer);
    if (got < 0) throw SettingsError("cannot read " + path + ": " + std::strerror(errno));
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

UpdateSources public_sources() {
  // The fields are filled by position and are all strings, so two swapped lines would still
  // compile. The order has to follow UpdateSources: uls, uls_daily, canada, postal, ca_file.
  return {address_in(kUlsFolder, kUlsName),
          std::string(kUlsDailyFolder),
          address_in(kCanadaFolder, kCanadaName),
          address_in(kPostalFolder, kPostalName),
          {}};
}

std::string address_in(std::string_view base, std::string_view name) {
  std::string address(base);
  // An empty base gives the bare name, a relative path, where adding the slash would point at the
  // root directory.
  if (!address.empty() && address.back() != '/') address.push_back('/');
  return address + std::string(name);
}

UpdateSources sources_in(std::string_view base) {
  // The daily files share the folder with the rest. Joining an empty name yields the folder with
  // its closing slash: /srv/files becomes /srv/files/.
  return {address_in(base, kUlsName),
          address_in(base, ""),
          address_in(base, kCanadaName),
          address_in(base, kPostalName),
          {}};
}

std::string default_settings_path(const common::Environment& env) {
  std::string config_home = env.get("XDG_CONFIG_HOME").value_or("");
  if (config_home.empty()) config_home = env.get("HOME").value_or("") + "/.config";
  return config_home + "/callsign-service/update.conf";
}

UpdateSources apply_settings(UpdateSources sources, std::string_view text, std::string_view name) {
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a file edited on DOS
    line = common::trim_blanks(line);
    // The last line may lack its newline; then the whole text is consumed and the loop ends.
    // `line` stays valid, because only the view `text` moves, not the characters.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank and comment lines are skipped, so the number in an error matches what
    // an editor shows.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t equals = line.find('=');
    const std::string_view key = common::trim_blanks(line.substr(0, std::min(equals, line.size())));
    const std::string value(
        equals == std::string_view::npos ? "" : common::trim_blanks(line.substr(equals + 1)));
    std::string* setting = key == "uls"         ? &sources.uls
                           : key == "uls-daily" ? &sources.uls_daily
                           : key == "canada"    ? &sources.canada
                           : key == "postal"    ? &sources.postal
                           : key == "ca-file"   ? &sources.ca_file
                                                : nullptr;
    // An empty value is refused for ca-file as well, so a line cannot clear a setting. A key given
    // twice is accepted, and the later line wins.
    if (setting == nullptr || value.empty()) {
      throw SettingsError(std::string(name) + " line " + common::format_integer(number) +
                          ": not KEY = ADDRESS with a key of uls, uls-daily, canada, postal, "
                          "ca-file");
    }
    *setting = value;
  }
  return sources;
}

UpdateSources read_settings(const std::string& path) {
  // No settings file is the ordinary case, not an error. One that exists but cannot be opened
  // passes this test and throws from read_whole.
  if (::access(path.c_str(), F_OK) != 0) return public_sources();
  return apply_settings(public_sources(), read_whole(path), path);
}

std::string ca_file_for(const UpdateSources& sources, const common::Environment& env) {
  if (!sources.ca_file.empty()) return sources.ca_file;
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    // A variable set to nothing counts as unset, so an empty CURL_CA_BUNDLE still lets
    // SSL_CERT_FILE be used.
    const std::string value = env.get(name).value_or("");
    if (!value.empty()) return value;
  }
  return {};
}

}  // namespace callsignd
