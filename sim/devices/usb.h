// The hub's answers to the node and connection requests (internal to the simulated PC).
#pragma once

#include "os/os.h"
#include "sim/core.h"

#include <memory>

namespace sim {

std::shared_ptr<Object> MakeHubObject(DEVINST hub);

}  // namespace sim
