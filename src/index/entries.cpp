// The entries: a recipe's fields gathered from its lines, its JSON line, and
// the duplicate check in the order of the recipes.
#include "index/entries.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

#include "index/json.h"
#include "io/needle.h"
#include "io/writer.h"

namespace rc {

namespace {

// The labels of the field lines but the title's, in any case.
constexpr Needle categorieslabel("CATEGORIES", true);
constexpr Needle yieldlabel("YIELD", true);
constexpr Needle servingslabel("SERVINGS", true);

// Reads the values of a record, in the order they were put.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : b_(bytes) {}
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

// The constant parts of an entry's line, in order: each field comes after
// the part that names it.
constexpr std::string_view layout[] = {
    R"({"n":)",      R"(,"title":)",  R"(,"categories":[)", R"(],"yield":)", R"(,"sender":)",
    R"(,"date":)",   R"(,"posted":)", R"(,"credit":")",     R"(","line":)",  R"(,"end_line":)",
    R"(,"offset":)", R"(,"length":)", R"(,"joined":)",      R"(,"notice":)"};
constexpr std::string_view duplicatepart = R"(,"duplicate_of":)";
static_assert(duplicatepart.size() + 10 + 2 <= lastroom);

constexpr std::size_t layoutbytes = [] {
  std::size_t n = 0;
  for (std::string_view part : layout) n += part.size();
  return n;
}();

// The most bytes of the names of an entry's words: its credit, its notice.
constexpr std::size_t longestname(std::initializer_list<const char*> names) {
  std::size_t most = 0;
  for (const char* name : names)
    if (name != nullptr) most = std::max(most, std::string_view(name).size());
  return most;
}
constexpr std::size_t creditroom = longestname({creditnames[0], creditnames[1], creditnames[2]});
constexpr std::size_t noticeroom =
    longestname({noticenames[0], noticenames[1], noticenames[2], noticenames[3]}) + 2;
// The names with their lengths.
constexpr std::string_view creditwords[] = {creditnames[0], creditnames[1], creditnames[2]};
constexpr std::string_view noticewords[] = {{}, noticenames[1], noticenames[2], noticenames[3]};

// The bytes of an entry's line that do not hang on its texts: the constant
// parts, six numbers, a posting date or null, the names.
constexpr std::size_t fixedroom = layoutbytes + 6 * decimalroom + 12 + creditroom + noticeroom;

char* putpart(char* at, std::string_view part) {
  std::memcpy(at, part.data(), part.size());
  return at + part.size();
}

// A text as a JSON string, made UTF-8; null when empty.
char* puttext(char* at, std::string_view text) {
  return text.empty() ? putpart(at, "null") : putjson(at, text);
}

// The most bytes puttext writes of a text.
constexpr std::size_t textroom(std::size_t n) {
  return n == 0 ? 4 : jsonroom(n);
}

// The most bytes of a sender or a date an end record holds.
constexpr std::size_t mostfield = 1024;

// Appends `v`'s bytes at `at`, and moves `at` past them.
template <typename T>
void place(char*& at, const T& v) {
  std::memcpy(at, &v, sizeof v);
  at += sizeof v;
}

void placefield(char*& at, std::string_view text) {
  auto n = static_cast<std::uint16_t>(std::min(text.size(), mostfield));
  place(at, n);
  text.copy(at, n);
  at += n;
}

}  // namespace

void sendbegin(Pool<Done>& pool, std::uint64_t offset, std::uint64_t lineno) {
  char record[1 + 2 * sizeof(std::uint64_t)];
  char* at = record;
  place(at, Tag::begin);
  place(at, offset);
  place(at, lineno);
  pool.put(true, std::string_view(record, sizeof record));
}

namespace {

// Bytes in records of the tag's kind, each within a record's bound.
void sendbytes(Pool<Done>& pool, Tag tag, std::string_view bytes) {
  constexpr std::size_t most = Pool<Done>::maxrecord - 8;
  char head[1 + sizeof(std::uint32_t)];
  while (!bytes.empty()) {
    std::string_view part = bytes.substr(0, textpart(bytes, most));
    char* at = head;
    place(at, tag);
    place(at, static_cast<std::uint32_t>(part.size()));
    pool.put(true, std::string_view(head, sizeof head), part);
    bytes.remove_prefix(part.size());
  }
}

}  // namespace

void sendtext(Pool<Done>& pool, std::string_view bytes) {
  sendbytes(pool, Tag::text, bytes);
}

void sendkept(Pool<Done>& pool, std::string_view bytes) {
  sendbytes(pool, Tag::kept, bytes);
}

void sendend(Pool<Done>& pool, const EndFacts& facts, std::string_view sender,
             std::string_view date) {
  char record[1 + sizeof facts + 2 * (sizeof(std::uint16_t) + mostfield)];
  char* at = record;
  place(at, Tag::end);
  place(at, facts);
  placefield(at, sender);
  placefield(at, date);
  pool.put(false, std::string_view(record, static_cast<std::size_t>(at - record)));
}

Done Gatherer::take(std::string_view batch, std::atomic<bool>& failed) {
  if (failed.load(std::memory_order_relaxed)) return {};
  try {
    return take(batch);
  } catch (const std::bad_alloc&) {
    failed.store(true);
    return {};
  }
}

Done Gatherer::take(std::string_view batch) {
  while (!batch.empty()) {
    auto tag = static_cast<Tag>(batch[0]);
    RecordReader f(batch.substr(1));
    if (tag == Tag::begin) {
      auto offset = f.get<std::uint64_t>();
      begin(offset, f.get<std::uint64_t>());
    } else if (tag == Tag::text) {
      auto n = f.get<std::uint32_t>();
      text(f.rest().substr(0, n));
      batch = f.rest().substr(n);
      continue;
    } else if (tag == Tag::kept) {
      auto n = f.get<std::uint32_t>();
      kept_.append(f.rest().substr(0, n));
      batch = f.rest().substr(n);
      continue;
    } else {
      auto facts = f.get<EndFacts>();
      std::string_view sender = f.text();
      end(facts, sender, f.text());
    }
    batch = f.rest();
  }
  if (!done_.marks.empty()) made_ = {done_.json.size(), done_.marks.size()};
  return std::exchange(done_, Done());
}

void Gatherer::begin(std::uint64_t offset, std::uint64_t lineno) {
  offset_ = offset;
  lineno_ = lineno;
  title_.clear();
  categories_.clear();
  yield_.clear();
  hastitle_ = hascategories_ = hasyield_ = false;
  kept_.clear();
  line_.clear();
  long_ = false;
  feeds_ = Feeds::text;
}

void Gatherer::text(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      part(bytes);
      return;
    }
    std::string_view body = bytes.substr(0, lf);
    bytes.remove_prefix(lf + 1);
    // The CR of a CR LF line end is no part of the line.
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    // A line that came whole in this record is taken where it is.
    if (line_.empty() && !long_ && body.size() <= linecap) {
      lineend(body);
      continue;
    }
    part(body);
    lineend(line_);
  }
}

