// Fuzz target: the text lookups (pager::ParseHref, pager::StupidJson) and
// the rule that turns an escaped link into the address requested
// (clipcomb::AddressOfLink, LinkFromAddress).
//
// Property:
//  - ParseHref(str) never crashes; it succeeds exactly when str holds
//    `href="` and a later double quote, and then gives the bytes between
//    them.
//  - StupidJson(key, str) never crashes; wherever the first `"key":` in
//    str is followed (after JSON white space) by a string that a strict
//    JSON decoder (nlohmann::json) accepts, StupidJson gives that
//    decoder's value.
//  - AddressOfLink(LinkFromAddress(a)) == a for any bytes a. For each
//    element of the tree parsed from str whose first attribute is href
//    (no prefix) and whose name holds no double quote, ParseHref of its
//    serialization succeeds and AddressOfLink of the link is the href
//    value itself: the address requested for a listing link is the one
//    the page wrote.
//  - All of it takes at most 100 ms of CPU time for an input of up to
//    64 KB (the reference decoder excluded).
//
// Input: the key (FuzzedDataProvider's random-length string), then str.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "html/html.h"
#include "page.h"
#include "pager/extract.h"
#include "pager/node_string.h"

namespace {

using fuzz::Expect;

// Keeps the value when the first JSON value read is a string; stops at
// anything else.
class FirstString : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> value;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t& text) override {
    value = text;
    return false;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// The strict decoder's string after the first `"key":` in `str`, or
// nullopt when what follows is not a string it accepts.
std::optional<std::string> ReferenceValue(const std::string& key, std::string_view str) {
  const size_t found = str.find("\"" + key + "\":");
  if (found == std::string_view::npos) return std::nullopt;
  std::string_view rest = str.substr(found + key.size() + 3);
  // The decoder would also pass over a byte-order mark at the start of its
  // input; a page's text has none there.
  if (rest.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  FirstString sax;
  nlohmann::json::sax_parse(rest.begin(), rest.end(), &sax, nlohmann::json::input_format_t::json,
                            /*strict=*/false);
  return sax.value;
}

void CheckParseHref(std::string_view str, fuzz::TimeLimit* limit) {
  std::string href = "stale";
  const base::Status status = limit->Run([&] { return pager::ParseHref(str, &href); });
  const size_t start = str.find("href=\"");
  const size_t end = start == std::string_view::npos ? start : str.find('"', start + 6);
  if (end == std::string_view::npos) {
    Expect(!status.ok() && status.message() == "Not found" && href.empty(),
           "ParseHref fails with \"Not found\" and an empty link when href=\"...\" is missing");
    return;
  }
  Expect(status.ok(), "ParseHref finds href=\"...\"");
  Expect(href == str.substr(start + 6, end - start - 6), "ParseHref gives the bytes between the quotes");
}

void CheckListingLinks(std::string_view str, fuzz::TimeLimit* limit) {
  const std::unique_ptr<html::Document> doc = html::Parse(str);
  const html::Node& root = doc->root();
  size_t budget = 8 * str.size() + 4096;
  for (const html::Node* n = &root; n != nullptr; n = fuzz::NextInOrder(n, &root)) {
    if (!fuzz::IsElement(*n) || n->attributes.empty()) continue;
    const html::Attribute first = n->attributes[0];
    if (first.prefix.size() > 0 || first.key != std::string_view("href")) continue;
    if (std::string_view(n->name).find('"') != std::string_view::npos) continue;
    // Each element is written with its subtree; a budget keeps nested
    // links from making the work quadratic.
    const std::string written = limit->Run([&] { return pager::NodeString(*n); });
    if ((budget -= std::min(budget, written.size())) == 0) return;
    std::string link;
    const base::Status status = limit->Run([&] { return pager::ParseHref(written, &link); });
    Expect(status.ok(), "a link is found in a serialized element whose first attribute is href");
    Expect(limit->Run([&] { return clipcomb::AddressOfLink(link); }) == std::string_view(first.value),
           "the address requested for a link is the href value the page holds", link);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string key = provider.ConsumeRandomLengthString();
  const std::string str = provider.ConsumeRemainingBytesAsString();
  fuzz::TimeLimit limit(data, size);

  CheckParseHref(str, &limit);

  const std::string value = limit.Run([&] { return pager::StupidJson(key, str); });
  if (std::optional<std::string> reference = ReferenceValue(key, str)) {
    Expect(value == *reference, "StupidJson agrees with a strict JSON decoder", *reference);
  }

  const std::string link = limit.Run([&] { return clipcomb::LinkFromAddress(str); });
  Expect(limit.Run([&] { return clipcomb::AddressOfLink(link); }) == str, "AddressOfLink undoes LinkFromAddress");

  CheckListingLinks(str, &limit);
  limit.Check();
  return 0;
}
