/*
 * Builds the demo site's catalogue and its HTML pages as strings, with the same bytes for the same
 * arguments on every run. MakePosts draws the posts, newest first, and gives each one a seed; the
 * page functions start fresh generators from that seed and pour the results into the templates
 * through Fill. They share only constant tables, so pages can be made in any order and on several
 * threads at once. The order of the random draws is part of the output: an added, removed or moved
 * draw changes the values drawn after it. Fill does not escape, so text has to be escaped before
 * it gets there.
 */
#include "demo_site_pages.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <initializer_list>
#include <utility>

#include "demo_site_templates.h"

namespace demo_site {
namespace {

// A small deterministic generator (splitmix64): the standard distributions
// may differ between library versions, and the pages must not.
class Rng {
 public:
  // Equal seeds give equal sequences, which is what lets a page be rebuilt byte for byte.
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  // The state only steps by an odd constant, wrapping at 64 bits, so it takes 2^64 calls to come
  // round again. The shifts and multiplications scramble a copy; writing the scrambled value back
  // to the state would lose that guarantee.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number in [low, high].
  int Between(int low, int high) { return low + static_cast<int>(Next() % (high - low + 1)); }
  // Takes exactly one draw and returns a reference into the table, so the table has to outlive the
  // result. An empty table would mean a remainder by zero, as would Between with high one below
  // low.
  template <class Items>
  const auto& Pick(const Items& items) {
    return items[Next() % std::size(items)];
  }

