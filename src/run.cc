#include "run.h"

#include "logger.h"
#include "platform.h"

namespace clipcomb {

int Run(int, char**) {
  platform::PrepareProcess();
  logger::Log("START clipcomb version:1.0");
  logger::Log("END");
  return 0;
}

}  // namespace clipcomb
