/*
 * Holds the page markup as compile-time text, in pieces that nest. A normal page is kPageStart,
 * then kListingBody or kPostBody, then kPageEnd, which closes the body and html elements the first
 * piece opened. Row templates such as kListingEntry, kComment and kRelated are shaped for repeated
 * use inside a body's list slots, while kEmbedPage, kNotFoundPage and kPreviewSvg are complete
 * documents. Slot names such as id, title, url and user recur with a different meaning at each
 * level, so a row has to be filled with its own values before it goes into the page around it.
 */
#ifndef CLIPCOMB_TOOLS_DEMO_SITE_TEMPLATES_H_
#define CLIPCOMB_TOOLS_DEMO_SITE_TEMPLATES_H_

// The demo site's HTML, with {{name}} where demo_site_pages.cc fills in a
// value. The markup imitates a real clip-sharing site: header, navigation,
// inline styles and scripts, comments and related posts around the parts
// clipcomb reads.

#include <string_view>

namespace demo_site::templates {

// The coloured card that stands in for a photo: post number and one word.
inline constexpr std::string_view kPreviewSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='640' height='360' viewBox='0 0 640 360'>"
    "<defs><linearGradient id='g' x1='0' y1='0' x2='1' y2='1'>"
    "<stop offset='0' stop-color='{{from}}'/><stop offset='1' stop-color='{{to}}'/>"
    "</linearGradient></defs><rect width='640' height='360' fill='url(#g)'/>{{play}}"
    "<text x='320' y='180' font-family='Verdana,sans-serif' font-size='104' font-weight='bold' "
    "fill='#fff' text-anchor='middle'>#{{id}}</text>"
    "<text x='320' y='260' font-family='Verdana,sans-serif' font-size='52' fill='#fff' "
    "fill-opacity='.85' text-anchor='middle'>{{word}}</text></svg>";
// A fragment for the play slot of kPreviewSvg, with no svg root of its own and no slots. SVG
// paints in document order, so it covers the gradient, and the number and word drawn after it lie
// on top wherever they overlap. Coordinates are those of the 640 by 360 card: the circle spans x
// 532 to 612 and y 256 to 336, which leaves 28 units to the right and 24 below. The triangle runs
// from (558,274) down to (558,318) and across to (596,296), level with the circle's centre. An
// empty play slot leaves a valid card without a button.
inline constexpr std::string_view kPreviewPlayButton =
    "<circle cx='572' cy='296' r='40' fill='#000' fill-opacity='.35'/>"
    "<path d='M558 274v44l38-22z' fill='#fff'/>";

// Spacing around the slots matters. The meta slot is followed directly by a link element, so its
// value should bring its own final newline. The fresh_current and body_data slots touch the
// closing quote of the attribute before them, so a value that isn't empty must start with a space,
// and an empty one leaves the tag well formed. The hidden svg defines the icons once per page;
// buttons in later templates draw them by symbol id, so renaming i-heart here blanks the icons
// that refer to it.
inline constexpr std::string_view kPageStart = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{title}}</title>
{{meta}}<link rel="preconnect" href="https://static.clips.example">
<link rel="icon" href="/favicon.ico" sizes="any">
<link rel="stylesheet" href="/static/css/site.4be19a.css">
<style>{{css}}</style>
<script>window.dataLayer=window.dataLayer||[];function gtag(){dataLayer.push(arguments)}
gtag('js',new Date());gtag('config','CL-7731-2',{anonymize_ip:true});</script>
</head>
<body class="{{body_class}}"{{body_data}}>
<svg xmlns="http://www.w3.org/2000/svg" style="display:none" aria-hidden="true">
<symbol id="i-play" viewBox="0 0 24 24"><path d="M8 5.14v13.72a1 1 0 0 0 1.5.86l11.04-6.86a1 1 0 0
 0 0-1.72L9.5 4.28A1 1 0 0 0 8 5.14z"/></symbol>
