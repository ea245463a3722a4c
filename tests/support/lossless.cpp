// A backtracking matcher for the lossless property. It walks the input piece
// by piece and the credited file byte by byte; at each point it tries the
// input's next piece, then each text the program may put in, then, at a
// line that says the recipe is continued, dropping the one run of pieces a
// splice from there could drop. States that failed once are remembered, so
// the search stays small.
#include "lossless.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "index/json.h"

namespace rc::test {

namespace {

// The length of the first piece of `in`: at most 179 characters, a CR LF
// line end counted as one, as the program reads it.
std::size_t firstpiece(std::string_view in) {
  std::size_t span = in.size() < 180 ? in.size() : 180;
  std::size_t lf = in.substr(0, span).find('\n');
  if (lf == std::string_view::npos) return span < 179 ? span : 179;
  if ((lf > 0 && in[lf - 1] == '\r') || lf < 179) return lf + 1;
  return 179;  // 179 characters; the LF is a piece of its own
}

// The text of a piece without its line end; a CR is part of the line end
// only right before the LF.
std::string_view body(std::string_view piece) {
  if (piece.empty() || piece.back() != '\n') return piece;
  piece.remove_suffix(1);
  if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  return piece;
}

bool has(std::string_view piece, std::string_view text) {
  return body(piece).find(text) != std::string_view::npos;
}

std::string upcased(std::string_view text) {
  std::string up(text);
  for (char& c : up) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return up;
}

bool sayscontinued(std::string_view piece) {
  return has(piece, "ontinued") && has(piece, "message");
}

// A line that says the recipe goes on, and does not say where it came from.
bool startssplice(std::string_view piece) {
  return sayscontinued(piece) && upcased(body(piece)).find("FROM") == std::string::npos;
}

// A start line: five dashes or five M's in any case first, and "MASTER" less
// than six places after the first "MEAL", or before it.
bool startline(std::string_view piece) {
  std::string up = upcased(body(piece));
  if (up.rfind("-----", 0) != 0 && up.rfind("MMMMM", 0) != 0) return false;
  std::size_t meal = up.find("MEAL");
  std::size_t master = up.find("MASTER");
  if (meal == std::string::npos || master == std::string::npos) return false;
  return static_cast<long>(master) - static_cast<long>(meal) < 6;
}

// Whether the first character is 0 or above 127; an empty line begins with
// its line end.
bool beginsoddbyte(std::string_view piece) {
  auto first = static_cast<unsigned char>(piece[0]);
  return first == 0 || first > 127;
}

// What a splice that begins at a piece drops: the pieces up to `resume`, and
// whether the notice of a missing part comes in their place. `readto` is
// where its reading ended, which may be past `resume` when it gave pieces
// back.
struct Drop {
  bool any = false;
  std::size_t resume = 0;
  bool notice = false;
  std::size_t readto = 0;
};

// Whether piece k goes on the line of the piece before it.
bool midline(const std::vector<std::string_view>& in, std::size_t k) {
  return k > 0 && in[k - 1].back() != '\n';
}

// A piece that may open a message header: it begins a line, and holds
// nineteen '=' or begins with a byte above 127.
bool opensheader(const std::vector<std::string_view>& in, std::size_t k) {
  return !midline(in, k) &&
         (has(in[k], "===================") || static_cast<unsigned char>(in[k][0]) > 127);
}

// The two ways a splice from a piece can end once it has found the next
// header: joined to the text after it, or, when that header names a sender
// (which may be another one), cut short before it.
struct Drops {
  Drop joined;
  Drop missing;
};

// The two parts of the search each look at no more than 20 pieces: up to the
// top of the next header (eleven '=', or an odd first byte where a piece
// begins a line), then its bottom (eleven '-', or the same). Lines are taken
// whole: the rest of the line that said "continued", and of each part's
// last line, counts among that part's pieces; the input's last piece ends
// its line. A start line on the way ends
// the splice with the notice; finding neither drops nothing. After the
// header, a line that names the previous message is dropped too.
Drops splicefrom(const std::vector<std::string_view>& in, std::size_t s) {
  std::size_t k = s + 1;
  std::size_t topline = 0;
  std::size_t footfrom = 0;
  auto finish = [&](int& n) {
    while (in[k - 1].back() != '\n') {
      if (k >= in.size()) return true;  // the last piece ends its line
      if (n == 20) return false;
      ++n;
      ++k;
    }
    return true;
  };
  bool first = true;
  for (std::string_view mark : {std::string_view("==========="), std::string_view("-----------")}) {
    int n = 0;
    if (first && !finish(n)) return {};
    if (!first) footfrom = k;
    bool stopped = false;
    while (n < 20 && !stopped) {
      if (k >= in.size()) return {};
      if (startline(in[k])) return {{true, k, true, k}, {}};
      stopped = has(in[k], mark) || (!midline(in, k) && beginsoddbyte(in[k]));
      ++k;
      ++n;
    }
    if (!stopped) return {};
    if (first) {
      topline = k - 1;
      while (midline(in, topline)) --topline;
    }
    if (!finish(n)) return {};
    first = false;
  }
  Drops d;
  for (std::size_t f = footfrom; f < k; ++f) {
    if (!has(in[f], "From:")) continue;
    std::size_t resume = topline;
    for (std::size_t i = f; i > s; --i) {
      if (opensheader(in, i)) {
        resume = i;
        break;
      }
    }
    d.missing = {true, resume, true, k};
    break;
  }
  // At the end of the input the line read last is written after all.
  if (k >= in.size()) {
    d.joined = {true, k - 1, false, k - 1};
  } else if (sayscontinued(in[k]) && k + 1 < in.size()) {
    d.joined = {true, k + 1, false, k + 1};
  } else {
    d.joined = {true, k, false, k};
  }
  return d;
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
    notices_[0] = render(" \n    Recipe continuation is missing", "\n");
    notices_[1] = render(" \n    Recipe continuation is missing", "\r\n");
  }

