// Whole runs with a catalogue, read back through SQLite's own interface: the
// rows against the index and the recipe-only file, reposts within a run and
// across runs, --unique with a catalogue, full-text search, the text's cap,
// and the refusals that leave a file as it was.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "files.h"
#include "index/json.h"
#include "inprocess.h"

namespace rc::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A folder of the test's own for the catalogues.
class CatalogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rccatalog.XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// An open database, closed when it goes.
class Db {
 public:
  explicit Db(const std::string& name, int flags = SQLITE_OPEN_READONLY) {
    if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << name;
    }
  }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db() { sqlite3_close(db_); }
  sqlite3* get() const { return db_; }

  // Every row of a query, each column as JSON: null, a number or a text (a
  // blob as its length).
  std::vector<json> rows(const std::string& sql, const std::vector<std::string>& args = {}) {
    sqlite3_stmt* s = nullptr;
    std::vector<json> out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      sqlite3_bind_text(s, static_cast<int>(i + 1), args[i].data(),
                        static_cast<int>(args[i].size()), SQLITE_TRANSIENT);
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      json row = json::object();
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        std::string name = sqlite3_column_name(s, c);
        switch (sqlite3_column_type(s, c)) {
          case SQLITE_NULL:
            row[name] = nullptr;
            break;
          case SQLITE_INTEGER:
            row[name] = sqlite3_column_int64(s, c);
            break;
          case SQLITE_BLOB:
            row[name] = sqlite3_column_bytes(s, c);
            break;
          default:
            row[name] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
        }
      }
      out.push_back(row);
    }
    sqlite3_finalize(s);
    return out;
  }
  json one(const std::string& sql, const std::vector<std::string>& args = {}) {
    std::vector<json> r = rows(sql, args);
    return r.empty() ? json() : r[0].begin().value();
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string recipe(const std::string& title, const std::string& text,
                   const std::string& head = "") {
  return "MMMMM----- Recipe via Meal-Master (tm) v8.05\n\n      Title: " + title + "\n" + head +
         "\n" + text + "\nMMMMM\n\n";
}

const std::string header =
    "===============================================================================\n"
    " BBS: The Kitchen\nDate: 04-05-93 (01:00)\nFrom: Ann Cook  Refer#: NONE\n\n";

std::vector<json> indexof(const Outcome& o) {
  std::vector<json> got;
  std::istringstream lines(o.index);
  for (std::string line; std::getline(lines, line);) got.push_back(json::parse(line));
  return got;
}

// The messages of a run without its catalogue line.
std::string withoutcatalogline(std::string msgs) {
  std::size_t at = msgs.find("  Catalog in ");
  if (at != std::string::npos) msgs.erase(at, msgs.find('\n', at) + 1 - at);
  return msgs;
}

// The catalogue's rows of a run match the index's entries field by field,
// and its texts are the recipe-only file's, made UTF-8; every other output
// and count is that of the run without the catalogue.
void matchesindex(const std::string& input, const std::string& cat, const std::string& what) {
  SCOPED_TRACE(what);
  std::vector<std::string> words = {"out", "-frec", "--index=ix"};
  Outcome plain = runfilter(input, words);
  words.push_back("--catalog=" + cat);
  Outcome o = runfilter(input, words);
  ASSERT_EQ(o.status, plain.status);
  EXPECT_EQ(withoutcatalogline(o.messages), plain.messages);
  EXPECT_NE(o.messages.find("  Catalog in " + cat + "\n Recipes saved:"), std::string::npos);
  o.messages = plain.messages;
  EXPECT_EQ(difference(o, plain), "");
  Db db(cat);
  std::int64_t capture = db.one("SELECT max(id) FROM capture").get<std::int64_t>();
  std::vector<json> rows =
      db.rows("SELECT * FROM recipe WHERE capture = " + std::to_string(capture) + " ORDER BY id");
  std::vector<json> entries = indexof(o);
  ASSERT_EQ(rows.size(), entries.size());
  EXPECT_EQ(db.one("SELECT recipes FROM capture WHERE id = " + std::to_string(capture)), o.recipes);
  std::string texts;
  bool cut = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const json& e = entries[i];
    const json& r = rows[i];
    for (const char* f : {"n", "title", "yield", "sender", "date", "posted", "credit", "line",
                          "end_line", "offset", "length", "joined", "notice"}) {
      EXPECT_EQ(r[f], e[f]) << f << " of recipe " << i + 1;
    }
    std::string joined;
    for (const json& c : e["categories"])
      joined += (joined.empty() ? "" : ", ") + c.get<std::string>();
    EXPECT_EQ(r["categories"], joined) << i + 1;
    auto cats = db.rows("SELECT name FROM category WHERE recipe = ? ORDER BY rowid",
                        {std::to_string(r["id"].get<std::int64_t>())});
    ASSERT_EQ(cats.size(), e["categories"].size()) << i + 1;
    for (std::size_t k = 0; k < cats.size(); ++k) EXPECT_EQ(cats[k]["name"], e["categories"][k]);
    EXPECT_EQ(r["digest"], 32);
    texts += r["text"].get<std::string>();
    cut = cut || r["text_cut"] != 0;
  }
  if (!cut) {
    EXPECT_TRUE(texts == asutf8(o.recipetext));
  }
  EXPECT_EQ(db.one("PRAGMA integrity_check"), "ok");
}

