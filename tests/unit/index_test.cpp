// The index's own texts: bytes made UTF-8, JSON strings read back by a JSON
// parser, numbers, and the entry's line written in place held to the line
// made a piece at a time.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "index/entries.h"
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

// The line of an entry made as the index made it before its lines were
// written in place: a piece at a time, each text made UTF-8 and then escaped
// a byte at a time, each number through to_chars.
void escaped(std::string& out, std::string_view utf8) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : utf8) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20) {
      const char* named = c == '\n'   ? "\\n"
                          : c == '\r' ? "\\r"
                          : c == '\t' ? "\\t"
                          : c == '\b' ? "\\b"
                          : c == '\f' ? "\\f"
                                      : nullptr;
      if (named != nullptr) {
        out.append(named);
      } else {
        out.append("\\u00");
        out.push_back(hex[u >> 4]);
        out.push_back(hex[u & 15]);
      }
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

void number(std::string& out, std::uint64_t v) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, end);
}

void textornull(std::string& out, std::string_view text) {
  if (text.empty()) {
    out.append("null");
  } else {
    escaped(out, asutf8(text));
  }
}

std::string pieceatatime(const EntryFields& e, std::uint32_t earlier) {
  std::string o = "{\"n\":";
  number(o, e.n);
  o.append(",\"title\":");
  textornull(o, e.title);
  o.append(",\"categories\":[");
  for (std::size_t i = 0; i < e.categories->size(); ++i) {
    if (i > 0) o.push_back(',');
    escaped(o, asutf8((*e.categories)[i]));
  }
  o.append("],\"yield\":");
  textornull(o, e.yield);
  o.append(",\"sender\":");
  textornull(o, e.sender);
  o.append(",\"date\":");
  textornull(o, e.date);
  o.append(",\"posted\":");
  if (auto day = posted(e.date)) {
    o.push_back('"');
    o.append(day->data(), day->size());
    o.push_back('"');
  } else {
    o.append("null");
  }
  o.append(",\"credit\":\"").append(creditnames[static_cast<int>(e.credit)]);
  o.append("\",\"line\":");
  number(o, e.line);
  o.append(",\"end_line\":");
  number(o, e.endline);
  o.append(",\"offset\":");
  number(o, e.offset);
  o.append(",\"length\":");
  number(o, e.length);
  o.append(",\"joined\":");
  number(o, e.joins);
  o.append(",\"notice\":");
  if (e.notice == Notice::none) {
    o.append("null");
  } else {
    o.push_back('"');
    o.append(noticenames[static_cast<int>(e.notice)]).push_back('"');
  }
  o.append(",\"duplicate_of\":");
  if (earlier == 0) {
    o.append("null");
  } else {
    number(o, earlier);
  }
  o.append("}\n");
  return o;
}

// The line written in place, in room of exactly the bytes the writer asks
// for (so that the sanitizers see a byte written past it).
std::string inplace(const EntryFields& e, std::uint32_t earlier) {
  std::size_t room = entryroom(e);
  std::vector<char> entry(room);
  char* end = putentry(entry.data(), e);
  EXPECT_LE(static_cast<std::size_t>(end - entry.data()), room);
  std::string line(entry.data(), end);
  std::vector<char> last(lastroom);
  char* lastend = putlast(last.data(), earlier);
  EXPECT_LE(static_cast<std::size_t>(lastend - last.data()), lastroom);
  line.append(last.data(), lastend);
  return line;
}

// Numbers at the edges of their digits and of their types.
TEST(Index, NumbersWrittenInPlace) {
  std::vector<std::uint64_t> values = {0,
                                       1,
                                       9,
                                       10,
                                       11,
                                       99,
                                       100,
                                       101,
                                       12345678,
                                       std::numeric_limits<std::uint32_t>::max(),
                                       std::numeric_limits<std::uint64_t>::max()};
  for (std::uint64_t p = 1; p <= std::numeric_limits<std::uint64_t>::max() / 10; p *= 10) {
    values.push_back(p * 10 - 1);
    values.push_back(p * 10);
  }
  for (int bits = 1; bits < 64; ++bits) {
    values.push_back((std::uint64_t{1} << bits) - 1);
    values.push_back(std::uint64_t{1} << bits);
  }
  for (std::uint64_t v : values) {
    std::string want;
    number(want, v);
    char room[decimalroom];
    char* end = putdecimal(room, v);
    EXPECT_EQ(std::string(room, end), want);
  }
}

