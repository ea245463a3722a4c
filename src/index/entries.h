// The making of the index's entries: a gatherer reads the records the copier's
// side sends of each recipe (its start, its text, its end), takes its fields
// and its digest from its lines, and makes its JSON line but for the field
// only the order of all recipes decides; the duplicate check adds that one.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/digest.h"
#include "index/digesttable.h"
#include "index/fields.h"
#include "index/index.h"
#include "io/pool.h"

namespace rc {

class Writer;

// The records the copier's side sends: a recipe's start, its text, its end.
// A catalogue's gatherer also takes the recipe's text as kept, which it
// does not read.
enum class Tag : char { begin = 'B', text = 'T', end = 'E', kept = 'K' };

// How many bytes of `bytes` the next text record takes, at most `most`: a
// record never ends between the CR and the LF of a line end, which the
// gatherer must see together to know the CR for no part of the line.
inline std::size_t textpart(std::string_view bytes, std::size_t most) {
  if (bytes.size() <= most) return bytes.size();
  return bytes[most - 1] == '\r' && bytes[most] == '\n' ? most - 1 : most;
}

// The facts of a recipe's end, as sent, before its sender and date.
struct EndFacts {
  std::uint64_t end;
  std::uint64_t endline;
  std::uint32_t n;
  std::uint32_t joins;
  Notice notice;
  Credited credit;
};

struct Done;

// The copier's side of the records, for the index and the duplicate check
// alike: a recipe's start, its text in records that fit a batch, and its end
// with the sender and the date (each sent whole, up to 1,024 bytes).
void sendbegin(Pool<Done>& pool, std::uint64_t offset, std::uint64_t lineno);
void sendtext(Pool<Done>& pool, std::string_view bytes);
void sendkept(Pool<Done>& pool, std::string_view bytes);
void sendend(Pool<Done>& pool, const EndFacts& facts, std::string_view sender,
             std::string_view date);

// The index's names for how a recipe was credited and how it ended (none
// for a recipe that ended well).
inline constexpr const char* creditnames[] = {"blank", "header", "text"};
inline constexpr const char* noticenames[] = {nullptr, "unexpected end", "continuation missing",
                                              "input ended"};

// What an entry tells of a recipe besides its texts: its number, how it
// was credited, where it stands in the input, the continuations joined into
// it and how it ended. The index's JSON line and the catalogue's row tell
// the same.
struct EntryCommon {
  std::uint32_t n = 0;
  Credited credit = Credited::blank;
  std::uint64_t line = 0;
  std::uint64_t endline = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint32_t joins = 0;
  Notice notice = Notice::none;
};

// A recipe's entry as its JSON line tells it, up to its last field: the
// gatherer's facts where they are, an empty text standing for null.
struct EntryFields : EntryCommon {
  std::string_view title;
  const std::vector<std::string>* categories = nullptr;  // none when null
  std::string_view yield;
  std::string_view sender;
  std::string_view date;
};

// An entry's JSON line is written in place from a fixed layout: its
// constant parts in order, each field between them. `entryroom` is the most
// bytes `putentry` writes of the entry (up to its last field), `lastroom`
// the most `putlast` writes (the last field, the number of the earlier
// recipe it repeats or 0, and the line's end).
std::size_t entryroom(const EntryFields& e);
char* putentry(char* at, const EntryFields& e);
inline constexpr std::size_t lastroom = 40;
char* putlast(char* at, std::uint32_t earlier);

// A recipe's fields as values, for a catalogue: what its JSON line tells,
// its bytes as the input has them (before the UTF-8 rule), with its wide
// digest and its text as kept. An empty text stands for null.
struct Values : EntryCommon {
  std::string title;
  std::vector<std::string> categories;
  std::string yield;
  std::string sender;
  std::string date;
  std::optional<std::array<char, 10>> posted;
  WideDigest digest{};
  std::string kept;
};

// The entries of the recipes whose end came in one batch: each one's JSON
// text up to its last field, and its digest; or, of a catalogue's gatherer,
// their values.
struct Done {
  struct Mark {
    std::size_t end;     // where its text ends in `json`
    DigestValue digest;  // of its title and its ingredient and direction lines
    std::uint32_t n;
  };
  std::string json;
  std::vector<Mark> marks;
  std::vector<Values> values;
};

// Reads the records of the recipes given to it, in order, and gathers each
// recipe's facts and digest; hands each on when its end has come.
class Gatherer {
 public:
  // `entries`: it makes each recipe's JSON line too, not only its digest.
  explicit Gatherer(const DigestKey& key, bool entries = true) : digest_(key), entries_(entries) {
    line_.reserve(linecap);
  }
  // A catalogue's gatherer: each recipe's values, its wide digest under the
  // catalogue's key, and its kept text.
  struct ForValues {};
  Gatherer(const DigestKey& key, ForValues) : digest_(key, true), entries_(false), values_(true) {
    line_.reserve(linecap);
  }

  // Takes the records of a batch; the recipes whose end came in it are
  // handed on together.
  Done take(std::string_view batch);
  // The same, when `failed` is not yet set; a want of memory sets it, and
  // gives nothing. Gatherers may run on threads of their own, so no want of
  // memory leaves them.
  Done take(std::string_view batch, std::atomic<bool>& failed);

 private:
  // The most bytes of a line looked at for its label and its colon; the
  // rest of a longer line goes on to the digest, or to the field's value.
  static constexpr std::size_t linecap = 4096;
  // What the line now coming feeds.
  enum class Feeds : std::uint8_t { text, title, categories, yield };

  void begin(std::uint64_t offset, std::uint64_t lineno);
  void text(std::string_view bytes);
  void part(std::string_view bytes);
  void onward(std::string_view bytes);
  // The line now coming ended; `whole` is its text when it was kept whole.
  void lineend(std::string_view whole);
  void classify(std::string_view head);
  void end(const EndFacts& facts, std::string_view sender, std::string_view date);

  // The recipe's facts so far.
  std::uint64_t offset_ = 0;
  std::uint64_t lineno_ = 0;
  std::string title_;
  bool hastitle_ = false;
  std::vector<std::string> categories_;
  bool hascategories_ = false;
  std::string yield_;
  bool hasyield_ = false;
  // The line now coming: its head, kept up to linecap bytes, whether it went
  // on past that, and what it feeds.
  std::string line_;
  bool long_ = false;
  Feeds feeds_ = Feeds::text;
  FieldValue value_;
  RecipeDigest digest_;
  bool entries_;
  bool values_ = false;
  std::string kept_;
  // Where an entry is written before it is added to the batch's, and the
  // bytes and the number of the last batch's entries.
  std::string entry_;
  struct Made {
    std::size_t bytes = 0;
    std::size_t entries = 0;
  } made_;
  Done done_;
};

// Writes the entries in the order of the recipes, each with the number of
// the earlier recipe it repeats.
class Entries {
 public:
  explicit Entries(Writer& out) : out_(out) {}
  void write(const Done& done);

 private:
  Writer& out_;
  DigestTable seen_;
};

}  // namespace rc
