// Writes a large mail capture for the benchmark: messages with headers, chat,
// Meal-Master recipes, taglines, and now and then a recipe continued in the
// next message. The same size and shape always give the same bytes.
//
//   gencapture MIB [SHAPE [SEED]] > capture.txt
//   gencapture 16k > small.txt     (a size in KiB)
//   gencapture 160000r distinct    (a number of recipes, for the last two)
//   gencapture 900 archive 2       (other bytes of the same shape)
//
// Shapes:
//   friendly  recipes of 30 to 80 lines, long lines of prose, CR LF (the default)
//   archive   shaped like real archives: recipes of 18 to 36 lines, some 900
//             bytes and 33 bytes a line, a header before every one or two
//             recipes, LF
//   odd       many odd lines: long lines (up to 3000 bytes), lines that begin
//             with dashes or M's, lines of '=', "MM" and "ued" inside lines,
//             bytes above 127, a header before every recipe; CR LF
//   line      one line without a line end
//   random    random bytes
//   recipes   a recipe archive: the recipes of `archive`, one after another,
//             without headers or chat, LF
//   headed    as `archive`, but a message header before every recipe
//   short     short messages, as where a capture is dense: a header before
//             every recipe, in one of two styles (lines of '=', or a frame
//             of UTF-8 box characters), short chat messages between, lines
//             of '=' in the text, and one recipe in three continued in the
//             next message; LF
//   onerecipe a message header and one recipe of the whole size, its
//             lines those of `archive`'s recipes; LF
//
// Shapes no real capture has, each one line over and over, made to find the
// inputs on which a run would do the most work for its size (LF):
//   titles     one recipe in which every line is a title line
//   continued  one recipe in which every line says it is continued in the
//              next message
//   continuedeq  the same with a line of eleven '=' after each of them
//   starts     every line a start line
//   highbbs    every line begins with a byte above 127 and names a BBS
//   distinct   small recipes, each one different: a title, a line that
//              holds its number and eight random bytes, and "x salt"
//   crowded    the same, the eight bytes chosen so that every recipe's
//              unkeyed 64-bit digest of an earlier index (eight bytes at a
//              time: h = (h ^ w) * 0x9E3779B97F4A7C15, h ^= h >> 32; a last
//              word with 0x80 after the bytes; h ^ h >> 29) ends in the same
//              24 bits, so that all of them fall on one place of its table
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

std::uint64_t seed = 0x9e3779b97f4a7c15ULL;

std::uint64_t next() {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return seed;
}

std::size_t pick(std::size_t n) {
  return static_cast<std::size_t>(next() % n);
}

const char* const names[] = {"MARGARET HOLLIS", "ED KOWALSKI",    "RECIPE FAN",   "JUDY SMITH",
                             "BOB O'NEILL",     "ANNA LINDQVIST", "CARLOS REYES", "PAT MURPHY"};
const char* const dishes[] = {"Harvest Squash Soup", "Oatmeal Batter Bread", "Applesauce Cake",
                              "Chicken Paprikash",   "Lemon Bars",           "Black Bean Chili",
                              "Potato Leek Pie",     "Ginger Snaps",         "Spinach Lasagna"};
const char* const foods[] = {
    "Flour",         "Sugar",    "Butter",          "Onion, chopped", "Garlic, minced",
    "Chicken stock", "Salt",     "Black pepper",    "Eggs",           "Milk",
    "Baking soda",   "Cinnamon", "Carrots, sliced", "Tomatoes, diced"};
const char* const units[] = {"c ", "tb", "ts", "lb", "oz", "pk", "lg", "md"};
const char* const words[] = {"the",   "stir",    "until", "smooth",  "and", "bake",
                             "at",    "350F",    "for",   "minutes", "add", "slowly",
                             "heat",  "through", "serve", "with",    "a",   "green",
                             "salad", "cool",    "on",    "a",       "rack"};

