#ifndef CLIPCOMB_DECIMAL_H_
#define CLIPCOMB_DECIMAL_H_

#include <cstdint>
#include <string_view>

#include "base/status.h"

namespace clipcomb {

// Converts signed decimal text (an optional + or -, then one or more digits
// 0-9 and nothing else; leading zeros allowed) to a 32-bit integer. The error
// reads `NAME: parsing "TEXT": invalid syntax` or `...: value out of range`,
// with TEXT quoted so that any byte in it stays visible.
base::Status ParseInt32(std::string_view name, std::string_view text, int32_t* value);

}  // namespace clipcomb

#endif  // CLIPCOMB_DECIMAL_H_