<symbol id="i-heart" viewBox="0 0 24 24"><path d="M12 21.35l-1.45-1.32C5.4 15.36 2 12.28 2 8.5 2
 5.42 4.42 3 7.5 3c1.74 0 3.41.81 4.5 2.09C13.09 3.81 14.76 3 16.5 3 19.58 3 22 5.42 22 8.5c0 3.78-3.4
 6.86-8.55 11.54L12 21.35z"/></symbol>
<symbol id="i-share" viewBox="0 0 24 24"><path d="M18 16.08c-.76 0-1.44.3-1.96.77L8.91 12.7c.05-.23.09
-.46.09-.7s-.04-.47-.09-.7l7.05-4.11A2.99 2.99 0 0 0 21 5a3 3 0 1 0-6 0c0 .24.04.47.09.7L8.04 9.81A2.99
 2.99 0 0 0 3 12a3 3 0 0 0 5.04 2.19l7.12 4.16c-.05.21-.08.43-.08.65 0 1.61 1.31 2.92 2.92 2.92s2.92-1.31
 2.92-2.92-1.31-2.92-2.92-2.92z"/></symbol>
<symbol id="i-comment" viewBox="0 0 24 24"><path d="M21.99 4c0-1.1-.89-2-1.99-2H4c-1.1 0-2 .9-2 2v12c0
 1.1.9 2 2 2h14l4 4-.01-18zM18 14H6v-2h12v2zm0-3H6V9h12v2zm0-3H6V6h12v2z"/></symbol>
<symbol id="i-search" viewBox="0 0 24 24"><path d="M15.5 14h-.79l-.28-.27A6.47 6.47 0 0 0 16 9.5 6.5 6.5
 0 1 0 9.5 16c1.61 0 3.09-.59 4.23-1.57l.27.28v.79l5 4.99L20.49 19l-4.99-5zm-6 0C7.01 14 5 11.99 5 9.5S7.01
 5 9.5 5 14 7.01 14 9.5 11.99 14 9.5 14z"/></symbol>
<symbol id="i-flag" viewBox="0 0 24 24"><path d="M14.4 6L14 4H5v17h2v-7h5.6l.4 2h7V6z"/></symbol>
</svg>
<header class="SiteHeader">
<a class="SiteHeader-logo" href="/">clips<b>.</b></a>
<nav class="SiteNav" aria-label="Sections">
<a href="/"{{fresh_current}}>Fresh</a>
<a href="/top">Top</a>
<a href="/video">Videos</a>
<a href="/pictures">Pictures</a>
<a href="/random">Random</a>
<a href="/upload">Upload</a>
</nav>
<form class="Search" action="/search" role="search"><input type="search" name="q"
 placeholder="Search clips" aria-label="Search"></form>
<a class="Button" href="/login?next=%2F">Log in</a>
</header>
)html";

