/*
 * Builds in memory the HTML that the benchmarks give a parser: video pages like those of a real
 * site, one plain list page, and hostile shapes that grow with a size argument. A post page draws
 * on one Rng, seeded from the caller's number and passed by reference through the Append
 * functions, so each draw moves what is drawn after it. The pieces fit only in the order PostPage
 * uses: head, body tag, sprite, header and post, then the comments, then the part that closes what
 * the post left open. The listing page and the hostile shapes draw no random numbers and depend on
 * their arguments alone.
 */
#include "bench_pages.h"

#include <array>
#include <string_view>

namespace bench_pages {
namespace {

// A small deterministic generator (splitmix64): the standard distributions
// may differ between library versions, and the pages must not.
class Rng {
 public:
  // Any seed will do, zero included, because Next adds its step to the state before it mixes
  // anything.
  explicit Rng(uint64_t seed) : state_(seed) {}

  // Moves the state one step and returns a scrambled copy of it. The type must stay unsigned: the
  // sum and the products are meant to wrap modulo 2^64, which would be undefined for signed
  // integers.
  uint64_t Next() {
    // The step is odd, so the state passes through all 2^64 values before it repeats. The lines
    // below mix only the copy z and leave the state alone.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number in [low, high].
  int Between(int low, int high) { return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1)); }
  // One draw per pick, whatever the number of items. The items must not be empty, as the index is
  // a remainder by their count. The view returned points into the array's literals, so it stays
  // valid for the whole run.
  template <class Items>
  std::string_view Pick(const Items& items) {
    return items[Next() % std::size(items)];
  }

 private:
  // The generator's whole state: copying an Rng copies its place in the sequence, and the copy can
  // run ahead without moving the original. PostPage measures the end of the page that way.
  uint64_t state_;
};

// clang-format off
constexpr std::string_view kWords[] = {
    "cat", "piano", "kitchen", "sandwich", "laser", "backflip", "vacuum", "radio", "snow", "beach",
    "train", "midnight", "birthday", "Zürich", "São Paulo", "crème brûlée", "otter", "goat", "drummer",
    "parrot", "café", "skateboard", "sunset", "harbour", "fog", "lighthouse", "market", "penguin"};
// Written into the page as they stand, so the character references here are work for the parser.
// They also land inside quoted attributes and JSON strings, so a sentence must hold no double
// quote, backslash or tag.
constexpr std::string_view kSentences[] = {
    "This made my whole week.", "I have watched this far too many times already.",
    "The timing at the end is perfect &#x1F602;", "Who else came here from the newsletter?",
    "My cat does exactly the same thing every morning.", "Sound on, trust me &mdash; it&#39;s worth it.",
    "Can we get a part two please?", "I was not ready for that ending \xF0\x9F\x98\x82\xF0\x9F\x98\x82",
    "Honestly the background music is the best part.", "Saving this for a bad day.",
    "The one in the back is the real star here.", "Zoom in on the left corner at 0:42.",
    "Ten out of ten, no notes.", "I showed this to my grandmother and she laughed for a minute straight.",
    "How is nobody talking about the hat?", "Same energy as my Monday mornings &amp; Tuesday ones too.",
    "The colours in this are unreal.", "Where was this filmed? It looks familiar.", "Instant classic.",
    "Ça m&#8217;a fait rire pendant dix minutes.", "¿Alguien sabe el nombre de la canción?"};
// Used both as link text and as part of a URL, without percent-encoding, so the two names with
// accents put raw UTF-8 into href and src values.
constexpr std::string_view kUsers[] = {
    "sleepy_otter", "lucky_fox", "quiet_panda", "brave_lynx", "tiny_heron", "grumpy_badger", "sunny_moth",
    "wild_walrus", "fuzzy_gecko", "nimble_owl", "Zoë_draws", "måns_films"};
// Plain ASCII without spaces, as a tag serves as both the last part of a URL and the visible text.
constexpr std::string_view kTags[] = {
    "funny", "animals", "cute", "wtf", "travel", "food", "music", "fail", "wholesome", "nature",
    "oddlysatisfying", "pets", "slowmo", "timelapse"};
// Fills both the hreflang links in the head and the language menu in the footer, so a new entry
// lengthens the page in two places. The menu preselects the entry equal to "en".
constexpr std::string_view kLanguages[] = {"en", "de", "fr", "es", "it", "pt-br", "ja", "ko", "pl", "nl", "sv", "tr"};
// clang-format on

std::string Num(uint64_t n) { return std::to_string(n); }

// "a-b-c" from a seed: ids, hashes and slugs.
std::string Hex(Rng& rng, int digits) {
  // Sixteen characters to match the remainder by 16 below; the two must change together.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Each digit costs one draw, so a different length for one hash also changes the words, numbers
  // and hashes that follow it.
  for (int i = 0; i < digits; ++i) out += kDigits[rng.Next() % 16];
  return out;
}

// Random characters of the base64 alphabet, not the encoding of any data: no padding is added, so
// the result has exactly `chars` characters. None of the 64 needs escaping in an attribute or a
// JSON string.
std::string Base64ish(Rng& rng, int chars) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (int i = 0; i < chars; ++i) out += kDigits[rng.Next() % 64];
  return out;
}

// Three independent picks, so a word can occur twice in one title.
std::string Title(Rng& rng) {
  std::string title(rng.Pick(kWords));
  // Raises only an ASCII letter: "cat" becomes "Cat" and "Zürich" stays as it is. It works on a
  // single byte, so a word that began with an accented letter would keep its small initial.
  title[0] = static_cast<char>(title[0] >= 'a' && title[0] <= 'z' ? title[0] - 'a' + 'A' : title[0]);
  title += " meets a ";
  title += rng.Pick(kWords);
  title += " at the ";
  title += rng.Pick(kWords);
  return title;
}

