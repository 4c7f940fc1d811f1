#include "sfxkit/cli/list_command.h"

#include "sfxkit/archive/archive_listing.h"
#include "sfxkit/cli/listing_printer.h"
#include "sfxkit/cli/messages.h"
#include "sfxkit/system/paths.h"

namespace sfxkit {

// The listing is printed as the entries are read, so that memory does not grow with their
// number; a file that ends inside a field fails after the entries before it were printed.
int RunList(const std::string& file, bool json, bool quiet) {
  RequireInputFile(file, "list");
  TArchiveLister lister(PathFromUtf8(file));
  const TListing& l = lister.Head();
  const TNextEntry next = [&](TListedEntry& e) { return lister.Next(e); };
  if (quiet) {
    for (TListedEntry e; next(e);) {
    }
  } else if (json) {
    PrintListingJson(l, next);
  } else {
    PrintListing(l, next);
  }
  if (!l.earlyEnd.empty()) Say("warning: " + l.earlyEnd + ".");
  return 0;
}

}  // namespace sfxkit
