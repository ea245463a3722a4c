// Small file and text helpers the tests share.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace rc::test {

// The whole of a file, byte for byte; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes a file, byte for byte.
inline void spill(const std::filesystem::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// The text with every LF made CR LF.
inline std::string crlf(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (char c : s) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// The kinds of thing that can stand at a name an output wants: each is
// made at a path, and afterwards must be found as it was made. A link's
// target is named after the link.
struct FileKind {
  const char* name;
  void (*make)(const std::filesystem::path& p);
  bool (*kept)(const std::filesystem::path& p);
};

inline std::filesystem::path targetof(const std::filesystem::path& p) {
  return p.string() + ".target";
}

inline const FileKind filekinds[] = {
    {"regular", [](const std::filesystem::path& p) { spill(p, "kept\n"); },
     [](const std::filesystem::path& p) { return slurp(p) == "kept\n"; }},
    {"readonly",
     [](const std::filesystem::path& p) {
       spill(p, "kept\n");
       std::filesystem::permissions(p, std::filesystem::perms::owner_read);
     },
     [](const std::filesystem::path& p) {
       return slurp(p) == "kept\n" &&
              (std::filesystem::status(p).permissions() & std::filesystem::perms::all) ==
                  std::filesystem::perms::owner_read;
     }},
    {"unreadable",
     [](const std::filesystem::path& p) {
       spill(p, "kept\n");
       std::filesystem::permissions(p, std::filesystem::perms::none);
     },
     [](const std::filesystem::path& p) {
       return std::filesystem::file_size(p) == 5 &&
              (std::filesystem::status(p).permissions() & std::filesystem::perms::all) ==
                  std::filesystem::perms::none;
     }},
    {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
     [](const std::filesystem::path& p) {
       return std::filesystem::is_directory(p) && std::filesystem::is_empty(p);
     }},
    {"link",
     [](const std::filesystem::path& p) {
       spill(targetof(p), "kept\n");
       std::filesystem::create_symlink(targetof(p).filename(), p);
     },
     [](const std::filesystem::path& p) {
       return std::filesystem::read_symlink(p) == targetof(p).filename() &&
              slurp(targetof(p)) == "kept\n";
     }},
    {"dangling",
     [](const std::filesystem::path& p) {
       std::filesystem::create_symlink(targetof(p).filename(), p);
     },
     [](const std::filesystem::path& p) {
       return std::filesystem::read_symlink(p) == targetof(p).filename() &&
              !std::filesystem::exists(targetof(p));
     }},
};

}  // namespace rc::test
