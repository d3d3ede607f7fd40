// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Whether a home BBS taken from a request can carry a reply: a BBS forwards
// only to hierarchical BBS addresses, and silently drops a message whose
// route it cannot read (an e-mail domain, an empty route). A reply to such
// an address goes to the bare call sign instead, so it waits at this BBS.

#pragma once

#include <string_view>

namespace drovik {

// True for a BBS address: fields separated by "." of 1 to 6 characters each,
// letters, digits and "#" only, the first (the BBS's call sign) of letters
// and digits only. "W1BBS.#EMA.MA.USA.NOAM" and "W1BBS" pass; "",
// "example.com", "W1BBS." and "#EMA.MA" do not.
bool is_bbs_address(std::string_view home);

}  // namespace drovik