 private:
  std::uint64_t state_;
};

// The text starts a post's title; the word is the short label on its preview card.
struct Subject {
  std::string_view text;
  std::string_view word;
};

// clang-format off
constexpr Subject kVideoSubjects[] = {
    {"Cat", "cat"}, {"Tiny kitten", "kitten"}, {"Golden retriever", "dog"},
    {"Grandma's parrot", "parrot"}, {"Tom & Jerry cosplayer", "cosplay"}, {"Café owner", "cafe"},
    {"Goat", "goat"}, {"Toddler", "kid"}, {"Raccoon", "raccoon"}, {"Skateboarding dog", "skate"},
    {"Zoë's hamster", "hamster"}, {"Street drummer", "drums"}, {"Baby otter", "otter"},
    {"Corgi", "corgi"}, {"Seagull", "gull"}, {"Robot lawn mower", "mower"},
    {"Night-shift chef", "chef"}, {"Penguin", "penguin"}};
// Pick takes the remainder by the table's size, so adding or removing one entry changes most picks
// from that table, and with them titles, slugs and post addresses.
constexpr std::string_view kVideoActions[] = {
    "plays the piano", "steals a sandwich", "meets a cucumber", "chases a laser dot",
    "falls asleep mid-sentence", "does a perfect backflip", "argues with a vacuum cleaner",
    "learns to open doors", "refuses to leave the bath", "sings along to the radio",
    "wins a staring contest", "discovers snow for the first time"};
constexpr std::string_view kVideoPlaces[] = {
    "in the kitchen", "at the beach", "on a crowded train", "in slow motion", "at 3 a.m.",
    "during a live broadcast", "in the \"quiet\" carriage", "at a birthday party",
    "on the first try", "in Zürich", "at the São Paulo market", ""};
// Texts may hold '&', quotes and accents, because titles are escaped before they reach HTML. The
// words go into the SVG as they are, so they must stay free of markup characters. A new accented
// letter also needs a line in Slugify's table.
constexpr Subject kPictureSubjects[] = {
    {"Sunset over the harbour", "sunset"}, {"Fog rolling into the valley", "fog"},
    {"Old lighthouse", "light"}, {"Northern lights", "aurora"}, {"Rainy street", "rain"},
    {"Frozen lake", "ice"}, {"Market stall", "market"}, {"Desert road", "road"},
    {"Cherry blossoms", "bloom"}, {"Night skyline", "city"}, {"Mountain hut", "hut"},
    {"Crème brûlée", "dessert"}, {"Abandoned greenhouse", "glass"}};
constexpr std::string_view kPictureSuffixes[] = {
    "", " (no filter)", ", taken this morning", " & a very confused duck", " after the storm",
    " from my balcony", " — shot on an old phone"};
constexpr std::string_view kUserFirst[] = {
    "sleepy", "lucky", "quiet", "brave", "tiny", "grumpy", "sunny", "wild", "fuzzy", "nimble"};
constexpr std::string_view kUserLast[] = {
    "otter", "fox", "panda", "lynx", "heron", "badger", "moth", "walrus", "gecko", "owl"};
// Sentences, user names and tags are put into pages without escaping, so these tables must not
// contain '&', '<' or quotes that would need it.
constexpr std::string_view kSentences[] = {
    "This made my whole week.", "I have watched this far too many times already.",
    "The timing at the end is perfect.", "Who else came here from the newsletter?",
    "My cat does exactly the same thing every morning.", "Sound on, trust me.",
    "Can we get a part two please?", "I was not ready for that ending.",
    "Honestly the background music is the best part.", "Saving this for a bad day.",
    "The second one in the back is the real star here.", "Zoom in on the left corner.",
    "Ten out of ten, no notes.",
    "I showed this to my grandmother and she laughed for a minute straight.",
    "How is nobody talking about the hat?", "This is the content I pay my internet bill for.",
    "Same energy as my Monday mornings.", "The colours in this are unreal.",
    "Where was this filmed? It looks familiar.", "Instant classic."};
constexpr std::string_view kTags[] = {
    "funny", "animals", "cute", "wtf", "travel", "food", "music", "fail", "wholesome", "nature",
    "oddlysatisfying"};
// Gradient start and end of the preview cards.
constexpr std::array<std::array<std::string_view, 2>, 12> kPalettes = {{
    {"#e63946", "#7a1f2b"}, {"#f4a261", "#b5542a"}, {"#2a9d8f", "#174f48"},
    {"#457b9d", "#1d3557"}, {"#8e44ad", "#4a235a"}, {"#27ae60", "#145a32"},
    {"#d35400", "#6e2c00"}, {"#16a085", "#0b5345"}, {"#c0392b", "#641e16"},
    {"#2c3e50", "#0b1116"}, {"#f39c12", "#7e5109"}, {"#6c5ce7", "#2d1f8f"}}};
// clang-format on

// Anchor time for publication dates, so pages do not change with the clock.
constexpr std::int64_t kNow = 1714564800;  // 2024-05-01 12:00 UTC

// Covers both quote characters as well as the brackets, so the result fits element text and quoted
// attributes alike. Other bytes, including those of UTF-8 letters, pass unchanged. Escaping twice
// would show: '&' becomes "&amp;" and then "&amp;amp;".
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// JSON string contents the way many server frameworks write them: slashes
// escaped too, which the embed page's reader must undo.
std::string JsonEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '/') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits. At the end, missing bytes
// count as zero bits and their digits become '='. For "Ma" the digits are 19, 22 and 4, giving
// "TWE=". Empty input gives an empty string.
std::string Base64(std::string_view data) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t chunk = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) chunk |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < data.size()) chunk |= static_cast<unsigned char>(data[i + 2]);
    out += kDigits[(chunk >> 18) & 63];
    out += kDigits[(chunk >> 12) & 63];
    out += i + 1 < data.size() ? kDigits[(chunk >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kDigits[chunk & 63] : '=';
  }
  return out;
}