// A piece of the line now coming. Its head is kept until the line ends or
// outgrows it; from then on the line is told apart on its head, and the
// rest goes where the head says.
void Gatherer::part(std::string_view bytes) {
  if (long_) {
    onward(bytes);
    return;
  }
  std::size_t room = linecap - line_.size();
  if (bytes.size() <= room) {
    line_.append(bytes);
    return;
  }
  line_.append(bytes.substr(0, room));
  long_ = true;
  classify(line_);
  if (feeds_ == Feeds::text) onward(line_);
  onward(bytes.substr(room));
}

void Gatherer::onward(std::string_view bytes) {
  if (feeds_ == Feeds::text) {
    digest_.part(bytes);
    return;
  }
  value_.add(bytes);
  if (feeds_ == Feeds::title) digest_.title(bytes);
}

void Gatherer::lineend(std::string_view whole) {
  if (!long_) {
    classify(whole);
    if (feeds_ == Feeds::text) digest_.line(whole);
  } else {
    if (feeds_ == Feeds::text) digest_.endline();
  }
  switch (feeds_) {
    case Feeds::title:
      title_.assign(value_.text());
      hastitle_ = true;
      break;
    case Feeds::categories:
      value_.categories(categories_);
      hascategories_ = true;
      break;
    case Feeds::yield:
      yield_.assign(value_.text());
      hasyield_ = true;
      break;
    default:
      break;
  }
  line_.clear();
  long_ = false;
  feeds_ = Feeds::text;
}

// The title, the categories and the yield are the recipe's own facts, not
// part of its text: the digest leaves out the lines they are taken from, and
// takes the title whole, apart. A title line is one that gives a title by
// the rule of -t; the others name their label before the line's first
// colon. The first line of each kind gives the field; a later one of the
// kind is text like any other line.
void Gatherer::classify(std::string_view head) {
  feeds_ = Feeds::text;
  std::size_t colon = head.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view label = head.substr(0, colon);
  Feeds kind = Feeds::text;
  bool first = false;
  if (titletext(head)) {
    kind = Feeds::title;
    first = !hastitle_;
  } else if (categorieslabel.in(label)) {
    kind = Feeds::categories;
    first = !hascategories_;
  } else if (yieldlabel.in(label) || servingslabel.in(label)) {
    kind = Feeds::yield;
    first = !hasyield_;
  }
  if (!first) return;
  feeds_ = kind;
  std::string_view value = head.substr(colon + 1);
  value_.clear();
  value_.add(value);
  if (kind == Feeds::title) digest_.title(value);
}