enum class Shape {
  friendly,
  archive,
  odd,
  line,
  random,
  recipes,
  titles,
  continued,
  continuedeq,
  starts,
  highbbs,
  headed,
  distinct,
  crowded,
  shorts,
  onerecipe
};
Shape shape = Shape::friendly;

std::string out;

void line(const std::string& s) {
  out += s;
  out += shape == Shape::friendly || shape == Shape::odd ? "\r\n" : "\n";
}

// A line of the odd shape now and then: long, or beginning like a line that
// matters, or holding a mark that keeps a line from being plain.
void oddline() {
  switch (pick(8)) {
    case 0:
      line(std::string(180 + pick(2820), static_cast<char>('a' + pick(26))));
      break;
    case 1:
      line("--- a line of three dashes");
      break;
    case 2:
      line("Mix the MMMMM well, then more MM");
      break;
    case 3:
      line(std::string(20 + pick(60), '='));
      break;
    case 4:
      line("  continued, glued and subdued");
      break;
    case 5:
      line("\xc9\xcd\xcd\xcd\xbb a box");
      break;
    case 6:
      line("-- two dashes");
      break;
    default:
      line("mmmm hmm");
      break;
  }
}

void header(int number, int day) {
  line(std::string(79, '='));
  line(" BBS: The Kitchen Table BBS");
  char buf[128];
  std::snprintf(buf, sizeof buf, "Date: %02d-%02d-94 (%02d:%02d)  Number: %d", 1 + day % 12,
                1 + day % 28, static_cast<int>(pick(24)), static_cast<int>(pick(60)), number);
  line(buf);
  line(std::string("From: ") + names[pick(8)] + "  Refer#: NONE");
  line("  To: ALL  Recvd: NO");
  line(std::string("Subj: ") + dishes[pick(9)] + "  Conf: (12) Cooking");
  line(std::string(79, '-'));
}

// A header framed in box characters (U+2500, three bytes in UTF-8), its
// fields in two columns, as some readers write them.
void boxheader(int number, int day) {
  std::string rule;
  for (int i = 0; i < 60; ++i) rule += "\xe2\x94\x80";
  char buf[160];
  std::snprintf(buf, sizeof buf, "\xe2\x94\x80 Area: COOKING         |%d ", 10 + day % 50);
  line(buf + rule.substr(0, 3 * 44));
  std::snprintf(buf, sizeof buf, "  Msg#: %-6d %36s Date: %02d-%02d-94  %02d:%02d", number, "",
                1 + day % 12, 1 + day % 28, static_cast<int>(pick(24)), static_cast<int>(pick(60)));
  line(buf);
  std::snprintf(buf, sizeof buf, "  From: %-40s Read: No     Replied: No", names[pick(8)]);
  line(buf);
  line("    To: All                                      Mark:");
  line(std::string("  Subj: ") + dishes[pick(9)]);
  line(rule.substr(0, 3 * 58));
}

std::string prose() {
  std::string s = " ";
  bool archive = shape == Shape::archive || shape == Shape::recipes || shape == Shape::headed ||
                 shape == Shape::shorts || shape == Shape::onerecipe;
  std::size_t width = archive ? 28 + pick(30) : 60;
  while (s.size() < width) {
    s += ' ';
    s += words[pick(23)];
  }
  return s;
}

void tagline() {
  line("");
  line("... A balanced diet is a cookie in each hand.");
  line("--- Blue Wave/DOS v2.30");
  line(" * Origin: The Kitchen Table BBS (1:234/56)");
  line("");
}