// Lower-case ASCII words joined by '-', with the accented letters the
// catalogue uses folded to their plain forms.
std::string Slugify(std::string_view title) {
  // The keys are UTF-8 sequences of two or three bytes, so they are matched as prefixes of the
  // remaining title and skipped as a whole. Without a fold, a letter's bytes would act as
  // separators: "Café owner" would give "caf-owner" instead of "cafe-owner".
  static constexpr std::array<std::array<std::string_view, 2>, 7> kFolds = {
      {{"é", "e"}, {"è", "e"}, {"ë", "e"}, {"ü", "u"}, {"ã", "a"}, {"û", "u"}, {"—", "-"}}};
  std::string slug;
  for (std::size_t i = 0; i < title.size();) {
    auto fold =
        std::find_if(kFolds.begin(), kFolds.end(), [&](const auto& f) { return title.substr(i).starts_with(f[0]); });
    std::string_view piece = fold != kFolds.end() ? (*fold)[1] : title.substr(i, 1);
    i += fold != kFolds.end() ? (*fold)[0].size() : 1;
    // Anything but a letter or digit becomes one '-', never at the start and never twice in a row.
    // An apostrophe vanishes without splitting the word: "Zoë's hamster" gives "zoes-hamster".
    for (char c : piece) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        slug += c;
      } else if (c != '\'' && !slug.empty() && slug.back() != '-') {
        slug += '-';
      }
    }
  }
  // Cuts at the last '-' at or before position 60, so that words stay whole; a '-' exactly at 60
  // keeps all 60 characters before it. With no '-' to cut at, the slug is chopped at 60, which
  // cannot split a character as only ASCII is left. The loop after it drops a '-' left by closing
  // punctuation, as in "(no filter)".
  if (slug.size() > 60) {
    std::size_t cut = slug.rfind('-', 60);
    slug.resize(cut == std::string::npos ? 60 : cut);
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

// Rounds down and shows one decimal below 100000: 1999 gives "1.9K", 99999 gives "99.9K" and
// 123456 gives "123K".
std::string Compact(int n) {
  if (n < 1000) return std::to_string(n);
  std::string whole = std::to_string(n / 1000);
  return n < 100000 ? whole + "." + std::to_string(n / 100 % 10) + "K" : whole + "K";
}

// Measured from kNow, not the clock. Times at or after kNow count as one minute ago. Hours are
// used up to two days: 2879 minutes give "47 hours ago", 2880 give "2 days ago".
std::string Ago(std::int64_t when) {
  std::int64_t minutes = std::max<std::int64_t>(1, (kNow - when) / 60);
  if (minutes < 60) return std::to_string(minutes) + (minutes == 1 ? " minute ago" : " minutes ago");
  if (minutes < 48 * 60) return std::to_string(minutes / 60) + " hours ago";
  return std::to_string(minutes / (24 * 60)) + " days ago";
}

// Formats in UTC, as the final Z says, whatever the machine's time zone. gmtime_r fills a local
// struct, where gmtime would use a shared one that page-building threads could overwrite for each
// other.
std::string IsoTime(std::int64_t when) {
  std::time_t t = static_cast<std::time_t>(when);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// One generator call per statement: the operands of + run in no fixed order.
std::string UserName(Rng& rng) {
  std::string name(rng.Pick(kUserFirst));
  name += '_';
  name += rng.Pick(kUserLast);
  name += std::to_string(rng.Between(1, 99));
  return name;
}

// The picks are independent, so a sentence can come up twice in one text. A count of 0 gives an
// empty string and takes no draws.
std::string Sentences(Rng& rng, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += rng.Pick(kSentences);
  }
  return text;
}

// Two to four finished list items, possibly with the same tag more than once.
std::string Tags(Rng& rng) {
  std::string html;
  int count = rng.Between(2, 4);
  for (int i = 0; i < count; ++i) {
    html += "<li><span class=\"Tag\">#" + std::string(rng.Pick(kTags)) + "</span></li>";
  }
  return html;
}

using Fields = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// `pattern` with every {{name}} replaced by the value `fields` gives it;
// values go in as they are, so callers escape them. Braces that name no
// field (CSS, scripts) stay.
std::string Fill(std::string_view pattern, Fields fields) {
  // The fields are views, often of temporaries such as the result of std::to_string, which live
  // until the end of the caller's full expression. Everything is therefore copied into the result
  // here and no view is kept.
  std::string out;
  out.reserve(pattern.size() + 256);
  std::size_t done = 0;
  // Only the pattern is searched, never the inserted values, so braces inside a value are not
  // expanded.
  for (std::size_t open = pattern.find("{{"); open != std::string_view::npos; open = pattern.find("{{", done)) {
    out += pattern.substr(done, open - done);
    std::size_t close = pattern.find("}}", open + 2);
    std::string_view name = close == std::string_view::npos ? "" : pattern.substr(open + 2, close - open - 2);
    auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
    // For an unknown name only the two opening braces are copied, and the search goes on right
    // behind them. In "a{{b{{id}}" the first try reads the name "b{{id" and fails; the second
    // finds "id" and replaces it. Skipping to the closing braces would have missed it.
    if (field == fields.end()) {
      out += "{{";
      done = open + 2;
    } else {
      out += field->second;
      done = close + 2;
    }
  }
  out += pattern.substr(done);
  return out;
}

// The coloured card that stands in for a photo: post number and one word.
std::string PreviewImage(const Post& post) {
  // Since 7 and 12 have no common factor, consecutive ids get different palettes and twelve of
  // them go through the whole table: id 4101 takes entry 3 and id 4102 entry 10.
  const auto& colours = kPalettes[static_cast<std::size_t>(post.id) * 7 % kPalettes.size()];
  std::string svg = Fill(templates::kPreviewSvg, {{"from", colours[0]},
                                                  {"to", colours[1]},
                                                  {"play", post.is_video ? templates::kPreviewPlayButton : ""},
                                                  {"id", std::to_string(post.id)},
                                                  {"word", post.word}});
  // Base64 has no quotes or brackets, so the address can go into an attribute unescaped.
  return "data:image/svg+xml;base64," + Base64(svg);
}

// Escapes the title itself, so callers pass it raw. The other strings are inserted as finished
// HTML; body_data has to bring its own leading space, as PostPageWith's does.
std::string PageStart(std::string_view title, std::string_view meta, std::string_view body_class,
                      std::string_view body_data, bool fresh_current) {
  return Fill(templates::kPageStart,
              {{"title", Escape(title)},
               {"meta", meta},
               {"css", templates::kCriticalCss},
               {"body_class", body_class},
               {"body_data", body_data},
               {"fresh_current", fresh_current ? " class=\"is-active\" aria-current=\"page\"" : ""}});
}

// Pads the seconds to two digits: 65 gives "1:05" and 600 gives "10:00".
std::string Duration(int seconds) {
  return std::to_string(seconds / 60) + (seconds % 60 < 10 ? ":0" : ":") + std::to_string(seconds % 60);
}

std::string ListingEntry(const Post& post) {
  // The constant separates this sequence from the post page's, which starts from the plain seed.
  // The entry depends on nothing but the post, so it looks the same on whichever listing page it
  // lands.
  Rng rng(post.seed ^ 0x1157);
  std::string duration;
  // Pictures take no draw here, so a video's later values start one step further along the
  // sequence.
  if (post.is_video) {
    duration = "<span class=\"Timestream-duration\">" + Duration(rng.Between(6, 600)) + "</span>";
  }
  std::string user = UserName(rng);
  std::string views = Compact(rng.Between(40, 900000));
  std::string excerpt = Sentences(rng, 2);
  std::string tags = Tags(rng);
  std::string likes = Compact(rng.Between(0, 40000));
  std::string comments = std::to_string(rng.Between(0, 900));
  return Fill(templates::kListingEntry, {{"kind", post.is_video ? "video" : "picture"},
                                         {"id", std::to_string(post.id)},
                                         {"url", post.Url()},
                                         {"title", Escape(post.title)},
                                         {"duration", duration},
                                         {"user", user},
                                         {"iso_time", IsoTime(post.published)},
                                         {"ago", Ago(post.published)},
                                         {"views", views},
                                         {"excerpt", excerpt},
                                         {"tags", tags},
                                         {"likes", likes},
                                         {"comments", comments}});
}

// Nothing is escaped: address and label have to be ready for HTML.
std::string Link(std::string_view rel, std::string_view href, std::string_view label) {
  return "<a class=\"Button\" rel=\"" + std::string(rel) + "\" href=\"" + std::string(href) + "\">" +
         std::string(label) + "</a>";
}

}  // namespace

