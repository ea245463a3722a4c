// The catalogue: opening it or refusing it before the input is read, the
// run's one transaction, and the recipes' rows made by gatherers as the
// index's and inserted, in the order of the recipes, on a thread of its own.
#include "catalog/catalog.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

#include "catalog/schema.h"
#include "index/entries.h"
#include "index/json.h"
#include "io/pool.h"

namespace rc {

namespace {

// How many gatherers make the rows when the catalogue has threads: the
// inserts are what a run with a catalogue waits for.
constexpr std::size_t makers = 2;
constexpr std::size_t batchsize = std::size_t{256} * 1024;
constexpr std::size_t recipes = 512;
// The most bytes of a recipe's text sent on: more bytes than these always
// make more than the text's cap of UTF-8, and a character cut short at their
// end stands past that cap.
constexpr std::size_t keepraw = Catalog::textcap + 5;

// The reasons of a refusal that are the catalogue's own.
constexpr const char* notsqlite = "not an SQLite database";
constexpr const char* notcatalog = "not a catalog";
constexpr const char* laterversion = "catalog of a later version";
constexpr const char* damaged = "damaged catalog";
constexpr const char* busy = "catalog is busy";

std::uint32_t bigendian(const unsigned char* p, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// What the file itself says, before SQLite reads it: a file that is not
// regular, not writable, too short for the header of an SQLite database or
// without it, or shorter than its header says. Returns the reason, or null.
// A write-ahead log that holds pages leaves the file's length to it.
const char* checkfile(const std::string& name, std::string& why) {
  struct stat sb {};
  if (::stat(name.c_str(), &sb) != 0) return why.assign(std::strerror(errno)).c_str();
  if (S_ISDIR(sb.st_mode)) return why.assign(std::strerror(EISDIR)).c_str();
  if (!S_ISREG(sb.st_mode)) return notsqlite;
  // A file without a write bit is not to be written, even where the system
  // would let it be.
  if (::access(name.c_str(), W_OK) != 0) return why.assign(std::strerror(errno)).c_str();
  if ((sb.st_mode & 0222) == 0) return why.assign(std::strerror(EACCES)).c_str();
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return why.assign(std::strerror(errno)).c_str();
  unsigned char head[100];
  ssize_t got = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof head) || std::memcmp(head, "SQLite format 3", 16) != 0)
    return notsqlite;
  std::uint32_t page = bigendian(head + 16, 2);
  if (page == 1) page = 65536;
  if (page < 512 || (page & (page - 1)) != 0) return damaged;
  struct stat wal {};
  if (::stat((name + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) return nullptr;
  auto size = static_cast<std::uint64_t>(sb.st_size);
  std::uint32_t pages = bigendian(head + 28, 4);
  bool countvalid = bigendian(head + 24, 4) == bigendian(head + 92, 4) && pages != 0;
  if (size % page != 0 || (countvalid && size < std::uint64_t{pages} * page)) return damaged;
  return nullptr;
}

// A statement made once and used for every row.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(s_); }
  int prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
  }
  sqlite3_stmt* get() const { return s_; }
  void finalize() {
    sqlite3_finalize(s_);
    s_ = nullptr;
  }
  // Every value goes in as a bound parameter, never as SQL text.
  void text(int i, std::string_view t) {
    sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
  }
  void textornull(int i, std::string_view t) {
    if (t.empty()) {
      sqlite3_bind_null(s_, i);
    } else {
      text(i, t);
    }
  }
  void number(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
  void blob(int i, const void* p, std::size_t n) {
    sqlite3_bind_blob(s_, i, p, static_cast<int>(n), SQLITE_STATIC);
  }
  // Runs it; SQLITE_ROW or SQLITE_DONE when it went well.
  int step() { return sqlite3_step(s_); }
  void reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// The time now, UTC, in ISO 8601.
std::string utcnow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &t);
  return buf;
}

// A recipe's texts made UTF-8 by the index's rule, on a gatherer's thread.
void toutf8(Values& v) {
  for (std::string* t : {&v.title, &v.yield, &v.sender, &v.date, &v.kept}) *t = asutf8(*t);
  for (std::string& c : v.categories) c = asutf8(c);
}

}  // namespace