// Adjacent literals join with nothing between them, so the space at the end of a piece can be
// significant: without the one after "padding:6px" the value would read 6px10px and the browser
// would drop the declaration. The text has closing brace pairs where a media block ends but no
// opening pair, which would look like the start of a slot. Layout example: padding counts inside
// the 1280px limit, so 1232px remain, and the 320px sidebar and 24px gap leave 888px. That fits
// three 280px cards with two 20px gaps, 880px in all.
inline constexpr std::string_view kCriticalCss =
    ":root{--bg:#0f1115;--fg:#e8e8ea;--muted:#9aa0a6;--accent:#ff4f5e;--card:#181b21}"
    "*,*::before,*::after{box-sizing:border-box}html{-webkit-text-size-adjust:100%}"
    "body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.5 system-ui,-apple-system,"
    "\"Segoe UI\",Roboto,sans-serif}a{color:inherit;text-decoration:none}img{max-width:100%;"
    "height:auto;display:block}.SiteHeader{position:sticky;top:0;z-index:20;display:flex;"
    "align-items:center;gap:16px;padding:10px 24px;background:#111419;border-bottom:1px solid "
    "#23262d}.SiteHeader-logo{font-weight:800;font-size:22px;letter-spacing:-.5px}"
    ".SiteHeader-logo b{color:var(--accent)}.SiteNav{display:flex;gap:12px}.SiteNav a{padding:6px "
    "10px;border-radius:6px;color:var(--muted)}.SiteNav a:hover,.SiteNav a.is-active{color:var("
    "--fg);background:#1f232b}.Search{flex:1;max-width:420px;margin-left:auto}.Search input{width:"
    "100%;padding:8px 12px;border-radius:20px;border:1px solid #2a2e36;background:#0b0d10;color:"
    "var(--fg)}.Layout{display:grid;grid-template-columns:minmax(0,1fr) 320px;gap:24px;max-width:"
    "1280px;margin:0 auto;padding:24px}@media (max-width:960px){.Layout{grid-template-columns:1fr}"
    ".Sidebar{display:none}}.Timestream-items{list-style:none;margin:0;padding:0;display:grid;"
    "grid-template-columns:repeat(auto-fill,minmax(280px,1fr));gap:20px}.Timestream-item{"
    "background:var(--card);border-radius:12px;overflow:hidden}.Timestream-thumb{position:"
    "relative;display:block;aspect-ratio:16/9;background:#222}.Timestream-duration{position:"
    "absolute;right:8px;bottom:8px;padding:1px 6px;border-radius:4px;background:rgba(0,0,0,.75);"
    "font-size:12px}.Timestream-body{padding:12px 14px}.Timestream-title{margin:0 0 6px;font-size:"
    "16px;line-height:1.3}.Timestream-meta,.Comment-meta{color:var(--muted);font-size:13px}"
    ".Tag{display:inline-block;margin:0 6px 6px 0;padding:2px 8px;border-radius:10px;background:"
    "#232833;font-size:12px}.Player{position:relative;aspect-ratio:16/9;background:#000;"
    "border-radius:12px;overflow:hidden}.Player iframe{position:absolute;inset:0;width:100%;"
    "height:100%;border:0}.Comment{display:flex;gap:12px;padding:14px 0;border-top:1px solid "
    "#23262d}.Comment-avatar{width:40px;height:40px;border-radius:50%;background:#2a2e36}"
    ".Button{display:inline-flex;align-items:center;gap:6px;padding:6px 12px;border-radius:18px;"
    "border:1px solid #2a2e36;background:#14171c;color:var(--fg);cursor:pointer}.Icon{width:18px;"
    "height:18px;fill:currentColor}.SiteFooter{padding:32px 24px;color:var(--muted);border-top:"
    "1px solid #23262d;font-size:13px}.SiteFooter ul{list-style:none;padding:0;display:flex;"
    "flex-wrap:wrap;gap:8px 20px}";

// The footer, cookie banner and client configuration every page ends with.
inline constexpr std::string_view kPageEnd = R"html(<footer class="SiteFooter">
<ul>
<li><a href="/pages/about">About</a></li>
<li><a href="/pages/blog">Blog</a></li>
<li><a href="/pages/careers">Careers</a></li>
<li><a href="/pages/advertise">Advertise</a></li>
<li><a href="/pages/help-centre">Help centre</a></li>
<li><a href="/pages/community-rules">Community rules</a></li>
<li><a href="/pages/copyright">Copyright</a></li>
<li><a href="/pages/privacy">Privacy</a></li>
<li><a href="/pages/cookie-settings">Cookie settings</a></li>
<li><a href="/pages/terms-of-use">Terms of use</a></li>
<li><a href="/pages/developers">Developers</a></li>
<li><a href="/pages/status">Status</a></li>
</ul>
<p>&copy; 2024 Clips Media Ltd. Videos and pictures belong to their uploaders.</p>
</footer>
<div class="Consent" id="consent" role="dialog" aria-live="polite" hidden><p>We use cookies to keep
 you logged in, remember your settings and measure which clips people enjoy. You can change your mind
 at any time under <a href="/pages/cookie-settings">Cookie settings</a>.</p>
