// The fuzz property: one run in memory, the same as a run that takes every
// line on the routines' own path; then the lossless check on the credited
// file, and on the recipe-only file that its lines stand in the credited file
// in the same order.
#include "property.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "inprocess.h"
#include "io/reader.h"
#include "lossless.h"

namespace rc::test {

namespace {

const std::vector<std::string> optionsets[] = {
    {},
    {"-o"},
    {"-t"},
    {"-o", "-t"},
    {"-lFrom the fuzzer", "-rToday"},
    {"-o", "-lLeft"},
    {"-rRight", "-t", "-o"},
    {"-l" + std::string(60, 'L'), "-r" + std::string(60, 'R')},
};

// Whether every line of the recipe-only file stands in the credited file, in
// the same order, but for the "-----" that closes each recipe there, which the
// credited file holds only when the line that ended the recipe was short, and
// the empty line a credit line begins with, which in the credited file may
// end a notice that the recipe-only file lacks.
bool inorder(std::string_view recipetext, std::string_view credited) {
  std::vector<std::string_view> all = pieces(credited);
  std::size_t at = 0;
  for (std::string_view line : pieces(recipetext)) {
    if (line == "-----\n" || line == "-----\r\n" || line == "\n" || line == "\r\n") {
      if (at < all.size() && all[at] == line) ++at;
      continue;
    }
    while (at < all.size() && all[at] != line) ++at;
    if (at == all.size()) return false;
    ++at;
  }
  return true;
}

// The recipes of a recipe-only file: each ends with its "-----" line, which
// the next recipe's start line or the end of the file follows. No start line
// stands inside a recipe: it would have ended it.
std::vector<std::string_view> recipesof(std::string_view recipetext) {
  std::vector<std::string_view> all = pieces(recipetext);
  std::vector<std::string_view> recipes;
  std::size_t from = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    at += all[i].size();
    bool last = i + 1 == all.size();
    if ((all[i] == "-----\n" || all[i] == "-----\r\n") && (last || isstartline(all[i + 1]))) {
      recipes.push_back(recipetext.substr(from, at - from));
      from = at;
    }
  }
  return recipes;
}

// A summary without its line of the recipes left out.
std::string withoutleftout(std::string messages, std::int64_t& told) {
  constexpr std::string_view line = " Duplicates left out: ";
  std::size_t at = messages.find(line);
  told = -1;
  if (at == std::string::npos) return messages;
  std::size_t end = messages.find('\n', at);
  told = std::stoll(messages.substr(at + line.size(), end - at - line.size()));
  messages.erase(at, end + 1 - at);
  return messages;
}

// A folder of its own for the catalogues of one input, removed with them.
class CatalogFolder {
 public:
  CatalogFolder() {
    std::error_code e;
    std::string pattern = (std::filesystem::temp_directory_path(e) / "rccatalog.XXXXXX").string();
    if (!e && ::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  CatalogFolder(const CatalogFolder&) = delete;
  CatalogFolder& operator=(const CatalogFolder&) = delete;
  ~CatalogFolder() {
    std::error_code e;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, e);
  }
  bool made() const { return !dir_.empty(); }
  std::string name() const { return dir_ + "/catalog.db"; }

 private:
  std::string dir_;
};

// What a recipe's row tells of where its recipe stands, and whether it
// names an earlier recipe.
struct Row {
  std::int64_t n = 0;
  std::int64_t line = 0;
  std::int64_t endline = 0;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  bool repeat = false;
};

// The catalogue's captures and its recipes' rows in the order they were
// added, or what kept them from being read.
std::string rowsof(const std::string& name, std::int64_t& captures, std::vector<Row>& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "the catalogue cannot be opened";
  }
  std::string wrong;
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM capture", -1, &q, nullptr) != SQLITE_OK ||
      sqlite3_step(q) != SQLITE_ROW) {
    wrong = "the catalogue's captures cannot be counted";
  } else {
    captures = sqlite3_column_int64(q, 0);
  }
  sqlite3_finalize(q);
  q = nullptr;
  if (wrong.empty() &&
      sqlite3_prepare_v2(db,
                         "SELECT n, line, end_line, \"offset\", length, duplicate_of IS NOT NULL"
                         " FROM recipe ORDER BY id",
                         -1, &q, nullptr) != SQLITE_OK) {
    wrong = "the catalogue's recipes cannot be read";
  }
  int step = SQLITE_DONE;
  while (wrong.empty() && (step = sqlite3_step(q)) == SQLITE_ROW) {
    rows.push_back(Row{sqlite3_column_int64(q, 0), sqlite3_column_int64(q, 1),
                       sqlite3_column_int64(q, 2), sqlite3_column_int64(q, 3),
                       sqlite3_column_int64(q, 4), sqlite3_column_int64(q, 5) != 0});
  }
  if (wrong.empty() && step != SQLITE_DONE) wrong = "the catalogue's recipes cannot be read";
  sqlite3_finalize(q);
  sqlite3_close(db);
  return wrong;
}