// Joins the picks with single spaces and puts none at either end. A count of zero gives an empty
// string and draws nothing.
std::string Sentences(Rng& rng, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += rng.Pick(kSentences);
  }
  return text;
}

// Minutes and two-digit seconds, from "0:06" to "30:00". The extra zero goes in when the seconds
// are under ten: 65 seconds give 1 and 5, hence "1:05".
std::string Duration(Rng& rng) {
  int seconds = rng.Between(6, 1800);
  return Num(seconds / 60) + (seconds % 60 < 10 ? ":0" : ":") + Num(seconds % 60);
}

// Under a thousand the number is written whole; above that it is cut, not rounded, to one decimal.
// For 12345, n / 1000 is 12 and n / 100 % 10 is 3, so the text is "12.3K"; 1999 gives "1.9K".
std::string Views(Rng& rng) {
  int n = rng.Between(40, 990000);
  return n < 1000 ? Num(n) : Num(n / 1000) + "." + Num(n / 100 % 10) + "K";
}

// The head: what real post pages carry before the first visible byte.
void AppendHead(Rng& rng, uint64_t id, const std::string& title, std::string& out) {
  // The slug is the same for every page, whatever its title; only the id tells one URL from
  // another.
  const std::string url = "https://clips.example/video/" + Num(id) + "-cat-meets-a-piano";
  // Built once because the hash is random: the og, twitter and JSON-LD entries must all carry the
  // same address.
  const std::string image = "https://img.clips.example/thumbs/" + Num(id) + "/" + Hex(rng, 16) + "-1280x720.jpg";
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\" class=\"no-js\" data-theme=\"dark\" prefix=\"og: https://ogp.me/ns#\">\n"
      "<head>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover\">\n<title>" +
      title + " - Clips</title>\n";
  // Drawn once and reused, so the description, og, twitter and JSON-LD texts agree.
  const std::string description = Sentences(rng, 2);
  // The key holds the whole first attribute, name or property with its value, so that one loop can
  // write both kinds. Keys are views of literals, while values are strings because many are put
  // together here and must outlive the expression that built them.
  const std::pair<std::string_view, std::string> metas[] = {
      {"name=\"description\"", description},
      {"name=\"keywords\"", "funny, animals, cute, video, clips, viral"},
      {"name=\"robots\"", "index, follow, max-image-preview:large"},
      {"name=\"theme-color\"", "#0f1115"},
      {"name=\"referrer\"", "origin-when-cross-origin"},
      {"name=\"format-detection\"", "telephone=no"},
      {"name=\"apple-mobile-web-app-capable\"", "yes"},
      {"name=\"apple-mobile-web-app-title\"", "Clips"},
      {"name=\"msapplication-TileColor\"", "#ff4f5e"},
      {"name=\"application-name\"", "Clips"},
      {"property=\"og:site_name\"", "Clips"},
      {"property=\"og:type\"", "video.other"},
      {"property=\"og:title\"", title},
      {"property=\"og:description\"", description},
      {"property=\"og:url\"", url},
      {"property=\"og:image\"", image},
      {"property=\"og:image:secure_url\"", image},
      {"property=\"og:image:width\"", "1280"},
      {"property=\"og:image:height\"", "720"},
      {"property=\"og:image:alt\"", title},
      {"property=\"og:video\"", "https://media.clips.example/" + Num(id) + "/720p.mp4"},
      {"property=\"og:video:secure_url\"", "https://media.clips.example/" + Num(id) + "/720p.mp4"},
      {"property=\"og:video:type\"", "video/mp4"},
      {"property=\"og:video:width\"", "1280"},
      {"property=\"og:video:height\"", "720"},
      {"property=\"og:locale\"", "en_US"},
      {"property=\"video:duration\"", Num(rng.Between(6, 1800))},
      {"property=\"video:release_date\"", "2024-05-01T09:24:00+00:00"},
      {"property=\"article:published_time\"", "2024-05-01T09:24:00+00:00"},
      {"property=\"article:author\"", "https://clips.example/user/" + std::string(rng.Pick(kUsers))},
      {"name=\"twitter:card\"", "player"},
      {"name=\"twitter:site\"", "@clips"},
      {"name=\"twitter:title\"", title},
      {"name=\"twitter:description\"", description},
      {"name=\"twitter:image\"", image},
      {"name=\"twitter:player\"", "https://clips.example/embed/" + Num(id)},
      {"name=\"twitter:player:width\"", "1280"},
      {"name=\"twitter:player:height\"", "720"},
      {"name=\"embed_video_url\"", "https://clips.example/embed/" + Num(id)},
      {"name=\"csrf-token\"", Base64ish(rng, 88)},
  };
  // Values go out unescaped, so a reference such as &amp; in the description reaches the parser as
  // a reference inside an attribute value.
  for (const auto& [key, value] : metas) out += "<meta " + std::string(key) + " content=\"" + value + "\">\n";
  // Six independent picks, so the same tag may come up more than once.
  for (int i = 0; i < 6; ++i) out += "<meta property=\"video:tag\" content=\"" + std::string(rng.Pick(kTags)) + "\">\n";

  out += "<link rel=\"canonical\" href=\"" + url + "\">\n";
  for (std::string_view lang : kLanguages) {
    out += "<link rel=\"alternate\" hreflang=\"" + std::string(lang) + "\" href=\"https://clips.example/" +
           std::string(lang) + "/video/" + Num(id) + "\">\n";
  }
  // Each host gets two links, one with a full URL and one that begins with // and takes its scheme
  // from the page.
  for (std::string_view host : {"img", "media", "static", "api"}) {
    out += "<link rel=\"preconnect\" href=\"https://" + std::string(host) + ".clips.example\" crossorigin>\n";
    out += "<link rel=\"dns-prefetch\" href=\"//" + std::string(host) + ".clips.example\">\n";
  }
  for (std::string_view font : {"inter-400", "inter-600", "inter-800"}) {
    out += "<link rel=\"preload\" href=\"https://static.clips.example/fonts/" + std::string(font) + "." + Hex(rng, 8) +
           ".woff2\" as=\"font\" type=\"font/woff2\" crossorigin>\n";
  }
  // A SHA-384 digest has 48 bytes, which base64 writes as 64 characters without padding. Hence the
  // length 64, which makes the made-up value look like a real integrity attribute.
  for (std::string_view chunk : {"runtime", "vendor", "player", "comments", "app"}) {
    out += "<link rel=\"modulepreload\" href=\"https://static.clips.example/js/" + std::string(chunk) + "." +
           Hex(rng, 10) + ".js\" integrity=\"sha384-" + Base64ish(rng, 64) + "\" crossorigin>\n";
  }
  for (std::string_view sheet : {"base", "player", "post"}) {
    out += "<link rel=\"stylesheet\" href=\"https://static.clips.example/css/" + std::string(sheet) + "." +
           Hex(rng, 10) + ".css\" media=\"all\">\n";
  }
  for (std::string_view size : {"16x16", "32x32", "192x192", "512x512"}) {
    out += "<link rel=\"icon\" type=\"image/png\" sizes=\"" + std::string(size) +
           "\" href=\"https://static.clips.example/icons/icon-" + std::string(size) + ".png\">\n";
  }
  out +=
      "<link rel=\"apple-touch-icon\" href=\"https://static.clips.example/icons/apple-touch-icon.png\">\n"
      "<link rel=\"manifest\" href=\"/manifest.webmanifest\">\n"
      "<link rel=\"search\" type=\"application/opensearchdescription+xml\" title=\"Clips\" href=\"/opensearch.xml\">\n"
      "<link rel=\"alternate\" type=\"application/json+oembed\" href=\"https://clips.example/oembed?url=" +
      url + "&amp;format=json\">\n";

  // Critical CSS, as build tools inline it.
  out += "<style id=\"critical-css\">";
  static constexpr std::string_view kBlocks[] = {"header",   "nav",     "player", "title", "stats",   "desc",  "tags",
                                                 "comments", "comment", "card",   "grid",  "sidebar", "footer"};
  for (std::string_view block : kBlocks) {
    // A string copy, because operator+ does not join a literal with a string_view. The
    // std::string(...) around other views in these functions is there for the same reason.
    std::string b(block);
    out +=
        "." + b + "{display:flex;flex-direction:column;gap:" + Num(rng.Between(2, 24)) +
        "px;padding:" + Num(rng.Between(0, 16)) + "px " + Num(rng.Between(0, 24)) + "px;background:#" + Hex(rng, 6) +
        "}." + b + ">a:hover,." + b +
        " .is-active{color:var(--accent);text-decoration:underline}@media (max-width:" + Num(rng.Between(480, 1200)) +
        "px){." + b + "{flex-direction:row;margin:0 auto;max-width:100%}}." + b +
        "::before{content:\"\\2022\";opacity:.6}";
  }
  out += "</style>\n";

  // The script holds `<768&&!/bot/`, a less-than sign and ampersands that a parser must keep as
  // text, since inside a script only the closing tag ends the element.
  out +=
      "<script>(function(w,d){w.dataLayer=w.dataLayer||[];function gtag(){dataLayer.push(arguments)}"
      "gtag('js',new Date());gtag('config','G-" +
      Hex(rng, 10) +
      "',{anonymize_ip:true});"
      "d.documentElement.className=d.documentElement.className.replace('no-js','js');"
      "if(w.innerWidth<768&&!/bot/"
      "i.test(navigator.userAgent)){d.documentElement.classList.add('m')}})(window,document);</script>\n";
  out += "<script async src=\"https://www.googletagmanager.example/gtag/js?id=G-" + Hex(rng, 10) + "\"></script>\n";
  out += "<script src=\"https://static.clips.example/js/consent." + Hex(rng, 10) + ".js\" defer nonce=\"" +
         Base64ish(rng, 22) + "\"></script>\n";

  // JSON-LD, as search engines want it.
  out +=
      "<script "
      "type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"VideoObject\",\"name\":\"" +
      title + "\",\"description\":\"" + description + "\",\"thumbnailUrl\":[\"" + image +
      "\"],\"uploadDate\":\"2024-05-01T09:24:00+00:00\",\"duration\":\"PT" + Num(rng.Between(0, 29)) + "M" +
      Num(rng.Between(0, 59)) + "S\",\"contentUrl\":\"https://media.clips.example/" + Num(id) +
      "/720p.mp4\",\"embedUrl\":\"https://clips.example/embed/" + Num(id) +
      "\",\"interactionStatistic\":[{\"@type\":\"InteractionCounter\",\"interactionType\":{\"@type\":\"WatchAction\"},"
      "\"userInteractionCount\":" +
      Num(rng.Between(40, 990000)) +
      "},{\"@type\":\"InteractionCounter\",\"interactionType\":{\"@type\":\"LikeAction\"},\"userInteractionCount\":" +
      Num(rng.Between(0, 40000)) + "}],\"author\":{\"@type\":\"Person\",\"name\":\"" + std::string(rng.Pick(kUsers)) +
      "\"}}</script>\n";

  // The inline state a client-side app starts from: big, nested, escaped.
  out += "<script>window.__INITIAL_STATE__={\"post\":{\"id\":" + Num(id) + ",\"title\":\"" + title +
         "\",\"slug\":\"cat-meets-a-piano\",\"nsfw\":false,\"sources\":[";
  // Slashes are written \/ as many JSON encoders do. Each entry ends with a comma, so the list
  // needs one more element after the loop.
  for (int q : {240, 360, 480, 720, 1080}) {
    out += "{\"quality\":\"" + Num(q) + "p\",\"url\":\"https:\\/\\/media.clips.example\\/" + Num(id) + "\\/" + Num(q) +
           "p.mp4?token=" + Base64ish(rng, 40) + "\",\"bitrate\":" + Num(rng.Between(300, 8000)) + "},";
  }
  // The empty object takes the place after the last comma, which JSON would not allow before a
  // closing bracket. The recommendations end the same way.
  out += "{}]},\"recommendations\":[";
  for (int i = 0; i < 30; ++i) {
    // Ids run from id + 1 to id + 30, clear of the cards further down, which start at id + 100 and
    // id + 200. The verified flag is true when the draw from 0 to 3 is zero, about one time in
    // four. The html field puts an escaped tag inside a JSON string inside a script, where a
    // parser must see no element.
    out += "{\"id\":" + Num(id + 1 + i) + ",\"title\":\"" + Title(rng) +
           "\",\"thumb\":\"https:\\/\\/img.clips.example\\/t\\/" + Hex(rng, 12) + ".jpg\",\"duration\":\"" +
           Duration(rng) + "\",\"views\":" + Num(rng.Between(40, 990000)) + ",\"user\":{\"name\":\"" +
           std::string(rng.Pick(kUsers)) + "\",\"verified\":" + (rng.Between(0, 3) ? "false" : "true") +
           "},\"html\":\"<a href=\\\"\\/v\\/" + Num(id + 1 + i) + "\\\">\\u00e9<\\/a>\"},";
  }
  out += "{}],\"experiments\":{\"player_v2\":true,\"comments_lazy\":false,\"grid_cols\":4},\"i18n\":{";
  for (int i = 0; i < 20; ++i) {
    out += "\"key_" + Num(i) + "\":\"" + Sentences(rng, 1) + "\",";
  }
  // The "end" key follows the comma left by the last key of the loop. The adjacent literals join
  // into one, so the page gets an unbroken closing script tag.
  out +=
      "\"end\":\"\"}};if(window.__INITIAL_STATE__&&document.cookie.indexOf('seen=1')<0){document.cookie='seen=1';}</"
      "script>\n";
  // An img is not allowed in a noscript within the head. By the HTML standard a parser with
  // scripting off therefore ends the head here and opens the body, and the real body tag later
  // only adds its attributes to it. With scripting on, the content is plain text.
  out +=
      "<noscript><img height=\"1\" width=\"1\" style=\"display:none\" alt=\"\" "
      "src=\"https://px.clips.example/tr?id=" +
      Hex(rng, 15) + "&amp;ev=PageView&amp;noscript=1\"></noscript>\n";
  // To a standard parser this is a single comment up to the last -->, so the script in it does not
  // become an element.
  out += "<!--[if lt IE 9]><script src=\"https://static.clips.example/js/html5shiv.js\"></script><![endif]-->\n";
  out += "</head>\n";
}

