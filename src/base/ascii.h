#ifndef CLIPCOMB_BASE_ASCII_H_
#define CLIPCOMB_BASE_ASCII_H_

namespace base {

// A C0 control byte or DEL: what may not stand raw in a log line, a URL or
// a proxy's user name and password.
inline bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The value of hexadecimal digit `c` (either case), or -1 when it is none.
inline int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace base

#endif  // CLIPCOMB_BASE_ASCII_H_