struct Catalog::Work {
  sqlite3* db = nullptr;
  std::string name;
  // The names of its side files, made before they may be needed: a run
  // that ran out of memory removes a new catalogue's.
  std::array<std::string, std::size(sidefiles)> sides;
  bool created = false;
  bool intransaction = false;
  // The catalogue's key of the wide digests, and the last recipe it held
  // before the run.
  std::array<unsigned char, DigestKey::size> keybytes{};
  std::int64_t before = 0;
  std::int64_t capture = 0;
  std::uint32_t added = 0;  // recipes inserted

  Statement firstwith;
  Statement putrecipe;
  Statement putcategory;
  Statement putsearch;

  // What went wrong on the inserting side: memory ran short, or SQLite
  // failed with this reason.
  std::atomic<bool> nomemory{false};
  std::atomic<bool> failed{false};
  std::string failure;

  // The answers of --unique, as DuplicateCheck's verdicts: made on the
  // inserting side, taken in order on the copier's.
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> made;
  std::vector<bool> mine;
  std::size_t nextmine = 0;
  bool peeked = false;
  bool givenup = false;

  std::unique_ptr<DigestKey> key;
  std::vector<Gatherer> gather;
  std::unique_ptr<Pool<Done>> pool;
  // The joined categories of the row being inserted.
  std::string categories;

  ~Work() { close(); }

  // Ends the inserting threads and the connection, leaving every row not
  // committed out; a catalogue the run made goes with its side files.
  void close() {
    if (pool) {
      failed.store(true);  // nothing more is inserted
      pool->finish();
      pool.reset();
    }
    if (db == nullptr) return;
    if (intransaction) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    intransaction = false;
    for (Statement* s : {&firstwith, &putrecipe, &putcategory, &putsearch}) s->finalize();
    sqlite3_close_v2(db);
    db = nullptr;
    if (created) {
      ::unlink(name.c_str());
      for (const std::string& side : sides) ::unlink(side.c_str());
    }
  }

  // Runs SQL of the program's own, without values from the input.
  int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  const char* error() const { return sqlite3_errmsg(db); }
  // Why SQLite failed, for a refusal: a damage it found, or a lock held, in
  // the catalogue's own words.
  const char* reason() const {
    int rc = sqlite3_errcode(db);
    if (rc == SQLITE_CORRUPT) return damaged;
    if (rc == SQLITE_BUSY) return busy;
    return error();
  }

  void fail(int rc) {
    if (rc == SQLITE_NOMEM) {
      nomemory.store(true);
    } else if (!failed.load()) {
      failure = sqlite3_errmsg(db);
      failed.store(true);
    }
  }

  // The rows of a batch, on a gatherer's thread. Gatherers may run on
  // threads of their own, so no want of memory leaves them.
  Done make(std::size_t i, std::string_view batch) {
    Done done = gather[i].take(batch, nomemory);
    try {
      for (Values& v : done.values) toutf8(v);
    } catch (const std::bad_alloc&) {
      nomemory.store(true);
      done.values.clear();
    }
    return done;
  }

  // Inserts the rows of a batch, on the inserting thread.
  void insert(Done& batch) {
    std::vector<bool> answers;
    for (Values& r : batch.values) {
      if (failed.load(std::memory_order_relaxed) || nomemory.load(std::memory_order_relaxed)) break;
      std::int64_t first = 0;
      int rc = insertrow(r, first);
      if (rc != SQLITE_DONE) {
        fail(rc);
        break;
      }
      try {
        answers.push_back(first != 0 && first <= before);
      } catch (const std::bad_alloc&) {
        nomemory.store(true);
      }
    }
    std::lock_guard lock(m);
    try {
      made.insert(made.end(), answers.begin(), answers.end());
    } catch (const std::bad_alloc&) {
      nomemory.store(true);
    }
    cv.notify_all();
  }