// Defines the symbols that the links made by Icon point to, one id per name. A name passed to Icon
// needs an entry here, or its use element refers to nothing.
void AppendSprite(Rng& rng, std::string& out) {
  out +=
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "style=\"display:none\">\n";
  for (std::string_view icon :
       {"play", "pause", "heart", "share", "comment", "flag", "search", "bell", "user", "more"}) {
    // Here title is an SVG element and not the page's title, so a parser has to treat it by the
    // rules for foreign content. The self-closing path counts there as well, while on an HTML div
    // the slash would be ignored.
    out += "<symbol id=\"i-" + std::string(icon) + "\" viewBox=\"0 0 24 24\"><title>" + std::string(icon) +
           "</title><path fill-rule=\"evenodd\" d=\"M" + Num(rng.Between(1, 20)) + " " + Num(rng.Between(1, 20));
    // Twelve line segments of four draws each; with the two for the starting point an icon takes
    // 50 draws.
    for (int i = 0; i < 12; ++i) {
      out += " l" + Num(rng.Between(0, 9)) + "." + Num(rng.Between(0, 99)) + " -" + Num(rng.Between(0, 9)) + "." +
             Num(rng.Between(0, 99));
    }
    out += "z\"/></symbol>\n";
  }
  out += "</svg>\n";
}

