// The floor of the catalogue, for the benchmark: SQLite alone inserting the
// rows and texts of one capture into the catalogue's own schema, in one
// transaction, with the settings a catalogue needs (the write-ahead log,
// synchronous=NORMAL, a cache of 16 MiB, the full-text table with external
// content, the index on the digest). No input is read and no field is
// taken: the rows are those that a run added to SOURCE, its last capture,
// read back into memory before the clock starts; each recipe's repost is
// looked up by its digest as a run looks it up.
//
//   catalogfloor SOURCE TARGET
//
// TARGET is made a new catalogue when it does not exist, else added to.
// Prints the seconds from the transaction's start through the commit and the
// close, and the recipes inserted.
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/schema.h"

namespace {

struct Row {
  std::int64_t n, line, endline, offset, length, joined, textcut;
  std::string title, yield, sender, date, posted, credit, notice, categories, text;
  bool hastitle, hasyield, hassender, hasdate, hasposted, hasnotice;
  std::string digest;
  std::vector<std::string> names;  // its categories, in their order
};

[[noreturn]] void die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "catalogfloor: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

void run(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(db, sql);
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
    die(db, sql);
  return s;
}

std::string column(sqlite3_stmt* s, int i, bool* present = nullptr) {
  if (present) *present = sqlite3_column_type(s, i) != SQLITE_NULL;
  auto p = static_cast<const char*>(sqlite3_column_blob(s, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

void text(sqlite3_stmt* s, int i, const std::string& t, bool present = true) {
  if (present) {
    sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
  } else {
    sqlite3_bind_null(s, i);
  }
}

void step(sqlite3* db, sqlite3_stmt* s, int want) {
  if (sqlite3_step(s) != want) die(db, sqlite3_sql(s));
}

struct Capture {
  std::string input, credited, recipes, index;
  bool hascredited, hasrecipes, hasindex;
  std::int64_t bytes;
  std::string key;
  std::vector<Row> rows;
};

Capture load(const char* name) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(name, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die(db, name);
  Capture c;
  sqlite3_stmt* s = prepare(db, "SELECT digest_key FROM catalog");
  step(db, s, SQLITE_ROW);
  c.key = column(s, 0);
  sqlite3_finalize(s);
  s = prepare(db,
              "SELECT id, input, bytes, credited_file, recipe_file, index_file FROM capture"
              " ORDER BY id DESC LIMIT 1");
  step(db, s, SQLITE_ROW);
  std::int64_t id = sqlite3_column_int64(s, 0);
  c.input = column(s, 1);
  c.bytes = sqlite3_column_int64(s, 2);
  c.credited = column(s, 3, &c.hascredited);
  c.recipes = column(s, 4, &c.hasrecipes);
  c.index = column(s, 5, &c.hasindex);
  sqlite3_finalize(s);
  s = prepare(db,
              "SELECT n, title, yield, sender, date, posted, credit, line, end_line, \"offset\","
              " length, joined, notice, categories, digest, text, text_cut, id"
              " FROM recipe WHERE capture = ?1 ORDER BY id");
  sqlite3_bind_int64(s, 1, id);
  std::int64_t firstid = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    Row& r = c.rows.emplace_back();
    r.n = sqlite3_column_int64(s, 0);
    r.title = column(s, 1, &r.hastitle);
    r.yield = column(s, 2, &r.hasyield);
    r.sender = column(s, 3, &r.hassender);
    r.date = column(s, 4, &r.hasdate);
    r.posted = column(s, 5, &r.hasposted);
    r.credit = column(s, 6);
    r.line = sqlite3_column_int64(s, 7);
    r.endline = sqlite3_column_int64(s, 8);
    r.offset = sqlite3_column_int64(s, 9);
    r.length = sqlite3_column_int64(s, 10);
    r.joined = sqlite3_column_int64(s, 11);
    r.notice = column(s, 12, &r.hasnotice);
    r.categories = column(s, 13);
    r.digest = column(s, 14);
    r.text = column(s, 15);
    r.textcut = sqlite3_column_int64(s, 16);
    if (firstid == 0) firstid = sqlite3_column_int64(s, 17);
  }
  sqlite3_finalize(s);
  // The categories in one pass (the table has no index on its recipe): a
  // capture's recipes have ids one after another.
  s = prepare(db, "SELECT recipe, name FROM category WHERE recipe >= ?1 ORDER BY rowid");
  sqlite3_bind_int64(s, 1, firstid);
  while (sqlite3_step(s) == SQLITE_ROW) {
    auto at = static_cast<std::size_t>(sqlite3_column_int64(s, 0) - firstid);
    if (at < c.rows.size()) c.rows[at].names.push_back(column(s, 1));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: catalogfloor SOURCE TARGET\n", stderr);
    return 2;
  }
  Capture c = load(argv[1]);
  struct stat sb {};
  bool isnew = ::stat(argv[2], &sb) != 0;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    die(db, argv[2]);
  auto start = std::chrono::steady_clock::now();
  run(db, "PRAGMA journal_mode=WAL");
  run(db, rc::schema::settings);
  run(db, "BEGIN IMMEDIATE");
  if (isnew) {
    run(db, rc::schema::tables);
    sqlite3_stmt* put = prepare(db, rc::schema::putkey);
    sqlite3_bind_blob(put, 1, c.key.data(), static_cast<int>(c.key.size()), SQLITE_STATIC);
    step(db, put, SQLITE_DONE);
    sqlite3_finalize(put);
  }
  sqlite3_stmt* put = prepare(db, rc::schema::putcapture);
  text(put, 1, c.input);
  text(put, 2, c.credited, c.hascredited);
  text(put, 3, c.recipes, c.hasrecipes);
  text(put, 4, c.index, c.hasindex);
  step(db, put, SQLITE_DONE);
  sqlite3_finalize(put);
  std::int64_t capture = sqlite3_last_insert_rowid(db);
  sqlite3_stmt* first = prepare(db, rc::schema::firstwith);
  sqlite3_stmt* recipe = prepare(db, rc::schema::putrecipe);
  sqlite3_stmt* category = prepare(db, rc::schema::putcategory);
  sqlite3_stmt* search = prepare(db, rc::schema::putsearch);
  for (const Row& r : c.rows) {
    sqlite3_bind_blob(first, 1, r.digest.data(), static_cast<int>(r.digest.size()), SQLITE_STATIC);
    std::int64_t repeats = sqlite3_step(first) == SQLITE_ROW ? sqlite3_column_int64(first, 0) : 0;
    sqlite3_reset(first);
    sqlite3_bind_int64(recipe, 1, capture);
    sqlite3_bind_int64(recipe, 2, r.n);
    text(recipe, 3, r.title, r.hastitle);
    text(recipe, 4, r.yield, r.hasyield);
    text(recipe, 5, r.sender, r.hassender);
    text(recipe, 6, r.date, r.hasdate);
    text(recipe, 7, r.posted, r.hasposted);
    text(recipe, 8, r.credit);
    sqlite3_bind_int64(recipe, 9, r.line);
    sqlite3_bind_int64(recipe, 10, r.endline);
    sqlite3_bind_int64(recipe, 11, r.offset);
    sqlite3_bind_int64(recipe, 12, r.length);
    sqlite3_bind_int64(recipe, 13, r.joined);
    text(recipe, 14, r.notice, r.hasnotice);
    text(recipe, 15, r.categories);
    if (repeats != 0) {
      sqlite3_bind_int64(recipe, 16, repeats);
    } else {
      sqlite3_bind_null(recipe, 16);
    }
    sqlite3_bind_blob(recipe, 17, r.digest.data(), static_cast<int>(r.digest.size()),
                      SQLITE_STATIC);
    text(recipe, 18, r.text);
    sqlite3_bind_int64(recipe, 19, r.textcut);
    step(db, recipe, SQLITE_DONE);
    sqlite3_reset(recipe);
    std::int64_t id = sqlite3_last_insert_rowid(db);
    for (const std::string& name : r.names) {
      sqlite3_bind_int64(category, 1, id);
      text(category, 2, name);
      step(db, category, SQLITE_DONE);
      sqlite3_reset(category);
    }
    sqlite3_bind_int64(search, 1, id);
    text(search, 2, r.title, r.hastitle);
    text(search, 3, r.categories);
    text(search, 4, r.text);
    step(db, search, SQLITE_DONE);
    sqlite3_reset(search);
  }
  for (sqlite3_stmt* s : {first, recipe, category, search}) sqlite3_finalize(s);
  put = prepare(db, rc::schema::endcapture);
  sqlite3_bind_int64(put, 1, c.bytes);
  sqlite3_bind_text(put, 2, "2000-01-01T00:00:00Z", -1, SQLITE_STATIC);
  sqlite3_bind_int64(put, 3, static_cast<std::int64_t>(c.rows.size()));
  sqlite3_bind_int64(put, 4, capture);
  step(db, put, SQLITE_DONE);
  sqlite3_finalize(put);
  run(db, "COMMIT");
  // Closing the last connection checkpoints the log into the database, as a
  // run's closing does.
  if (sqlite3_close(db) != SQLITE_OK) die(db, "close");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f %zu\n", seconds, c.rows.size());
  return 0;
}
