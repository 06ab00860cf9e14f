// The web page of reports (page.h).
#include "page.h"

namespace tavro {

std::string previewPage(std::span<const pagereport> reports,
                        const pageoptions& options) {
  // Not yet drawn: the reports' names only.
  std::string page = "<!DOCTYPE html>\n";
  (void)options;
  for (const pagereport& r : reports) page.append(r.name).append("\n");
  return page;
}

}  // namespace tavro