void Gatherer::end(const EndFacts& facts, std::string_view sender, std::string_view date) {
  if (!line_.empty() || long_) lineend(line_);
  const EntryCommon common{facts.n, facts.credit,        lineno_,     facts.endline,
                           offset_, facts.end - offset_, facts.joins, facts.notice};
  if (values_) {
    Values& v = done_.values.emplace_back();
    static_cast<EntryCommon&>(v) = common;
    if (hastitle_) v.title = title_;
    v.categories = categories_;
    if (hasyield_) v.yield = yield_;
    v.sender = sender;
    v.date = date;
    v.posted = posted(date);
    v.digest = digest_.widevalue();
    v.kept.swap(kept_);
    return;
  }
  if (!entries_) {
    done_.marks.push_back({0, digest_.value(), facts.n});
    return;
  }
  EntryFields f;
  static_cast<EntryCommon&>(f) = common;
  if (hastitle_) f.title = title_;
  f.categories = &categories_;
  if (hasyield_) f.yield = yield_;
  f.sender = sender;
  f.date = date;
  std::size_t room = entryroom(f);
  if (entry_.size() < room) entry_.resize(std::max(room, 2 * entry_.size()));
  char* end = putentry(entry_.data(), f);
  // A batch's entries take about as much room as the last one's did: a
  // quarter more is reserved, so that the bytes need seldom be moved.
  if (done_.marks.empty()) {
    done_.json.reserve(std::max(made_.bytes + made_.bytes / 4, room));
    done_.marks.reserve(made_.entries);
  }
  done_.json.append(entry_.data(), end);
  done_.marks.push_back({done_.json.size(), digest_.value(), facts.n});
}

std::size_t entryroom(const EntryFields& e) {
  std::size_t room = fixedroom + textroom(e.title.size()) + textroom(e.yield.size()) +
                     textroom(e.sender.size()) + textroom(e.date.size());
  if (e.categories != nullptr)
    for (const std::string& c : *e.categories) room += jsonroom(c.size()) + 1;
  return room;
}

char* putentry(char* at, const EntryFields& e) {
  at = putpart(at, layout[0]);
  at = putdecimal(at, e.n);
  at = putpart(at, layout[1]);
  at = puttext(at, e.title);
  at = putpart(at, layout[2]);
  if (e.categories != nullptr) {
    bool first = true;
    for (const std::string& c : *e.categories) {
      if (!first) *at++ = ',';
      first = false;
      at = putjson(at, c);
    }
  }
  at = putpart(at, layout[3]);
  at = puttext(at, e.yield);
  at = putpart(at, layout[4]);
  at = puttext(at, e.sender);
  at = putpart(at, layout[5]);
  at = puttext(at, e.date);
  at = putpart(at, layout[6]);
  if (auto day = posted(e.date)) {
    *at++ = '"';
    at = putpart(at, std::string_view(day->data(), day->size()));
    *at++ = '"';
  } else {
    at = putpart(at, "null");
  }
  at = putpart(at, layout[7]);
  at = putpart(at, creditwords[static_cast<int>(e.credit)]);
  at = putpart(at, layout[8]);
  at = putdecimal(at, e.line);
  at = putpart(at, layout[9]);
  at = putdecimal(at, e.endline);
  at = putpart(at, layout[10]);
  at = putdecimal(at, e.offset);
  at = putpart(at, layout[11]);
  at = putdecimal(at, e.length);
  at = putpart(at, layout[12]);
  at = putdecimal(at, e.joins);
  at = putpart(at, layout[13]);
  if (e.notice == Notice::none) return putpart(at, "null");
  *at++ = '"';
  at = putpart(at, noticewords[static_cast<int>(e.notice)]);
  *at++ = '"';
  return at;
}

char* putlast(char* at, std::uint32_t earlier) {
  at = putpart(at, duplicatepart);
  at = earlier == 0 ? putpart(at, "null") : putdecimal(at, earlier);
  *at++ = '}';
  *at++ = '\n';
  return at;
}

void Entries::write(const Done& done) {
  std::size_t from = 0;
  for (const Done::Mark& m : done.marks) {
    // The entry as the gatherer made it, and its last field after it.
    out_.put(std::string_view(done.json).substr(from, m.end - from));
    from = m.end;
    char last[lastroom];
    char* end = putlast(last, seen_.remember(m.digest, m.n));
    out_.put(std::string_view(last, static_cast<std::size_t>(end - last)));
  }
}

}  // namespace rc
