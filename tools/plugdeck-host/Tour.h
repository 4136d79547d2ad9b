// The scripted tour: a person's first minutes with Pagevigil, played on offscreen Qt against a
// page served on 127.0.0.1. Pages are added, given filter words, checked, changed and reported.
#pragma once

#include <ostream>
#include <string>

namespace pv::host {

class TPlugdeckHost;

// Needs a started host. Prints each step to `out`; writes a picture of each window to
// `picturesDir` (created). Ends with the host's own quit action and shutdown. Returns kExitOk,
// or kExitTourFailed with the failed step printed.
int RunTour(TPlugdeckHost& host, const std::string& dataDir, const std::string& picturesDir,
            std::ostream& out);

}  // namespace pv::host
