// The headless host: no window, virtual time. While the program waits, time jumps to the
// next device event.
#pragma once

#include "machine/machine.hpp"

namespace pc98 {

class HeadlessHost : public Host {
 public:
  void idle(Machine& m) override;
};

}  // namespace pc98