// Draws nothing from the generator, so an icon can be added or removed without changing the random
// content after it. The use element has an explicit end tag, unlike the sprite's self-closing
// path.
std::string Icon(std::string_view name) {
  return "<svg class=\"icon icon-" + std::string(name) + "\" aria-hidden=\"true\"><use xlink:href=\"#i-" +
         std::string(name) + "\"></use></svg>";
}

void AppendHeader(Rng& rng, std::string& out) {
  out +=
      "<a class=\"skip-link\" href=\"#main\">Skip to content</a>\n<header class=\"header\" role=\"banner\">\n"
      "<div class=\"header-inner container\"><a class=\"logo\" href=\"/\" aria-label=\"Clips home\">clips<b>.</b></a>\n"
      "<nav class=\"nav\" aria-label=\"Main\"><ul class=\"nav-list\">\n";
  for (std::string_view item : {"Fresh", "Trending", "Top", "Videos", "Pictures", "Channels", "Random", "Upload"}) {
    out += "<li class=\"nav-item\"><a class=\"nav-link\" href=\"/" + std::string(item) + "\" data-track=\"nav-" +
           std::string(item) + "\">" + std::string(item) + "</a></li>\n";
  }
  out +=
      "</ul></nav>\n<form class=\"search\" action=\"/search\" method=\"get\" role=\"search\"><label for=\"q\" "
      "class=\"sr-only\">Search</label><input id=\"q\" type=\"search\" name=\"q\" placeholder=\"Search clips&hellip;\" "
      "autocomplete=\"off\" aria-label=\"Search\"><button type=\"submit\" class=\"search-button\">" +
      Icon("search") +
      "</button></form>\n<div class=\"user-menu\" data-state=\"closed\"><button class=\"user-toggle\" "
      "aria-expanded=\"false\">" +
      Icon("user") + "<span class=\"badge\">" + Num(rng.Between(0, 9)) +
      "</span></button><ul class=\"dropdown\" hidden>";
  // The item serves as both path and label, so "Log out" puts a space into its href; the quotes
  // keep it one value.
  for (std::string_view item : {"Profile", "Uploads", "Favourites", "Settings", "Help", "Log out"}) {
    out += "<li><a href=\"/me/" + std::string(item) + "\">" + std::string(item) + "</a></li>";
  }
  out += "</ul></div></div>\n</header>\n<!-- /header -->\n";
}