  int insertrow(Values& v, std::int64_t& first) {
    // The text is cut within its cap after a whole character.
    bool cut = v.kept.size() > Catalog::textcap;
    if (cut) {
      std::size_t at = Catalog::textcap;
      while (at > 0 && (static_cast<unsigned char>(v.kept[at]) & 0xC0u) == 0x80u) --at;
      v.kept.resize(at);
    }
    try {
      categories.clear();
      for (const std::string& c : v.categories) {
        if (!categories.empty()) categories.append(", ");
        categories.append(c);
      }
    } catch (const std::bad_alloc&) {
      return SQLITE_NOMEM;
    }
    firstwith.blob(1, v.digest.data(), v.digest.size());
    int rc = firstwith.step();
    if (rc == SQLITE_ROW) first = sqlite3_column_int64(firstwith.get(), 0);
    firstwith.reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    Statement& p = putrecipe;
    p.number(1, capture);
    p.number(2, v.n);
    p.textornull(3, v.title);
    p.textornull(4, v.yield);
    p.textornull(5, v.sender);
    p.textornull(6, v.date);
    if (v.posted) p.text(7, std::string_view(v.posted->data(), v.posted->size()));
    p.text(8, creditnames[static_cast<int>(v.credit)]);
    p.number(9, static_cast<std::int64_t>(v.line));
    p.number(10, static_cast<std::int64_t>(v.endline));
    p.number(11, static_cast<std::int64_t>(v.offset));
    p.number(12, static_cast<std::int64_t>(v.length));
    p.number(13, v.joins);
    if (v.notice != Notice::none) p.text(14, noticenames[static_cast<int>(v.notice)]);
    p.text(15, categories);
    if (first != 0) p.number(16, first);
    p.blob(17, v.digest.data(), v.digest.size());
    p.text(18, v.kept);
    p.number(19, cut ? 1 : 0);
    rc = p.step();
    p.reset();
    if (rc != SQLITE_DONE) return rc;
    std::int64_t id = sqlite3_last_insert_rowid(db);
    for (const std::string& c : v.categories) {
      putcategory.number(1, id);
      putcategory.text(2, c);
      rc = putcategory.step();
      putcategory.reset();
      if (rc != SQLITE_DONE) return rc;
    }
    putsearch.number(1, id);
    putsearch.textornull(2, v.title);
    putsearch.text(3, categories);
    putsearch.text(4, v.kept);
    rc = putsearch.step();
    putsearch.reset();
    if (rc == SQLITE_DONE) ++added;
    return rc;
  }
};

Catalog::Catalog() = default;
Catalog::~Catalog() {
  abandon();
}

