#ifndef CLIPCOMB_GALLERY_H_
#define CLIPCOMB_GALLERY_H_

#include <string>
#include <string_view>

namespace clipcomb {

inline constexpr std::string_view GalleryTitle = "The newest clips";
// The line at the foot of the gallery, naming this version of the program.
std::string FooterCredit();

// Whether a browser may follow a link to `address` from the gallery: true for
// http and https addresses and for relative ones, false for any other scheme
// (javascript:, data:, ...). Leading spaces and control characters, and the
// tabs and line breaks a browser strips from anywhere in an address, do not
// hide a scheme.
bool IsSafeLinkTarget(std::string_view address);

}  // namespace clipcomb

#endif  // CLIPCOMB_GALLERY_H_