// A recipe of `length` lines; when `split` is set it is continued in a next
// message with its own header.
void recipe(std::size_t length, bool split, int& number, int day) {
  line("MMMMM----- Recipe via Meal-Master (tm) v8.05");
  line("");
  line(std::string("      Title: ") + dishes[pick(9)]);
  line(" Categories: Family, Favorites");
  line("      Yield: 6 servings");
  line("");
  std::size_t body = length - 8;
  for (std::size_t i = 0; i < body; ++i) {
    if (split && i == body / 2) {
      line("Continued in next message...");
      tagline();
      if (shape == Shape::shorts && pick(3) != 0) {
        boxheader(++number, day);
      } else {
        header(++number, day);
      }
      line("Continued from previous message");
    }
    if (shape == Shape::odd && pick(3) == 0) oddline();
    if (i < body / 2) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%7zu %s %s", 1 + pick(4), units[pick(8)], foods[pick(14)]);
      line(buf);
    } else {
      line(prose());
    }
  }
  line("");
  line("MMMMM");
}

// The earlier index's digest, step by step, and its steps undone.
constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * golden;
  return h ^ (h >> 32);
}
constexpr std::uint64_t goldeninverse() {
  std::uint64_t x = golden;  // Newton's steps: each doubles the bits that are right
  for (int i = 0; i < 6; ++i) x *= 2 - golden * x;
  return x;
}
// The word w for which mix(h, w) is `to`.
constexpr std::uint64_t wordfor(std::uint64_t h, std::uint64_t to) {
  return ((to ^ (to >> 32)) * goldeninverse()) ^ h;
}
// The h for which mix(h, w) is `to`.
constexpr std::uint64_t before(std::uint64_t to, std::uint64_t w) {
  return wordfor(w, to);
}

std::uint64_t wordof(const char* p) {
  std::uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(p[i]);
  return w;
}

// A byte that the digest takes as it is, in the middle of a line: no blank,
// no letter A to Z, no colon, no control byte.
bool plainbyte(unsigned char c) {
  return (c > 0x20 && c < 0x7F && !(c >= 'A' && c <= 'Z') && c != ':') || c >= 0x80;
}

// A small recipe of its own: the line with its number ends in eight bytes,
// random or chosen to crowd the earlier index's table.
void smallrecipe(std::size_t i) {
  line("MMMMM----- Recipe via Meal-Master (tm) v8.05");
  line("      Title: Salt");
  char head[17];
  std::snprintf(head, sizeof head, "%08zu c salt ", i % 100000000);
  const std::string tail = "\nx salt\n";
  char w[8];
  for (;;) {
    std::uint64_t v = next();
    if (shape == Shape::crowded) {
      // The digest wanted: random above its last 24 bits, which are 0.
      std::uint64_t want = v & ~std::uint64_t{0xFFFFFF};
      std::uint64_t h = want ^ (want >> 29) ^ (want >> 58);
      h = before(before(h, 0x80), wordof(tail.data()));
      std::uint64_t h0 = mix(mix(0x243F6A8885A308D3ULL, wordof(head)), wordof(head + 8));
      v = wordfor(h0, h);
    }
    for (int k = 0; k < 8; ++k) w[k] = static_cast<char>(v >> (8 * k));
    bool plain = true;
    for (char c : w) plain = plain && plainbyte(static_cast<unsigned char>(c));
    if (plain) break;
  }
  line(std::string(head) + std::string(w, 8));
  line("x salt");
  line("MMMMM");
}

}  // namespace

