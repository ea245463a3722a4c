// Composing the credit line from its parts, with the widths each part is
// cut and padded to.
#include "recipe/credit.h"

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
// A header's sender is padded to this and cut to one more; its date is cut.
constexpr std::size_t senderpad = 38;
constexpr std::size_t sendercut = 39;
constexpr std::size_t datecut = 15;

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
  parts = {from, std::move(left), std::move(right)};
  return cut;
}

void headercredit(std::string_view sender, std::string_view date, CreditParts& parts,
                  std::string& line) {
  sender = sender.substr(0, sendercut);
  date = date.substr(0, datecut);
  build(sender, senderpad, date, line);
  parts.from = CreditFrom::header;
  parts.left.assign(sender);
  parts.right.assign(date);
}

}  // namespace rc
