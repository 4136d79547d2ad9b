// The whole of plugdeck-host behind main(): options, checks, the plug-in, the window or the tour.
#pragma once

namespace pv::host {

int RunHost(int argc, char** argv);

}  // namespace pv::host
