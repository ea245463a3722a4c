// A backtracking matcher for the lossless property. It walks the input piece
// by piece and the credited file byte by byte; at each point it tries the
// input's next piece, then each text the program may put in, then, at a
// line that says the recipe is continued, dropping a run of pieces. States
// that failed once are remembered, so the search stays small.
#include "lossless.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace rc::test {

namespace {

// The input cut into pieces of at most 179 characters, a CR LF line end
// counted as one, as the program reads it.
std::vector<std::string_view> pieces(std::string_view in) {
  std::vector<std::string_view> out;
  while (!in.empty()) {
    std::size_t span = in.size() < 180 ? in.size() : 180;
    std::size_t lf = in.substr(0, span).find('\n');
    std::size_t n;
    if (lf == std::string_view::npos) {
      n = span < 179 ? span : 179;
    } else if ((lf > 0 && in[lf - 1] == '\r') || lf < 179) {
      n = lf + 1;
    } else {
      n = 179;  // 179 characters; the LF is a piece of its own
    }
    out.push_back(in.substr(0, n));
    in.remove_prefix(n);
  }
  return out;
}

bool sayscontinued(std::string_view piece) {
  return piece.find("ontinued") != std::string_view::npos &&
         piece.find("message") != std::string_view::npos;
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

  std::vector<std::string_view> in_;
  std::string_view out_;
  std::vector<std::string> texts_;
  bool anycredit_ = false;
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
      // Drop pieces i .. i+drop, when piece i says it goes on elsewhere.
      if (s.i >= in_.size() || !sayscontinued(in_[s.i])) return false;
      std::size_t k = s.i + (++s.drop);
      if (k > in_.size()) return false;
      next = {k, s.j, 0, 0};
      --s.step;  // come back here for a longer run
      return true;
    }
  }
}

Verdict Matcher::run() {
  Verdict v;
  v.pieces = in_.size();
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
