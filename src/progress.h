#ifndef CLIPCOMB_PROGRESS_H_
#define CLIPCOMB_PROGRESS_H_

// The live progress line that a person watching a terminal sees on standard
// error while a run works: listing pages read, post links found, posts done
// of those wanted, retries, bytes received and the time so far. It is drawn
// only when standard error is a terminal, at most ten times a second, by a
// thread of its own; the logger erases it before each log line and draws it
// again after, so log lines stay whole. When standard error is a file or a
// pipe nothing of it is ever written, and the log is byte for byte what it
// would be without it.
//
// The counters may be bumped from any thread, whether or not the line is
// shown.

#include <cstddef>
#include <cstdint>
#include <string>

namespace progress {

// Main thread: begins drawing, when standard error is a terminal, a run
// that wants `total` posts.
void Start(int32_t total);
// Main thread: stops drawing and erases the line.
void Stop();

void ListingPageRead();
void LinksFound(size_t count);
void PostDone();
void Retried();
void BytesReceived(size_t count);

// The line for these figures, as drawn.
std::string Line(uint64_t listing_pages, uint64_t found, uint64_t done, int32_t total, uint64_t retries, uint64_t bytes,
                 double seconds);

}  // namespace progress

#endif  // CLIPCOMB_PROGRESS_H_
