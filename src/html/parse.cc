#include "html/parse.h"

#include <cstring>
#include <utility>

#include "html/tokenizer.h"
#include "html/tree_builder.h"

namespace html {

// Sets up a Document for one parse: its input and the arena's first chunk.
class DocumentBuilder {
 public:
  static std::unique_ptr<Document> Build(std::shared_ptr<const std::string> owned, std::string_view text,
                                         Scripting scripting, bool copy, const std::string_view* context_name,
                                         Namespace context_ns) {
    auto doc = std::make_unique<Document>();
    // A tree takes about three times as much memory as its input when that
    // is all markup, much less when it is mostly text; start small and let
    // the arena grow.
    if (copy) {
      doc->arena_.SizeHint(text.size() + text.size() / 2);
      text = doc->arena_.Copy(text);
    } else {
      doc->arena_.SizeHint(text.size() / 2);
      doc->text_ = std::move(owned);
    }
    Tokenizer tokenizer(text);
    TreeBuilder builder(doc.get(), &tokenizer, text, scripting == Scripting::kOn);
    if (context_name != nullptr) {
      builder.BuildFragment(*context_name, context_ns);
    } else {
      builder.BuildDocument();
    }
    return doc;
  }
};

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

}  // namespace

std::unique_ptr<Document> Parse(std::string_view text, Scripting scripting) {
  return DocumentBuilder::Build(nullptr, WithoutByteOrderMark(text), scripting, true, nullptr, Namespace::kHtml);
}

std::unique_ptr<Document> Parse(std::shared_ptr<const std::string> text, Scripting scripting) {
  if (text == nullptr) return Parse(std::string_view(), scripting);
  const std::string_view view = WithoutByteOrderMark(*text);
  return DocumentBuilder::Build(std::move(text), view, scripting, false, nullptr, Namespace::kHtml);
}

std::unique_ptr<Document> ParseFragment(std::string_view text, std::string_view context_name, Namespace context_ns,
                                        Scripting scripting) {
  return DocumentBuilder::Build(nullptr, text, scripting, true, &context_name, context_ns);
}

}  // namespace html
