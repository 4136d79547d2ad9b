// The scripted tour: a person's first minutes with Pagevigil, played against two pages served
// on 127.0.0.1. The pages are added, one is given filter words, both are checked, one changes
// and is reported.
#pragma once

#include <ostream>
#include <string>

namespace pv::host {

class TPlugdeckHost;

// Needs a started host working in `dataDir`, a folder of the tour's own. Prints each step to
// `out`; writes a picture of each window to `picturesDir` (created) unless it is empty. Ends
// with the host's own quit action and shutdown. Returns kExitOk, or kExitTourFailed with the
// failed step printed.
int RunTour(TPlugdeckHost& host, const std::string& dataDir, const std::string& picturesDir,
            std::ostream& out);

}  // namespace pv::host
