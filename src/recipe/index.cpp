// The index entries: the facts of one recipe gathered from its lines, its
// digest for the duplicate check, and the JSON line written for it.
#include "recipe/index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "index/digest.h"
#include "index/duplicates.h"
#include "io/lines.h"
#include "io/pool.h"
#include "io/writer.h"
#include "recipe/text.h"

namespace rc {

namespace {

// Code page 437's characters for the bytes 128 to 255.
constexpr std::array<char16_t, 128> cp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The length of the valid UTF-8 sequence at the start of `s` that encodes a
// character above 127 (no overlong form, no surrogate, nothing past
// U+10FFFF), or 0.
std::size_t utf8seq(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

void appendutf8(std::string& out, char16_t u) {
  if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
}

constexpr bool isblank(char c) {
  return c == ' ' || c == '\t';
}

// A text without its blanks at either end, nor the line end a credit
// line's date part may hold.
std::string_view trimmed(std::string_view s) {
  auto edge = [](char c) { return isblank(c) || c == '\n'; };
  while (!s.empty() && edge(s.front())) s.remove_prefix(1);
  while (!s.empty() && edge(s.back())) s.remove_suffix(1);
  return s;
}

constexpr Needle titleword("TITLE", true);
constexpr Needle categoriesword("CATEGORIES", true);
constexpr Needle yieldword("YIELD", true);
constexpr Needle servingsword("SERVINGS", true);

// The text after a line's first ':', blanks trimmed, when the line names
// `label` before that colon, in any case of letters.
bool labelled(std::string_view body, std::size_t colon, const Needle& label,
              std::string_view& value) {
  if (!label.in(body.substr(0, colon))) return false;
  value = trimmed(body.substr(colon + 1));
  return true;
}

// A title line as -t shows it: "TITLE" anywhere in any case, and the text
// after the line's first ':'.
bool titled(std::string_view body, std::size_t colon, std::string_view& value) {
  if (!titleword.in(body)) return false;
  value = trimmed(body.substr(colon + 1));
  return true;
}

// Reads the fields of a record, in the order they were put.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : b_(bytes) {}
  template <typename T>
  T get() {
    T v{};
    std::memcpy(&v, b_.data(), sizeof v);
    b_.remove_prefix(sizeof v);
    return v;
  }
  std::string_view text() {
    auto n = get<std::uint16_t>();
    std::string_view t = b_.substr(0, n);
    b_.remove_prefix(n);
    return t;
  }
  std::string_view rest() const { return b_; }

 private:
  std::string_view b_;
};

template <typename T>
std::string_view bytesof(const T& v) {
  return {reinterpret_cast<const char*>(&v), sizeof v};
}

// The records the copier's side sends: a recipe's start, its text, its end.
enum Tag : char { tagbegin = 'B', tagtext = 'T', tagend = 'E' };

// The facts of a recipe's end, as sent.
struct EndFacts {
  std::uint64_t end;
  std::uint64_t endline;
  std::uint32_t n;
  std::uint32_t joins;
  Notice notice;
  CreditFrom from;
};

// The longest line kept whole to be told apart; the rest of a longer line
// only goes into the digest.
constexpr std::size_t linecap = 4096;

}  // namespace

std::string asutf8(std::string_view bytes) {
  std::string out;
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return !highbyte(c); })) {
    out.assign(bytes);
    return out;
  }
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    auto c = static_cast<unsigned char>(bytes[0]);
    std::size_t n = c < 0x80 ? 1 : utf8seq(bytes);
    if (n == 0) {
      appendutf8(out, cp437[c - 0x80]);
      n = 1;
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

void appendjson(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  auto plain = [](char c) {
    return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
  };
  if (std::all_of(text.begin(), text.end(), plain)) {
    out.append(text);
    out.push_back('"');
    return;
  }
  for (char c : text) {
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

namespace {

// What is gathered of one recipe from its records.
struct Gathered {
  std::uint64_t offset = 0;
  std::uint64_t lineno = 0;
  EndFacts facts{};
  std::string title;
  bool hastitle = false;
  std::vector<std::string> categories;
  bool hascategories = false;
  std::string yield;
  bool hasyield = false;
  std::string left;
  std::string right;

  void clear() {
    title.clear();
    categories.clear();
    yield.clear();
    left.clear();
    right.clear();
    hastitle = hascategories = hasyield = false;
  }
};

// The entries of the recipes whose end came in one batch, but for what the
// order of all recipes decides: each one's JSON text up to its last field,
// and its digests.
struct Done {
  struct Mark {
    std::size_t end;     // where its text ends in `json`
    DigestValue digest;  // its title and its ingredient and direction lines
    std::uint32_t n;
  };
  std::string json;
  std::vector<Mark> marks;
};

// Appends the fields of an entry that its recipe alone decides.
class Json {
 public:
  explicit Json(std::string& out) : o_(out) {}

  void entry(const Gathered& g) {
    static constexpr const char* credits[] = {"blank", "header", "text"};
    static constexpr const char* notices[] = {"null", "\"unexpected end\"",
                                              "\"continuation missing\""};
    const EndFacts& facts = g.facts;
    o_.append("{\"n\":");
    number(facts.n);
    o_.append(",\"title\":");
    textornull(g.hastitle, g.title);
    o_.append(",\"categories\":[");
    for (std::size_t i = 0; i < g.categories.size(); ++i) {
      if (i > 0) o_.push_back(',');
      appendjson(o_, asutf8(g.categories[i]));
    }
    o_.append("],\"yield\":");
    textornull(g.hasyield, g.yield);
    bool named = facts.from != CreditFrom::blank;
    o_.append(",\"sender\":");
    textornull(named, trimmed(g.left));
    o_.append(",\"date\":");
    textornull(named, trimmed(g.right));
    o_.append(",\"credit\":\"").append(credits[static_cast<int>(facts.from)]);
    o_.append("\",\"line\":");
    number(g.lineno);
    o_.append(",\"end_line\":");
    number(facts.endline);
    o_.append(",\"offset\":");
    number(g.offset);
    o_.append(",\"length\":");
    number(facts.end - g.offset);
    o_.append(",\"joined\":");
    number(facts.joins);
    o_.append(",\"notice\":").append(notices[static_cast<int>(facts.notice)]);
  }

  void number(std::uint64_t v) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    o_.append(digits, end);
  }

 private:
  void textornull(bool has, std::string_view text) {
    if (!has || text.empty()) {
      o_.append("null");
    } else if (std::all_of(text.begin(), text.end(), [](char c) { return !highbyte(c); })) {
      appendjson(o_, text);
    } else {
      appendjson(o_, asutf8(text));
    }
  }

  std::string& o_;
};

// Reads the records of the recipes given to it, in order, and gathers each
// recipe's facts and digest; hands each on when its end has come.
class Gatherer {
 public:
  // `entries`: it makes each recipe's JSON line too, not only its digest.
  explicit Gatherer(const DigestKey& key, bool entries = true) : body_(key), entries_(entries) {
    line_.reserve(linecap);
  }

  // Takes the records of a batch; the recipes whose end came in it are
  // handed on together.
  Done take(std::string_view batch) {
    takeall(batch);
    return std::exchange(done_, Done());
  }

 private:
  void takeall(std::string_view batch) {
    while (!batch.empty()) {
      char tag = batch[0];
      Fields f(batch.substr(1));
      if (tag == tagbegin) {
        g_.clear();
        g_.offset = f.get<std::uint64_t>();
        g_.lineno = f.get<std::uint64_t>();
        line_.clear();
        long_ = skipping_ = false;
      } else if (tag == tagtext) {
        auto n = f.get<std::uint32_t>();
        text(f.rest().substr(0, n));
        batch = f.rest().substr(n);
        continue;
      } else {
        g_.facts = f.get<EndFacts>();
        g_.left.assign(f.text());
        g_.right.assign(f.text());
        end();
      }
      batch = f.rest();
    }
  }

  void text(std::string_view bytes) {
    while (!bytes.empty()) {
      std::size_t lf = bytes.find('\n');
      std::string_view part = bytes.substr(0, lf);
      bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
      if (lf == std::string_view::npos) {
        keep(part);
      } else if (line_.empty() && !long_) {
        wholeline(part);
      } else {
        keep(part);
        endlong();
      }
    }
  }

  // Keeps the start of a line that goes on past what has come; past linecap
  // the line is told apart on what it kept, and its rest only digested.
  void keep(std::string_view part) {
    if (long_) {
      if (!skipping_) addpart(part);
      return;
    }
    std::size_t room = linecap - line_.size();
    line_.append(part.substr(0, room));
    if (part.size() >= room) {
      long_ = true;
      classify(line_);
      if (!skipping_) addpart(line_);
      if (!skipping_) addpart(part.substr(room));
    }
  }

  void endlong() {
    if (!long_) {
      std::string whole = std::move(line_);
      wholeline(whole);
      line_ = std::move(whole);
    } else if (!skipping_) {
      endline();
    }
    line_.clear();
    long_ = false;
  }

  void wholeline(std::string_view body) {
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    if (body.find(':') != std::string_view::npos) {
      classify(body);
      if (skipping_) return;
    }
    body_.line(body);
  }

  // The title, the categories and the yield are the recipe's own facts, not
  // part of its text, and the digest leaves their lines out.
  void classify(std::string_view body) {
    skipping_ = false;
    std::size_t colon = body.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view value;
    skipping_ = true;
    if (titled(body, colon, value)) {
      if (!g_.hastitle) g_.title.assign(value);
      g_.hastitle = true;
    } else if (labelled(body, colon, categoriesword, value)) {
      if (!g_.hascategories) {
        while (!value.empty()) {
          std::size_t comma = value.find(',');
          std::string_view one = trimmed(value.substr(0, comma));
          if (!one.empty()) g_.categories.emplace_back(one);
          value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        }
      }
      g_.hascategories = true;
    } else if (labelled(body, colon, yieldword, value) ||
               labelled(body, colon, servingsword, value)) {
      if (!g_.hasyield) g_.yield.assign(value);
      g_.hasyield = true;
    } else {
      skipping_ = false;
    }
  }

  // A longer line's text goes into the digest as it comes, with its blanks
  // collapsed, as whole lines do.
  void addpart(std::string_view part) { body_.part(part); }
  void endline() { body_.endline(); }

  void end() {
    if (!line_.empty() || long_) endlong();
    body_.title(g_.title);
    if (entries_) Json(done_.json).entry(g_);
    done_.marks.push_back({done_.json.size(), body_.value(), g_.facts.n});
  }

  Gathered g_;
  Done done_;
  // The line now coming, kept until its end has come, or, when it is longer
  // than linecap, told apart on its start; whether it is left out.
  std::string line_;
  bool long_ = false;
  bool skipping_ = false;
  // The digest of the title and the ingredient and direction lines.
  RecipeDigest body_;
  bool entries_;
};

// Writes the entries in the order of the recipes, and finds the repeated
// ones.
class Entries {
 public:
  explicit Entries(Writer& out) : out_(out) {}

  // Writes the entries of a batch in turn, each with the number of the
  // earlier recipe it repeats; `at` is the next, `from` where its text
  // begins.
  void write(const Done& done, std::size_t& at, std::size_t& from) {
    const Done::Mark& m = done.marks[at++];
    json_.assign(done.json, from, m.end - from);
    from = m.end;
    std::uint32_t earlier = seen_.remember(m.digest, m.n);
    json_.append(",\"duplicate_of\":");
    if (earlier == 0) {
      json_.append("null");
    } else {
      Json(json_).number(earlier);
    }
    json_.append("}\n");
    out_.put(json_);
  }
  void write(const Done& done) {
    std::size_t from = 0;
    for (std::size_t at = 0; at < done.marks.size();) write(done, at, from);
  }

 private:
  Writer& out_;
  std::string json_;
  Duplicates seen_;
};

// How many gatherers work at once when the index has threads.
constexpr std::size_t gatherers = 3;
// How many the duplicate check of --unique has.
constexpr std::size_t checkers = 3;

}  // namespace

// The making of the entries: gatherers that each take batches of whole
// recipes, and the writing of their entries in the order of the recipes.
struct Index::Work {
  explicit Work(Writer& out, bool threads)
      : entries(out),
        pool([this](std::size_t i, std::string_view batch) { return gather(i, batch); },
             [this](Done&& done) { write(done); }, gatherers, threads) {}

 private:
  Entries entries;
  std::atomic<bool> failed{false};
  // The run's key, which every gatherer's digests share.
  DigestKey key_;
  std::vector<Gatherer> gather_ = std::vector<Gatherer>(gatherers, Gatherer(key_));

 public:
  // Last, so that its threads have stopped before anything they use goes.
  Pool<Done> pool;

  bool ok() const { return !failed.load(); }

 private:
  // A want of memory ends the index where it stands.
  Done gather(std::size_t i, std::string_view batch) {
    if (failed.load(std::memory_order_relaxed)) return {};
    try {
      return gather_[i].take(batch);
    } catch (const std::bad_alloc&) {
      failed.store(true);
      return {};
    }
  }
  void write(const Done& done) {
    if (failed.load(std::memory_order_relaxed)) return;
    try {
      entries.write(done);
    } catch (const std::bad_alloc&) {
      failed.store(true);
    }
  }
};

Index::Index() = default;
Index::Index(Index&&) noexcept = default;
Index& Index::operator=(Index&&) noexcept = default;
Index::~Index() {
  close();
}

void Index::open(Writer& out, bool behind) {
  work_ = std::make_unique<Work>(out, behind);
}

void Index::begin(const Line& start) {
  joins_ = 0;
  std::uint64_t at[2] = {start.offset, start.lineno};
  char tag = tagbegin;
  work_->pool.put(true, {&tag, 1}, bytesof(at));
}

void Index::text(std::string_view bytes) {
  constexpr std::size_t most = Pool<Done>::maxrecord - 8;
  char tag = tagtext;
  while (!bytes.empty()) {
    std::string_view part = bytes.substr(0, most);
    auto n = static_cast<std::uint32_t>(part.size());
    work_->pool.put(true, std::string_view(&tag, 1), bytesof(n), part);
    bytes.remove_prefix(part.size());
  }
}

void Index::finish(std::uint32_t n, const CreditParts& credit, Notice notice, std::uint64_t end,
                   std::uint64_t endline) {
  EndFacts facts{end, endline, n, joins_, notice, credit.from};
  // The parts of a credit line are short; they are sent whole.
  auto ln = static_cast<std::uint16_t>(std::min<std::size_t>(credit.left.size(), 1024));
  auto rn = static_cast<std::uint16_t>(std::min<std::size_t>(credit.right.size(), 1024));
  record_.assign(1, tagend);
  record_.append(bytesof(facts));
  record_.append(bytesof(ln)).append(credit.left, 0, ln);
  record_.append(bytesof(rn)).append(credit.right, 0, rn);
  work_->pool.put(false, record_);
}

// Gatherers as the index's, each batch's digests taken in turn by the
// duplicate table; the verdicts wait, in order, for the copier's side.
struct DuplicateCheck::Work {
  explicit Work(bool threads)
      : pool([this](std::size_t i, std::string_view batch) { return gather(i, batch); },
             [this](Done&& done) { judge(done); }, checkers, threads) {}

  // The verdicts made and not yet fetched, how many were ever made, and
  // whether memory ran short.
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> made;
  std::atomic<std::uint32_t> nmade{0};
  std::atomic<bool> failed{false};

 private:
  DigestKey key_;
  std::vector<Gatherer> gather_ = std::vector<Gatherer>(checkers, Gatherer(key_, false));
  Duplicates seen_;

  Done gather(std::size_t i, std::string_view batch) {
    if (failed.load(std::memory_order_relaxed)) return {};
    try {
      return gather_[i].take(batch);
    } catch (const std::bad_alloc&) {
      failed.store(true);
      return {};
    }
  }
  // After a want of memory the recipes of a batch have no marks; each of
  // them still gets its verdict.
  void judge(const Done& done) {
    // Only this step uses the table; the lock is for the verdicts alone.
    judged_.clear();
    for (const Done::Mark& mark : done.marks) {
      bool repeated = false;
      if (!failed.load(std::memory_order_relaxed)) {
        try {
          repeated = seen_.remember(mark.digest, mark.n) != 0;
        } catch (const std::bad_alloc&) {
          failed.store(true);
        }
      }
      judged_.push_back(repeated);
    }
    std::lock_guard lock(m);
    made.insert(made.end(), judged_.begin(), judged_.end());
    nmade.store(nmade.load(std::memory_order_relaxed) + static_cast<std::uint32_t>(judged_.size()),
                std::memory_order_release);
    cv.notify_all();
  }
  std::vector<bool> judged_;

 public:
  // Last, so that its threads have stopped before anything they use goes.
  Pool<Done> pool;
  // The copier's side alone: the recipes ended, the verdicts fetched from
  // `made` and those of them taken.
  std::uint32_t ended = 0;
  std::uint32_t fetched = 0;
  std::uint32_t taken = 0;
  std::vector<bool> mine;
};

DuplicateCheck::DuplicateCheck() = default;
DuplicateCheck::~DuplicateCheck() = default;

void DuplicateCheck::open(bool threads) {
  work_ = std::make_unique<Work>(threads);
}

void DuplicateCheck::begin() {
  std::uint64_t at[2] = {0, 0};
  char tag = tagbegin;
  work_->pool.put(true, {&tag, 1}, bytesof(at));
}

void DuplicateCheck::text(std::string_view bytes) {
  constexpr std::size_t most = Pool<Done>::maxrecord - 8;
  char tag = tagtext;
  while (!bytes.empty()) {
    std::string_view part = bytes.substr(0, most);
    auto n = static_cast<std::uint32_t>(part.size());
    work_->pool.put(true, std::string_view(&tag, 1), bytesof(n), part);
    bytes.remove_prefix(part.size());
  }
}

void DuplicateCheck::end() {
  EndFacts facts{0, 0, ++work_->ended, 0, Notice::none, CreditFrom::blank};
  std::uint16_t none = 0;
  char tag = tagend;
  std::string_view nothing = bytesof(none);
  char record[1 + sizeof facts + 2 * sizeof none];
  record[0] = tag;
  std::memcpy(record + 1, &facts, sizeof facts);
  std::memcpy(record + 1 + sizeof facts, nothing.data(), sizeof none);
  std::memcpy(record + 1 + sizeof facts + sizeof none, nothing.data(), sizeof none);
  work_->pool.put(false, std::string_view(record, sizeof record));
}

bool DuplicateCheck::next(bool& repeated, bool wait) {
  Work& w = *work_;
  if (w.taken == w.ended) return false;
  if (w.taken == w.fetched) {
    // None fetched is left: the lock is taken only when more have come, or
    // to wait for them.
    if (!wait && w.nmade.load(std::memory_order_acquire) == w.fetched) return false;
    if (wait) w.pool.flush();  // what is batched goes on now, so that its verdicts come
    std::unique_lock lock(w.m);
    w.cv.wait(lock, [&w] { return !w.made.empty(); });
    w.mine.swap(w.made);
    w.made.clear();
    lock.unlock();
    w.fetched += static_cast<std::uint32_t>(w.mine.size());
  }
  repeated = w.mine[w.mine.size() - (w.fetched - w.taken)];
  ++w.taken;
  return true;
}

bool DuplicateCheck::failed() const {
  return work_ && work_->failed.load();
}

bool Index::close() {
  if (!work_) return true;
  work_->pool.finish();
  bool ok = work_->ok();
  work_.reset();
  return ok;
}

}  // namespace rc
