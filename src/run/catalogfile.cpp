// The catalogue's side of run control: creating a new catalogue as the other
// outputs are created, the refusals before the input is read, and the commit
// with its summary line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "io/threads.h"
#include "run/process.h"
#include "run/run.h"

namespace rc {

namespace {

// A new catalogue and its side files are noted, so that a signal removes
// them until the run's rows are committed; or no longer noted.
void notecatalog(const std::string& name) {
  notecreated(name);
  for (const char* side : Catalog::sidefiles) notecreated(name, side);
}

void forgetcatalog(const std::string& name) {
  forgetcreated(name);
  for (const char* side : Catalog::sidefiles) forgetcreated(name, side);
}

// Creates `name` as an empty file, the way the other outputs are created
// (no existing file touched, no symbolic link followed). Returns 1 when it
// did, 0 when the name is taken, -1 with errno set when it cannot.
int createempty(const std::string& name, unsigned mode) {
  BlockedSignals held;
  int fd = createexclusive(name, mode);
  if (fd < 0) return errno == EEXIST ? 0 : -1;
  notecatalog(name);
  ::close(fd);
  return 1;
}

void refused(Invocation& run, const std::string& name, const char* why) {
  std::fprintf(run.out, " %s", name.c_str());
  flushout(run);
  syserr(run, " - couldn't open: ", why);
}

}  // namespace

bool opencatalog(Invocation& run) {
  const std::string& name = run.parms.catalogfile;
  int made = createempty(name, run.outmode);
  if (made < 0) {
    refused(run, name, errortext(errno));
    return false;
  }
  std::string why;
  bool ok = false;
  try {
    ok = run.st.catalog.open(name, made == 1, Catalog::waitms, why);
    if (ok) {
      const Parms& p = run.parms;
      CaptureNames names{p.infile, p.outfile, run.st.opt.recipeonly ? p.recipefile : "",
                         run.st.opt.index ? p.indexfile : ""};
      ok = run.st.catalog.start(names, run.behind && !threadsoff(), why);
      if (!ok) run.st.catalog.abandon();
    }
  } catch (const std::bad_alloc&) {
    // A new catalogue goes, also when memory ran short before the catalogue
    // took it on.
    run.st.catalog.abandon();
    if (made == 1) ::unlink(name.c_str());
    throw;
  }
  if (!ok) {
    // The catalogue gave a new file up itself.
    if (made == 1) forgetcatalog(name);
    refused(run, name, why.c_str());
  }
  return ok;
}

bool closecatalog(Invocation& run, bool commit) {
  const std::string& name = run.parms.catalogfile;
  if (!commit) {
    run.st.catalog.abandon();
    forgetcatalog(name);
    return false;
  }
  std::string why;
  Added how = run.st.catalog.commit(run.st.inat, why);
  forgetcatalog(name);
  if (how == Added::added) {
    std::fprintf(run.out, "  Catalog in %s\n", name.c_str());
    return true;
  }
  if (how == Added::nomemory) {
    outofmemory();
  } else {
    syserr(run, " Error writing catalog", why.c_str());
  }
  return false;
}

}  // namespace rc
