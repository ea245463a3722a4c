// A backtracking matcher for the lossless property. It walks the input piece
// by piece and the credited file byte by byte; at each point it tries the
// input's next piece, then each text the program may put in, then, at a
// line that says the recipe is continued, dropping a run of pieces. States
// that failed once are remembered, so the search stays small.
#include "lossless.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace rc::test {

namespace {

// The input cut into pieces of at most 179 characters, a CR LF line end
// counted as one, as the program reads it.
std::size_t firstpiece(std::string_view in) {
  std::size_t span = in.size() < 180 ? in.size() : 180;
  std::size_t lf = in.substr(0, span).find('\n');
  if (lf == std::string_view::npos) return span < 179 ? span : 179;
  if ((lf > 0 && in[lf - 1] == '\r') || lf < 179) return lf + 1;
  return 179;  // 179 characters; the LF is a piece of its own
}

std::vector<std::string_view> pieces(std::string_view in) {
  std::vector<std::string_view> out;
  while (!in.empty()) {
    std::size_t n = firstpiece(in);
    out.push_back(in.substr(0, n));
    in.remove_prefix(n);
  }
  return out;
}

bool sayscontinued(std::string_view piece) {
  return piece.find("ontinued") != std::string_view::npos &&
         piece.find("message") != std::string_view::npos;
}

// A line that can end a message header: the splice's second phase stops at
// it.
bool headerbottom(std::string_view piece) {
  auto first = static_cast<unsigned char>(piece[0]);
  return piece.find("-----------") != std::string_view::npos || first == 0 || first > 127;
}

// A line that may start a recipe: five dashes or five M's in any case first.
bool startish(std::string_view piece) {
  if (piece.size() < 5) return false;
  bool dashes = true;
  bool ms = true;
  for (std::size_t i = 0; i < 5; ++i) {
    dashes = dashes && piece[i] == '-';
    ms = ms && (piece[i] == 'M' || piece[i] == 'm');
  }
  return dashes || ms;
}

std::string render(std::string_view text, std::string_view eol) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out.append(eol);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

class Matcher {
 public:
  Matcher(std::string_view in, std::string_view out, const std::optional<std::string>& credits)
      : in_(pieces(in)), out_(out) {
    for (std::string_view eol : {std::string_view("\n"), std::string_view("\r\n")}) {
      for (std::string_view t : {std::string_view("  \n    Unexpected end of recipe"),
                                 std::string_view(" \n    Recipe continuation is missing"),
                                 std::string_view("-----\n")}) {
        texts_.push_back(render(t, eol));
      }
      if (credits) texts_.push_back(render(*credits, eol));
    }
    anycredit_ = !credits.has_value();
    for (std::size_t k = 0; k < in_.size(); ++k) where_[in_[k]].push_back(k);
  }

  Verdict run();

 private:
  struct State {
    std::size_t i;  // next input piece
    std::size_t j;  // next byte of the credited file
    int step;       // the next choice to try here
    std::size_t drop;
  };

  bool at(std::size_t j, std::string_view t) const { return out_.substr(j, t.size()) == t; }
  std::size_t eolat(std::size_t j) const {
    if (at(j, "\r\n")) return 2;
    if (at(j, "\n")) return 1;
    return 0;
  }
  // The lengths of the credit lines of any content that begin at j.
  std::vector<std::size_t> creditsat(std::size_t j) const;
  bool advance(State& s, State& next);
  // The n-th place after piece i where a dropped run may end: the places of
  // the piece that the credited file holds at j, then the last piece and the
  // end. npos when there are no more.
  std::size_t resumeat(std::size_t i, std::size_t j, std::size_t n) const {
    std::size_t from = 0;
    auto it = where_.find(out_.substr(j, firstpiece(out_.substr(j))));
    if (it != where_.end()) {
      const auto& at = it->second;
      auto first = std::upper_bound(at.begin(), at.end(), i);
      auto later = static_cast<std::size_t>(at.end() - first);
      if (n < later) return *(first + static_cast<long>(n));
      from = later;
    }
    std::size_t tail[] = {in_.size() - 1, in_.size()};
    for (std::size_t k : tail) {
      if (k > i && (it == where_.end() || k != in_.size() - 1 || in_[k] != it->first)) {
        if (n == from) return k;
        ++from;
      }
    }
    return std::string_view::npos;
  }
  // Whether a dropped run may end before piece k: the continued text starts
  // after a header's bottom line (and perhaps the line naming the previous
  // message), a new recipe stops the splice, or the input ends.
  bool canresume(std::size_t k) const {
    if (k + 1 >= in_.size()) return true;
    if (k >= 1 && headerbottom(in_[k - 1])) return true;
    if (k >= 2 && sayscontinued(in_[k - 1]) && headerbottom(in_[k - 2])) return true;
    return startish(in_[k]);
  }

