// The index's own texts: bytes made UTF-8, JSON strings read back by a JSON
// parser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "index/json.h"

namespace rc {
namespace {

// Well-formed UTF-8 must pass unchanged, and bytes that are not are read one at a time as code
// page 437: a lone C3 becomes U+251C, and F4 90 80 80, which would encode 110000 hex, past the
// last code point 10FFFF, becomes four characters.
TEST(Index, BytesBecomeUtf8) {
  struct {
    const char* name;
    // A std::string and no char pointer, because the last row holds a NUL that would end a C
    // string after its first byte.
    std::string in;
    std::string out;
  } rows[] = {
      {"ascii", "Apple Cake", "Apple Cake"},
      {"utf8_kept", "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\x65", "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\x65"},
      {"utf8_three_bytes", "\xe2\x94\x80 box", "\xe2\x94\x80 box"},
      {"utf8_four_bytes", "\xf0\x9f\x8d\xb0", "\xf0\x9f\x8d\xb0"},
      {"cp437_letters", "Cr\x8ame br\x96l\x82\x65", "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\x65"},
      {"cp437_box", "\xc4\xc4\xcd", "\xe2\x94\x80\xe2\x94\x80\xe2\x95\x90"},
      {"cp437_last", "\xfe\xff", "\xe2\x96\xa0\xc2\xa0"},
      {"lone_lead_byte", "\xc3", "\xe2\x94\x9c"},
      {"lead_without_follower", "\xc3x", "\xe2\x94\x9cx"},
      {"overlong_two", "\xc0\xaf", "\xe2\x94\x94\xc2\xbb"},
      {"overlong_three", "\xe0\x80\xaf", "\xce\xb1\xc3\x87\xc2\xbb"},
      {"surrogate", "\xed\xa0\x80", "\xcf\x86\xc3\xa1\xc3\x87"},
      {"past_the_last", "\xf4\x90\x80\x80", "\xe2\x8c\xa0\xc3\x89\xc3\x87\xc3\x87"},
      {"control_bytes_kept", std::string("a\0b\x1b", 4), std::string("a\0b\x1b", 4)},
  };
  for (const auto& r : rows) EXPECT_EQ(asutf8(r.in), r.out) << r.name;
}

// Whatever the text, the JSON string made of it reads back as that text.
TEST(Index, JsonStringsReadBack) {
  std::string every;
  // Ascending order puts no continuation byte after a lead byte, so none of the high bytes forms a
  // valid sequence.
  for (int c = 1; c < 256; ++c) every.push_back(static_cast<char>(c));
  const std::string texts[] = {
      "plain",        "quote \" and backslash \\",    "tab\tnew line\ncarriage\r",
      "\b\f\x01\x1f", std::string("nul\0inside", 10), asutf8(every),
  };
  for (const std::string& t : texts) {
    // Fresh for each text, since appendjson adds to what is there and the parser rejects two
    // values in a row.
    std::string json;
    appendjson(json, t);
    EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), t) << json;
    // The parser would accept a line feed outside the quotes as blank space, so its absence is
    // checked separately.
    EXPECT_EQ(json.find('\n'), std::string::npos);  // one entry a line
  }
}

}  // namespace
}  // namespace rc