// The summary of a run without a catalogue as a run that added to the
// catalogue `name` prints it: with the line that names the catalogue just
// before the count of recipes.
std::string withcatalogline(std::string messages, std::string_view name) {
  std::size_t at = messages.find(" Recipes saved: ");
  if (at != std::string::npos) messages.insert(at, "  Catalog in " + std::string(name) + "\n");
  return messages;
}

}  // namespace

std::string catalogwrong(std::string_view input, const std::vector<std::string>& words,
                         std::size_t bufsize) {
  CatalogFolder folder;
  if (!folder.made()) return "no folder for the catalogue";
  std::vector<std::string> plain = words;
  plain.emplace_back("-o");
  plain.emplace_back("--index=index.jsonl");
  std::vector<std::string> cataloged = plain;
  cataloged.push_back("--catalog=" + folder.name());
  Outcome o = runfilter(input, plain, bufsize);
  Outcome c = runfilter(input, cataloged, bufsize);
  Outcome named = o;
  named.messages = withcatalogline(o.messages, folder.name());
  if (std::string d = difference(named, c); !d.empty()) return "a new catalogue changes the " + d;
  std::int64_t captures = 0;
  std::vector<Row> rows;
  if (std::string w = rowsof(folder.name(), captures, rows); !w.empty()) return w;
  if (captures != 1 || static_cast<std::int64_t>(rows.size()) != o.recipes) {
    return "not one capture with a row for each recipe";
  }
  std::string_view rest = o.index;
  for (const Row& row : rows) {
    std::size_t end = rest.find('\n');
    nlohmann::json j = nlohmann::json::parse(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (row.n != j["n"].get<std::int64_t>() || row.line != j["line"].get<std::int64_t>() ||
        row.endline != j["end_line"].get<std::int64_t>() ||
        row.offset != j["offset"].get<std::int64_t>() ||
        row.length != j["length"].get<std::int64_t>()) {
      return "a row that is not where its index entry points";
    }
    if (row.repeat == j["duplicate_of"].is_null()) {
      return "a row that names an earlier recipe where the index does not, or the other way";
    }
  }
  // Run again, every recipe was in the catalogue before: --unique leaves
  // each out but those over 1 MiB, and changes nothing else.
  std::vector<std::string> unique = cataloged;
  unique.emplace_back("--unique");
  Outcome u = runfilter(input, unique, bufsize);
  std::string kept;
  std::int64_t leftout = 0;
  for (std::string_view recipe : recipesof(o.recipetext)) {
    if (recipe.size() > std::size_t{1024} * 1024) {
      kept.append(recipe);
    } else {
      ++leftout;
    }
  }
  if (u.leftout != leftout) return "--unique: not every recipe held before is left out";
  if (u.recipetext != kept) return "--unique: a recipe-only file that holds recipes held before";
  std::int64_t told = 0;
  Outcome same = u;
  same.messages = withoutleftout(u.messages, told);
  same.recipetext = c.recipetext;
  same.leftout = c.leftout;
  if (told != u.leftout) return "--unique: the summary's count is not the recipes left out";
  if (std::string d = difference(c, same); !d.empty()) return "--unique changes the " + d;
  // Nor do its threads change anything.
  if (std::string d = difference(u, runfilter(input, unique, bufsize, true, Io{false, false}));
      !d.empty()) {
    return "writing in the run's own thread changes the " + d + " of a run with a catalogue";
  }
  rows.clear();
  if (std::string w = rowsof(folder.name(), captures, rows); !w.empty()) return w;
  if (captures != 3 || static_cast<std::int64_t>(rows.size()) != 3 * o.recipes) {
    return "not three captures with a row for each recipe";
  }
  for (std::size_t i = rows.size() / 3; i < rows.size(); ++i) {
    if (!rows[i].repeat) return "a recipe added again that names no earlier recipe";
  }
  return "";
}

std::string uniquewrong(std::string_view input, const std::vector<std::string>& words,
                        std::size_t bufsize) {
  std::vector<std::string> plain = words;
  plain.emplace_back("-o");
  plain.emplace_back("--index=index.jsonl");
  std::vector<std::string> unique = plain;
  unique.emplace_back("--unique");
  Outcome o = runfilter(input, plain, bufsize);
  Outcome u = runfilter(input, unique, bufsize);
  if (u.credited != o.credited) return "the credited file differs";
  if (u.index != o.index) return "the index differs";
  if (u.titles != o.titles) return "the titles differ";
  if (u.status != o.status || u.recipes != o.recipes || u.linesread != o.linesread ||
      u.lineswritten != o.lineswritten) {
    return "the counts differ";
  }
  std::int64_t told = 0;
  if (withoutleftout(u.messages, told) != o.messages) return "the summary differs";
  if (told != u.leftout) return "the summary's count is not the recipes left out";
  std::vector<std::string_view> recipes = recipesof(o.recipetext);
  if (static_cast<std::int64_t>(recipes.size()) != o.recipes) {
    return "the recipe-only file of -o does not split into its recipes";
  }
  std::string kept;
  std::int64_t leftout = 0;
  std::string_view rest = o.index;
  for (std::string_view recipe : recipes) {
    std::size_t end = rest.find('\n');
    nlohmann::json j = nlohmann::json::parse(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (j["duplicate_of"].is_null() || recipe.size() > std::size_t{1024} * 1024) {
      kept.append(recipe);
    } else {
      ++leftout;
    }
  }
  if (leftout != u.leftout) return "not the duplicates of the index counted as left out";
  if (u.recipetext != kept) return "the recipe-only file is not that of -o less the duplicates";
  // Reading ahead and writing behind change nothing here either.
  if (std::string d = difference(u, runfilter(input, unique, bufsize, true, Io{false, false}));
      !d.empty()) {
    return "writing in the run's own thread changes the " + d;
  }
  return "";
}

// The index's offset must begin a piece that is a start line, on the line
// it names, and its length end on its last line.
std::string withindexline(std::string messages, std::string_view name) {
  std::size_t at = messages.find(" Recipes saved: ");
  if (at != std::string::npos) messages.insert(at, "  Index in " + std::string(name) + "\n");
  return messages;
}

std::string indexwrong(std::string_view input, const Outcome& o) {
  std::vector<std::uint64_t> lf;  // where each line end is
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\n') lf.push_back(i);
  }
  auto lineof = [&lf](std::uint64_t at) {
    return static_cast<std::uint64_t>(std::lower_bound(lf.begin(), lf.end(), at) - lf.begin()) + 1;
  };
  std::vector<std::string_view> all = pieces(input);
  std::vector<std::uint64_t> starts;  // where each piece begins
  std::uint64_t at = 0;
  for (std::string_view p : all) {
    starts.push_back(at);
    at += p.size();
  }
  std::int64_t n = 0;
  std::string_view rest = o.index;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return "an entry without its line end";
    nlohmann::json j;
    try {
      j = nlohmann::json::parse(rest.substr(0, end));
    } catch (const nlohmann::json::exception& e) {
      return std::string("an entry that is no JSON: ") + e.what();
    }
    rest.remove_prefix(end + 1);
    ++n;
    if (!j.is_object() || j.value("n", std::int64_t{-1}) != n) return "an entry out of turn";
    for (const char* key : {"title", "yield", "sender", "date", "notice", "duplicate_of"}) {
      if (!j.contains(key)) return std::string("an entry without ") + key;
    }
    if (!j["categories"].is_array()) return "categories that are no list";
    auto offset = j["offset"].get<std::uint64_t>();
    auto length = j["length"].get<std::uint64_t>();
    if (offset + length > input.size() || length == 0) return "an entry past the input";
    auto piece = std::lower_bound(starts.begin(), starts.end(), offset);
    if (piece == starts.end() || *piece != offset) return "an offset inside a piece";
    if (!isstartline(all[static_cast<std::size_t>(piece - starts.begin())])) {
      return "an offset at no start line";
    }
    if (j["line"].get<std::uint64_t>() != lineof(offset)) return "a line that is not the offset's";
    if (j["end_line"].get<std::uint64_t>() != lineof(offset + length - 1)) {
      return "an end line that is not the length's";
    }
  }
  if (n != o.recipes) return "not an entry for each recipe";
  return "";
}

