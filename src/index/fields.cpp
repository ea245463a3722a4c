// The field limit and the posting date.
#include "index/fields.h"

#include <algorithm>
#include <cctype>

#include "index/json.h"

namespace rc {

// Zeroing the counts is enough, since the stale bytes in kept_ are read only up to last_, and a
// zero seen_ makes add strip leading blanks again.
void FieldValue::clear() {
  seen_ = last_ = 0;
}

void FieldValue::add(std::string_view piece) {
  if (seen_ == 0) {
    // Leading blanks may span several pieces: an all-blank one leaves seen_ at 0, so the next is
    // stripped too.
    std::size_t first = piece.find_first_not_of(" \t");
    if (first == std::string_view::npos) return;
    piece.remove_prefix(first);
  }
  if (piece.empty()) return;
  // Bytes past keep are not stored but still counted, so last_ may exceed keep and tell the
  // readers that the value runs on.
  if (seen_ < keep) {
    std::size_t n = std::min(piece.size(), keep - seen_);
    std::copy_n(piece.data(), n, kept_.data() + seen_);
  }
  std::size_t last = piece.find_last_not_of(" \t");
  // Trailing blanks count only once a non-blank follows: "ab " sets last_ to 2, then " c" makes it
  // 3 + 1 + 1 = 5.
  if (last != std::string_view::npos) last_ = seen_ + last + 1;
  seen_ += piece.size();
}

std::string_view FieldValue::text() const {
  std::size_t n = last_;
  std::string_view known(kept_.data(), std::min(n, keep));
  if (n <= fieldcap) return known;
  std::size_t end = 0;
  while (end < fieldcap) {
    // The spare bytes in known let a character that straddles the limit be measured whole: four
    // bytes at 4094 would end at 4098, so the cut falls at 4094.
    std::size_t k = charlength(known.substr(end));
    if (end + k > fieldcap) break;
    end += k;
  }
  return known.substr(0, end);
}

void FieldValue::categories(std::vector<std::string>& out) const {
  std::size_t n = last_;
  std::string_view known(kept_.data(), std::min(n, keep));
  std::size_t from = 0;
  while (from < known.size()) {
    std::size_t comma = known.find(',', from);
    // Without a further comma the category ends at the full length n, so an overlong last one is
    // dropped, not cut short.
    std::size_t end = comma == std::string_view::npos ? n : comma;
    if (end > fieldcap) break;
    std::string_view one = trimblanks(known.substr(from, end - from));
    if (!one.empty()) out.emplace_back(one);
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
}

std::optional<std::array<char, 10>> posted(std::string_view date) {
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  auto num = [&](std::size_t at, std::size_t digits) {
    int v = 0;
    for (std::size_t i = at; i < at + digits; ++i) v = 10 * v + (date[i] - '0');
    return v;
  };
  auto digitsat = [&](std::size_t at, std::size_t digits) {
    if (at + digits > date.size()) return false;
    return std::all_of(date.begin() + static_cast<std::ptrdiff_t>(at),
                       date.begin() + static_cast<std::ptrdiff_t>(at + digits), digit);
  };
  // The size test must come before date[5] is read below.
  if (!digitsat(0, 2) || date.size() < 6 || !digitsat(3, 2)) return std::nullopt;
  char sep = date[2];
  if ((sep != '-' && sep != '/') || date[5] != sep) return std::nullopt;
  int year = 0;
  std::size_t yearend = 0;
  if (digitsat(6, 4)) {
    year = num(6, 4);
    yearend = 10;
  } else if (digitsat(6, 2)) {
    year = num(6, 2);
    year += year >= 80 ? 1900 : 2000;
    yearend = 8;
  } else {
    return std::nullopt;
  }
  // Rejects a three-digit year: "199" passes as the two digits 19, then meets the 9.
  if (yearend < date.size() && digit(date[yearend])) return std::nullopt;
  int month = num(0, 2);
  int day = num(3, 2);
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes days.
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int most = days[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > most) return std::nullopt;
  std::array<char, 10> out{};
  auto put = [&out](std::size_t at, int v, std::size_t digits) {
    // Fills from the right, so 7 in two digits becomes "07".
    for (std::size_t i = digits; i-- > 0; v /= 10) out[at + i] = static_cast<char>('0' + v % 10);
  };
  put(0, year, 4);
  out[4] = '-';
  put(5, month, 2);
  out[7] = '-';
  put(8, day, 2);
  return out;
}

}  // namespace rc