<button class="Button js-consent" type="button" data-consent="all">Accept all</button>
<button class="Button js-consent" type="button" data-consent="essential">Essential only</button></div>
<script>window.__CONFIG__={"locale":"en-GB","user":null,"cdn":"https:\/\/static.clips.example",
"api":"\/api\/v2","features":{"autoplayPreviews":true,"darkMode":true,"newComments":false,
"shareSheet":true,"infiniteScroll":true},"i18n":{"like":"Like","liked":"Liked","share":"Share",
"copyLink":"Copy link","copied":"Link copied","report":"Report","reply":"Reply","loadMore":
"Load more","loading":"Loading\u2026","error":"Something went wrong. Please try again.","login":
"Log in to continue","views":"{n} views","comments":"{n} comments","minutesAgo":"{n} minutes ago",
"hoursAgo":"{n} hours ago","daysAgo":"{n} days ago"},"ads":{"enabled":true,"slots":["sidebar-1",
"feed-6","feed-18"],"refresh":60}};</script>
<script>(function(){var c=document.cookie.match(/(?:^|; )consent=([^;]*)/);if(!c){document.
getElementById('consent').hidden=false}document.addEventListener('click',function(e){var b=e.target
.closest('.js-consent');if(!b)return;document.cookie='consent='+b.dataset.consent+
';max-age=31536000;path=/;SameSite=Lax';document.getElementById('consent').hidden=true})})();</script>
<script src="/static/js/vendor.91ac3e.js" defer></script>
<script src="/static/js/app.3f9c2b.js" defer></script>
{{scripts}}</body>
</html>
)html";

// Every `a` inside an entry points at the post, as the crawler expects.
inline constexpr std::string_view kListingEntry =
    R"html(<li class="Timestream-item Timestream-item--{{kind}}" data-post-id="{{id}}"
 data-kind="{{kind}}">
<a class="Timestream-thumb" href="{{url}}" tabindex="-1"><img class="Timestream-img js-lazy"
 src="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"
 data-src="/thumbs/{{id}}-480.jpg" data-srcset="/thumbs/{{id}}-480.jpg 480w, /thumbs/{{id}}-960.jpg 960w"
 sizes="(max-width: 600px) 100vw, 320px" width="480" height="270" alt="{{title}}" loading="lazy">{{duration}}</a>
<div class="Timestream-body">
<h3 class="Timestream-title"><a href="{{url}}">{{title}}</a></h3>
<p class="Timestream-meta"><span class="Timestream-author">by {{user}}</span> &middot;
 <time datetime="{{iso_time}}">{{ago}}</time> &middot; <span class="Timestream-views">{{views}} views</span></p>
<p class="Timestream-excerpt">{{excerpt}}</p>
<ul class="Timestream-tags">{{tags}}</ul>
<div class="Timestream-actions"><button class="Button js-like" type="button" data-post-id="{{id}}"><svg
 class="Icon"><use href="#i-heart"/></svg>{{likes}}</button><button class="Button js-comments"
 type="button"><svg class="Icon"><use href="#i-comment"/></svg>{{comments}}</button><button
 class="Button js-share" type="button" data-share-url="{{url}}"><svg class="Icon"><use
 href="#i-share"/></svg>Share</button></div>
</div>
</li>
)html";

// Made for the meta slot of kPageStart, hence the final newline. The description is the same on
// every listing page, so the canonical address is the one part that tells page 2 from page 3.
inline constexpr std::string_view kListingMeta =
    R"html(<meta name="description" content="The newest funny videos and pictures, every few minutes.">
<link rel="canonical" href="{{url}}">
)html";

// The entries and popular slots sit directly before their closing list tags, so their values must
// be complete list items that end in a newline. The empty slot lies outside the list, where a
// paragraph is valid markup; it gives a page with no entries somewhere to say so. The newer and
// older links are separate slots because either can be absent at an end of the listing.
inline constexpr std::string_view kListingBody = R"html(<main class="Layout">
<section class="Timestream" data-page="{{page}}">
<h2 class="Timestream-heading">{{heading}}</h2>
<ul class="Timestream-items">
{{entries}}</ul>
{{empty}}<nav class="Pager" aria-label="Pages">{{newer}}{{older}}</nav>
</section>
<aside class="Sidebar">
<h2>Popular this week</h2>
<ol class="Popular">
{{popular}}</ol>
<div class="Ad Ad--sidebar" data-slot="sidebar-1" style="min-height:250px"></div>
</aside>
</main>
)html";

