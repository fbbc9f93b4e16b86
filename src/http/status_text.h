#ifndef CLIPCOMB_HTTP_STATUS_TEXT_H_
#define CLIPCOMB_HTTP_STATUS_TEXT_H_

// How messages name an HTTP status.

#include <string>

namespace http {

// The status code and its standard reason phrase ("503 Service
// Unavailable"); "status 599" for a code without one. A server's own
// phrase is never shown: it says nothing the code does not, and it is
// the server's text.
std::string StatusText(long status);

}  // namespace http

#endif  // CLIPCOMB_HTTP_STATUS_TEXT_H_
