#ifndef CLIPCOMB_HTTP_STREAM_LIMIT_H_
#define CLIPCOMB_HTTP_STREAM_LIMIT_H_

// StreamLimit learns how many requests a server lets one HTTP/2 connection
// carry before it ends the connection with GOAWAY (nginx's
// keepalive_requests, say), so that no more requests share a connection at
// once than it will carry. Requests beyond that number are refused by the
// server, and libcurl 7.88 tries each one again on the next connection with
// room, where the same happens: with many requests waiting for one new
// connection, a request may be refused again and again. Used from the HTTP
// client's I/O thread only.

#include <cstddef>
#include <string>
#include <unordered_map>

namespace http {

class StreamLimit {
 public:
  // `most`: the limit while nothing was learned (and never more).
  explicit StreamLimit(long most) : limit_(most), most_(most) {}

  // A request finished on HTTP/2 connection `connection` (any text that
  // tells open connections apart): answered, or `lost` to the connection.
  void Finished(const std::string& connection, bool answered, bool lost);
  // Requests that may share one HTTP/2 connection at once.
  long limit() const { return limit_; }

 private:
  struct Connection {
    long answered = 0;
    bool ended = false;  // it lost a request: the server ended it
  };

  long limit_;
  const long most_;
  // The most answers an ended connection gave: what the server allows.
  long carried_ = 0;
  std::unordered_map<std::string, Connection> connections_;
};

}  // namespace http

#endif  // CLIPCOMB_HTTP_STREAM_LIMIT_H_