// Leaves main, the row and the main column open on purpose: the comments go into that column, and
// AppendRelatedAndFooter closes all three. Calling one without the other unbalances the page.
void AppendPost(Rng& rng, uint64_t id, const std::string& title, std::string& out) {
  out +=
      "<main id=\"main\" class=\"container layout\">\n<div class=\"row\">\n<div class=\"col col-main\">\n"
      "<nav class=\"breadcrumbs\" aria-label=\"Breadcrumb\"><ol><li><a href=\"/\">Home</a></li><li><a href=\"/videos\">"
      "Videos</a></li><li aria-current=\"page\">" +
      title +
      "</li></ol></nav>\n"
      "<div class=\"player-wrapper\" data-id=\"" +
      Num(id) +
      "\" data-autoplay=\"false\" data-ratio=\"16:9\">\n"
      "<video id=\"player-" +
      Num(id) + "\" class=\"player\" poster=\"https://img.clips.example/thumbs/" + Num(id) +
      "/poster.jpg\" preload=\"none\" controls playsinline>\n";
  for (int q : {1080, 720, 360}) {
    out += "<source src=\"https://media.clips.example/" + Num(id) + "/" + Num(q) +
           "p.mp4\" type=\"video/mp4\" size=\"" + Num(q) + "\">\n";
  }
  out += "<track kind=\"captions\" srclang=\"en\" label=\"English\" src=\"/captions/" + Num(id) +
         ".en.vtt\" default>\n"
         "<track kind=\"captions\" srclang=\"de\" label=\"Deutsch\" src=\"/captions/" +
         Num(id) +
         ".de.vtt\">\n"
         "Your browser does not play this video. <a href=\"https://media.clips.example/" +
         Num(id) +
         "/720p.mp4\">Download it</a> instead.\n</video>\n</div>\n"
         "<div class=\"post-head\"><h1 class=\"title\">" +
         title + "</h1>\n<div class=\"stats\"><span class=\"views\">" + Views(rng) +
         " views</span> &middot; <time datetime=\"2024-05-01T09:24:00Z\">2 hours ago</time></div>\n"
         "<div class=\"actions\">";
  for (std::string_view action : {"heart", "share", "comment", "flag", "more"}) {
    out += "<button type=\"button\" class=\"btn btn-" + std::string(action) + "\" data-action=\"" +
           std::string(action) + "\" aria-label=\"" + std::string(action) + "\">" + Icon(action) +
           "<span class=\"count\">" + Views(rng) + "</span></button>";
  }
  // Drawn once, so that the avatar, the profile link and the follow button name the same uploader.
  const std::string user(rng.Pick(kUsers));
  out += "</div></div>\n<div class=\"uploader\"><a class=\"avatar\" href=\"/user/" + user +
         "\"><img src=\"https://img.clips.example/a/" + user + ".jpg\" alt=\"" + user +
         "\" width=\"48\" height=\"48\"></a><div class=\"uploader-info\"><a class=\"name\" href=\"/user/" + user +
         "\">" + user + "</a><span class=\"subs\">" + Views(rng) +
         " followers</span></div><button class=\"btn btn-follow\" type=\"button\" data-user=\"" + user +
         "\">Follow</button></div>\n<div class=\"desc\" itemprop=\"description\">\n";
  for (int p = 0; p < 3; ++p) {
    out += "<p>" + Sentences(rng, 3) + " <a href=\"https://clips.example/tag/" + std::string(rng.Pick(kTags)) +
           "\" rel=\"tag\">#" + std::string(rng.Pick(kTags)) + "</a> <b>" + std::string(rng.Pick(kWords)) +
           "</b> &amp; <em>" + std::string(rng.Pick(kWords)) + "</em><br>\n" + Sentences(rng, 2) + "</p>\n";
  }
  out += "</div>\n<ul class=\"tags\">";
  for (int i = 0; i < 8; ++i) {
    // Kept in a variable because a second pick would most likely give the link another tag than
    // its text.
    const std::string tag(rng.Pick(kTags));
    out += "<li><a class=\"tag\" href=\"/tag/" + tag + "\">#" + tag + "</a></li>";
  }
  out += "</ul>\n<div class=\"ad-slot\" id=\"ad-" + Hex(rng, 8) + "\" data-ad-size=\"728x90\" data-ad-unit=\"/" +
         Num(rng.Between(1000, 9999)) +
         "/post_below_player\"><!-- ad slot: below player --><script>(window.adq=window.adq||[]).push"
         "({slot:'below_player',sizes:[[728,90],[320,50]]});</script></div>\n";
}

