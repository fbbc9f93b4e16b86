#ifndef CLIPCOMB_HTTP_PACE_LINES_H_
#define CLIPCOMB_HTTP_PACE_LINES_H_

// The words the HTTP client tells the user a host's pace and outages in:
// one line when a host slows the client down or comes back to full speed,
// one when an outage begins and one when it ends, and the cause of a
// download that failed because its host stayed away too long.

#include <chrono>
#include <string>

namespace http {

// "1 second", "90 seconds", "2 minutes", "250 ms": whole minutes in
// minutes, else whole seconds, else milliseconds.
std::string DurationInWords(std::chrono::milliseconds duration);

// "Waiting for clips.example: Connection refused; trying again for up to 2 minutes"
std::string WaitingLine(const std::string& host, const std::string& cause, std::chrono::milliseconds bound);
// "clips.example is back after 31 seconds"
std::string BackLine(const std::string& host, std::chrono::milliseconds waited);
// "Connection refused; still so after 2 minutes"
std::string GaveUpCause(const std::string& cause, std::chrono::milliseconds bound);

}  // namespace http

#endif  // CLIPCOMB_HTTP_PACE_LINES_H_
