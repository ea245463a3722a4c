// Composing the credit line from its parts, with the widths each part is
// cut and padded to.
#include "recipe/credit.h"

#include <algorithm>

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
    end += charlength(text.substr(end));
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
  line.assign("\n  ");
  line.append(left);
  if (left.size() < pad) line.append(pad - left.size(), ' ');
  line.append(right);
  line.push_back('\n');
}

}  // namespace

bool textcredit(CreditFrom from, std::string left, std::string right, CreditParts& parts,
                std::string& line) {
  parts.sender.assign(trimmed(left));
  parts.date.assign(trimmed(right));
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
  build(left, cut ? 0 : textpad, right, line);
  parts.from = from;
  parts.left = std::move(left);
  parts.right = std::move(right);
  return cut;
}

void headercredit(std::string_view sender, std::string_view date, CreditParts& parts,
                  std::string& line) {
  parts.sender.assign(sender);
  parts.date.assign(date);
  sender = sender.substr(0, sendercut);
  date = datepart(date);
  build(sender, senderpad, date, line);
  parts.from = CreditFrom::header;
  parts.left.assign(sender);
  parts.right.assign(date);
}

std::string_view indexsender(const CreditParts& parts) {
  if (parts.from != CreditFrom::header) return parts.sender;
  return fieldtext(parts.sender, fromlabel);
}

std::string_view indexdate(const CreditParts& parts) {
  if (parts.from != CreditFrom::header) return parts.date;
  return fieldtext(parts.date, datelabel);
}

}  // namespace rc
