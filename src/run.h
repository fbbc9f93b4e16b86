#ifndef CLIPCOMB_RUN_H_
#define CLIPCOMB_RUN_H_

namespace clipcomb {

// The whole run: checks the argument, crawls, fetches, prints the gallery.
// Returns the exit status; fatal failures end the process before returning.
int Run(int argc, char** argv);

}  // namespace clipcomb

#endif  // CLIPCOMB_RUN_H_
