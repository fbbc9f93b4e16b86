#include "page.h"

#include <utility>

#include "css/selector.h"
#include "logger.h"
#include "pager/extract.h"
#include "pager/node_string.h"
#include "progress.h"
#include "site.h"

namespace clipcomb {
namespace {

constexpr char kNoEmbedNote[] = "embed_video_url Not found in page";
constexpr char kPicturesNote[] = "Pictures not implemented yet";

// Sets `*content` to the "content" attribute of the first element matching
// `selector_text`, if any.
base::Status MetaContent(const html::Document& dom, const char* selector_text, std::optional<std::string>* content) {
  css::Selector selector;
  base::Status error = css::Selector::Compile(selector_text, &selector);
  if (error.ok()) *content = pager::GetAttr(selector.MatchFirst(dom.root()), "content");
  return error;
}

}  // namespace

std::string ClassifyType(std::string_view url) {
  if (url.find("/video/") != std::string_view::npos) return "video";
  if (url.find("/pictures/") != std::string_view::npos) return "pictures";
  return "";
}

Page PageCreator(const std::string& url, pager::Download download) {
  if (!download.error.ok()) logger::Fatal(download.error);
  if (download.body) progress::BytesReceived(download.body->size());
  Page page;
  page.Url = url;
  page.Type = ClassifyType(url);
  page.Dom = html::Parse(download.body);  // the tree points into the shared body
  page.Text = std::move(download.body);
  return page;
}

std::string AddressOfLink(const std::string& link) { return pager::UnescapeHtml(link); }

std::string LinkFromAddress(const std::string& address) { return pager::EscapeHtml(address); }

base::Status Page::GetItems() {
  css::Selector selector;
  base::Status error = css::Selector::Compile(kListingEntrySelector, &selector);
  if (!error.ok()) return error;
  for (const html::Node* match : selector.MatchAll(Dom->root())) {
    std::string link;
    error = pager::ParseHref(pager::NodeStringOutsideTemplates(*match), &link);
    if (!error.ok()) return error;
    Hrefs.Insert(std::move(link));
  }
  return base::Status::OK();
}

base::Status Page::GetInfo() {
  std::optional<std::string> title, thumbnail;
  base::Status error = MetaContent(*Dom, kDescriptionSelector, &title);
  if (error.ok()) error = MetaContent(*Dom, kImageSelector, &thumbnail);
  Title = title.value_or("");
  Thumbnail = thumbnail.value_or("");
  return error;
}

PostDetails Page::GetByType() {
  PostDetails details;
  details.error = GetInfo();
  if (!details.error.ok()) return details;
  if (Type == "video") {
    details.error = MetaContent(*Dom, kEmbedSelector, &details.embed);
    if (details.error.ok() && !details.embed) details.note = kNoEmbedNote;
  } else if (Type == "pictures") {
    details.note = kPicturesNote;
  } else {
    details.error = GetItems();
  }
  return details;
}

void Page::GetVideo(const Page& embed) { VideoUri = pager::StupidJson(kVideoKey, *embed.Text); }

void Page::DropBody() {
  Text.reset();
  Dom.reset();
}

}  // namespace clipcomb
