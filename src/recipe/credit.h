// The credit line: a line end, two blanks, a left part, a right part and a
// line end. It is made in one place, from the -l and -r texts or from a
// message header's sender and date, and the widths of its parts live here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rc {

// Where the credit line of a recipe came from.
enum class CreditFrom : std::uint8_t {
  blank,   // no header has named a sender or a date yet
  header,  // a message header
  text,    // the -l and -r texts
};

// The credit line's two parts as they were composed, before any padding;
// and what the index's sender and date are taken from.
struct CreditParts {
  CreditFrom from = CreditFrom::blank;
  std::string left;
  std::string right;
  // From a header, its sender and date fields as they came; from the
  // command line, the -l and -r texts before they are cut, blanks at either
  // end dropped.
  std::string sender;
  std::string date;
};

// Whom the line credits and the date, as the index tells them: from a
// header, its sender and date fields up to their first two blanks in a row,
// without their labels, blanks at either end dropped; from the command
// line, the -l and -r texts. Taken only when a recipe's end is told, not
// for every header.
std::string_view indexsender(const CreditParts& parts);
std::string_view indexdate(const CreditParts& parts);

// The parts from the -l and -r texts, which hold `from` (text, or blank
// when neither was given). When the two do not fit together (either longer
// than 38 characters and both together longer than 76), the longer ones
// are cut; returns whether they were. Then builds the line into `line`: the
// left part padded with blanks to 40 characters unless something was cut.
bool textcredit(CreditFrom from, std::string left, std::string right, CreditParts& parts,
                std::string& line);

// The parts from a header's sender and date fields (the sender from
// "From:" to its line end or first two blanks, the date from "Date:" to its
// line end, which it holds as '\n'): the sender cut to 39 bytes and padded
// to 38 in the line; the date in characters (a valid UTF-8 sequence or else
// one byte, the line end one): whole, line end and all, when it has at most
// 15; else its first 15 when they end a word (the 15th is a blank, or a
// blank or the line end follows); else up to its line end or the first two
// spaces in a row after the 15th, cut after the 39th. Builds the line into
// `line`.
void headercredit(std::string_view sender, std::string_view date, CreditParts& parts,
                  std::string& line);

}  // namespace rc
