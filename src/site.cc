/*
 * Defines the site's base address as a string fixed at compile time.
 */
#include "site.h"

namespace clipcomb {

const char* const SiteRoot = CLIPCOMB_SITE_ROOT;

}  // namespace clipcomb