int main(int argc, char** argv) {
  char* unit = nullptr;
  std::size_t size = argc > 1 ? std::strtoull(argv[1], &unit, 10) : 16;
  std::size_t want = (unit != nullptr && (*unit == 'k' || *unit == 'K')) ? size << 10 : size << 20;
  bool bycount = unit != nullptr && *unit == 'r';
  const char* const shapes[] = {
      "friendly",    "archive", "odd",     "line",   "random",   "recipes", "titles", "continued",
      "continuedeq", "starts",  "highbbs", "headed", "distinct", "crowded", "short",  "onerecipe"};
  constexpr std::size_t nshapes = std::size(shapes);
  if (argc > 2) {
    std::size_t i = 0;
    while (i < nshapes && std::string(argv[2]) != shapes[i]) ++i;
    if (i == nshapes) {
      std::fprintf(stderr, "gencapture: no shape %s\n", argv[2]);
      return 2;
    }
    shape = static_cast<Shape>(i);
  }
  // Another seed gives other bytes of the same shape and size.
  if (argc > 3) seed ^= std::strtoull(argv[3], nullptr, 10) * 0xbf58476d1ce4e5b9ULL;
  if (shape == Shape::onerecipe) {
    header(1000, 0);
    line("");
    line("MMMMM----- Recipe via Meal-Master (tm) v8.05");
    line(std::string("      Title: ") + dishes[pick(9)]);
    line("");
    while (out.size() + 64 < want) line(prose());
    line("");
    line("MMMMM");
    out.resize(want < out.size() ? out.size() : want, '\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (shape == Shape::distinct || shape == Shape::crowded) {
    std::size_t count = bycount ? size : want / 64;
    for (std::size_t i = 1; i <= count; ++i) {
      smallrecipe(i);
      if (out.size() > (1u << 20)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::size_t written = 0;
  int number = 1000;
  for (int day = 0; written < want; ++day) {
    if (shape == Shape::line || shape == Shape::random) {
      for (int i = 0; i < 65536; ++i) {
        std::uint64_t v = next();
        for (int k = 0; k < 8; ++k) {
          out += shape == Shape::line ? static_cast<char>('a' + (v & 15)) : static_cast<char>(v);
          v >>= 8;
        }
      }
    } else if (shape == Shape::recipes) {
      for (int r = 0; r < 64; ++r) {
        recipe(18 + pick(19), false, number, day);
        line("");
      }
    } else if (shape == Shape::shorts) {
      // A recipe in a message of its own, now and then a chat message
      // before it, with a line of '=' or a sum in it.
      if (pick(3) == 0) {
        if (pick(3) != 0) {
          boxheader(++number, day);
        } else {
          header(++number, day);
        }
        for (std::size_t k = 2 + pick(4); k > 0; --k) line(prose());
        if (pick(2) == 0) line(std::string(10 + pick(8), '='));
        if (pick(4) == 0) line(" 2 cups = 1 pint, near enough");
        tagline();
      }
      if (pick(3) != 0) {
        boxheader(++number, day);
      } else {
        header(++number, day);
      }
      line("Here is one the family asks for every year.");
      if (pick(3) == 0) line(std::string(12, '='));
      line("");
      recipe(16 + pick(15), pick(3) == 0, number, day);
      line("");
      tagline();
    } else if (shape >= Shape::titles && shape <= Shape::highbbs) {
      if (day == 0 && shape != Shape::starts && shape != Shape::highbbs) {
        line("MMMMM----- Recipe via Meal-Master (tm) v8.05");
      }
      for (int i = 0; i < 4096; ++i) {
        switch (shape) {
          case Shape::titles:
            line(std::string("      Title: ") + dishes[pick(9)]);
            break;
          case Shape::continued:
            line("Continued in next message...");
            break;
          case Shape::continuedeq:
            line("Continued in next message...");
            line("===========");
            break;
          case Shape::starts:
            line("MMMMM----- Recipe via Meal-Master (tm) v8.05");
            break;
          default:
            line("\xba BBS: The Kitchen Table BBS");
            break;
        }
      }
    } else {
      header(++number, day);
      line("Here is one the family asks for every year.");
      line("");
      std::size_t recipes = shape == Shape::odd || shape == Shape::headed ? 1 : 1 + pick(2);
      for (std::size_t r = recipes; r > 0; --r) {
        std::size_t length =
            shape == Shape::archive || shape == Shape::headed ? 18 + pick(19) : 30 + pick(51);
        if (shape == Shape::odd) length = 10 + pick(20);
        recipe(length, pick(40) == 0, number, day);
        line("");
      }
      if (shape == Shape::odd) oddline();
      tagline();
    }
    if (out.size() > (1u << 20) || written + out.size() >= want) {
      std::size_t n = out.size() < want - written ? out.size() : want - written;
      std::fwrite(out.data(), 1, n, stdout);
      written += n;
      out.clear();
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