// Returns one list item, with its replies nested inside. Its length and its number of draws both
// vary, as the badge, mention, extra line and replies are each left to chance.
std::string Comment(Rng& rng, uint64_t id, int depth) {
  const std::string user(rng.Pick(kUsers));
  std::string html = "<li class=\"comment\" id=\"c" + Num(id) + "\" data-depth=\"" + Num(depth) +
                     "\"><div class=\"comment-avatar\"><img src=\"https://img.clips.example/a/" + user +
                     ".jpg\" alt=\"\" width=\"40\" height=\"40\" loading=\"lazy\"></div><div class=\"comment-body\">"
                     "<div class=\"comment-header\"><a class=\"comment-user\" href=\"/user/" +
                     user + "\">" + user + "</a>";
  if (rng.Between(0, 5) == 0) html += "<span class=\"badge badge-op\" title=\"Uploader\">OP</span>";
  // The literal ends in the first digit of the hour, so the hour runs from 10 to 19. Minutes start
  // at 10, which keeps them at two digits without padding: draws of 4 and 37 give T14:37.
  html += "<time datetime=\"2024-05-01T1" + Num(rng.Between(0, 9)) + ":" + Num(rng.Between(10, 59)) + ":00Z\">" +
          Num(rng.Between(2, 59)) + " minutes ago</time></div>\n<p class=\"comment-text\">";
  if (rng.Between(0, 3) == 0)
    html += "<a class=\"mention\" href=\"/user/" + std::string(rng.Pick(kUsers)) + "\">@" + user + "</a> ";
  html += Sentences(rng, rng.Between(1, 4));
  // Zero is one of five equally likely results, so about a fifth of the comments get a line break
  // and one more sentence.
  if (rng.Between(0, 4) == 0) html += "<br>" + Sentences(rng, 1);
  html += "</p>\n<div class=\"comment-actions\"><button type=\"button\" class=\"vote up\" data-id=\"" + Num(id) +
          "\">" + Icon("heart") + "<span>" + Num(rng.Between(0, 480)) +
          "</span></button><button type=\"button\" class=\"reply\">Reply</button><button type=\"button\" "
          "class=\"report\" aria-label=\"Report\">" +
          Icon("flag") + "</button></div>";
  // Only a top-level comment can have replies, which limits the nesting to two levels. The depth
  // is tested first, so a reply skips this draw altogether.
  if (depth == 0 && rng.Between(0, 3) == 0) {
    html += "\n<ul class=\"replies\">";
    int replies = rng.Between(1, 3);
    // A reply's id is the parent's with one more digit: comment 434567002 has replies 4345670020,
    // 4345670021 and so on. With at most three replies the digit stays below ten, so replies of
    // neighbouring comments cannot clash.
    for (int r = 0; r < replies; ++r) html += Comment(rng, id * 10 + r, depth + 1);
    html += "</ul>";
  }
  // Closes the comment body and the item; the replies, if any, were written inside that body.
  return html + "</div></li>\n";
}

// The kind only sets a class name. The HD badge is left out when the draw from 0 to 2 is zero, so
// about two cards in three carry it.
std::string Card(Rng& rng, uint64_t id, std::string_view kind) {
  const std::string title = Title(rng);
  // Only the common start of the image address; the src and both srcset entries add their own
  // size, so all three share one hash.
  const std::string thumb = "https://img.clips.example/t/" + Num(id) + "/" + Hex(rng, 10);
  return "<div class=\"card card-" + std::string(kind) + "\" data-id=\"" + Num(id) +
         "\"><a class=\"thumb\" href=\"/video/" + Num(id) + "\" title=\"" + title + "\"><img src=\"" + thumb +
         "-320.jpg\" srcset=\"" + thumb + "-320.jpg 320w, " + thumb +
         "-640.jpg 640w\" sizes=\"(max-width: 600px) 50vw, 320px\" alt=\"" + title +
         "\" width=\"320\" height=\"180\" loading=\"lazy\" decoding=\"async\"><span class=\"duration\">" +
         Duration(rng) + "</span>" + (rng.Between(0, 2) ? "<span class=\"badge hd\">HD</span>" : "") +
         "</a><div class=\"card-body\"><h3 class=\"card-title\"><a href=\"/video/" + Num(id) + "\">" + title +
         "</a></h3><div class=\"card-meta\"><a href=\"/user/" + std::string(rng.Pick(kUsers)) + "\">" +
         std::string(rng.Pick(kUsers)) + "</a><span>" + Views(rng) +
         " views</span><span aria-hidden=\"true\">&middot;</span><time>" + Num(rng.Between(1, 30)) +
         " days ago</time></div></div></div>\n";
}

// Begins inside the column that AppendPost opened, closes it after the related cards, and goes on
// to the end of the document. PostPage calls it twice, once to measure and once to write, so it
// must depend only on the generator, the id and what it appends to.
void AppendRelatedAndFooter(Rng& rng, uint64_t id, std::string& out) {
  out +=
      "<section class=\"related\" aria-labelledby=\"related-h\"><h2 id=\"related-h\">Up next</h2>\n<div "
      "class=\"grid\">\n";
  // The ids id + 100 to id + 115 must match the list in the page-data script below.
  for (int i = 0; i < 16; ++i) out += Card(rng, id + 100 + i, "related");
  out +=
      "</div></section>\n</div>\n<aside class=\"col col-side sidebar\">\n<div class=\"ad-slot\" "
      "data-ad-size=\"300x250\">"
      "<!-- ad slot: sidebar --></div>\n<section class=\"trending\"><h2>Trending tags</h2><ol>";
  for (int i = 0; i < 12; ++i) {
    const std::string tag(rng.Pick(kTags));
    out += "<li><a href=\"/tag/" + tag + "\">#" + tag + "</a> <small>" + Views(rng) + "</small></li>";
  }
  out += "</ol></section>\n<section class=\"more\"><h2>More from this channel</h2>\n";
  for (int i = 0; i < 6; ++i) out += Card(rng, id + 200 + i, "side");
  out +=
      "</section>\n</aside>\n</div>\n</main>\n<!-- /main -->\n<footer class=\"footer\" role=\"contentinfo\"><div "
      "class=\"footer-cols\">";
  for (std::string_view column : {"Clips", "Community", "Legal", "Follow us"}) {
    out += "<div class=\"footer-col\"><h4>" + std::string(column) + "</h4><ul>";
    for (int i = 0; i < 6; ++i) {
      // The path takes the first four characters of the heading: "Follow us" gives /Foll/0 to
      // /Foll/5. A shorter heading would be used whole, as substr stops at the end.
      out += "<li><a href=\"/" + std::string(column.substr(0, 4)) + "/" + Num(i) + "\">" +
             std::string(rng.Pick(kWords)) + "</a></li>";
    }
    out += "</ul></div>";
  }
  out += "</div><form class=\"lang\" action=\"/lang\"><select name=\"lang\" aria-label=\"Language\">";
  for (std::string_view lang : kLanguages) {
    out += "<option value=\"" + std::string(lang) + "\"" + (lang == "en" ? " selected" : "") + ">" + std::string(lang) +
           "</option>";
  }
  out +=
      "</select></form><p class=\"copy\">&copy; 2024 Clips &mdash; all clips belong to their uploaders.</p></footer>\n";
  out += "<script type=\"application/json\" id=\"page-data\">{\"postId\":" + Num(id) + ",\"related\":[";
  // Each id is followed by a comma; the 0 written next closes the list as valid JSON.
  for (int i = 0; i < 16; ++i) out += Num(id + 100 + i) + ",";
  out += "0],\"csrf\":\"" + Base64ish(rng, 44) +
         "\",\"labels\":{\"more\":\"Show more\",\"less\":\"Show less\",\"close\":\"<\\/div>\"}}</script>\n";
  for (std::string_view chunk : {"runtime", "vendor", "player", "app"}) {
    out += "<script src=\"https://static.clips.example/js/" + std::string(chunk) + "." + Hex(rng, 10) +
           ".js\" type=\"module\" crossorigin></script>\n";
  }
  // The script builds tags from strings such as '</em>', which a parser must not take for end
  // tags. The body and html end tags come last.
  out +=
      "<script>document.querySelectorAll('.comment-text').forEach(function(p){if(p.textContent.length<3&&p.children."
      "length>0)"
      "{p.innerHTML='<em>'+p.innerHTML+'</em>'}});var "
      "n=document.querySelectorAll('.card').length;if(n<4&&n>0){load('/more?after=" +
      Num(id) + "&limit=24')}</script>\n</body>\n</html>\n";
}

