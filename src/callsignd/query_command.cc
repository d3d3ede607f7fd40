// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The query's text is made from the replies the service sends, cut into
// the windows the clients read, so that it shows what a client gets.

#include "callsignd/query_command.h"

#include <unistd.h>

#include "callsignd/command_support.h"
#include "callsignd/protocol.h"
#include "callsignd/service_log.h"
#include "common/byte_text.h"
#include "common/callsign_client.h"
#include "common/service_reply.h"

namespace callsignd {
namespace {

// The further place name as the builder takes it from the postal-code
// reply: after the status byte 00h and three more bytes, up to the
// terminator.
std::string further_place_name(Database& db, const std::string& postal_code) {
  if (postal_code.size() < 5) return {};
  const std::string reply =
      postal_code_reply(db.find_place_name(postal_code.substr(0, 5)), common::kPostalCodeReplySize);
  if (reply[0] != common::kPlaceNameFollows) return {};
  return common::reply_field(reply, common::kPlaceNameWindow);
}

}  // namespace

int run_query(const CommandLine& line) {
  try {
    Database db(line.db, Database::Mode::kReadOnly);
    const auto text = describe_call_sign(db, line.call_sign);
    if (!text) {
      write_out(STDOUT_FILENO, common::to_upper_ascii(line.call_sign) + ": not in the database\n");
      return kExitUnknownCallSign;
    }
    write_out(STDOUT_FILENO, *text);
    return kExitOk;
  } catch (const std::exception& error) {
    log_line(error_text(error));
    return kExitFailure;
  }
}

std::optional<std::string> describe_call_sign(Database& db, std::string_view call_sign) {
  const std::string call = common::to_upper_ascii(call_sign);
  const std::optional<Station> station = db.find_station(call);
  if (!station) return std::nullopt;
  // The clients upper-case the reply before they read its windows.
  const std::string reply =
      common::to_upper_ascii(call_sign_reply(station, common::kCallSignReplySize));
  const std::string postal = common::reply_field(reply, common::postal_code_window(call));
  std::string text;
  const auto row = [&text](std::string_view label, const std::string& value) {
    text += std::string(label) + std::string(15 - label.size(), ' ') + value + "\n";
  };
  row("call sign", common::reply_field(reply, common::kCallSignWindow));
  row("country", common::reply_field(reply, common::kCountryWindow));
  row("class", common::reply_field(reply, common::kLicenceClassWindow));
  row("name", common::reply_field(reply, common::kFullNameWindow));
  row("first name", common::reply_field(reply, common::kFirstNameWindow));
  row("surname", common::reply_field(reply, common::kSurnameWindow));
  row("street", common::reply_field(reply, common::kStreetWindow));
  row("city", common::reply_field(reply, common::kCityWindow));
  row("state", common::reply_field(reply, common::kStateWindow));
  row("postal code", postal);
  if (call[0] != 'V') row("further place", further_place_name(db, postal));
  row("expires", common::reply_field(reply, common::kExpiresWindow));
  row("previous call", common::reply_field(reply, common::kPreviousCallSignWindow));
  return text;
}

}  // namespace callsignd
