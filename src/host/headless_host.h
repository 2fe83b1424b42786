// The headless backend: no window, unthrottled unless paced, keys from a script.
#pragma once

#include "host/system_host.h"

namespace vexor {

class HeadlessHost : public FrontendHost {
 public:
  using FrontendHost::FrontendHost;
};

}  // namespace vexor
