#include "page.h"

#include <utility>

#include "logger.h"
#include "css/selector.h"
#include "site.h"

namespace clipcomb {
namespace {

css::Selector CompileOrDie(const char* text) {
  css::Selector selector;
  base::Status error = css::Selector::Compile(text, &selector);
  if (!error.ok()) logger::Fatal(error);
  return selector;
}

// The "content" attribute of the first element matching `selector_text`.
std::optional<std::string> MetaContent(const html::Document& dom, const char* selector_text) {
  css::Selector selector = CompileOrDie(selector_text);
  return pager::GetAttr(selector.MatchFirst(dom.root()), "content");
}

}  // namespace

std::string ClassifyType(std::string_view url) {
  if (url.find("/video/") != std::string_view::npos) return "video";
  if (url.find("/pictures/") != std::string_view::npos) return "pictures";
  return "";
}

Page MakePage(const std::string& url, pager::Download download) {
  if (!download.error.ok()) logger::Fatal(download.error);
  Page page;
  page.Url = url;
  page.Type = ClassifyType(url);
  page.Dom = html::Parse(*download.body);
  page.Text = std::move(download.body);
  return page;
}

Page PageCreator(const std::string& url) { return MakePage(url, pager::GetPage(AddressOfLink(url))); }

std::optional<Page> ListingPageCreator(const std::string& url) {
  pager::Download download = pager::GetPage(AddressOfLink(url));
  if (!download.error.ok() && (download.status == 404 || download.status == 410)) return std::nullopt;
  return MakePage(url, std::move(download));
}

std::string AddressOfLink(const std::string& link) { return pager::UnescapeHtml(link); }

std::string LinkFromAddress(const std::string& address) { return pager::EscapeHtml(address); }

LinkSet& Page::GetItems() {
  css::Selector selector = CompileOrDie(kListingEntrySelector);
  for (const html::Node* match : selector.MatchAll(Dom->root())) {
    std::string link;
    base::Status error = pager::ParseHref(pager::NodeString(*match), &link);
    if (!error.ok()) logger::Fatal(error);
    Hrefs.Insert(std::move(link));
  }
  return Hrefs;
}

void Page::GetInfo() {
  Title = MetaContent(*Dom, kDescriptionSelector).value_or("");
  Thumbnail = MetaContent(*Dom, kImageSelector).value_or("");
}

std::optional<std::string> Page::EmbedAddress() const {
  std::optional<std::string> address = MetaContent(*Dom, kEmbedSelector);
  if (!address) logger::Log("embed_video_url Not found in page");
  return address;
}

void Page::TakeVideoUri(const Page& embed) { VideoUri = pager::StupidJson(kVideoKey, *embed.Text); }

void Page::ReadVideoFrom(const std::string& address) { TakeVideoUri(PageCreator(LinkFromAddress(address))); }

void Page::GetVideo() {
  if (std::optional<std::string> address = EmbedAddress()) ReadVideoFrom(*address);
}

std::optional<std::string> Page::DetailsBeforeEmbed() {
  GetInfo();
  if (Type == "video") return EmbedAddress();
  if (Type == "pictures") {
    logger::Log("Pictures not implemented yet");
  } else {
    GetItems();
  }
  return std::nullopt;
}

void Page::GetByType() {
  if (std::optional<std::string> address = DetailsBeforeEmbed()) ReadVideoFrom(*address);
}

void Page::DropBody() {
  Text.reset();
  Dom.reset();
}

}  // namespace clipcomb
