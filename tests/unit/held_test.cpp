// The store of held pieces against a plain double-ended queue: random
// pushes at either end, takes from the front, putting back what was just
// taken and letting go of several at once must leave the same pieces, in the
// same order, each with the bits it was held with, and the masks of those
// bits must name exactly the pieces that carry them.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <random>
#include <string>
#include <utility>

#include "recipe/held.h"

namespace rc {
namespace {

struct Model {
  std::string raw;
  bool midline;
  HeldLines::Tags tags;
};

Line lineof(const std::string& raw, bool midline) {
  bool lf = !raw.empty() && raw.back() == '\n';
  return Line{raw.data(), raw.size() - (lf ? 1 : 0), lf ? Eol::lf : Eol::none, midline};
}

void same(const HeldLines& held, const std::deque<Model>& model) {
  ASSERT_EQ(held.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(held.at(i).raw(), model[i].raw) << i;
    EXPECT_EQ(held.at(i).midline, model[i].midline) << i;
  }
  std::array<std::uint64_t, HeldLines::tagbits> want{};
  for (unsigned t = 0; t < HeldLines::tagbits; ++t) {
    for (std::size_t i = 0; i < model.size(); ++i) {
      bool bit = ((model[i].tags >> t) & 1u) != 0;
      want[t] |= std::uint64_t{bit} << i;
      EXPECT_EQ(held.has(i, t), bit) << "bit " << t << " of " << i;
    }
    EXPECT_EQ(held.having(t), want[t]) << "bit " << t;
  }
  for (unsigned t = 0; t < HeldLines::tagbits; ++t) {
    for (unsigned u = 0; u < HeldLines::tagbits; ++u) {
      EXPECT_EQ(held.having(t, u), want[t] | want[u]) << "bits " << t << ", " << u;
    }
  }
}

TEST(HeldLines, AgreesWithAQueue) {
  std::mt19937 rng(41);
  HeldLines held;
  std::deque<Model> model;
  std::string source;  // the bytes a piece is copied from, changed after each push
  Line taken;
  bool canunpop = false;
  Model last{};
  for (int step = 0; step < 20000; ++step) {
    unsigned what = rng() % 6;
    if (what <= 1 && model.size() < HeldLines::capacity) {
      source = std::string(rng() % 40, static_cast<char>('a' + rng() % 26));
      if (rng() % 2 == 0) source += '\n';
      Model m{source, rng() % 3 == 0, static_cast<HeldLines::Tags>(rng() % 16)};
      if (what == 0) {
        held.pushback(lineof(source, m.midline), m.tags);
        model.push_back(m);
      } else {
        held.pushfront(lineof(source, m.midline), m.tags);
        model.push_front(m);
      }
      source.assign(source.size(), '#');  // the store holds copies
      canunpop = false;
    } else if (what == 2 && !model.empty()) {
      taken = held.popfront();
      last = model.front();
      model.pop_front();
      EXPECT_EQ(taken.raw(), last.raw);
      canunpop = true;
    } else if (what == 3) {
      // Only the piece taken last, with nothing done since, goes back.
      bool back = held.unpop(taken);
      EXPECT_EQ(back, canunpop);
      if (back) model.push_front(last);
      canunpop = false;
    } else if (what == 4 && !model.empty()) {
      std::size_t n = rng() % (model.size() + 1);
      held.drop(n);
      model.erase(model.begin(), model.begin() + static_cast<long>(n));
      canunpop = false;
    }
    same(held, model);
    if (HasFailure()) return;
  }
}

// The pieces noted ahead of the reader against a plain queue: pieces noted
// at the back, let go of from the front as the reader passes them, each
// with its offset, its line end and its bits, the masks in their order. A
// reader that stands where no noted piece begins forgets them all.
TEST(AheadPieces, AgreesWithAQueue) {
  struct Noted {
    std::uint64_t start;
    std::size_t n;
    Eol eol;
    HeldLines::Tags tags;
  };
  std::mt19937 rng(64);
  AheadPieces ahead;
  std::deque<Noted> model;
  std::uint64_t inat = 0;
  std::uint64_t end = 0;
  const std::string bytes(200, 'x');
  ahead.align(inat, false);
  for (int step = 0; step < 20000; ++step) {
    unsigned what = rng() % 8;
    if (what < 5 && model.size() < AheadPieces::ring) {
      // Every piece has a byte at least.
      Eol eol = rng() % 3 == 0 ? Eol::none : Eol::lf;
      std::size_t n = rng() % 180 + (eol == Eol::none ? 1 : 0);
      auto tags = static_cast<HeldLines::Tags>(rng() % 16);
      ahead.note(Line{bytes.data(), n, eol}, tags);
      model.push_back({end, n, eol, tags});
      end += n + (eol == Eol::none ? 0 : 1);
      EXPECT_EQ(ahead.openafter(), eol == Eol::none);
    } else if (what < 7) {
      // The reader passes some of the pieces noted, or stands inside one.
      std::size_t k = model.empty() ? 0 : rng() % (model.size() + 1);
      bool inside = k < model.size() && model[k].n + (model[k].eol == Eol::none ? 0 : 1) > 1 &&
                    rng() % 4 == 0;
      inat = k < model.size() ? model[k].start + (inside ? 1 : 0) : end;
      if (inside) {
        model.clear();
        end = inat;
      } else {
        model.erase(model.begin(), model.begin() + static_cast<long>(k));
      }
      ahead.align(inat, false);
    }
    ASSERT_EQ(ahead.size(), model.size());
    EXPECT_EQ(ahead.end(), end);
    std::array<std::uint64_t, HeldLines::tagbits> want{};
    for (std::size_t i = 0; i < model.size(); ++i) {
      EXPECT_EQ(ahead.start(i), model[i].start) << i;
      EXPECT_EQ(ahead.length(i), model[i].n) << i;
      EXPECT_EQ(ahead.eol(i), model[i].eol) << i;
      EXPECT_EQ(ahead.tags(i), model[i].tags) << i;
      for (unsigned t = 0; t < HeldLines::tagbits; ++t) {
        want[t] |= std::uint64_t{(model[i].tags >> t) & 1u} << i;
      }
    }
    for (unsigned t = 0; t < HeldLines::tagbits; ++t) {
      EXPECT_EQ(ahead.having(t), want[t]) << "bit " << t;
      EXPECT_EQ(ahead.having(t, (t + 1) % HeldLines::tagbits),
                want[t] | want[(t + 1) % HeldLines::tagbits]);
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace rc
