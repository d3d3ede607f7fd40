// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Where `callsignd update` fetches the public files: the public addresses
// by default, changed by the settings file for a mirror, or all pointed at
// one base address or directory by --source-dir.

#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/environment.h"

namespace callsignd {

// A settings file that cannot be read or has a line it does not know; the
// message names the file and the line.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Each an http:// or https:// URL, or a path on this machine; and the file
// of the certificate authorities an https server is checked against (a
// mirror with a private authority), empty for the system's.
struct UpdateSources {
  std::string uls;        // the US full file, l_amat.zip
  std::string uls_daily;  // the folder of the US daily files, l_am_sun.zip to l_am_sat.zip
  std::string canada;     // the Canadian list, amateur_delim.zip
  std::string postal;     // the gazetteer's US file, US.zip
  std::string ca_file;
};

// The public addresses.
UpdateSources public_sources();

// Every file in the one folder `base` (a URL or a directory), under its
// public name.
UpdateSources sources_in(std::string_view base);

// `name` in the folder `base`, with one slash between them.
std::string address_in(std::string_view base, std::string_view name);

// $XDG_CONFIG_HOME/callsign-service/update.conf, with ~/.config in place of
// XDG_CONFIG_HOME when that is unset or empty.
std::string default_settings_path(const common::Environment& env);

// `sources` with the settings of `text` (from the file `name`) applied:
// lines `KEY = ADDRESS` (LF or CR LF) with the keys uls, uls-daily, canada
// and postal, and `ca-file = PATH`;
// blank lines and lines starting with # are skipped. Throws SettingsError
// at another line.
UpdateSources apply_settings(UpdateSources sources, std::string_view text, std::string_view name);

// The sources the update uses: the public ones with the settings file at
// `path` applied when it exists. Throws SettingsError when it exists and
// cannot be read or holds a wrong line.
UpdateSources read_settings(const std::string& path);

// The certificate authorities' file the downloads use: the settings'
// ca-file, else $CURL_CA_BUNDLE, else $SSL_CERT_FILE (as other programs
// fetching with curl read them), else none (the system's).
std::string ca_file_for(const UpdateSources& sources, const common::Environment& env);

}  // namespace callsignd