// Every golden input, and every corpus file there is, into one catalogue.
TEST_F(CatalogRun, RowsMatchTheIndexOnEveryInput) {
  std::vector<fs::path> inputs;
  for (const auto& c : fs::directory_iterator(RC_GOLDEN_DIR)) {
    if (!fs::is_directory(c.path() / "in")) continue;
    for (const auto& f : fs::directory_iterator(c.path() / "in")) {
      if (f.is_regular_file()) inputs.push_back(f.path());
    }
  }
  ASSERT_GT(inputs.size(), 50u);
  if (fs::is_directory(RC_CORPUS_DIR)) {
    for (const auto& f : fs::directory_iterator(RC_CORPUS_DIR)) {
      if (f.is_regular_file() && f.path().extension() != ".md") inputs.push_back(f.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& p : inputs) matchesindex(slurp(p), at("cat.db"), p.string());
  Db db(at("cat.db"));
  EXPECT_EQ(db.one("SELECT count(*) FROM capture"), inputs.size());
}

// Bytes that are not UTF-8 are code page 437; NUL bytes and quotes stay as
// they are, as values, never as SQL.
TEST_F(CatalogRun, TextsOfEveryByte) {
  std::string title = std::string("Cr\x8a") + "me 'n' \"quotes\"; DROP TABLE recipe; --" +
                      std::string(1, '\0') + "x";
  std::string input = header + recipe(title, "  1 c  Caf\xc3\xa9 au lait\n  \x8a\x82\n",
                                      " Categories: D\x8a, Caf\xc3\xa9\n");
  matchesindex(input, at("cat.db"), "bytes");
  matchesindex(crlf(input), at("cat.db"), "bytes, CR LF");
  Db db(at("cat.db"));
  EXPECT_EQ(db.one("SELECT count(*) FROM recipe"), 2);
  EXPECT_EQ(db.one("SELECT title FROM recipe WHERE id = 1"),
            std::string("Cr\xc3\xa8me 'n' \"quotes\"; DROP TABLE recipe; --") + '\0' + "x");
  EXPECT_EQ(db.one("SELECT categories FROM recipe WHERE id = 1"), "D\xc3\xa8, Caf\xc3\xa9");
  EXPECT_EQ(db.one("SELECT sender FROM recipe WHERE id = 1"), "Ann Cook");
  EXPECT_EQ(db.one("SELECT posted FROM recipe WHERE id = 1"), "1993-04-05");
}

const std::string soup = recipe("Tomato Soup", "  4    Tomatoes, peeled\n  Simmer in the pot.\n");
const std::string bread = recipe("Oat Bread", "  1 c  Oats\n  Bake it.\n");
const std::string tea = recipe("Tea", "  1 t  Leaves\n  Steep it.\n");
const std::string pie = recipe("Apple Pie", "  3    Apples\n  Bake it slow.\n");

// A repost within a run points to its first; across runs, to the earlier
// run's recipe; the capture rows name each run's files.
TEST_F(CatalogRun, RepostsWithinAndAcrossRuns) {
  const std::string cat = "--catalog=" + at("cat.db");
  ASSERT_EQ(runfilter(soup + bread + soup, {"out", cat}).status, 0);
  Outcome second = runfilter(tea + bread + soup + tea, {"out", "-o", cat});
  ASSERT_EQ(second.status, 0);
  Db db(at("cat.db"));
  std::vector<json> rows = db.rows("SELECT id, capture, n, duplicate_of FROM recipe ORDER BY id");
  std::vector<json> want = {
      {{"id", 1}, {"capture", 1}, {"n", 1}, {"duplicate_of", nullptr}},
      {{"id", 2}, {"capture", 1}, {"n", 2}, {"duplicate_of", nullptr}},
      {{"id", 3}, {"capture", 1}, {"n", 3}, {"duplicate_of", 1}},
      {{"id", 4}, {"capture", 2}, {"n", 1}, {"duplicate_of", nullptr}},
      {{"id", 5}, {"capture", 2}, {"n", 2}, {"duplicate_of", 2}},
      {{"id", 6}, {"capture", 2}, {"n", 3}, {"duplicate_of", 1}},
      {{"id", 7}, {"capture", 2}, {"n", 4}, {"duplicate_of", 4}},
  };
  EXPECT_EQ(rows, want);
  std::vector<json> captures = db.rows(
      "SELECT id, input, bytes, credited_file, recipe_file, index_file, recipes,"
      " length(added) AS added FROM capture ORDER BY id");
  ASSERT_EQ(captures.size(), 2u);
  EXPECT_EQ(captures[0]["input"], "input");
  EXPECT_EQ(captures[0]["bytes"], (soup + bread + soup).size());
  EXPECT_EQ(captures[0]["credited_file"], "out");
  EXPECT_EQ(captures[0]["recipe_file"], nullptr);
  EXPECT_EQ(captures[1]["recipe_file"], "MR0102.1");
  EXPECT_EQ(captures[1]["index_file"], nullptr);
  EXPECT_EQ(captures[1]["recipes"], 4);
  EXPECT_EQ(captures[1]["added"], 20);  // 2024-01-02T03:04:05Z
}

// With --unique, the recipe-only file also leaves out what the catalogue held
// before the run; the catalogue still takes every recipe. With the threads
// and without.
TEST_F(CatalogRun, UniqueLeavesOutWhatTheCatalogueHeld) {
  for (Io io : {Io{}, Io{false, false}}) {
    fs::remove(at("cat.db"));
    const std::string cat = "--catalog=" + at("cat.db");
    ASSERT_EQ(runfilter(soup + bread, {"out", cat}, 0, true, io).status, 0);
    std::string reposts =
        std::string(tea).append(soup).append(pie).append(tea).append(bread).append(pie);
    Outcome o = runfilter(reposts, {"out", "--unique", cat}, 0, true, io);
    ASSERT_EQ(o.status, 0);
    Outcome plain = runfilter(tea + pie, {"out", "-o"}, 0, true, io);
    // Credit lines aside (none here), the file holds the first tea and pie.
    EXPECT_TRUE(o.recipetext == plain.recipetext);
    EXPECT_EQ(o.leftout, 4);
    EXPECT_NE(o.messages.find(" Duplicates left out: 4 \n"), std::string::npos);
    Db db(at("cat.db"));
    EXPECT_EQ(db.one("SELECT count(*) FROM recipe"), 8);
  }
}

// The full-text table finds a word in any case, without its accent, in
// another form, as a phrase, and in one column.
TEST_F(CatalogRun, FullTextSearch) {
  std::string input = soup +
                      recipe(
                          "Cr\xc3\xa8me Br\xc3\xbbl\xc3\xa9"
                          "e",
                          "  2 c  Cream\n") +
                      recipe("Pear Shrub", "  2 c  Pear juice\n  1/2 c  Cider vinegar\n",
                             " Categories: Drinks, Fruit\n");
  ASSERT_EQ(runfilter(input, {"out", "--catalog=" + at("cat.db")}).status, 0);
  Db db(at("cat.db"));
  struct Case {
    const char* query;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"TOMATO", {1}},     {"tomatoes", {1}},         {"creme", {2}},         {"brulee", {2}},
      {"simmering", {1}},  {"\"pear juice\"", {3}},   {"\"juice pear\"", {}}, {"title:shrub", {3}},
      {"title:juice", {}}, {"categories:fruit", {3}}, {"recipe", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<json> got =
        db.rows("SELECT rowid FROM recipe_fts WHERE recipe_fts MATCH ? ORDER BY rowid", {c.query});
    std::vector<std::int64_t> ids;
    ids.reserve(got.size());
    for (const json& r : got) ids.push_back(r["rowid"].get<std::int64_t>());
    EXPECT_EQ(ids, c.ids) << c.query;
  }
  EXPECT_NE(db.one("SELECT sql FROM sqlite_schema WHERE name = 'recipe_fts'")
                .get<std::string>()
                .find("content=\"recipe\""),
            std::string::npos);
  EXPECT_EQ(db.one("PRAGMA application_id"), 0x52634374);
  EXPECT_EQ(db.one("PRAGMA user_version"), 1);
  EXPECT_EQ(db.one("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(db.one("SELECT length(digest_key) FROM catalog"), 32);
}

// A text past 1 MiB of UTF-8 is cut after its last whole character within
// it, and says so; one just within it is whole. Three-byte characters put
// the cap inside one.
TEST_F(CatalogRun, TextPastItsCap) {
  const std::string euro = "\xe2\x82\xac";
  std::string head = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n      Title: Big\n";
  std::string tail = "MMMMM\n";
  // The recipe-only text: the head, the lines, a credit line and "-----".
  Outcome probe = runfilter(head + tail, {"out", "-o"});
  std::size_t fixed = probe.recipetext.size();
  for (std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    SCOPED_TRACE(extra);
    std::size_t room = Catalog::textcap - fixed - 1;  // one line end
    std::string line(room % 3 + extra, 'x');
    while (line.size() + euro.size() <= room + extra) line += euro;
    std::string input = std::string(head).append(line).append("\n").append(tail);
    fs::remove(at("cat.db"));
    Outcome o = runfilter(input, {"out", "-o", "--catalog=" + at("cat.db")});
    ASSERT_EQ(o.status, 0);
    std::string whole = asutf8(o.recipetext);
    Db db(at("cat.db"));
    std::string text = db.one("SELECT text FROM recipe").get<std::string>();
    bool cut = whole.size() > Catalog::textcap;
    EXPECT_EQ(db.one("SELECT text_cut FROM recipe"), cut ? 1 : 0);
    ASSERT_LE(text.size(), Catalog::textcap);
    EXPECT_TRUE(whole.compare(0, text.size(), text) == 0);
    if (cut) {
      // The text ends before a whole character, the first that would not
      // fit within the cap.
      auto lead = static_cast<unsigned char>(whole[text.size()]);
      EXPECT_NE(lead & 0xC0u, 0x80u);
      std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      EXPECT_GT(text.size() + length, Catalog::textcap);
    } else {
      EXPECT_EQ(text.size(), whole.size());
    }
  }
}

// A recipe whose bytes in the recipe-only file of a run without headers
// are `size`.
std::string recipeof(std::size_t size) {
  const std::size_t trailer = 1 + 42 + 1 + 6;  // the credit line's two line ends, "-----"
  std::string r = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n      Title: Big Batch\n";
  const std::string line = "  " + std::string(97, 'x') + "\n";
  while (r.size() + trailer + line.size() + 2 <= size) r += line;
  r += "  " + std::string(size - trailer - r.size() - 3, 'y') + "\n";
  return r + "MMMMM\n";
}

// With --unique, a recipe the catalogue held before is left out up to the
// bound of the recipes held (1,048,576 bytes in the recipe-only file) and
// kept past it; the recipes around it keep their answers, in order. The
// catalogue takes them all, the long one's text cut at its cap.
TEST_F(CatalogRun, UniquePastTheBoundWithACatalogue) {
  constexpr std::size_t mib = std::size_t{1024} * 1024;
  for (std::size_t size : {mib, mib + 1}) {
    for (Io io : {Io{}, Io{false, false}}) {
      SCOPED_TRACE(std::to_string(size) + (io.behind ? " threads" : " no threads"));
      const std::string big = recipeof(size);
      ASSERT_EQ(runfilter(big, {"out", "-o"}).recipetext.size(), size);
      fs::remove(at("cat.db"));
      const std::string cat = "--catalog=" + at("cat.db");
      ASSERT_EQ(runfilter(soup + big, {"out", cat}, 0, true, io).status, 0);
      std::string input = std::string(tea).append(big).append("\n").append(soup);
      input.append(tea).append(pie);
      Outcome o = runfilter(input, {"out", "--unique", cat}, 0, true, io);
      ASSERT_EQ(o.status, 0);
      bool kept = size > mib;
      std::string want = runfilter(tea, {"out", "-o"}).recipetext;
      if (kept) want += runfilter(big, {"out", "-o"}).recipetext;
      want += runfilter(pie, {"out", "-o"}).recipetext;
      EXPECT_TRUE(o.recipetext == want) << o.recipetext.size() << " against " << want.size();
      EXPECT_EQ(o.leftout, kept ? 2 : 3);
      Db db(at("cat.db"));
      std::vector<json> rows =
          db.rows("SELECT id, duplicate_of, text_cut FROM recipe WHERE capture = 2 ORDER BY id");
      std::vector<json> rowswanted = {
          {{"id", 3}, {"duplicate_of", nullptr}, {"text_cut", 0}},
          {{"id", 4}, {"duplicate_of", 2}, {"text_cut", kept ? 1 : 0}},
          {{"id", 5}, {"duplicate_of", 1}, {"text_cut", 0}},
          {{"id", 6}, {"duplicate_of", 3}, {"text_cut", 0}},
          {{"id", 7}, {"duplicate_of", nullptr}, {"text_cut", 0}},
      };
      EXPECT_EQ(rows, rowswanted);
    }
  }
}

// What stands at the name before the run, and whether the run leaves it as
// it was: every refusal is made before the input is read, with the name and
// the reason, status 1 and no output created.
struct Refusal {
  const char* what;
  void (*make)(const std::string& name);
  const char* reason;
};

void sql(const std::string& name, const char* text) {
  Db db(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_EQ(sqlite3_exec(db.get(), text, nullptr, nullptr, nullptr), SQLITE_OK) << text;
}

void catalogue(const std::string& name) {
  ASSERT_EQ(runfilter(soup, {"first", "--catalog=" + name}).status, 0);
}

const Refusal refusals[] = {
    {"text", [](const std::string& n) { spill(n, "just some text, long enough to be read\n"); },
     "not an SQLite database"},
    {"empty", [](const std::string& n) { spill(n, ""); }, "not an SQLite database"},
    {"other program's",
     [](const std::string& n) { sql(n, "CREATE TABLE t(a); INSERT INTO t VALUES (1);"); },
     "not a catalog"},
    {"later version",
     [](const std::string& n) {
       catalogue(n);
       sql(n, "PRAGMA user_version=2;");
     },
     "catalog of a later version"},
    {"cut short",
     [](const std::string& n) {
       catalogue(n);
       fs::resize_file(n, fs::file_size(n) / 2 + 100);
     },
     "damaged catalog"},
    {"no version",
     [](const std::string& n) {
       catalogue(n);
       sql(n, "PRAGMA user_version=0;");
     },
     "damaged catalog"},
    {"cut short by its last page",
     [](const std::string& n) {
       catalogue(n);
       fs::resize_file(n, fs::file_size(n) - 4096);  // its last page
     },
     "damaged catalog"},
    {"read-only",
     [](const std::string& n) {
       catalogue(n);
       fs::permissions(n, fs::perms::owner_read | fs::perms::group_read);
     },
     "Permission denied"},
    {"directory", [](const std::string& n) { fs::create_directory(n); }, "Is a directory"},
};

TEST_F(CatalogRun, Refusals) {
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    std::string name = at(r.what);
    r.make(name);
    std::string before = fs::is_regular_file(name) ? slurp(name) : "";
    auto mode = fs::status(name).permissions();
    Outcome o = runfilter(soup, {"out", "-frec", "--index=ix", "--catalog=" + name});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.messages, "\n " + name);
    EXPECT_EQ(o.titles, std::string(" - couldn't open: : ") + r.reason + "\n");
    EXPECT_EQ(o.credited, "");
    EXPECT_EQ(o.index, "");
    EXPECT_EQ(o.linesread, 0);
    EXPECT_EQ(fs::status(name).permissions(), mode);
    if (fs::is_regular_file(name)) {
      EXPECT_TRUE(slurp(name) == before);
    }
    for (const char* side : Catalog::sidefiles) EXPECT_FALSE(fs::exists(name + side)) << side;
  }
}

// A catalogue with a page overwritten, which its length does not show: a
// damage that SQLite finds before the input is read is refused as damaged;
// one it finds only while adding fails the run, which adds nothing; either
// way the file is as it was, byte for byte, with no side file left. A damage
// that adding never reads (a table the run adds no row to: these recipes
// have no categories) is not seen, and the rows are added beside it; every
// page is read only by a check of the whole file, which would make adding
// cost the size of the catalogue.
TEST_F(CatalogRun, PageOverwritten) {
  enum class Seen { refused, failed, never };
  struct {
    const char* page;  // the table or index whose first page is overwritten
    Seen seen;
  } rows[] = {
      {"sqlite_schema", Seen::refused},     {"catalog", Seen::refused},
      {"capture", Seen::refused},           {"recipe", Seen::refused},
      {"recipe_fts_config", Seen::refused}, {"recipe_digest", Seen::failed},
      {"recipe_fts_idx", Seen::failed},     {"category", Seen::never},
  };
  std::string name = at("cat.db");
  catalogue(name);
  ASSERT_EQ(runfilter(bread + tea, {"second", "--catalog=" + name}).status, 0);
  const std::string whole = slurp(name);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page);
    spill(name, whole);
    std::int64_t page = 1;
    if (std::string(row.page) != "sqlite_schema") {
      Db db(name);
      page = db.one("SELECT rootpage FROM sqlite_schema WHERE name = ?", {row.page})
                 .get<std::int64_t>();
    }
    // The header of the file stays: it tells the length that the file has.
    std::string damaged = whole;
    std::size_t from = (static_cast<std::size_t>(page) - 1) * 4096 + (page == 1 ? 100 : 0);
    damaged.replace(from, page * 4096 - from, page * 4096 - from, 'Z');
    spill(name, damaged);
    Outcome o = runfilter(soup + pie, {"out", "-frec", "--catalog=" + name});
    switch (row.seen) {
      case Seen::refused:
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.messages, "\n " + name);
        EXPECT_EQ(o.titles, " - couldn't open: : damaged catalog\n");
        EXPECT_EQ(o.linesread, 0);
        break;
      case Seen::failed:
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.titles, " Error writing catalog: database disk image is malformed\n");
        EXPECT_EQ(o.recipes, 2);
        EXPECT_EQ(o.messages.find("Catalog in"), std::string::npos);
        break;
      case Seen::never:
        EXPECT_EQ(o.status, 0);
        EXPECT_NE(o.messages.find("  Catalog in " + name + "\n"), std::string::npos);
        break;
    }
    for (const char* side : Catalog::sidefiles) EXPECT_FALSE(fs::exists(name + side)) << side;
    if (row.seen == Seen::never) {
      Db db(name);
      EXPECT_EQ(db.one("SELECT group_concat(title, '; ') FROM recipe"),
                "Tomato Soup; Oat Bread; Tea; Tomato Soup; Apple Pie");
      EXPECT_NE(db.one("PRAGMA integrity_check"), "ok");
    } else {
      EXPECT_TRUE(slurp(name) == damaged);
    }
  }
}