// The site looks up this exact string, slug included. Ids are distinct within a catalogue, so two
// posts with the same title still get different paths.
std::string Post::Path() const { return (is_video ? "/video/" : "/pictures/") + std::to_string(id) + "-" + slug; }

std::string Post::Url() const { return root + Path(); }

// Has no slug; the site reads the id back from the digits after "/embed/".
std::string Post::EmbedPath() const { return "/embed/" + std::to_string(id); }

// Element 0 is the newest post, and the neighbour links and the home page rely on that order. A
// negative count gives an empty catalogue. Every post is drawn from one sequence, oldest first, so
// a larger count puts new posts at the front and keeps the ids, titles and seeds of the older
// ones; their dates can shift, because the starting time depends on the count.
std::vector<Post> MakePosts(int count, std::string_view root) {
  std::vector<Post> posts(static_cast<std::size_t>(std::max(count, 0)));
  Rng rng(20240501);
  int id = 4100;
  // The gaps drawn below average 45 minutes, so starting this far back brings the newest post
  // close to kNow. For 200 posts that is 9000 minutes, or 6.25 days.
  std::int64_t published = kNow - 45 * 60 * static_cast<std::int64_t>(posts.size());
  // Oldest first, so ids and dates grow the way a real site's do.
  for (auto post = posts.rbegin(); post != posts.rend(); ++post) {
    id += rng.Between(1, 3);  // gaps: deleted and unlisted posts
    published += rng.Between(5, 85) * 60;
    post->id = id;
    // The gaps can add up to more than planned; the limit keeps dates out of the future, and
    // several of the newest posts may then share kNow.
    post->published = std::min(published, kNow);
    // Page details come from this seed, not from the catalogue's generator, so a page can be built
    // without building the others first.
    post->seed = rng.Next();
    post->root = root;
    // Seven of ten equally likely numbers make a video.
    post->is_video = rng.Between(1, 10) <= 7;
    if (post->is_video) {
      // The place is drawn before the action although the title has them the other way round;
      // swapping the two draws would change the catalogue. Separate statements fix the order,
      // which operands of + would not.
      const Subject& subject = rng.Pick(kVideoSubjects);
      std::string_view place = rng.Pick(kVideoPlaces);
      std::string_view action = rng.Pick(kVideoActions);
      // The space before the place is added only if there is a place, so no title ends in a blank.
      post->title =
          std::string(subject.text) + " " + std::string(action) + (place.empty() ? "" : " ") + std::string(place);
      post->word = subject.word;
    } else {
      const Subject& subject = rng.Pick(kPictureSubjects);
      post->title = std::string(subject.text) + std::string(rng.Pick(kPictureSuffixes));
      post->word = subject.word;
    }
    // Needs the finished title, and has to be set before anything asks for the post's path.
    post->slug = Slugify(post->title);
  }
  return posts;
}

