// Composing the credit line from its parts, with the widths each part is
// cut and padded to.
#include "recipe/credit.h"

#include <algorithm>
#include <cstring>

#include "index/fields.h"
#include "index/json.h"

namespace rc {

namespace {

// A text of the command line longer than this may have to be cut.
constexpr std::size_t textroom = 38;
// ... to this, when both are too long,
constexpr std::size_t textcut = 39;
// ... or so that both together hold this many characters, when they hold
// more than the room of two texts.
constexpr std::size_t bothcut = 77;
constexpr std::size_t bothroom = 2 * textroom;
// Uncut, the left text is padded to this.
constexpr std::size_t textpad = 40;
// A header's sender is padded to this and cut to one more.
constexpr std::size_t senderpad = 38;
constexpr std::size_t sendercut = 39;
// A header's date is cut after this many characters where that ends a
// word; else it runs on to the end of its word, to at most the sender's cut.
constexpr std::size_t datecut = 15;
constexpr std::size_t datewordcut = sendercut;

constexpr std::string_view fromlabel = "From:";
constexpr std::string_view datelabel = "Date:";

// A text without the blanks at either end, nor the line end a header field
// may hold.
std::string_view trimmed(std::string_view s) {
  auto edge = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (!s.empty() && edge(s.front())) s.remove_prefix(1);
  while (!s.empty() && edge(s.back())) s.remove_suffix(1);
  return s;
}

// A header field as the index tells it: up to its first two blanks in a
// row, without its label, trimmed.
std::string_view fieldtext(std::string_view field, std::string_view label) {
  field = field.substr(0, field.find("  "));
  if (field.starts_with(label)) field.remove_prefix(label.size());
  return trimmed(field);
}

// The date part of a header's credit line, from its date field, whose line
// end, if it has one, is '\n'. A character is a valid UTF-8 sequence or
// else one byte, and the line end counts as one. A field of at most datecut
// characters is kept whole, line end and all. Otherwise its first datecut
// characters are kept when they end a word: the last of them is a blank,
// or a blank or the line end comes next (the line end needs no test of its
// own: the word runs on to it and no further). A cut that would fall inside
// a word goes on to the line end or to the first two spaces in a row after
// it, and stops after datewordcut characters at most.
std::string_view datepart(std::string_view date) {
  std::size_t end = 0;   // where the characters taken so far end
  std::size_t last = 0;  // where the last of them begins
  std::size_t chars = 0;
  auto take = [&](std::string_view text) {
    last = end;
    // Most dates are ASCII, a byte a character.
    end += static_cast<unsigned char>(text[end]) < 0x80 ? 1 : charlength(text.substr(end));
    ++chars;
  };
  while (end < date.size() && chars < datecut) take(date);
  if (end == date.size()) return date;
  if (isblank(date[last]) || isblank(date[end])) return date.substr(0, end);
  std::string_view word = date.substr(0, std::min(date.find('\n'), date.find("  ", end)));
  while (end < word.size() && chars < datewordcut) take(word);
  return word.substr(0, end);
}

void build(std::string_view left, std::size_t pad, std::string_view right, std::string& line) {
  constexpr std::string_view lead = "\n  ";
  std::size_t gap = left.size() < pad ? pad - left.size() : 0;
  line.resize(lead.size() + left.size() + gap + right.size() + 1);
  char* o = line.data();
  o = std::copy(lead.begin(), lead.end(), o);
  o = std::copy(left.begin(), left.end(), o);
  o = std::fill_n(o, gap, ' ');
  o = std::copy(right.begin(), right.end(), o);
  *o = '\n';
}

}  // namespace

Credit::Credit() {
  sender_.reserve(creditcap);
  date_.reserve(creditcap);
  line_.reserve(creditcap);
}

bool Credit::fromtexts(CreditFrom from, std::string left, std::string right) {
  linedue_ = partsdue_ = false;
  parts_.sender.assign(trimmed(left));
  parts_.date.assign(trimmed(right));
  std::size_t l = left.size();
  std::size_t r = right.size();
  bool cut = true;
  if (l > textroom && r > textroom) {
    left.resize(textcut);
    right.resize(textcut);
  } else if (l > textroom && l + r > bothroom) {
    left.resize(bothcut - r);
  } else if (r > textroom && l + r > bothroom) {
    right.resize(bothcut - l);
  } else {
    cut = false;
  }
  build(left, cut ? 0 : textpad, right, line_);
  parts_.from = from;
  parts_.left = std::move(left);
  parts_.right = std::move(right);
  return cut;
}

void Credit::fromheader(std::string_view sender, std::string_view date) {
  sender_.assign(sender);
  date_.assign(date);
  parts_.from = CreditFrom::header;
  linedue_ = partsdue_ = true;
}

void Credit::makeline() {
  build(std::string_view(sender_).substr(0, sendercut), senderpad, datepart(date_), line_);
  linedue_ = false;
}

void Credit::makeparts() {
  parts_.sender.assign(fieldtext(sender_, fromlabel));
  parts_.date.assign(fieldtext(date_, datelabel));
  parts_.left.assign(std::string_view(sender_).substr(0, sendercut));
  parts_.right.assign(datepart(date_));
  partsdue_ = false;
}

}  // namespace rc
