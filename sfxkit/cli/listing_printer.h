// What list prints for a file, as text for people or as JSON for scripts; pack --dry-run prints
// the same text for the file it would write.
#ifndef SFX_SFXKIT_CLI_LISTING_PRINTER_H_
#define SFX_SFXKIT_CLI_LISTING_PRINTER_H_

#include <functional>
#include <string>

#include "sfxkit/archive/archive_listing.h"

namespace sfxkit {

// Gives the next entry, false after the last one.
using TNextEntry = std::function<bool(TListedEntry&)>;

// The head of listing, then the entries as next gives them, then their totals. Printed as the
// entries come, so memory does not grow with their number.
void PrintListing(const TListing& listing, const TNextEntry& next);
// The same as one JSON object; listing.earlyEnd is read after the last entry.
void PrintListingJson(const TListing& listing, const TNextEntry& next);

// The signature line of list and verify.
std::string SignatureText(const TSignature& signature);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_LISTING_PRINTER_H_