// Page 0 is the home page. The caller chooses the slice of entries, which may be empty, and says
// whether an older page exists; the full catalogue is used only for the popular links.
std::string ListingPage(std::string_view root, std::span<const Post> all, std::span<const Post> entries,
                        int page_number, bool has_next) {
  bool home = page_number == 0;
  std::string number = std::to_string(page_number);
  std::string canonical = std::string(root) + "/" + (home ? "" : number);
  std::string html = PageStart(home ? "Clips — fresh videos and pictures" : "Fresh clips, page " + number,
                               Fill(templates::kListingMeta, {{"url", canonical}}), "page-listing", "", home);

  std::string list;
  for (const Post& post : entries) list += ListingEntry(post);
  // Links to posts that are deliberately outside any listing entry.
  std::string popular;
  // Takes posts 3, 10, 17, 24 and 31, or as many of them as a shorter catalogue has.
  for (std::size_t i = 3; i < all.size() && i < 3 + 5 * 7; i += 7) {
    popular += "<li class=\"Popular-item\"><a href=\"" + all[i].Url() + "\">" + Escape(all[i].title) + "</a></li>\n";
  }
  std::string newer;
  if (!home) {
    // Page 1 links back to "/" because the site does not accept "/0" as a listing address.
    newer = Link("prev", page_number > 1 ? "/" + std::to_string(page_number - 1) : "/", "Newer");
  }
  std::string next = std::to_string(page_number + 1);
  html += Fill(templates::kListingBody,
               {{"page", number},
                {"heading", home ? "Fresh clips" : "Fresh clips &middot; page " + number},
                {"entries", list},
                {"empty", entries.empty() ? "<p class=\"Timestream-empty\">That&#39;s all for now. "
                                            "Check back soon!</p>\n"
                                          : ""},
                {"newer", newer},
                {"older", has_next ? Link("next", "/" + next, "Older") : ""},
                {"popular", popular}});
  // perPage is the number of entries actually shown, so a part-filled last page gives a smaller
  // one. The next address is written with an escaped slash, as "\/2" on page 1, and is null when
  // nothing older follows.
  std::string scripts = "<script>window.__TIMESTREAM__={\"page\":" + number +
                        ",\"perPage\":" + std::to_string(entries.size()) +
                        ",\"next\":" + (has_next ? "\"\\/" + next + "\"" : std::string("null")) + "};</script>\n";
  html += Fill(templates::kPageEnd, {{"scripts", scripts}});
  return html;
}