// Every byte in every place of a word of eight and past it: the string is
// the one made UTF-8 and then escaped a byte at a time.
TEST(Index, JsonStringsAsEscapedOneByteAtATime) {
  std::vector<std::string> texts = {"",
                                    "plain",
                                    "eight by",
                                    "sixteen bytes ok",
                                    "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80 box of three",
                                    "seven b\xc3\xa9 across",
                                    "\xc3"};
  std::string every;
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
  texts.push_back(every);
  for (int c = 0; c < 256; ++c) {
    for (std::size_t at : {0, 3, 7, 8, 9, 15}) {
      std::string t(17, 'x');
      t[at] = static_cast<char>(c);
      texts.push_back(t);
    }
  }
  // Texts of each length up to three words, with a byte to be done
  // something to, or a UTF-8 sequence, in each place.
  for (std::size_t n = 1; n <= 24; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (std::string_view odd :
           {"\"", "\\", "\x01", "\x7f", "\x80", "\xc3\xa9", "\xe2\x94\x80"}) {
        std::string t(n, 'y');
        t.replace(at, 1, odd);
        texts.push_back(t);
      }
    }
  }
  for (const std::string& t : texts) {
    std::string want;
    escaped(want, asutf8(t));
    std::string got;
    appendjson(got, t);
    EXPECT_EQ(got, want);
  }
}

// The entry written in place is the entry made a piece at a time, byte for
// byte, for fields at their edges.
TEST(Index, EntryWrittenInPlaceAsMadeAPieceAtATime) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const std::uint32_t most32 = std::numeric_limits<std::uint32_t>::max();
  const std::vector<std::string> none;
  const std::vector<std::string> one = {"Desserts"};
  const std::vector<std::string> several = {"Main dish", "Cr\x8ame", "a \"b\" \\c", "\x01\x1f",
                                            std::string(4096, '\xcd')};
  const std::string title4096 = std::string(4095, 'T') + "\x82";
  const std::string yield4096(4096, 'y');
  const std::string controls(300, '\x01');
  struct Row {
    const char* name;
    EntryFields e;
    std::uint32_t earlier;
  };
  auto fields = [&](std::uint32_t n, std::string_view title, const std::vector<std::string>& cats,
                    std::string_view yield, std::string_view sender, std::string_view date) {
    EntryFields e;
    e.n = n;
    e.title = title;
    e.categories = &cats;
    e.yield = yield;
    e.sender = sender;
    e.date = date;
    return e;
  };
  std::vector<Row> rows = {
      {"all_null_and_zero", fields(0, "", none, "", "", ""), 0},
      {"nine", fields(9, "Apple Pie", one, "4 servings", "JOE COOK", "02-14-95"), 9},
      {"ten", fields(10, "Apple Pie", one, "4", "JOE COOK", "02/14/1995 12:00"), 10},
      {"escapes", fields(1, "Say \"cheese\"\t\\ now\r", several, "\b\f", "a\nb", "x\x7f"), 2},
      {"cp437_and_utf8",
       fields(2, "Cr\x8ame br\x96l\x82\x65", one, "\xe2\x94\x80", "\xc4\xc4\xcd",
              "\xf0\x9f\x8d\xb0"),
       1},
      {"long_title", fields(3, title4096, several, yield4096, "S", "D"), 0},
      {"controls_everywhere", fields(most32, controls, several, controls, controls, controls),
       most32},
  };
  rows[1].e.credit = Credited::header;
  rows[1].e.notice = Notice::unexpected;
  rows[2].e.credit = Credited::text;
  rows[2].e.notice = Notice::missing;
  rows[2].e.line = 9;
  rows[2].e.endline = 10;
  rows[2].e.offset = 99;
  rows[2].e.length = 100;
  rows[2].e.joins = 9;
  rows[3].e.notice = Notice::ended;
  for (std::size_t i = 5; i < rows.size(); ++i) {
    rows[i].e.line = rows[i].e.endline = rows[i].e.offset = rows[i].e.length = most;
    rows[i].e.joins = most32;
    rows[i].e.credit = Credited::header;
    rows[i].e.notice = Notice::missing;
  }
  rows[4].e.offset = most - 1;
  rows[4].e.length = std::uint64_t{1} << 63;
  for (const Row& r : rows) {
    std::string want = pieceatatime(r.e, r.earlier);
    EXPECT_EQ(inplace(r.e, r.earlier), want) << r.name;
    // The line is JSON, one a line.
    EXPECT_EQ(want.find('\n'), want.size() - 1) << r.name;
    nlohmann::json read = nlohmann::json::parse(want);
    EXPECT_EQ(read["n"], r.e.n) << r.name;
    EXPECT_EQ(read["length"], r.e.length) << r.name;
  }
}

}  // namespace
}  // namespace rc