bool holds(const std::uint8_t* data, std::size_t size, std::string& why) {
  if (size == 0) return true;
  // The low three bits choose the options, the next the reader's buffer: the
  // smallest one, so that short inputs cross its edges too, or the usual.
  static_assert(std::size(optionsets) == 8);
  const auto& words = optionsets[data[0] & 7];
  std::size_t bufsize = (data[0] & 8) != 0 ? LineReader::minbufsize : 0;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  Outcome o = runfilter(input, words, bufsize);
  // Runs of plain lines taken in one step change nothing.
  if (std::string d = difference(o, runfilter(input, words, bufsize, false, {}, SpliceBy::pieces));
      !d.empty()) {
    why = "runs of plain lines change the " + d;
    return false;
  }
  // Nor does reading and writing in the run's own thread.
  if (std::string d = difference(o, runfilter(input, words, bufsize, true, Io{false, false}));
      !d.empty()) {
    why = "reading ahead and writing behind change the " + d;
    return false;
  }
  // The index changes nothing else, is the same without threads, and tells
  // of every recipe.
  std::vector<std::string> indexed = words;
  indexed.push_back("--index=index.jsonl");
  Outcome oi = runfilter(input, indexed, bufsize);
  if (std::string d = difference(oi, runfilter(input, indexed, bufsize, true, Io{false, false}));
      !d.empty()) {
    why = "writing in the run's own thread changes the " + d + " of a run with an index";
    return false;
  }
  if (std::string w = indexwrong(input, oi); !w.empty()) {
    why = "index: " + w;
    return false;
  }
  oi.index.clear();
  Outcome named = o;
  named.messages = withindexline(o.messages, "index.jsonl");
  if (std::string d = difference(named, oi); !d.empty()) {
    why = "the index changes the " + d;
    return false;
  }
  // --unique changes nothing but the recipe-only file and the summary.
  if (std::string w = uniquewrong(input, words, bufsize); !w.empty()) {
    why = "--unique: " + w;
    return false;
  }
  // The fifth bit adds runs into a catalogue of their own.
  if ((data[0] & 16) != 0) {
    if (std::string w = catalogwrong(input, words, bufsize); !w.empty()) {
      why = "catalogue: " + w;
      return false;
    }
  }
  auto credits = o.noheader ? std::optional<std::string>(o.credits) : std::nullopt;
  Verdict v = checklossless(input, o.credited, credits);
  if (!v.ok) {
    why = "credited file: " + v.why;
    return false;
  }
  if (o.linesread < static_cast<std::int64_t>(v.pieces)) {
    why = "fewer lines counted than read";
    return false;
  }
  if (!o.recipeonly && !o.recipetext.empty()) {
    why = "a recipe-only file without -o";
    return false;
  }
  if (!inorder(o.recipetext, o.credited)) {
    why = "a line of the recipe-only file that the credited file does not hold there";
    return false;
  }
  return true;
}

}  // namespace rc::test