namespace {

// One comment on `post`, from its own generator so that adding comments
// changes nothing else on the page.
std::string ExtraComment(const Post& post, int number) {
  // Multiplying the number by a large odd constant gives each comment of a post its own seed. The
  // text depends only on post and number, so PostPage can measure a comment and get the same one
  // again when it builds the page.
  Rng rng(post.seed ^ (0xC033E27ULL + static_cast<std::uint64_t>(number) * 0x9E3779B97F4A7C15ULL));
  std::string commenter = UserName(rng);
  std::int64_t when = std::min(kNow, post.published + rng.Between(1, 40) * 60 * (number + 1));
  std::string text = Sentences(rng, rng.Between(1, 4));
  std::string votes = std::to_string(rng.Between(0, 480));
  // The '-' in the id keeps it apart from the plain numbers used for the page's own comments: post
  // 4101 has 410100 onwards there and "4101-0" onwards here.
  return Fill(templates::kComment, {{"id", std::to_string(post.id) + "-" + std::to_string(number)},
                                    {"user", commenter},
                                    {"iso_time", IsoTime(when)},
                                    {"ago", Ago(when)},
                                    {"text", text},
                                    {"votes", votes}});
}

// The page of all[index] with `extra_comments` more comments than its own.
std::string PostPageWith(std::span<const Post> all, std::size_t index, int extra_comments) {
  // The index must lie inside the catalogue; it is not checked here.
  const Post& post = all[index];
  Rng rng(post.seed);
  std::string id = std::to_string(post.id);
  std::string url = post.Url();
  // This escaped copy is for HTML fields. PageStart and JsonEscape get the raw post.title instead,
  // or entities would be escaped again or end up in the JSON.
  std::string title = Escape(post.title);
  std::string kind = post.is_video ? "video" : "picture";
  std::string embed_url = post.root + post.EmbedPath();

  std::string meta =
      Fill(templates::kPostMeta,
           {{"title", title},
            {"url", url},
            {"og_type", post.is_video ? "video.other" : "article"},
            {"image", PreviewImage(post)},
            {"kind_meta", post.is_video ? "<meta name=\"embed_video_url\" content=\"" + embed_url +
                                              "\">\n<meta name=\"twitter:card\" content=\"player\">"
                                        : "<meta name=\"twitter:card\" content=\"summary_large_image\">"}});
  std::string html =
      PageStart(post.title + " | Clips", meta, "page-post page-post--" + kind, " data-post-id=\"" + id + "\"", false);

  // These draws come before the comments on purpose of order: moving one would change the comments
  // and the related views that follow.
  std::string user = UserName(rng);
  std::string views = Compact(rng.Between(40, 900000));
  std::string text = Sentences(rng, 3);
  std::string tags = Tags(rng);
  std::string likes = Compact(rng.Between(0, 40000));
  int comment_count = rng.Between(22, 46);
  std::string comments;
  for (int i = 0; i < comment_count; ++i) {
    std::string commenter = UserName(rng);
    // The range widens with each comment: the first falls 1 to 40 minutes after the post, the
    // tenth 10 to 400. Times therefore tend to grow but need not be sorted, and none is later than
    // kNow.
    std::int64_t when = std::min(kNow, post.published + rng.Between(1, 40) * 60 * (i + 1));
    std::string comment_text = Sentences(rng, rng.Between(1, 4));
    std::string votes = std::to_string(rng.Between(0, 480));
    // A page has at most 46 comments of its own, so multiplying by 100 leaves room for them
    // without running into the next post's ids.
    comments += Fill(templates::kComment, {{"id", std::to_string(post.id * 100 + i)},
                                           {"user", commenter},
                                           {"iso_time", IsoTime(when)},
                                           {"ago", Ago(when)},
                                           {"text", comment_text},
                                           {"votes", votes}});
  }
  // Extra comments do not touch rng, so the related posts' view counts below stay the same however
  // many are added. The count is raised only after the loop above, which would otherwise draw more
  // comments itself, and before the body and scripts that print it.
  for (int i = 0; i < extra_comments; ++i) comments += ExtraComment(post, i);
  comment_count += extra_comments;
  std::string related;
  // Walks up to 16 posts onwards and wraps at the end: index 3 of 5 gives 4, 0, 1 and 2. Stopping
  // below the catalogue's size keeps the post from being listed under itself; a lone post gets no
  // related ones.
  for (std::size_t step = 1; step < all.size() && step <= 16; ++step) {
    const Post& other = all[(index + step) % all.size()];
    related += Fill(templates::kRelated, {{"url", other.Url()},
                                          {"id", std::to_string(other.id)},
                                          {"title", Escape(other.title)},
                                          {"views", Compact(rng.Between(40, 900000))},
                                          {"ago", Ago(other.published)}});
  }
  std::string media = post.is_video ? Fill(templates::kVideoPlayer, {{"embed_url", embed_url}, {"title", title}})
                                    : Fill(templates::kPicture, {{"id", id}, {"title", title}});
  // Lower indexes are newer, so the newest post has no "Newer" link and the oldest no "Older" one.
  std::string newer = index > 0 ? Link("prev", all[index - 1].Url(), "Newer") : "";
  std::string older = index + 1 < all.size() ? Link("next", all[index + 1].Url(), "Older") : "";
  html += Fill(templates::kPostBody, {{"title", title},
                                      {"user", user},
                                      {"iso_time", IsoTime(post.published)},
                                      {"ago", Ago(post.published)},
                                      {"views", views},
                                      {"media", media},
                                      {"text", text},
                                      {"tags", tags},
                                      {"likes", likes},
                                      {"url", url},
                                      {"newer", newer},
                                      {"older", older},
                                      {"comment_count", std::to_string(comment_count)},
                                      {"id", id},
                                      {"comments", comments},
                                      {"related", related}});
  std::string scripts = Fill(templates::kPostScripts, {{"schema_type", post.is_video ? "VideoObject" : "ImageObject"},
                                                       {"json_title", JsonEscape(post.title)},
                                                       {"iso_time", IsoTime(post.published)},
                                                       {"json_url", JsonEscape(url)},
                                                       {"id", id},
                                                       {"kind", kind},
                                                       {"comment_count", std::to_string(comment_count)}});
  html += Fill(templates::kPageEnd, {{"scripts", scripts}});
  return html;
}

}  // namespace

