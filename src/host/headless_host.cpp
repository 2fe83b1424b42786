// Everything the headless backend does is shared with the window (FrontendHost); a run
// without a window simply has no events to pump and nothing to show.
#include "host/headless_host.h"