// `open`, then `piece` repeated until about `bytes` follow it.
std::string Unclosed(std::string_view open, std::string_view piece, std::size_t bytes) {
  // An empty piece would keep the loop from ending unless `bytes` is zero, in which case the
  // result is `open` alone.
  std::string text(open);
  // Reserves the largest size the loop can reach, so the text is never moved while it grows. Whole
  // pieces are added, and the last may overshoot by less than its length: 100 bytes of a 40-byte
  // piece become three pieces, 120 bytes.
  text.reserve(open.size() + bytes + piece.size());
  while (text.size() < open.size() + bytes) text += piece;
  return text;
}

}  // namespace

// The same seed and size give the same page within a build. The size is aimed at by an estimate
// made before the comments are written, and a small value still gives a full page with three
// comments.
std::string PostPage(uint64_t seed, std::size_t min_bytes) {
  Rng rng(seed);
  // Keeps the id at six digits, from 100000 to 999999: seed 1234567 leaves 334567, so the id is
  // 434567. Seeds that differ by a multiple of 900000 share an id but not their random content.
  const uint64_t id = 100000 + seed % 900000;
  const std::string title = Title(rng);
  std::string out;
  out.reserve(min_bytes + 32 * 1024);
  AppendHead(rng, id, title, out);
  out += "<body class=\"page-post page-video\" data-post-id=\"" + Num(id) +
         "\" itemscope itemtype=\"https://schema.org/VideoObject\">\n";
  AppendSprite(rng, out);
  AppendHeader(rng, out);
  AppendPost(rng, id, title, out);

  // Comments until the page (with what follows them, about 25 KB) is large
  // enough; at least a few, as on any post worth a page.
  std::string comments;
  Rng tail_rng = rng;  // sizes what follows without moving `rng`
  std::string tail;
  // Written only for its length. The real tail is drawn after the comments have moved `rng` on, so
  // its words and numbers differ and its size is close but not equal.
  AppendRelatedAndFooter(tail_rng, id, tail);
  // Neither `out` nor `tail` holds the comment section's own heading, form and button, so 1024
  // bytes are added to the two sizes.
  const std::size_t fixed = out.size() + tail.size() + 1024;
  // Comment ids start at the page id with three zeros; the heading below gets the count by
  // subtracting this start again.
  uint64_t comment_id = id * 1000;
  for (int i = 0; i < 3 || fixed + comments.size() < min_bytes; ++i) comments += Comment(rng, comment_id++, 0);
  // The comments were collected in their own string because their number has to stand before them.
  // It counts top-level comments only, as replies do not advance comment_id.
  out += "<section class=\"comments\" id=\"comments\"><h2>" + Num(comment_id - id * 1000) +
         " comments</h2>\n<div class=\"comments-toolbar\"><label>Sort by <select name=\"sort\"><option value=\"top\" "
         "selected>Top</option><option value=\"new\">Newest</option><option "
         "value=\"old\">Oldest</option></select></label></div>\n"
         "<form class=\"comment-form\" action=\"/comments\" method=\"post\"><textarea name=\"text\" rows=\"3\" "
         "placeholder=\"Add a comment&hellip;\" maxlength=\"2000\"></textarea><input type=\"hidden\" name=\"post\" "
         "value=\"" +
         Num(id) + "\"><button type=\"submit\" class=\"btn\">Post</button></form>\n<ul class=\"comment-list\">\n";
  out += comments;
  out += "</ul>\n<button class=\"btn btn-more\" type=\"button\" data-next=\"/comments/" + Num(id) +
         "?page=2\">Load more comments</button>\n</section>\n";
  AppendRelatedAndFooter(rng, id, out);
  return out;
}

// Eight pages from consecutive seeds, so that a benchmark over them meets different texts and
// sizes.
std::vector<std::string> PostPages() {
  std::vector<std::string> pages;
  for (int i = 0; i < 8; ++i) {
    // The division comes last to spread its rounding: the steps give 60, 67, 75, 83, 91, 99, 107
    // and 115 KiB. With 55 / 7 taken first, the last page would be aimed at 109.
    pages.push_back(PostPage(20240501 + i, static_cast<std::size_t>(60 + i * 55 / 7) * 1024));
  }
  return pages;
}

