#ifndef CLIPCOMB_SITE_H_
#define CLIPCOMB_SITE_H_

// What the program knows of the crawled site.

namespace clipcomb {

// The site's base address (build setting CLIPCOMB_SITE_ROOT): http or https,
// a host (a bracketed IPv6 address included), an optional port, no path, no
// trailing slash. The home page; listing pages are "/1", "/2"...
extern const char* const SiteRoot;

inline constexpr const char* kListingEntrySelector = ".Timestream-item a";
inline constexpr const char* kDescriptionSelector = "meta[name=\"description\"]";
inline constexpr const char* kImageSelector = "meta[property=\"og:image\"]";
inline constexpr const char* kEmbedSelector = "meta[name=\"embed_video_url\"]";
inline constexpr const char* kVideoKey = "videoUri";

}  // namespace clipcomb

#endif  // CLIPCOMB_SITE_H_