  Verdict run();

 private:
  struct State {
    std::size_t i;           // next input piece
    std::size_t j;           // next byte of the credited file
    int step;                // the next choice to try here
    bool drop;               // whether this state was reached by dropping pieces
    std::size_t readto = 0;  // after a drop: the piece after the last one read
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
  // Where the credited file goes on after the splice that may begin at
  // piece i, joined or, with `cut`, cut short before the next message: false
  // when none begins there or what it drops is not so.
  bool spliced(std::size_t i, std::size_t j, bool cut, State& next) const;
  // What is wrong with where the texts stand on a matching path, or "".
  std::string misplaced(const std::vector<State>& path) const;

  std::vector<std::string_view> in_;
  std::string_view out_;
  std::vector<std::string> texts_;
  bool anycredit_ = false;
  std::string notices_[2];  // the notice of a missing part, in either line end
  std::unordered_set<unsigned long long> failed_;
};

std::vector<std::size_t> Matcher::creditsat(std::size_t j) const {
  std::vector<std::size_t> lens;
  std::size_t e = eolat(j);
  if (e == 0 || !at(j + e, "  ")) return lens;
  std::string_view eol = out_.substr(j, e);
  std::size_t k = j + e + 2;
  // At least the sender's 38 bytes, at most 78 characters; the run may end
  // in the CR of a CR LF line end.
  std::size_t len = 0;
  for (std::size_t chars = 0;; ++chars) {
    if (len >= 38 && at(k + len, eol)) {
      std::size_t end = k + len + e;
      lens.push_back(end - j);
      if (at(end, eol)) lens.push_back(end + e - j);
    }
    if (k + len >= out_.size() || out_[k + len] == '\n' || chars == 78) break;
    len += charlength(out_.substr(k + len));
  }
  return lens;
}

bool Matcher::spliced(std::size_t i, std::size_t j, bool cut, State& next) const {
  if (i >= in_.size() || !startssplice(in_[i])) return false;
  Drops both = splicefrom(in_, i);
  const Drop& d = cut ? both.missing : both.joined;
  if (!d.any) return false;
  if (d.notice) {
    const std::string* n = at(j, notices_[0])   ? &notices_[0]
                           : at(j, notices_[1]) ? &notices_[1]
                                                : nullptr;
    if (n == nullptr) return false;
    j += n->size();
  }
  next = {d.resume, j, 0, true, d.readto};
  return true;
}

// The line end a text put in ends its lines with: "\r\n" or "\n".
std::string_view texteol(std::string_view text) {
  std::size_t lf = text.find('\n');
  return lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

std::string_view pieceeol(std::string_view piece) {
  if (piece.empty() || piece.back() != '\n') return {};
  return piece.size() > 1 && piece[piece.size() - 2] == '\r' ? "\r\n" : "\n";
}

// An end line: "---" first and nothing but dashes and blanks, or "MMMMM"
// somewhere and nothing but M's, dashes and blanks.
bool endline(std::string_view piece) {
  std::string_view b = body(piece);
  bool dashes = b.rfind("---", 0) == 0 && b.find_first_not_of("- ") == std::string_view::npos;
  bool ms = b.find("MMMMM") != std::string_view::npos &&
            b.find_first_not_of("M- ") == std::string_view::npos;
  return dashes || ms;
}

// Whether piece k may be taken into a message header without a test for a
// start line: the line that opens one (nineteen '=' anywhere, or a first byte
// above 127), the rest of that line, and the line under it that names the
// board.
bool headerish(const std::vector<std::string_view>& in, std::size_t k) {
  std::size_t first = k;
  while (midline(in, first)) --first;
  if (first != k && opensheader(in, first)) return true;
  std::string_view piece = in[k];
  return has(piece, "===================") || static_cast<unsigned char>(piece[0]) > 127 ||
         has(piece, "BBS") || has(piece, "PACKET") || has(piece, "Msg#");
}

// Walks the path as the recipes go: a start line opens a recipe, and exactly
// one credit line closes it, after its last copied line and before the line
// that ends it; the notices stand inside a recipe, and a splice drops lines
// only inside one. A start line that may open a header instead leaves it open
// to tell until what follows shows which. Each text ends its lines like the
// line read last before it, which is the line it stands before when that one
// ended the recipe.
std::string Matcher::misplaced(const std::vector<State>& path) const {
  enum { outside, inside, maybe } recipe = outside;
  bool spliced = false;         // the last step dropped a run of lines
  std::string_view eol = "\n";  // the line end read last
  for (std::size_t n = 1; n < path.size(); ++n) {
    const State& a = path[n - 1];
    const State& b = path[n];
    std::string where = " at piece " + std::to_string(a.i);
    if (b.drop) {
      if (recipe == outside) return "lines dropped outside a recipe" + where;
      recipe = inside;
      for (std::size_t k = a.i; k < b.readto; ++k) {
        if (!pieceeol(in_[k]).empty()) eol = pieceeol(in_[k]);
      }
      spliced = true;
    } else if (b.i == a.i + 1) {
      std::string_view piece = in_[a.i];
      if (startline(piece)) {
        if (recipe == inside) return "a start line inside a recipe before its credit line" + where;
        recipe = anycredit_ && headerish(in_, a.i) ? maybe : inside;
      } else if (recipe != outside && !spliced && endline(piece)) {
        if (recipe == inside) return "an end line inside a recipe before its credit line" + where;
        recipe = outside;
      }
      if (!pieceeol(piece).empty()) eol = pieceeol(piece);
      spliced = false;
    } else {
      std::string_view text = out_.substr(a.j, b.j - a.j);
      std::string_view next = a.i < in_.size() ? pieceeol(in_[a.i]) : std::string_view();
      if (texteol(text) != eol && texteol(text) != next) {
        return "a text that ends its lines unlike the line read last" + where;
      }
      // A credit line begins with its line end; the notices begin with
      // blanks, and the trailer with dashes, which may follow a recipe.
      if (text[0] == '\r' || text[0] == '\n') {
        if (recipe == outside) return "a credit line outside a recipe" + where;
        recipe = outside;
      } else if (text[0] == ' ') {
        if (recipe == outside) return "a notice outside a recipe" + where;
        recipe = inside;
      }
    }
  }
  return recipe == inside ? "a recipe without its credit line" : "";
}

// Takes the next untried choice at `s`; returns false when none is left.
bool Matcher::advance(State& s, State& next) {
  const auto texts = static_cast<int>(texts_.size());
  for (;;) {
    int step = s.step++;
    if (step == 0) {
      if (s.i < in_.size() && at(s.j, in_[s.i])) {
        next = {s.i + 1, s.j + in_[s.i].size(), 0, false};
        return true;
      }
    } else if (step <= 2) {
      // A splice drops lines before the texts that end its recipe.
      if (spliced(s.i, s.j, step == 2, next)) return true;
    } else if (step <= texts + 2) {
      const std::string& t = texts_[static_cast<std::size_t>(step - 3)];
      if (at(s.j, t)) {
        next = {s.i, s.j + t.size(), 0, false};
        return true;
      }
    } else if (step <= texts + 4) {
      if (!anycredit_) continue;
      auto lens = creditsat(s.j);
      auto pick = static_cast<std::size_t>(step - texts - 3);
      if (pick < lens.size()) {
        next = {s.i, s.j + lens[pick], 0, false};
        return true;
      }
    } else {
      return false;
    }
  }
}

Verdict Matcher::run() {
  Verdict v;
  v.pieces = in_.size();
  failed_.reserve(1024);
  std::vector<State> stack{{0, 0, 0, false}};
  std::size_t bestj = 0;
  while (!stack.empty()) {
    State& s = stack.back();
    if (s.i == in_.size() && s.j == out_.size()) {
      v.why = misplaced(stack);
      v.ok = v.why.empty();
      for (std::size_t n = 1; n < stack.size(); ++n) {
        const State& a = stack[n - 1];
        const State& b = stack[n];
        if (b.drop) {
          v.dropped += b.i - a.i;
        } else if (b.i == a.i) {
          ++v.inserted;
        }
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

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t n = firstpiece(text);
    out.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

bool isstartline(std::string_view piece) {
  return startline(piece);
}

Verdict checklossless(std::string_view input, std::string_view credited,
                      const std::optional<std::string>& credits) {
  return Matcher(input, credited, credits).run();
}

}  // namespace rc::test