  std::vector<std::string_view> in_;
  std::string_view out_;
  std::vector<std::string> texts_;
  bool anycredit_ = false;
  // Where each piece of the input stands, in order: a dropped run can only
  // end where the credited file goes on with the next piece.
  std::unordered_map<std::string_view, std::vector<std::size_t>> where_;
  std::unordered_set<unsigned long long> failed_;
};

std::vector<std::size_t> Matcher::creditsat(std::size_t j) const {
  std::vector<std::size_t> lens;
  std::size_t e = eolat(j);
  if (e == 0 || !at(j + e, "  ")) return lens;
  std::string_view eol = out_.substr(j, e);
  std::size_t k = j + e + 2;
  std::size_t n = 0;
  while (k + n < out_.size() && out_[k + n] != '\n' && n <= 56) ++n;
  // The run may end in the CR of a CR LF line end.
  for (std::size_t len = 38; len <= 55 && len <= n; ++len) {
    if (!at(k + len, eol)) continue;
    std::size_t end = k + len + e;
    lens.push_back(end - j);
    if (at(end, eol)) lens.push_back(end + e - j);
  }
  return lens;
}

// Takes the next untried choice at `s`; returns false when none is left.
bool Matcher::advance(State& s, State& next) {
  for (;;) {
    int step = s.step++;
    if (step == 0) {
      if (s.i < in_.size() && at(s.j, in_[s.i])) {
        next = {s.i + 1, s.j + in_[s.i].size(), 0, 0};
        return true;
      }
    } else if (step <= static_cast<int>(texts_.size())) {
      const std::string& t = texts_[static_cast<std::size_t>(step - 1)];
      if (at(s.j, t)) {
        next = {s.i, s.j + t.size(), 0, 0};
        return true;
      }
    } else if (step <= static_cast<int>(texts_.size()) + 2 && anycredit_) {
      auto lens = creditsat(s.j);
      std::size_t pick = static_cast<std::size_t>(step) - texts_.size() - 1;
      if (pick < lens.size()) {
        next = {s.i, s.j + lens[pick], 0, 0};
        return true;
      }
    } else if (step > static_cast<int>(texts_.size()) + 2) {
      // Drop the pieces from i up to a k where the credited file goes on
      // with piece k, or near the end, when piece i says it goes on
      // elsewhere. `drop` counts the candidates tried.
      if (s.i >= in_.size() || !sayscontinued(in_[s.i])) return false;
      for (;;) {
        std::size_t k = resumeat(s.i, s.j, s.drop++);
        if (k == std::string_view::npos) return false;
        if (!canresume(k)) continue;
        next = {k, s.j, 0, 0};
        --s.step;  // come back here for a longer run
        return true;
      }
    }
  }
}

Verdict Matcher::run() {
  Verdict v;
  v.pieces = in_.size();
  failed_.reserve(1024);
  std::vector<State> stack{{0, 0, 0, 0}};
  std::size_t bestj = 0;
  while (!stack.empty()) {
    State& s = stack.back();
    if (s.i == in_.size() && s.j == out_.size()) {
      v.ok = true;
      for (std::size_t n = 1; n < stack.size(); ++n) {
        const State& a = stack[n - 1];
        const State& b = stack[n];
        if (b.j == a.j) v.dropped += b.i - a.i;
        if (b.i == a.i) ++v.inserted;
      }
      return v;
    }
    bestj = std::max(bestj, s.j);
    unsigned long long key = (static_cast<unsigned long long>(s.i) << 32) ^ s.j;
    State next{};
    if (s.step == 0 && failed_.count(key) != 0) {
      stack.pop_back();
      continue;
    }
    if (advance(s, next)) {
      ++v.states;
      stack.push_back(next);
    } else {
      failed_.insert(key);
      stack.pop_back();
    }
  }
  v.why = "no match past byte " + std::to_string(bestj) + " of the credited file";
  return v;
}

}  // namespace

Verdict checklossless(std::string_view input, std::string_view credited,
                      const std::optional<std::string>& credits) {
  return Matcher(input, credited, credits).run();
}

}  // namespace rc::test
