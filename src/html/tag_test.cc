#include "html/tag.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace html {
namespace {

TEST(TagTest, EveryKnownNameFindsItsOwnTag) {
  for (size_t i = 1; i < static_cast<size_t>(Tag::kCount); ++i) {
    const Tag tag = static_cast<Tag>(i);
    const std::string_view name = TagName(tag);
    ASSERT_FALSE(name.empty()) << i;
    EXPECT_EQ(LookupTag(name), tag) << name;
  }
}

// Names that share what the table is keyed by with known ones (length,
// first, middle and last byte), or are one byte off, must not be taken for
// them.
TEST(TagTest, NamesNotInTheListAreUnknown) {
  const char* const cases[] = {
      "",
      "dvi",
      "d-v",
      "dav",
      "spam",
      "spxn",
      "bitton",
      "buttom",
      "butto",
      "buttonn",
      "tabel",
      "tbl",
      "foreignobjec",
      "x-div",
      "my-table",
      "lineargrad",
      "h7",
      "h0",
      "svg:svg",
      "DIV",
      "Div",
      "a ",
      " a",
      "aa",
      "imgimg",
      "tempalte",
      "selectedcontents",
      "fecomponenttransferr",
      "feturbulencf",
      "annotation_xml",
  };
  for (const char* name : cases) EXPECT_EQ(LookupTag(name), Tag::kUnknown) << '"' << name << '"';
  EXPECT_EQ(LookupTag(std::string(1000, 'a')), Tag::kUnknown);
  EXPECT_EQ(LookupTag(std::string_view("div\0", 4)), Tag::kUnknown);
  EXPECT_EQ(TagName(Tag::kUnknown), "");
}

}  // namespace
}  // namespace html
