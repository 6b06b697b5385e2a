#include "guiutil/file_list_csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::guiutil {
namespace {

TEST(CsvField, QuotesOnlyWhatReadersWouldMisread) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"photo.jpg", "photo.jpg"},
      {"a,b.jpg", "\"a,b.jpg\""},
      {"say \"hi\".png", "\"say \"\"hi\"\".png\""},
      {"\"", "\"\"\"\""},
      {"two\nlines.jpg", "\"two\nlines.jpg\""},
      {"cr\r.jpg", "\"cr\r.jpg\""},
      {" lead.jpg", "\" lead.jpg\""},
      {"\tlead.jpg", "\"\tlead.jpg\""},
      {"\vlead", "\"\vlead\""},
      {"\flead", "\"\flead\""},
      {"trail ", "trail "},  // only a leading space is at risk
      {"in side", "in side"},
      {"semi;colon", "semi;colon"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},  // no-break space is not ASCII white space
  };
  for (const Case& c : cases) EXPECT_EQ(csvField(c.in), c.want) << c.in;
}

TEST(FileListCSV, RecordsWithoutHeaderOrTrailingLineFeeds) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    Rows rows;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{{"a.jpg", "/p", "1 KB"}}, "a.jpg,/p,1 KB"},
      {{{"a.jpg", "/p"}, {"b,c.png", "/q"}}, "a.jpg,/p\n\"b,c.png\",/q"},
      {{{"a.jpg", "", "Done"}}, "a.jpg,,Done"},
      // A line feed inside a quoted field stays; the quote ends the text.
      {{{"x", "last\n"}}, "x,\"last\n\""},
      {{{"new\nline.jpg", "/p"}, {"b.jpg", "/p"}}, "\"new\nline.jpg\",/p\nb.jpg,/p"},
      {{{"a"}, {}}, "a"},  // an empty last row adds only a line feed, which goes
      {{{}, {}}, ""},
      {{{}, {"b"}}, "\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileListCSV(c.rows), c.want) << c.want;
}

TEST(StatusFieldText, DetailThenDifferingTooltip) {
  struct Case {
    const char* cell;
    const char* detail;
    const char* tooltip;
    const char* want;
  } cases[] = {
      {"Error", "cannot read", "tip", "Error (cannot read)"},
      {"Error", "  cannot read \n", "", "Error (cannot read)"},
      {"Error", "", "no such file", "Error (no such file)"},
      {"Error", " \t", " no such file ", "Error (no such file)"},
      {"Done", "", "Done", "Done"},
      {"Done", "", "  Done ", "Done"},  // the same once trimmed
      {" Done", "", "Done", " Done"},   // the cell text itself is kept as it is
      {"Done", "", "", "Done"},
      {"Done", "", "   ", "Done"},
      {"", "", "", ""},
      {"", "", "why", " (why)"},
  };
  for (const Case& c : cases) EXPECT_EQ(statusFieldText(c.cell, c.detail, c.tooltip), c.want) << c.want;
}

}  // namespace
}  // namespace vesk::guiutil