// The title lands in three double-quoted attributes and may hold quotes and ampersands, so it has
// to arrive HTML-escaped. A title of Cat & "Dog" must come in as Cat &amp; &quot;Dog&quot;, or the
// attribute would end right after the ampersand and its space. The canonical link and og:url share
// one slot and so can't disagree. An empty kind_meta leaves just a blank line.
inline constexpr std::string_view kPostMeta = R"html(<meta name="description" content="{{title}}">
<link rel="canonical" href="{{url}}">
<meta property="og:site_name" content="Clips">
<meta property="og:type" content="{{og_type}}">
<meta property="og:title" content="{{title}}">
<meta property="og:description" content="{{title}}">
<meta property="og:url" content="{{url}}">
<meta property="og:image" content="{{image}}">
{{kind_meta}}
)html";

// The media slot takes one block, kVideoPlayer or kPicture, and supplies the line break that both
// of those lack. The number in the comments heading and the comment rows are separate slots, and
// nothing in the markup ties them together. Since PostPage may add comments to reach a minimum
// size, the count is final only once the last row has been added. The user value serves as both a
// path segment and visible text, so it must be valid in both places.
inline constexpr std::string_view kPostBody = R"html(<main class="Layout">
<div class="Main">
<article class="Post">
<h1 class="Post-title">{{title}}</h1>
<p class="Post-meta">Posted by <a href="/user/{{user}}" rel="author">{{user}}</a> &middot;
 <time datetime="{{iso_time}}">{{ago}}</time> &middot; {{views}} views</p>
{{media}}
<div class="Post-text"><p>{{text}}</p></div>
<ul class="Post-tags">{{tags}}</ul>
<div class="Post-actions"><button class="Button js-like" type="button"><svg class="Icon"><use
 href="#i-heart"/></svg>{{likes}}</button><button class="Button js-share" type="button"
 data-share-url="{{url}}"><svg class="Icon"><use href="#i-share"/></svg>Share</button><button
 class="Button js-report" type="button"><svg class="Icon"><use href="#i-flag"/></svg>Report</button></div>
<nav class="Post-nav">{{newer}}{{older}}</nav>
</article>
<section class="Comments" id="comments">
<h2>{{comment_count}} comments</h2>
<form class="Comments-form" action="/comments" method="post"><textarea name="text"
 placeholder="Log in to comment" disabled></textarea><input type="hidden" name="post" value="{{id}}"></form>
{{comments}}</section>
</div>
<aside class="Sidebar Related">
<h2>More clips</h2>
<ul class="Related-items">
{{related}}</ul>
</aside>
</main>
)html";

// The post page carries just the address of the player page, not of the media. A reader has to
// fetch embed_url and take videoUri from the script in kEmbedPage, so finding a video takes two
// requests. The wrapper's Player class is needed for size: the stylesheet gives it a 16:9 box and
// stretches the iframe over it.
inline constexpr std::string_view kVideoPlayer =
    R"html(<div class="Player"><iframe src="{{embed_url}}" title="{{title}}"
 allow="autoplay; fullscreen; picture-in-picture" allowfullscreen loading="eager"></iframe></div>)html";

// Unlike a video, a picture is named right in the post page, by addresses relative to the site and
// built from the id. With no sizes attribute the browser assumes the image fills the viewport: a
// 700px window at density 1 can use the 800 file, while density 2 needs 1400 pixels and so the
// 1600 one. Width and height reserve the 16:9 space before the image loads.
inline constexpr std::string_view kPicture =
    R"html(<figure class="Picture"><img src="/media/{{id}}-1600.jpg"
 srcset="/media/{{id}}-800.jpg 800w, /media/{{id}}-1600.jpg 1600w" width="1600" height="900"
 alt="{{title}}"><figcaption>{{title}}</figcaption></figure>)html";

