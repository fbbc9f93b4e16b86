#ifndef CLIPCOMB_FETCH_H_
#define CLIPCOMB_FETCH_H_

#include <cstdint>

#include "page.h"

namespace clipcomb {

// Fetches the first `total` links of mainPage.Hrefs (all of them when it
// holds fewer) at the same time: one task per post downloads the post page
// and, for a video, its embed page, takes the details, files the page in
// mainPage.SubPages and reports on a completion channel. Returns when every
// started task has reported. Any failure in a task is fatal.
void FetchAll(int32_t total, Page& mainPage);

}  // namespace clipcomb

#endif  // CLIPCOMB_FETCH_H_