bool Catalog::open(const std::string& name, bool created, int wait, std::string& why) {
  auto w = std::make_unique<Work>();
  w->name = name;
  w->created = created;
  for (std::size_t i = 0; i < w->sides.size(); ++i) w->sides[i] = name + sidefiles[i];
  auto refuse = [&w, &why](const char* reason) {
    if (why.c_str() != reason) why.assign(reason);
    w->close();
    return false;
  };
  if (!created) {
    if (const char* r = checkfile(name, why)) return refuse(r);
  }
  int rc =
      sqlite3_open_v2(name.c_str(), &w->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (w->db == nullptr) return refuse(sqlite3_errstr(rc));
    return refuse(rc == SQLITE_NOTADB ? notsqlite : w->error());
  }
  sqlite3_extended_result_codes(w->db, 0);
  sqlite3_busy_timeout(w->db, wait);
  if (sqlite3_db_readonly(w->db, "main") == 1) return refuse(std::strerror(EACCES));
  if (!created) {
    // What the header says, read before anything is written.
    Statement id;
    Statement version;
    rc = id.prepare(w->db, "PRAGMA application_id");
    if (rc == SQLITE_OK) rc = id.step();
    if (rc == SQLITE_NOTADB) return refuse(notsqlite);
    if (rc == SQLITE_BUSY) return refuse(busy);
    if (rc != SQLITE_ROW) return refuse(w->reason());
    if (sqlite3_column_int(id.get(), 0) != schema::applicationid) {
      // A catalogue that another run is making shows no id until that run
      // commits: its write lock is waited for, and the id read once more.
      // Taking the lock writes nothing.
      id.reset();
      rc = w->exec("BEGIN IMMEDIATE");
      if (rc == SQLITE_BUSY) return refuse(busy);
      if (rc != SQLITE_OK) return refuse(w->reason());
      rc = id.step();
      bool ours = rc == SQLITE_ROW && sqlite3_column_int(id.get(), 0) == schema::applicationid;
      id.reset();
      w->exec("ROLLBACK");
      if (!ours) return refuse(rc == SQLITE_ROW ? notcatalog : w->reason());
    }
    rc = version.prepare(w->db, "PRAGMA user_version");
    if (rc == SQLITE_OK) rc = version.step();
    if (rc != SQLITE_ROW) return refuse(damaged);
    int v = sqlite3_column_int(version.get(), 0);
    if (v > schema::version) return refuse(laterversion);
    if (v < schema::version) return refuse(damaged);
  }
  // The write-ahead log lets readers in while a run adds; a catalogue keeps
  // it, so that it is set once, when made or when another program took it
  // off.
  {
    Statement mode;
    rc = mode.prepare(w->db, "PRAGMA journal_mode");
    if (rc == SQLITE_OK) rc = mode.step();
    if (rc != SQLITE_ROW) return refuse(w->reason());
    auto now = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
    bool wal = now != nullptr && std::strcmp(now, "wal") == 0;
    mode.reset();
    if (!wal) {
      Statement set;
      rc = set.prepare(w->db, "PRAGMA journal_mode=WAL");
      if (rc == SQLITE_OK) rc = set.step();
      if (rc == SQLITE_BUSY) return refuse(busy);
      if (rc != SQLITE_ROW) return refuse(w->reason());
    }
  }
  if (w->exec(schema::settings) != SQLITE_OK) return refuse(w->reason());
  rc = w->exec("BEGIN IMMEDIATE");
  if (rc == SQLITE_BUSY) return refuse(busy);
  if (rc != SQLITE_OK) return refuse(w->reason());
  w->intransaction = true;
  if (created) {
    if (w->exec(schema::tables) != SQLITE_OK) return refuse(w->reason());
    DigestKey fresh;
    std::memcpy(w->keybytes.data(), fresh.data(), DigestKey::size);
    Statement put;
    rc = put.prepare(w->db, schema::putkey);
    if (rc == SQLITE_OK) {
      put.blob(1, w->keybytes.data(), w->keybytes.size());
      rc = put.step();
    }
    if (rc != SQLITE_DONE) return refuse(w->reason());
  } else {
    Statement get;
    rc = get.prepare(w->db, schema::getkey);
    if (rc == SQLITE_OK) rc = get.step();
    if (rc != SQLITE_ROW || sqlite3_column_bytes(get.get(), 0) != DigestKey::size)
      return refuse(damaged);
    std::memcpy(w->keybytes.data(), sqlite3_column_blob(get.get(), 0), DigestKey::size);
    Statement last;
    rc = last.prepare(w->db, schema::lastrecipe);
    if (rc == SQLITE_OK) rc = last.step();
    if (rc != SQLITE_ROW) return refuse(damaged);
    w->before = sqlite3_column_int64(last.get(), 0);
  }
  work_ = std::move(w);
  return true;
}

bool Catalog::start(const CaptureNames& names, bool threads, std::string& why) {
  Work& w = *work_;
  Statement put;
  int rc = put.prepare(w.db, schema::putcapture);
  if (rc == SQLITE_OK) {
    put.text(1, names.input);
    put.textornull(2, names.credited);
    put.textornull(3, names.recipes);
    put.textornull(4, names.index);
    rc = put.step();
  }
  for (auto [s, sql] :
       {std::pair{&w.firstwith, schema::firstwith}, std::pair{&w.putrecipe, schema::putrecipe},
        std::pair{&w.putcategory, schema::putcategory},
        std::pair{&w.putsearch, schema::putsearch}}) {
    if (rc == SQLITE_DONE || rc == SQLITE_OK) rc = s->prepare(w.db, sql) == SQLITE_OK ? rc : -1;
  }
  if (rc != SQLITE_DONE) {
    why = w.reason();
    return false;
  }
  w.capture = sqlite3_last_insert_rowid(w.db);
  w.key = std::make_unique<DigestKey>(std::span<const unsigned char, DigestKey::size>(w.keybytes));
  w.gather.assign(makers, Gatherer(*w.key, Gatherer::ForValues{}));
  started_ = true;
  w.pool = std::make_unique<Pool<Done>>(
      [&w](std::size_t i, std::string_view batch) { return w.make(i, batch); },
      [&w](Done&& done) { w.insert(done); }, makers, threads, batchsize, recipes);
  return true;
}

