// The signals takeSignal reports, by the numbers both systems use. Windows
// has no such signals: its layer reports its console events as these.
#pragma once

#include <csignal>

namespace platformSignal {
#ifdef SIGHUP
constexpr int hangUp = SIGHUP;
constexpr int quit = SIGQUIT;
constexpr int continued = SIGCONT;
#else
constexpr int hangUp = 1;  // the console closed, a logoff, a shutdown
constexpr int quit = 3;    // Ctrl-Break from outside
constexpr int continued = 18;
#endif
constexpr int terminate = SIGTERM;
}  // namespace platformSignal
