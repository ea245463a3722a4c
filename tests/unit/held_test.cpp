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

}  // namespace
}  // namespace rc
