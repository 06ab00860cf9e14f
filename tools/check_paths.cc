// The configuration check's findings on the paths: the user database, the
// templates and the reports as tavro would meet them, judged by tavro's
// own checks, and names of one kind used for the other. Every reason a
// check of tavro's may give is worded here by a switch of its own, so that
// a reason added there is worded here before the check builds again.
#include <cerrno>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "check_internal.h"
#include "fileio.h"
#include "messages.h"
#include "msgline.h"
#include "ranking.h"
#include "replace.h"
#include "userdb.h"

namespace tavro {

namespace fs = std::filesystem;

pathlook lookAtPath(const fs::path& path, pathuse use) {
  pathlook look;
  look.id = identityOf(path);
  switch (use) {
    case pathuse::kUserDb: {
      // Opened and sized as the run does, a sparse file refused as there.
      userdb db;
      dbstatus st;
      if (openUserdb(db, path, kMinWindowSize, &st)) countUrecs(db, &st);
      look.opened = std::move(st.opened);
      look.size = db.size;
      switch (st.fault) {
        case dbfault::kNone:
        case dbfault::kOpen:
        case dbfault::kNotRegular:
          break;
        case dbfault::kSize:
          // tavro refuses a database whose size it cannot find; the check
          // has no finding for it and leaves the size unknown (-1).
          break;
        case dbfault::kSparse:
          look.size = st.size;
          look.allocated = st.allocated;
          break;
        case dbfault::kNoMemory:
          throw std::bad_alloc();
      }
      break;
    }
    case pathuse::kTemplate: {
      fileptr fp = openRegular(path, &look.opened, inputuse::kTemplate);
      if (fp && seekToEnd(fp.get(), &look.size) != 0) look.size = -1;
      break;
    }
    case pathuse::kReport:
      lookAtReport(path, &look.report);
      if (look.report.st.existed) look.id = look.report.id;
      return look;
  }
  if (look.opened.fault == openfault::kNotRegular) {
    std::error_code ec;
    look.directory = fs::is_directory(path, ec);
  }
  return look;
}

namespace {

// The links on a report's way as replacement names the one it refused:
// the report's path up to its first link, then for each link " -> " and
// its text up to the next link. The arrows stand as they are; the names'
// own bytes are shown by showBytes, a blank in a name as 0x20.
std::string chainInQuotes(std::string_view chain) {
  constexpr std::string_view kArrow = " -> ";
  std::string text = "\"";
  for (size_t at; (at = chain.find(kArrow)) != std::string_view::npos;) {
    append(text, showBytes(chain.substr(0, at)), kArrow);
    chain.remove_prefix(at + kArrow.size());
  }
  return append(text, showBytes(chain), '"');
}

// Why an input that cannot be used is so, for the end of a finding.
std::string inputProblem(const checkstate& c, const pathlook& look) {
  const openstatus& o = look.opened;
  switch (o.fault) {
    case openfault::kNone:
      return "";
    case openfault::kOpen:
      if (o.err == ENOENT) return "does not exist";
      return joined("cannot be opened by user ", c.user, ": ", reason(o.err));
    case openfault::kNotRegular:
      return look.directory ? "is a directory" : "is not a regular file";
    case openfault::kDevice:
    case openfault::kLink:
    case openfault::kChanged:
    case openfault::kSecondName:
    case openfault::kUnreadable:
    case openfault::kTooLarge:
    case openfault::kShut:
    case openfault::kConfigChosen:
    case openfault::kConfigWritable:
      // Refused by the walk or by the rules for a name another user may
      // have chosen: in tavro's own words.
      return joined("cannot be used: ", inputWords(o));
  }
  return "";
}

void checkUserFile(checkstate& c, pathlook& look) {
  look = lookAtPath(toPath(c.cfg.userFile), pathuse::kUserDb);
  const std::string head = joined(itemName(kUserFileItem), ' ', inQuotes(c.cfg.userFile));
  if (look.opened.fault != openfault::kNone) {
    std::string text = joined(head, ' ', inputProblem(c, look));
    if (look.directory) text += "; is an item missing above?";
    addFinding(c, true, kUserFileItem, std::move(text));
    return;
  }
  if (look.allocated >= 0) {
    addFinding(c, true, kUserFileItem,
               joined(head, ": its ", look.size, " bytes are more than the ",
                      look.allocated, " it has on the disk, and ",
                      markWords(look.opened.mark), "; tavro does not read it"));
    return;
  }
  if (look.size >= 0 && look.size % kRecordSize != 0) {
    addFinding(c, false, kUserFileItem,
               joined(head, ": its ", look.size,
                      " bytes are not a whole number of ", kRecordSize,
                      "-byte records; the last ", look.size % kRecordSize,
                      " bytes are ignored"));
  }
}

void checkTemplates(checkstate& c, pathlook (&looks)[kStatisticCount]) {
  for (int s = 0; s < kStatisticCount; ++s) {
    const std::string path = templatePath(c.cfg, s);
    looks[s] = lookAtPath(toPath(path.c_str()), pathuse::kTemplate);
    if (looks[s].opened.fault == openfault::kNone) continue;
    addFinding(c, true, kFirstTemplateItem + s,
               joined(pathRole(false, s), ' ', inQuotes(path), ' ',
                      joinedLines(c, kTemplateDirItem, kFirstTemplateItem + s),
                      ' ', inputProblem(c, looks[s])));
  }
}

// What input |g| is, for "... is X, which tavro never replaces": one of
// the configuration's own (|own|), or one of the run's, whose
// configurations are |run.paths|.
std::string inputRole(const guarded& g, bool own, const runinputs& run) {
  const char* of = g.config >= 0 && static_cast<size_t>(g.config) < run.paths.size()
                       ? run.paths[static_cast<size_t>(g.config)]
                       : "";
  switch (g.kind) {
    case inputkind::kConfiguration:
      return "a configuration file";
    case inputkind::kUserDb:
      return own ? "the user database" : joined("the user database of ", of);
    case inputkind::kTemplate:
      return own ? "one of the templates" : joined("a template of ", of);
  }
  return "";
}

// Whether a name's mark lets someone other than root and tavro's user have
// chosen it.
bool marked(markwhy why) {
  switch (why) {
    case markwhy::kNone:
      return false;
    case markwhy::kOwner:
    case markwhy::kGroupWrite:
    case markwhy::kOthersWrite:
    case markwhy::kFileSystem:
    case markwhy::kUnseen:
      return true;
  }
  return true;
}

// Why the report that |head| names would not be written, from what
// replacing it would meet (|st|); empty when it would be, or when only its
// directory is at fault (|noWay|: a directory on its way is missing or no
// directory). A look that ran out of memory throws std::bad_alloc.
std::string refusalOf(const checkstate& c, const std::string& head,
                      const reportstatus& st, bool noWay) {
  switch (st.fault) {
    case reportfault::kNone:
      return "";
    case reportfault::kLinkLoop:
      return joined(head, " is a loop of symbolic links");
    case reportfault::kLinkUntrusted:
      switch (st.linkWhy) {
        case linkfault::kOwner:
          return joined(head, " leads through the symbolic link ",
                        chainInQuotes(st.link),
                        ", owned by neither root, user ", c.user,
                        " nor the owner of what it leads to, which tavro run by ",
                        c.user, " does not follow");
        case linkfault::kSecondName:
          return joined(head, " leads through the symbolic link ",
                        chainInQuotes(st.link),
                        ", which has more than one name, so tavro does not "
                        "follow it");
        case linkfault::kChosen:
          return joined(head, " leads through the symbolic link ",
                        chainInQuotes(st.link),
                        ", which tavro does not follow, since ",
                        markWords(st.mark));
      }
      return "";
    case reportfault::kShut:
      if (st.link.empty()) {
        return joined(head,
                      " lies in a directory that not all who may have chosen "
                      "its name may write, so tavro does not write it; ",
                      markWords(st.mark));
      }
      return joined(head, " lies beyond ", inQuotes(st.link),
                    ", which not all who may have chosen its name may search, "
                    "so tavro does not write it; ",
                    markWords(st.mark));
    case reportfault::kInPlaceUntrusted:
      if (marked(st.mark.why)) {
        return joined(head, " is a named pipe or device, and ",
                      markWords(st.mark), "; tavro does not write it");
      }
      return joined(head, " is a named pipe or device of ", userName(st.owner),
                    ", not of root or user ", c.user,
                    ", which tavro does not write");
    case reportfault::kDirectory:
      return joined(head, " is a directory");
    case reportfault::kBlockDevice:
      return joined(head, " is a block device, which tavro never writes");
    case reportfault::kSocket:
      return joined(head, " is a socket, which tavro never writes");
    case reportfault::kWrite:
      if (st.existed) {
        return joined(head, " cannot be written by user ", c.user, ": ",
                      reason(st.err));
      }
      if (noWay) return "";
      return joined(head, " cannot be looked at: ", reason(st.err));
    case reportfault::kNoMemory:
      throw std::bad_alloc();
    case reportfault::kNoReader:
      // A named pipe whose reader may be there at night.
    case reportfault::kChanged:
      // Changed while it was looked at: the next look may tell.
      return "";
    case reportfault::kTemplateOpen:
    case reportfault::kTemplateNotRegular:
    case reportfault::kTemplateRead:
    case reportfault::kInput:
    case reportfault::kSync:
    case reportfault::kReplace:
    case reportfault::kReaderIdle:
    case reportfault::kRunOutOfTime:
      // Met only while a report is written, never by a look.
      return "";
  }
  return "";
}

// Why the directory of a report would not take it, or empty when it
// would: its error |dirErr|.
std::string directoryProblem(const checkstate& c, int dirErr) {
  switch (dirErr) {
    case 0:
      return "";
    case ENOENT:
      return "does not exist";
    case ENOTDIR:
      return "is not a directory";
    default:
      return joined("is not writable by user ", c.user, ": ", reason(dirErr));
  }
}

void checkReports(checkstate& c, const pathlook& users,
                  const pathlook (&templates)[kStatisticCount],
                  const runinputs& run) {
  // The configuration's own inputs, which tavro never replaces either.
  guarded own[1 + kStatisticCount];
  own[0] = guarded{users.id, inputkind::kUserDb, -1};
  for (int t = 0; t < kStatisticCount; ++t) {
    own[1 + t] = guarded{templates[t].id, inputkind::kTemplate, -1};
  }
  std::set<std::string> badDirs;  // each told once
  std::string paths[kStatisticCount];
  for (int s = 0; s < kStatisticCount; ++s) {
    const int item = kFirstReportItem + s;
    paths[s] = reportPath(c.cfg, s);
    const std::string head = joined(pathRole(true, s), ' ', inQuotes(paths[s]),
                                    ' ', joinedLines(c, kReportDirItem, item));
    const pathlook look = lookAtPath(toPath(paths[s].c_str()), pathuse::kReport);
    const reportstatus& st = look.report.st;
    // A directory on the way that is missing or no directory: said once.
    const bool noWay = st.fault == reportfault::kWrite && !st.existed &&
                       (st.err == ENOENT || st.err == ENOTDIR);
    const int dirErr = noWay ? st.err : look.report.dirErr;
    // What tavro refuses to replace first: its inputs.
    std::string refusal;
    if (const guarded* g = inputAt(own, look.id)) {
      refusal = joined(head, " is ", inputRole(*g, true, run),
                       ", which tavro never replaces");
    } else if (const guarded* r = inputAt(run.inputs, look.id)) {
      refusal = joined(head, " is ", inputRole(*r, false, run),
                       ", which tavro never replaces");
    } else {
      refusal = refusalOf(c, head, st, noWay);
    }
    if (!refusal.empty()) {
      addFinding(c, true, item, std::move(refusal));
    } else if (dirErr != 0) {
      fs::path dir = toPath(paths[s].c_str()).parent_path();
      const std::string shown = dir.empty() ? std::string(".") : dir.string();
      if (badDirs.insert(shown).second) {
        addFinding(c, true, item,
                   joined(head, " cannot be written: its directory ",
                          inQuotes(shown), ' ', directoryProblem(c, dirErr)));
      }
    }
    // Two reports on one path: the later one is what stays.
    if (const slip* shared = slipAt(c, slipkind::kSharedReport, item)) {
      addFinding(c, false, item,
                 joined(head, " is also ",
                        pathRole(true, shared->other - kFirstReportItem),
                        " (line ", lineOf(c, shared->other), "): only ",
                        pathRole(true, s), " is left there"));
    }
  }
}

bool existsAt(const std::string& path) {
  std::error_code ec;
  return fs::exists(toPath(path.c_str()), ec);
}

// A plain name, without a directory of its own.
bool isPlainName(std::string_view name) {
  return !toPath(std::string(name).c_str()).has_parent_path();
}

// One kind of names (templates or reports) against the other kind's.
struct namekind {
  const char (*names)[kStatisticCount][32];
  int firstItem;
  const char* dir;
  std::set<std::string> exts;  // the extensions of this kind's names
  const char* kind;            // "template" or "report"
};

// Each of |mine|'s names that is named like one of |other|'s, or that is
// the name of a file in |other|'s directory when the directories differ
// and both end in a separator (|lookThere|).
void crossCheck(checkstate& c, const namekind& mine, const namekind& other,
                bool lookThere) {
  for (int s = 0; s < kStatisticCount; ++s) {
    const std::string_view name = (*mine.names)[s];
    const int item = mine.firstItem + s;
    const std::string there = joined(other.dir, name);
    // A template's name moved among the reports, which tavro warns of too;
    // the other names of one kind like the other's are the check's alone.
    const slip* shifted = slipAt(c, slipkind::kShiftedName, item);
    if (shifted != nullptr || other.exts.count(extensionOf(name)) != 0) {
      addFinding(c, false, item,
                 joined(itemName(item), ' ', inQuotes(name), " is named like a ",
                        other.kind, " (",
                        shifted != nullptr ? std::string(shifted->word)
                                           : extensionOf(name),
                        ')'));
    } else if (lookThere && isPlainName(name) && name != (*other.names)[s] &&
               existsAt(there)) {
      addFinding(c, false, item,
                 joined(itemName(item), ' ', inQuotes(name),
                        " is the name of a file in the ", other.kind,
                        " directory (", showBytes(there), ')'));
    }
  }
}

// A template name used as a report name or the other way round: by the
// kit's .tpl and .ans, by the extension the other names share, or as the
// name of a file in the other directory.
void checkNameKinds(checkstate& c) {
  namekind templates{&c.cfg.templateFile, kFirstTemplateItem, c.cfg.templateDir,
                     {".tpl", commonExtension(c.cfg.templateFile)}, "template"};
  namekind reports{&c.cfg.reportFile, kFirstReportItem, c.cfg.reportDir,
                   {".ans", commonExtension(c.cfg.reportFile)}, "report"};
  templates.exts.erase("");
  reports.exts.erase("");
  for (const std::string& ext : std::set<std::string>(templates.exts)) {
    if (reports.exts.erase(ext) > 0) templates.exts.erase(ext);
  }
  const bool sameDir =
      std::string_view(c.cfg.templateDir) == c.cfg.reportDir ||
      sameFile(toPath(c.cfg.templateDir), toPath(c.cfg.reportDir));
  // A plain name is looked for in the other directory only when both
  // directories end in a separator: one that does not is told of already,
  // and is often an item out of place.
  const bool bothEnd = !toPath(c.cfg.templateDir).has_filename() &&
                       !toPath(c.cfg.reportDir).has_filename();
  crossCheck(c, templates, reports, !sameDir && bothEnd);
  crossCheck(c, reports, templates, !sameDir && bothEnd);
}

}  // namespace

std::string commonExtension(const char (&names)[kStatisticCount][32]) {
  std::map<std::string, int> counts;
  for (const auto& name : names) ++counts[extensionOf(name)];
  for (const auto& [ext, n] : counts) {
    if (!ext.empty() && n >= 4) return ext;
  }
  return "";
}

void checkPaths(checkstate& c, const runinputs& run) {
  pathlook users;
  checkUserFile(c, users);
  pathlook templates[kStatisticCount];
  checkTemplates(c, templates);
  checkReports(c, users, templates, run);
  checkNameKinds(c);
}

}  // namespace tavro
