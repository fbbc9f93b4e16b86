#ifndef CLIPCOMB_BASE_ASCII_H_
#define CLIPCOMB_BASE_ASCII_H_

namespace base {

// A C0 control byte or DEL: what may not stand raw in a log line, a URL or
// a proxy's user name and password.
inline bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace base

#endif  // CLIPCOMB_BASE_ASCII_H_