// Takes no seed: the text is the same on every call, and its numbers follow from the loop index.
// It is lighter on head markup than a post page and consists mostly of short repeated items.
std::string ListingPage() {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Latest clips - page 2</title><link rel=\"stylesheet\" href=\"/static/site.css?v=31\">"
      "<style>.thumb{display:block;width:320px}.meta>span{color:#666}</style>"
      "<script>window.dataLayer = window.dataLayer || []; if (a < b && c > d) { run(); }</script>"
      "</head><body class=\"listing\"><header><nav><ul>"
      "<li><a href=\"/\">Home</a></li><li><a href=\"/latest/1\">Latest</a></li>"
      "<li><a href=\"/popular\">Popular</a></li><li><a href=\"/tags\">Tags</a></li></ul></nav>"
      "<form action=\"/search\"><input type=\"search\" name=\"q\" placeholder=\"Search &amp; find\"></form>"
      "</header>\n<main><h1>Latest clips</h1><ul class=\"clips\">\n";
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(1000 + i);
    // Each item leaves its em open. By the HTML standard the element then stays in the list of
    // active formatting elements, and a parser opens it again in the content that follows, so the
    // items are not independent of each other.
    page += "<li class=\"clip\" data-id=\"" + n + "\">\n  <a class=\"thumb\" href=\"/video/clip-" + n +
            "?ref=list&amp;p=2\"><img src=\"/t/" + n + ".jpg\" alt=\"Clip " + n +
            "\" width=\"320\" height=\"180\" loading=\"lazy\"></a>\n  <div class=\"meta\"><a href=\"/video/clip-" + n +
            "\" title=\"Fish &amp; Chips &#8212; part " + n + "\">Fish &amp; Chips, part " + n +
            "</a>\n  <span class=\"dur\">3:2" + std::to_string(i % 10) + "</span> <span class=\"views\">" +
            std::to_string(i * 37) + " views</span><br>\n  <p>A short description with <b>bold</b> and <i>italic" +
            "</i> words, and an <em>unclosed</p></div></li>\n";
  }
  page +=
      "</ul><div class=\"pager\"><a href=\"/latest/1\">&laquo; Prev</a> <a href=\"/latest/3\">Next &raquo;</a>"
      "</div></main><script type=\"application/json\" id=\"state\">{\"page\": 2, \"videoUri\": "
      "\"\\/media\\/a.mp4\", \"title\": \"Caf\\u00e9\"}</script><!-- rendered in 12 ms -->"
      "<footer><p>&copy; Clips</p></footer></body></html>\n";
  return page;
}

// Zero copies give an empty string.
std::string Repeat(std::string_view piece, std::size_t n) {
  std::string text;
  // The one byte beyond the copies is room for the "x" that Nested appends, which spares a very
  // large text a second allocation.
  text.reserve(piece.size() * n + 1);
  for (std::size_t i = 0; i < n; ++i) text += piece;
  return text;
}

// Opens n times and closes nothing, so the parser reaches the end of input with whatever is still
// open. Three times "<div>" gives "<div><div><div>x".
std::string Nested(const std::string& open, std::size_t n) { return Repeat(open, n) + "x"; }

// Each level is deeper than it looks: the standard has a parser insert a tbody between table and
// tr, so n levels make 4 * n nested elements.
std::string NestedTables(std::size_t n) { return Nested("<table><tr><td>", n); }

// For n = 2 this gives <div a0="0" a1="1">x</div>. The names all differ, so none is dropped as a
// duplicate, and a parser that compares each name with all earlier ones needs n * (n - 1) / 2
// comparisons, 499500 for n = 1000.
std::string ManyAttributes(std::size_t n) {
  std::string text = "<div";
  for (std::size_t i = 0; i < n; ++i) text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return text + ">x</div>";
}

// The end tags come in the wrong order. By the standard's adoption agency rules </b> closes the i
// as well, and </i> then only takes it off the formatting list, so each copy costs repair work but
// leaves nothing open.
std::string MisnestedBI(std::size_t n) { return Nested("<b><i></b></i>", n); }

// Here a block stands inside the formatting element when </b> comes, the costlier case: the parser
// must move the paragraph out and clone the b into it, which yields <b></b><p><b>x</b>y</p> for
// each copy.
std::string MisnestedBP(std::size_t n) { return Nested("<b><p>x</b>y</p>", n); }

// The ids are there to make the tags differ. The standard keeps at most three equal entries in the
// list of active formatting elements, so plain <b> tags would stop it growing, while these make it
// n long.
std::string UnclosedFormatting(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "<b id=" + std::to_string(i) + ">x";
  return text;
}

// The piece is full of near misses, such as -- before a space, a nested <!-- and -!> with one
// dash, but holds no --> or --!>, not even across two copies. The comment therefore runs to the
// end of the input.
std::string UnclosedComment(std::size_t bytes) {
  return Unclosed("<p>before<!--", "a comment - with -- dashes <and> <!-- tags -!> ", bytes);
}

// The first <!-- and the <script> after it take a standard tokenizer into its double-escaped
// script state. The end tag appears only in two halves and "-- >" has a space, so neither ends
// that state or the script.
std::string UnclosedScript(std::size_t bytes) {
  return Unclosed("<script>", "if (a < b && c-- > d) { s = '<!--' + '</scr' + 'ipt>'; } // <script>\n", bytes);
}

// Tags in a textarea are text, but character references are still decoded, so both paths are
// exercised. Each line ends in an end tag one letter short, which a parser must follow almost to
// its end before it goes back to text.
std::string UnclosedTextarea(std::size_t bytes) {
  return Unclosed("<form><textarea name=t>", "a <b>bold</b> &amp; &lt;text&gt; </textare\n", bytes);
}

}  // namespace bench_pages