// A catalogue another run is adding to is waited for, then refused as busy;
// readers meanwhile see it as it was.
TEST_F(CatalogRun, BusyPastTheWait) {
  std::string name = at("cat.db");
  catalogue(name);
  Db other(name, SQLITE_OPEN_READWRITE);
  ASSERT_EQ(sqlite3_exec(other.get(),
                         "BEGIN IMMEDIATE; INSERT INTO capture(input, bytes, added,"
                         " recipes) VALUES ('x', 0, '', 0);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  Catalog c;
  std::string why;
  EXPECT_FALSE(c.open(name, false, 200, why));
  EXPECT_EQ(why, "catalog is busy");
  Db reader(name);
  EXPECT_EQ(reader.one("SELECT count(*) FROM capture"), 1);
  ASSERT_EQ(sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(c.open(name, false, 200, why)) << why;
}

// Rows given up leave an existing catalogue as it was, byte for byte.
TEST_F(CatalogRun, NothingAddedByAFailedRun) {
  std::string name = at("cat.db");
  Outcome o = runfilter(soup, {"out", "--catalog=" + name});
  ASSERT_EQ(o.status, 0);
  std::string before = slurp(name);
  Catalog c;
  std::string why;
  ASSERT_TRUE(c.open(name, false, 200, why)) << why;
  ASSERT_TRUE(c.start({"in", "out", "", ""}, true, why)) << why;
  c.abandon();
  EXPECT_TRUE(slurp(name) == before);
  Db db(name);
  EXPECT_EQ(db.one("SELECT count(*) FROM capture"), 1);
  EXPECT_EQ(db.one("PRAGMA integrity_check"), "ok");
}

// "--catalog" without a name is reported as -f without one, and ignored.
TEST_F(CatalogRun, WithoutAName) {
  for (const char* word : {"--catalog", "--catalog="}) {
    Outcome o = runfilter(soup, {"out", word});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.messages.substr(0, o.messages.find('\n', 1) + 1),
              std::string("\n ") + word + " entered, but no value provided so it was ignored\n");
    EXPECT_EQ(o.messages.find("Catalog in"), std::string::npos);
  }
  // The last name given holds; the option ends a -l text.
  Outcome o = runfilter(
      soup, {"out", "--catalog=" + at("a.db"), "-lFrom", "me", "--catalog=" + at("b.db"), "too"});
  EXPECT_FALSE(fs::exists(at("a.db")));
  EXPECT_TRUE(fs::exists(at("b.db")));
  EXPECT_NE(o.messages.find("Unexpected cmd arg: ',too,'"), std::string::npos);
}

}  // namespace
}  // namespace rc::test
