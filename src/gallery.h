#ifndef CLIPCOMB_GALLERY_H_
#define CLIPCOMB_GALLERY_H_

#include <string>
#include <string_view>

#include "page.h"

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

// The gallery of `page`: its section numbered `number`, then the sections of
// its SubPages numbered from 1 in discovery order (the order of its Hrefs);
// wrapped in the document header and footer when its Type is empty. Reads
// Url, Type, Title, Thumbnail, VideoUri, Hrefs and SubPages, and changes
// nothing.
std::string GetHTML(const Page& page, int number);

}  // namespace clipcomb

#endif  // CLIPCOMB_GALLERY_H_
