#ifndef CLIPCOMB_TOOLS_DEMO_SITE_PAGES_H_
#define CLIPCOMB_TOOLS_DEMO_SITE_PAGES_H_

// The demo site's content: a made-up catalogue of posts and the HTML of every
// page kind. Everything is a pure function of the post count and the post
// itself, so the same command line always serves byte-identical pages.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace demo_site {

// The site's address unless told otherwise; every absolute link on its pages
// (post links, canonical addresses, embed and media addresses) starts with
// the site's address.
inline constexpr std::string_view kSiteRoot = "http://clips.example";

// One post of the catalogue.
struct Post {
  int id = 0;                  // the number in its address; newer posts have larger ids
  bool is_video = false;       // video posts live under /video/, others under /pictures/
  std::string title;           // plain text, may hold &, quotes and non-ASCII letters
  std::string word;            // one short lower-case ASCII word for its preview image
  std::string slug;            // the lower-case words after the id in its address
  std::int64_t published = 0;  // Unix time; the newest post is the latest
  std::uint64_t seed = 0;      // drives everything else generated for this post
  std::string root;            // the site's address, e.g. kSiteRoot

  // "/video/1234-cat-on-a-piano" or "/pictures/1235-sunset".
  std::string Path() const;
  // root + Path().
  std::string Url() const;
  // "/embed/1234"; only meaningful for video posts.
  std::string EmbedPath() const;
};

// `count` posts of the site at `root` ("scheme://host[:port]"), newest first.
// The same count always gives the same posts.
std::vector<Post> MakePosts(int count, std::string_view root = kSiteRoot);

// A listing page: the home page when `page_number` is 0, else page N.
// `entries` are the posts it lists (may be empty past the last page);
// `all` feeds the sidebar. `has_next` adds a link to the following page.
std::string ListingPage(std::string_view root, std::span<const Post> all, std::span<const Post> entries,
                        int page_number, bool has_next);

// The page of all[index], with related posts drawn from `all`. When the page
// would be smaller than `min_bytes`, more comments make it that large; the
// same arguments always give the same page.
std::string PostPage(std::span<const Post> all, std::size_t index, std::size_t min_bytes = 0);

// The player page a video post embeds; its script holds the media address.
std::string EmbedPage(const Post& post);

// The small page that answers an unknown address.
std::string NotFoundPage(std::string_view path);

}  // namespace demo_site

#endif  // CLIPCOMB_TOOLS_DEMO_SITE_PAGES_H_