// Returns a page of at least min_bytes. It builds the plain page, counts how many extra comments
// make up the difference, then builds again with that many. If 10240 bytes were missing and
// comments took 500 each, it would add 21. The result overshoots by less than one comment, plus
// any digits the larger comment count needs.
std::string PostPage(std::span<const Post> all, std::size_t index, std::size_t min_bytes) {
  std::string page = PostPageWith(all, index, 0);
  // A minimum of 0 always ends here, with the page at its natural size.
  if (page.size() >= min_bytes) return page;
  std::size_t size = page.size();
  int extra = 0;
  while (size < min_bytes) size += ExtraComment(all[index], extra++).size();
  // A full rebuild is needed because the comments sit in the middle of the page and their count is
  // printed elsewhere.
  return PostPageWith(all, index, extra);
}

// Does not check the kind of post; Site::Answer calls it only for videos. The constant gives the
// duration a sequence of its own, separate from the listing's.
std::string EmbedPage(const Post& post) {
  Rng rng(post.seed ^ 0xE3BED);
  std::string id = std::to_string(post.id);
  const std::string& root = post.root;
  return Fill(templates::kEmbedPage, {{"title", Escape(post.title)},
                                      {"id", id},
                                      {"json_title", JsonEscape(post.title)},
                                      {"json_poster", JsonEscape(root + "/thumbs/" + id + "-960.jpg")},
                                      {"json_video", JsonEscape(root + "/media/" + id + ".mp4")},
                                      {"duration", std::to_string(rng.Between(6, 600))},
                                      {"json_share", JsonEscape(post.Url())}});
}

// The path is whatever the client asked for, so it has to be escaped before it is shown in the
// page.
std::string NotFoundPage(std::string_view path) { return Fill(templates::kNotFoundPage, {{"path", Escape(path)}}); }

}  // namespace demo_site