// Here id is the comment's own number, not the post's. It becomes an element id, which must be
// unique in the page, or a link to #c12 would stop at the first match. The text goes between tags
// and needs HTML escaping. The final newline lets rows be appended one after another without a
// separator.
inline constexpr std::string_view kComment =
    R"html(<div class="Comment" id="c{{id}}"><img class="Comment-avatar"
 src="/avatars/{{user}}.png" alt="" width="40" height="40" loading="lazy"><div class="Comment-body"><p
 class="Comment-meta"><a href="/user/{{user}}">{{user}}</a> &middot; <time datetime="{{iso_time}}">{{ago}}</time></p>
<p class="Comment-text">{{text}}</p><div class="Comment-actions"><button class="Button Button--small js-vote"
 type="button" data-vote="up"><svg class="Icon"><use href="#i-heart"/></svg>{{votes}}</button><button
 class="Button Button--small js-reply" type="button">Reply</button></div></div></div>
)html";

// The image's alt text is empty on purpose: the title stands in the same link, and a screen reader
// would otherwise read it twice. One link wraps both, so a row holds its post's address once,
// where a kListingEntry row repeats it.
inline constexpr std::string_view kRelated =
    R"html(<li class="Related-item"><a href="{{url}}"><img src="/thumbs/{{id}}-240.jpg"
 width="240" height="135" alt="" loading="lazy"><span class="Related-title">{{title}}</span></a><span
 class="Related-meta">{{views}} views &middot; {{ago}}</span></li>
)html";

// Fits the scripts slot of kPageEnd. Browsers don't decode HTML entities inside a script, so
// json_title and json_url need JSON escaping instead: a quote becomes \" and not &quot;. Slashes
// are best written \/ so that no value can spell the closing script tag. The id and comment_count
// slots have no quotes around them and must be plain numbers, since an empty value would be a
// syntax error. The deferred scripts named earlier in kPageEnd run after parsing, so __POST__ is
// already set when they start.
inline constexpr std::string_view kPostScripts =
    R"html(<script type="application/ld+json">{"@context":
"https:\/\/schema.org","@type":"{{schema_type}}","name":"{{json_title}}","uploadDate":"{{iso_time}}",
"url":"{{json_url}}"}</script>
<script>window.__POST__={"id":{{id}},"kind":"{{kind}}","comments":{{comment_count}},
"related":"\/api\/related\/{{id}}"};</script>
)html";

// The player configuration is one line of minified JSON, slashes escaped.
inline constexpr std::string_view kEmbedPage = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{{title}} · Clips player</title>
<meta name="robots" content="noindex">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>html,body{margin:0;height:100%;background:#000;overflow:hidden}#player{position:absolute;inset:0}
.Player-poster{width:100%;height:100%;object-fit:cover}.Player-play{position:absolute;left:50%;top:50%;
transform:translate(-50%,-50%);width:72px;height:72px;border-radius:50%;border:0;
background:rgba(0,0,0,.6);color:#fff;font-size:28px}</style>
</head>
<body>
<div id="player" class="Player"><img class="Player-poster" src="/thumbs/{{id}}-960.jpg" alt=""><button
 class="Player-play" type="button" aria-label="Play">&#9654;</button></div>
<script>window.__PLAYER__={"id":{{id}},"title":"{{json_title}}","posterUri":"{{json_poster}}","videoUri":"{{json_video}}","w":1280,"h":720,"duration":{{duration}},"autoplay":false,"loop":false,"tracks":[],"share":"{{json_share}}"};</script>
<script src="/static/js/player.8c1d07.js"></script>
<script>ClipsPlayer.mount(document.getElementById("player"),window.__PLAYER__);</script>
</body>
</html>
)html";

// Stands alone, without the shared header and footer. The path comes from the request and must be
// HTML-escaped, so that /a<b is shown as typed instead of being parsed as a tag. The 404 in the
// heading is plain text; the HTTP status has to be set by the code that sends the page.
inline constexpr std::string_view kNotFoundPage = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Not found | Clips</title>
</head>
<body>
<h1>404 &mdash; nothing here</h1>
<p>No page at <code>{{path}}</code>. <a href="/">Back to fresh clips</a></p>
</body>
</html>
)html";

}  // namespace demo_site::templates

#endif  // CLIPCOMB_TOOLS_DEMO_SITE_TEMPLATES_H_
