// The credit line: a line end, two blanks, a left part, a right part and a
// line end. It is made in one place, from the -l and -r texts or from a
// message header's sender and date, and the widths of its parts live here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rc {

// The room of the credit line and of the header fields it is made from: as
// long as a line of the input can be, and more than a credit line needs.
inline constexpr std::size_t creditcap = 181;

// Where the credit line of a recipe came from.
enum class CreditFrom : std::uint8_t {
  blank,   // no header has named a sender or a date yet
  header,  // a message header
  text,    // the -l and -r texts
};

// The credit line's two parts as they were composed, before any padding;
// and whom the line credits and the date, as the index tells them.
struct CreditParts {
  CreditFrom from = CreditFrom::blank;
  std::string left;
  std::string right;
  // From a header, its sender and date fields without their labels; from
  // the command line, the -l and -r texts before they are cut; blanks at
  // either end dropped.
  std::string sender;
  std::string date;
};

// The credit line of the recipes to come and the parts it is made of. From
// the -l and -r texts it is made at once; from a message header only the
// sender and date fields are kept as found, and the line and the parts are
// made the first time a recipe (or the index) asks for them, once for each
// header, so that a header no recipe follows costs no more than the copy of
// its two fields.
class Credit {
 public:
  Credit();

  // The parts from the -l and -r texts, which hold `from` (text, or blank
  // when neither was given). When the two do not fit together (either
  // longer than 38 characters and both together longer than 76), the longer
  // ones are cut; returns whether they were. The line is the left part
  // padded with blanks to 40 characters unless something was cut, then the
  // right part.
  bool fromtexts(CreditFrom from, std::string left, std::string right);

  // A header's sender and date fields (the sender from "From:" to its line
  // end or first two blanks, the date from "Date:" to its line end, which it
  // holds as '\n'), either of them empty when the header had none. The
  // line they make: the sender cut to 39 bytes and padded to 38; the date
  // in characters (a valid UTF-8 sequence or else one byte, the line end
  // one): whole, line end and all, when it has at most 15; else its first
  // 15 when they end a word (the 15th is a blank, or a blank or the line end
  // follows); else up to its line end or the first two spaces in a row
  // after the 15th, cut after the 39th.
  void fromheader(std::string_view sender, std::string_view date);

  CreditFrom from() const { return parts_.from; }
  // The line: a line end, two blanks, the left and the right part, a line
  // end; '\n' stands for the line end.
  const std::string& line() {
    if (linedue_) makeline();
    return line_;
  }
  // The parts, and the sender and date as the index tells them.
  const CreditParts& parts() {
    if (linedue_) makeline();
    if (partsdue_) makeparts();
    return parts_;
  }

 private:
  void makeline();
  void makeparts();

  // The header's fields as found, while the line or the parts made of them
  // are due.
  std::string sender_;
  std::string date_;
  bool linedue_ = false;
  bool partsdue_ = false;
  std::string line_;
  CreditParts parts_;
};

}  // namespace rc
