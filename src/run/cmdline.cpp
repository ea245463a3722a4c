// The command line: the usage screen, the options and names, and the first
// credit line composed from the -l and -r texts.
#include "recipe/text.h"
#include "run/run.h"

namespace rc {

namespace {

// A left or right text never grows past this many characters.
constexpr std::size_t textcap = 179;

void settext(std::string& text, std::string_view value) {
  text.assign(value.substr(0, textcap));
}

void extendtext(std::string& text, std::string_view word) {
  if (text.size() >= textcap) return;
  text.push_back(' ');
  text.append(word.substr(0, textcap - text.size()));
}

void unexpectedarg(Invocation& run, const char* word) {
  std::fprintf(run.out, "\nUnexpected cmd arg: ',%s,'\n", word);
}

// The program's name without its directory and without its extension.
std::string_view basename(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) path = path.substr(0, dot);
  return path;
}

}  // namespace

void badarg(Invocation& run, std::string_view word) {
  std::fprintf(run.out, " %.*s entered, but no value provided so it was ignored\n",
               static_cast<int>(word.size()), word.data());
}

void showusage(Invocation& run, std::string_view prgname) {
  std::string_view fname = basename(prgname);
  std::FILE* o = run.out;
  std::fputs("\n   This program puts author & date from QWK header \n", o);
  std::fputs("      at the bottom of the Meal-Master recipe \n", o);
  std::fputs("      or you can provide your own text to insert with -l & -r\n\n", o);
  std::fprintf(o, " Usage: %.*s infile [outfile] [-ltext] [-rtext] [-o][-ffilename][-t]\n\n",
               static_cast<int>(fname.size()), fname.data());
  std::fputs("    infile  - contains recipes in Meal-Master format\n", o);
  std::fputs("    outfile - where to write modified Meal-Master recipes\n", o);
  std::fputs("                by default:  MMmmdd.1 if none is provided\n", o);
  std::fputs("    -l      - add own footer for left side,e.g., -lFrom mm002.zip\n", o);
  std::fputs("    -r      - add own footer for right side,e.g., -rFound 4/5/93\n", o);
  std::fputs("    -o      - make a file with just recipes MRmmdd.n\n", o);
  std::fputs("    -f      - set recipe only file name (implies -o)\n", o);
  std::fputs("    -t      - display titles as recipes are found\n", o);
}

void showoptionsbeyond(Invocation& run) {
  std::FILE* o = run.out;
  std::fputs("\n    --index=NAME   - also write an index of the recipes (man: INDEX)\n", o);
  std::fputs("    --unique       - recipe only file without repeats (man: UNIQUE RECIPES)\n", o);
  std::fputs("    --catalog=NAME - add the recipes to an SQLite catalogue (man: CATALOG)\n", o);
  std::fputs("    --help         - show this screen and stop\n", o);
  std::fputs("    --version      - show the version and stop\n", o);
}

void composecredits(Invocation& run, std::string leftstr, std::string rightstr) {
  CreditFrom from = run.st.opt.noheader ? CreditFrom::text : CreditFrom::blank;
  if (run.st.credit.fromtexts(from, std::move(leftstr), std::move(rightstr))) {
    std::fprintf(run.out, "\nCredit line input was truncated to:\n%s\n\n",
                 run.st.credit.line().c_str());
  }
}

namespace {

// What setparms keeps while it reads the words.
struct Reading {
  bool setin = false;      // the input name has been taken
  bool setout = false;     // the credited file name has been taken
  bool readleft = false;   // plain words extend the left text
  bool readright = false;  // plain words extend the right text
  std::string leftstr;
  std::string rightstr;
};

// A word that is no option: a word of a text, or a name.
void plainword(Invocation& run, Reading& r, const char* w) {
  std::string_view word(w);
  if (r.readright) {
    extendtext(r.rightstr, word);
  } else if (r.readleft) {
    extendtext(r.leftstr, word);
  } else if (!r.setin) {
    run.parms.infile.assign(word);
    r.setin = true;
  } else if (!r.setout) {
    run.parms.outfile.assign(word);
    r.setout = true;
  } else {
    unexpectedarg(run, w);
  }
}

// An option, chosen by its second character in either case; the rest of the
// word is its value. Every option ends a text that was being extended.
void option(Invocation& run, Reading& r, const char* w) {
  std::string_view word(w);
  r.readleft = false;
  r.readright = false;
  char which = word.size() > 1 ? upper(word[1]) : '\0';
  if (which == 'O') {
    run.st.opt.recipeonly = true;
  } else if (which == 'T') {
    run.st.opt.titles = true;
  } else if (which != 'F' && which != 'L' && which != 'R') {
    unexpectedarg(run, w);
  } else if (word.size() < 3) {
    badarg(run, word);
  } else if (which == 'F') {
    run.parms.recipefile.assign(word.substr(2));
    run.st.opt.recipeonly = true;
  } else {
    settext(which == 'L' ? r.leftstr : r.rightstr, word.substr(2));
    (which == 'L' ? r.readleft : r.readright) = true;
    run.st.opt.noheader = true;
  }
}

// An option of a whole word and a value, "NAME=VALUE" (the index's
// "--index=FILE", the catalogue's "--catalog=NAME"): without a value it is
// refused like -f without one; given again, the last value holds. Returns
// whether the word was it; `given` tells whether it took a value.
bool wordoption(Invocation& run, Reading& r, const char* w, std::string_view name,
                std::string& value, bool& given) {
  std::string_view word(w);
  given = false;
  if (word.substr(0, name.size()) != name) return false;
  std::string_view rest = word.substr(name.size());
  if (!rest.empty() && rest[0] != '=') return false;
  r.readleft = false;
  r.readright = false;
  if (rest.size() < 2) {
    badarg(run, word);
    return true;
  }
  value.assign(rest.substr(1));
  given = true;
  return true;
}

bool indexoption(Invocation& run, Reading& r, const char* w) {
  bool given = false;
  if (!wordoption(run, r, w, "--index", run.parms.indexfile, given)) return false;
  if (given) run.st.opt.index = true;
  return true;
}

bool catalogoption(Invocation& run, Reading& r, const char* w) {
  bool given = false;
  return wordoption(run, r, w, "--catalog", run.parms.catalogfile, given);
}

// "--unique", exactly that word, leaves the repeated recipes out of the
// recipe-only file, which it asks for as -o does. Returns whether the word
// was it.
bool uniqueoption(Invocation& run, Reading& r, const char* w) {
  if (std::string_view(w) != "--unique") return false;
  r.readleft = false;
  r.readright = false;
  run.st.opt.unique = true;
  run.st.opt.recipeonly = true;
  return true;
}

}  // namespace

void setparms(Invocation& run, char** argv) {
  // Names given on the command line replace the defaults whole.
  run.parms = Parms{};
  run.st.opt = Options{};
  run.parms.outfile = defaultname(run, "MM");
  run.parms.recipefile = defaultname(run, "MR");
  Reading r;
  for (char** w = argv + 1; *w != nullptr; ++w) {
    if (indexoption(run, r, *w) || uniqueoption(run, r, *w) || catalogoption(run, r, *w)) {
      continue;
    }
    if ((*w)[0] == '-') {
      option(run, r, *w);
    } else {
      plainword(run, r, *w);
    }
  }
  composecredits(run, std::move(r.leftstr), std::move(r.rightstr));
}

}  // namespace rc