void Catalog::begin(const Line& start) {
  joins_ = 0;
  keptbytes_ = 0;
  sendbegin(*work_->pool, start.offset, start.lineno);
}

void Catalog::lines(std::string_view run) {
  sendtext(*work_->pool, run);
}

void Catalog::kept(std::string_view bytes) {
  if (keptbytes_ >= keepraw) return;
  bytes = bytes.substr(0, keepraw - keptbytes_);
  keptbytes_ += bytes.size();
  sendkept(*work_->pool, bytes);
}

void Catalog::kepttext(std::string_view text, Eol eol) {
  if (eol != Eol::crlf) {
    kept(text);
    return;
  }
  while (!text.empty()) {
    std::size_t cut = text.find('\n');
    kept(text.substr(0, cut));
    if (cut == std::string_view::npos) return;
    kept(eolbytes(eol));
    text.remove_prefix(cut + 1);
  }
}

void Catalog::finish(const RecipeEnd& e) {
  sendend(*work_->pool, {e.end, e.endline, e.n, joins_, e.notice, e.credit}, e.sender, e.date);
}

bool Catalog::heldbefore(bool& held, bool wait) {
  Work& w = *work_;
  if (w.givenup) {
    held = false;
    return true;
  }
  if (w.nextmine == w.mine.size()) {
    if (wait) w.pool->flush();
    std::unique_lock lock(w.m);
    if (w.made.empty()) {
      if (!wait) return false;
      w.cv.wait(lock, [&w] { return !w.made.empty() || w.nomemory.load() || w.failed.load(); });
      if (w.made.empty()) {
        // No answer comes after a failure: the recipe is kept, and the run
        // fails.
        w.givenup = true;
        held = false;
        return true;
      }
    }
    w.mine.swap(w.made);
    w.made.clear();
    w.nextmine = 0;
  }
  held = w.mine[w.nextmine];
  return true;
}

void Catalog::take() {
  Work& w = *work_;
  if (!w.givenup) ++w.nextmine;
}

Added Catalog::commit(std::uint64_t bytes, std::string& why) {
  if (!work_) return Added::failed;
  Work& w = *work_;
  if (w.pool) {
    w.pool->finish();
    w.pool.reset();
  }
  Added how = Added::added;
  if (w.nomemory.load()) {
    how = Added::nomemory;
  } else if (w.failed.load()) {
    why = w.failure;
    how = Added::failed;
  } else {
    Statement end;
    int rc = end.prepare(w.db, schema::endcapture);
    if (rc == SQLITE_OK) {
      std::string when = utcnow();
      end.number(1, static_cast<std::int64_t>(bytes));
      end.text(2, when);
      end.number(3, w.added);
      end.number(4, w.capture);
      rc = end.step();
      end.reset();
    }
    if (rc == SQLITE_DONE) rc = w.exec("COMMIT") == SQLITE_OK ? SQLITE_DONE : -1;
    if (rc == SQLITE_NOMEM || sqlite3_errcode(w.db) == SQLITE_NOMEM) {
      how = Added::nomemory;
    } else if (rc != SQLITE_DONE) {
      why = w.error();
      how = Added::failed;
    } else {
      w.intransaction = false;
      w.created = false;
    }
  }
  work_.reset();
  started_ = false;
  return how;
}

void Catalog::abandon() {
  work_.reset();
  started_ = false;
}

}  // namespace rc
