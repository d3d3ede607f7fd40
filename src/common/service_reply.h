// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The callsign service's reply layouts, the one place that knows their
// bytes: the reply sizes, the windows of the call-sign reply, the status
// byte and place name of the postal-code reply, how the service writes a
// field into its window and how the clients read it back. A field is its
// text ended by 00h inside its window, so a window holds one byte less of
// text than its width and a window without a 00h reads as empty.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// The reply buffer of each request, in bytes.
inline constexpr std::size_t kOpeningReplySize = 100;
inline constexpr std::size_t kCallSignReplySize = 600;
inline constexpr std::size_t kPostalCodeReplySize = 100;

// One window of a reply, 1-based as the clients count.
struct ReplyWindow {
  std::size_t first_position;
  std::size_t width;
};

// The call-sign reply. Every byte outside the windows is blank, and a
// call sign the service does not know gets blanks only.
inline constexpr ReplyWindow kCallSignWindow{1, 11};
inline constexpr ReplyWindow kCountryWindow{12, 3};
inline constexpr ReplyWindow kLicenceClassWindow{15, 6};
inline constexpr ReplyWindow kFullNameWindow{21, 50};
inline constexpr ReplyWindow kFirstNameWindow{71, 12};
inline constexpr ReplyWindow kSurnameWindow{83, 38};
inline constexpr ReplyWindow kCityWindow{121, 21};
inline constexpr ReplyWindow kStateWindow{142, 3};
// Six bytes for a ZIP; seven for a call sign beginning with V, whose
// Canadian postal code has six characters.
inline constexpr ReplyWindow kPostalCodeWindow{145, 6};
inline constexpr ReplyWindow kCanadianPostalCodeWindow{145, 7};
inline constexpr ReplyWindow kStreetWindow{152, 60};
inline constexpr ReplyWindow kExpiresWindow{212, 11};
inline constexpr ReplyWindow kPreviousCallSignWindow{223, 11};

// The postal-code window for `call_sign`: the seven-byte one when its
// first character is an upper-case V, else the six-byte one.
ReplyWindow postal_code_window(std::string_view call_sign);

// The postal-code reply: its first byte is the status, kPlaceNameFollows
// when a further place name follows and kNoPlaceName (then blanks) when
// none is known. The name starts after three more 00h bytes, at offset
// kPlaceNameOffset, and ends with 00h; blanks fill the rest.
inline constexpr char kPlaceNameFollows = '\0';
inline constexpr char kNoPlaceName = '\x01';
inline constexpr std::size_t kPlaceNameOffset = 4;
inline constexpr ReplyWindow kPlaceNameWindow{kPlaceNameOffset + 1,
                                              kPostalCodeReplySize - kPlaceNameOffset};

// The text of `window` in `reply`, before the window's first 00h byte;
// empty when the window holds no 00h or starts past the reply's end (a
// window that runs past the end is cut there). Bytes below 32 in the text
// become blanks, so a reply can never start a new line in a file.
std::string reply_field(std::string_view reply, ReplyWindow window);

// Writes `text` into `window` of `reply` as the service does: cut to the
// window's width less one and followed by 00h. The window must lie inside
// `reply` and be at least one byte wide.
void put_reply_field(std::string& reply, ReplyWindow window, std::string_view text);

}  // namespace common
