/*
 * Answers the page lookups with fixed results: nothing is found and escaping returns its text
 * unchanged; a binary links this or extract.cc, not both.
 */
#include "pager/pager.h"
namespace pager {
std::optional<std::string> GetAttr(const html::Node*, std::string_view) { return std::nullopt; }
std::string NodeString(const html::Node&) { return ""; }
std::string EscapeHtml(std::string_view t) { return std::string(t); }
std::string UnescapeHtml(std::string_view t) { return std::string(t); }
Status ParseHref(std::string_view, std::string*) { return Status::Error("Not found"); }
std::string StupidJson(std::string_view, std::string_view) { return ""; }
}
