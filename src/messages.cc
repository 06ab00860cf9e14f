// The words of every message tavro prints: one line each on standard
// error, "tavro: NAME: what happened", made from the reasons the other
// modules give. Nothing else in the program words a reason.
#include "messages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "msgline.h"
#include "userdb.h"

namespace tavro {

namespace {

// Where the subject of a message came from in its configuration, to follow
// what happened, a blank before it: " (item 6, line 4)" in a message about
// the configuration itself (|cfg| null); " (the user database path,
// main.cfg line 4)" in one about the path that item |item| gave; and for a
// path joined from a directory item and the name item |nameItem|, " (the
// template directory and name for posts, main.cfg lines 5 and 8)". Empty
// when the places of the items are not known.
std::string itemContext(const char* cfg, std::span<const textpos> at, int item,
                        int nameItem = 0) {
  const int last = std::max(item, nameItem);
  // The higher of the two item numbers decides whether the places are known, so that both reads
  // below stay inside |at|. Items count from 1, so item 1 is at[0]. An empty |at| gives "", and
  // the message goes without its context. A |nameItem| of 0 means that there is no second item,
  // and passes the test.
  if (item < 1 || last > kItemCount || at.size() < static_cast<size_t>(last)) {
    return "";
  }
  const int64_t line = at[static_cast<size_t>(item - 1)].line;
  std::string text = " (";
  if (cfg == nullptr) {
    text += "item ";
    text += std::to_string(item);
    text += ", line ";
    text += std::to_string(line);
    text += ')';
    return text;
  }
  if (nameItem == 0) {
    text += itemName(item);
    text += ", ";
    text += cfg;
    text += " line ";
    text += std::to_string(line);
    text += ')';
    return text;
  }
  const int64_t nameLine = at[static_cast<size_t>(nameItem - 1)].line;
  // "the template name for posts" gives "the template directory and name
  // for posts".
  std::string name = itemName(nameItem);
  // The words of every item passed as |nameItem| must hold " name ": without it find would return
  // npos and replace would throw. The 6 is the length of " name " with both its blanks.
  name.replace(name.find(" name "), 6, " directory and name ");
  text += name;
  text += ", ";
  text += cfg;
  if (line == nameLine) {
    text += " line ";
    text += std::to_string(line);
  } else {
    text += " lines ";
    text += std::to_string(line);
    text += " and ";
    text += std::to_string(nameLine);
  }
  text += ')';
  return text;
}

// Words that fit a small buffer, returned by value.
struct words {
  // The longest text put here is that of hexBytes, 14 characters and the end. Passing .text of a
  // returned value straight to tell works because the temporary lives until that call is over; a
  // pointer kept longer would dangle.
  char text[64];
};

// A character of a configuration as a message shows it: plain ASCII.
words describeChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  words w;
  // The blank, 0x20, counts as unprintable here, since it is hard to see between quotes: it is
  // told as "byte 0x20", as control characters and everything from 0x7F up are told by number.
  if (u > 0x20 && u < 0x7F) {
    std::snprintf(w.text, sizeof w.text, "'%c'", c);
  } else {
    std::snprintf(w.text, sizeof w.text, "byte 0x%02X", u);
  }
  return w;
}

// Who besides root and tavro's user |why| lets choose a name or write a
// file, in words: "its owner, eve".
std::string whoWords(markwhy why, int64_t owner) {
  std::string text;
  // The words complete a sentence that ends in "may be chosen by", begun by markWords or
  // inputWords. |owner| is read for kOwner only.
  switch (why) {
    case markwhy::kOwner:
      text = "its owner, ";
      text += userName(owner);
      break;
    case markwhy::kOthersWrite:
      text = "anybody, since everybody may write it";
      break;
    case markwhy::kGroupWrite:
      text = "the members of its group, who may write it";
      break;
    case markwhy::kFileSystem:
      text = "others: tavro cannot judge who owns what on its file system";
      break;
    case markwhy::kUnseen:
      text = "others: tavro cannot look at it";
      break;
    case markwhy::kNone:
      text = "others";
      break;
  }
  return text;
}

// What makes a configuration that others may have chosen unusable, for the
// start of its message.
constexpr const char* kConfigNotUsed =
    "not used: a configuration says what tavro reads and writes, and ";

// Why the symbolic link |link| is not followed, in words.
std::string linkWords(const std::string& link, linkfault why,
                      const namemark& m) {
  // The words follow "not opened: " in inputWords and "not written: " in tellPlace, so they must
  // read on from both. |m| matters for kChosen only; for the other reasons it may be empty.
  std::string text = "the symbolic link ";
  text += link;
  switch (why) {
    case linkfault::kOwner:
      text += " is owned by neither root, tavro's user nor the owner of what "
              "it leads to";
      break;
    case linkfault::kSecondName:
      text += " has more than one name, so its owner cannot be trusted";
      break;
    case linkfault::kChosen:
      text += " is not followed, since ";
      text += markWords(m);
      break;
  }
  return text;
}

}  // namespace

// With |m.dir| "tpl/" and kGroupWrite this gives "names in tpl/ may be chosen by the members of
// its group, who may write it". Callers put it after ", and " or "since ", so it starts in lower
// case and has no full stop.
std::string markWords(const namemark& m) {
  std::string text = "names in ";
  if (m.dir == ".") {
    text += "the working directory";
  } else {
    text += m.dir;
  }
  text += " may be chosen by ";
  text += whoWords(m.why, m.owner);
  return text;
}

std::string inputWords(const openstatus& o) {
  std::string text;
  // The fault decides which fields of |o| are read: |err| for kOpen, |limit| for kTooLarge, |mark|
  // wherever the choice of the name matters. kNone gives an empty text, and a message made from
  // that would end right after the name.
  switch (o.fault) {
    case openfault::kNone:
      break;
    case openfault::kOpen:
      text = "cannot open: ";
      text += reason(o.err);
      break;
    case openfault::kNotRegular:
      text = "not a regular file";
      break;
    case openfault::kDevice:
      text = "not opened: it is a device, not a regular file";
      break;
    case openfault::kLink:
      text = "not opened: ";
      text += linkWords(o.link, o.linkWhy, o.mark);
      break;
    case openfault::kChanged:
      text = "not opened: it changed while tavro was looking at it";
      break;
    case openfault::kShut:
      text = "not opened: ";
      // For this fault |link| holds the place on the way that may not be searched, not a symbolic
      // link, so it does not go through linkWords.
      text += o.link;
      text += " on its way may not be searched by all who may have chosen "
              "its name, and ";
      text += markWords(o.mark);
      break;
    case openfault::kConfigChosen:
      text = kConfigNotUsed;
      text += markWords(o.mark);
      break;
    case openfault::kConfigWritable:
      text = kConfigNotUsed;
      // What others may choose here is the contents, not the name, so |writers| and |owner| say
      // who they are and |mark| is not used.
      text += "its contents may be chosen by ";
      text += whoWords(o.writers, o.owner);
      break;
    case openfault::kSecondName:
      text = "not opened: it has more than one name, and ";
      text += markWords(o.mark);
      break;
    case openfault::kUnreadable:
      text = "not opened: its group and others may not all read it, and ";
      text += markWords(o.mark);
      break;
    case openfault::kTooLarge:
      text = "not opened: it has more than ";
      text += std::to_string(o.limit);
      text += " bytes, and ";
      text += markWords(o.mark);
      break;
  }
  return text;
}

void tellRefused(const char* path, const cfgstatus& st) {
  switch (st.fault) {
    case cfgfault::kNone:
      return;
    case cfgfault::kOpen:
    case cfgfault::kNotRegular:
      // inputWords goes by the fault inside |st.opened|, not by |st.fault|, so the two must agree:
      // kNone in there would leave this message without a reason.
      tell(path, inputWords(st.opened));
      return;
    case cfgfault::kRead:
      tell(path, "refused: read error: ", reason(st.err));
      return;
    case cfgfault::kEnded:
      if (st.item > 1) {
        tell(path, "refused: it ends after line ", st.after.line, ", before ",
             itemName(st.item), " (item ", st.item, " of ", kItemCount, ")");
      } else {
        tell(path, "refused: it ends before ", itemName(st.item), " (item ",
             st.item, " of ", kItemCount, ")");
      }
      return;
    case cfgfault::kTooLong:
      // Up to kCountedWordLength the exact length is told; beyond it only that it is more than
      // that, so |st.length| need only exceed the bound and not be exact.
      if (st.length > kCountedWordLength) {
        tell(path, "refused: ", itemName(st.item),
             itemContext(nullptr, st.at, st.item), " has more than ",
             kCountedWordLength, " characters; at most ", st.limit);
      } else {
        tell(path, "refused: ", itemName(st.item),
             itemContext(nullptr, st.at, st.item), " has ", st.length,
             " characters; at most ", st.limit);
      }
      return;
    case cfgfault::kNoMemory:
      tell(path, "out of memory; no reports made");
      return;
  }
}

namespace {

// What a failed report (or other file put in place as a report is)
// leaves behind, for the end of its message: "the previous report is
// kept", with |what| for "report".
struct leftwords {
  // The sentence is kept as three pointers instead of a joined string, so that telling of a
  // failure for want of memory takes none here. They point at literals and at the caller's |what|,
  // which must last until the line is written.
  const char* head;
  const char* what;
  const char* tail;
};

leftwords leftBehind(const reportstatus& st, const char* what) {
  // Writing in place is tested first, because what has gone into a pipe or device cannot be taken
  // back, whether or not something stood there before. Otherwise |existed| decides: with |what|
  // "page" the words are "the previous page is kept" or "no page made".
  if (st.inPlace) return {"what was written stays", "", ""};
  if (st.existed) return {"the previous ", what, " is kept"};
  return {"no ", what, " made"};
}

// tell is a template defined before this overload and finds it only through the namespace of its
// argument, so it must stay in the same namespace as leftwords. The three calls inside reach the
// overload for text in the same way, through msgline.
void appendPart(msgline& line, const leftwords& w) {
  appendPart(line, w.head);
  appendPart(line, w.what);
  appendPart(line, w.tail);
}

// What a report must not replace, in words: |g| is an input of the
// configuration |c.index|, or of another one of the run.
void tellInput(const std::string& report, const guarded& g, const cfgnames& c,
               const std::string& reportAt) {
  // A negative |g.config| belongs to no particular configuration and is worded like an input of
  // this one. Only for another configuration is |c.paths| read: with |c.index| 0 and |g.config| 2
  // the message names paths[2], which must exist.
  const bool own = g.config < 0 || g.config == c.index;
  const char* other = own ? "" : c.paths[static_cast<size_t>(g.config)];
  switch (g.kind) {
    case inputkind::kUserDb:
      if (own) {
        tell(report, "not written: it is the user database", reportAt);
      } else {
        tell(report, "not written: it is the user database of ", other,
             reportAt);
      }
      return;
    case inputkind::kTemplate:
      if (own) {
        tell(report, "not written: it is one of the templates", reportAt);
      } else {
        tell(report, "not written: it is a template of ", other, reportAt);
      }
      return;
    case inputkind::kConfiguration:
      // Every configuration file is refused in the same words, whether it is this one or another
      // of the run; the report's own name already says which file it is.
      tell(report, "not written: it is a configuration file", reportAt);
      return;
  }
}

}  // namespace

void tellPlace(const std::string& name, const reportstatus& st,
               const std::string& at, const char* what) {
  // |at| brings its own leading blank and brackets, or is empty, so it is put right behind the
  // words with no separator. Where something is left behind to tell, that follows after "; ".
  switch (st.fault) {
    case reportfault::kNone:
    case reportfault::kTemplateOpen:
    case reportfault::kTemplateNotRegular:
    case reportfault::kTemplateRead:
    case reportfault::kInput:
      return;
    case reportfault::kLinkLoop:
      tell(name, "not written: a loop of symbolic links", at);
      return;
    case reportfault::kLinkUntrusted:
      tell(name, "not written: ", linkWords(st.link, st.linkWhy, st.mark),
           at);
      return;
    case reportfault::kDirectory:
      tell(name, "not written: it is a directory", at);
      return;
    case reportfault::kBlockDevice:
      tell(name, "not written: it is a block device", at);
      return;
    case reportfault::kSocket:
      tell(name, "not written: it is a socket", at);
      return;
    case reportfault::kNoReader:
      tell(name, "not written: a named pipe with no reader", at);
      return;
    case reportfault::kShut:
      // An empty |st.link| means that the report's own directory is the obstacle; otherwise
      // |st.link| names the place on the way to it that may not be searched.
      if (st.link.empty()) {
        tell(name,
             "not written: its directory is not one that all who may have "
             "chosen its name may write, and ",
             markWords(st.mark), at);
      } else {
        tell(name, "not written: ", st.link,
             " on its way may not be searched by all who may have chosen its "
             "name, and ",
             markWords(st.mark), at);
      }
      return;
    case reportfault::kInPlaceUntrusted:
      // A mark with a reason says that others may have chosen the name, and that is told. Without
      // one the name is not in doubt, and the owner of the pipe or device itself is what counts,
      // so |st.owner| is named.
      if (st.mark.why != markwhy::kNone) {
        tell(name, "not written: it is a named pipe or device, and ",
             markWords(st.mark), at);
      } else {
        tell(name, "not written: it is a named pipe or device of ",
             userName(st.owner), ", not of root or tavro's user", at);
      }
      return;
    case reportfault::kChanged:
      tell(name, "not written: it changed while tavro was looking at it",
           at);
      return;
    case reportfault::kWrite:
      tell(name, "cannot write: ", reason(st.err), at, "; ",
           leftBehind(st, what));
      return;
    case reportfault::kSync:
      tell(name, "cannot sync: ", reason(st.err), at, "; ",
           leftBehind(st, what));
      return;
    case reportfault::kReplace:
      tell(name, "cannot replace: ", reason(st.err), at, "; ",
           leftBehind(st, what));
      return;
    case reportfault::kNoMemory:
      tell(name, "not written: out of memory", at, "; ",
           leftBehind(st, what));
      return;
    case reportfault::kReaderIdle:
      // |st.written| tells the sysop how far the output got, and |st.pipe| which kind of receiver
      // stalled. When the report was written in place, leftBehind adds "what was written stays".
      tell(name, "cut short after ", st.written, " bytes: ",
           st.pipe ? "the reader of the named pipe" : "the device",
           " took nothing for ", kInPlaceIdleSeconds, " s", at, "; ",
           leftBehind(st, what));
      return;
    case reportfault::kRunOutOfTime:
      tell(name, "cut short after ", st.written, " bytes: the run's ",
           kInPlaceRunSeconds, " s for reports written in place ran out",
           at, "; ", leftBehind(st, what));
      return;
  }
}

void tellReport(const cfgnames& c, int s, const std::string& tpl,
                const std::string& report, const reportstatus& st) {
  // Leaving early for a report that was made spares the two context strings below, which take
  // memory.
  if (st.fault == reportfault::kNone) return;
  // The name items of templates and reports each stand in the order of the statistics, so |s| is
  // added to the first of each. Both contexts are made before the switch, although one message
  // uses only one of them.
  const std::string tplAt =
      itemContext(c.path, c.items, kTemplateDirItem, kFirstTemplateItem + s);
  const std::string reportAt =
      itemContext(c.path, c.items, kReportDirItem, kFirstReportItem + s);
  switch (st.fault) {
    case reportfault::kNone:
      return;
    case reportfault::kTemplateOpen:
      // A template's fault is told under the template's name, since that is the file to look at,
      // and the report it would have made is named at the end as untouched.
      tell(tpl, inputWords(st.tpl), tplAt, "; ", report, " left as it was");
      return;
    case reportfault::kTemplateNotRegular:
      tell(tpl, "not a regular file", tplAt, "; ", report, " left as it was");
      return;
    case reportfault::kTemplateRead:
      tell(tpl, "read error: ", reason(st.err), tplAt, "; ", report,
           " left as it was");
      return;
    case reportfault::kInput:
      tellInput(report, st.input, c, reportAt);
      return;
    case reportfault::kLinkLoop:
    case reportfault::kLinkUntrusted:
    case reportfault::kDirectory:
    case reportfault::kBlockDevice:
    case reportfault::kSocket:
    case reportfault::kNoReader:
    case reportfault::kShut:
    case reportfault::kInPlaceUntrusted:
    case reportfault::kChanged:
    case reportfault::kWrite:
    case reportfault::kSync:
    case reportfault::kReplace:
    case reportfault::kNoMemory:
    case reportfault::kReaderIdle:
    case reportfault::kRunOutOfTime:
      tellPlace(report, st, reportAt, "report");
      return;
  }
}

namespace {

// Where the user database path came from, for its messages.
std::string userFileContext(const cfgnames& c) {
  return itemContext(c.path, c.items, kUserFileItem);
}

}  // namespace

void tellUnusableDb(const cfgnames& c, const char* userFile,
                    const dbstatus& st) {
  // Each message ends with this and the name of the configuration, because the line begins with
  // the user database, which does not say whose reports are missing.
  const char* const none = "; no reports made for ";
  const std::string at = userFileContext(c);
  switch (st.fault) {
    case dbfault::kNone:
      return;
    case dbfault::kOpen:
      tell(userFile, inputWords(st.opened), at, none, c.path);
      return;
    case dbfault::kNotRegular:
      tell(userFile, "not a regular file", at, none, c.path);
      return;
    case dbfault::kSize:
      tell(userFile, "cannot find its size: ", reason(st.err), at, none,
           c.path);
      return;
    case dbfault::kSparse:
      // The size is what the file claims, the other number what the disk holds for it. Both are
      // told along with who may have chosen the name, which is read from |st.opened.mark| although
      // the file did open.
      tell(userFile, "not read: its ", st.size, " bytes are more than the ",
           st.allocated, " it has on the disk, and ", markWords(st.opened.mark),
           at, none, c.path);
      return;
    case dbfault::kNoMemory:
      tell(userFile, "out of memory", at, none, c.path);
      return;
  }
}

void tellOutOfMemory(const char* path) {
  tell(path, "out of memory; no reports made");
}

void tellRankCountNotANumber(const cfgnames& c, char barChar) {
  tell(c.path, "warning: the rank count", itemContext(nullptr, c.items, 1),
       " is not a number; the rank count is 0 and ", describeChar(barChar).text,
       " is the bar character");
}

namespace {

// The bytes |b| as hexadecimal numbers: "0xE2 0x96 0x88".
words hexBytes(const char (&b)[3]) {
  // Where char is signed, the byte 0xE2 is negative and would be printed as 0xFFFFFFE2; going
  // through unsigned char keeps each number at two digits.
  const auto u = [](char c) { return static_cast<unsigned char>(c); };
  words w;
  std::snprintf(w.text, sizeof w.text, "0x%02X 0x%02X 0x%02X", u(b[0]),
                u(b[1]), u(b[2]));
  return w;
}

// A character as tavro-check shows it: 'c', or 0xNN.
words shownChar(char c) {
  words w = describeChar(c);
  // describeChar starts with a quote exactly when the character can be shown, so any other first
  // character means the number form, which is written anew without the word "byte": "byte 0xE2"
  // becomes "0xE2".
  if (w.text[0] != '\'') {
    std::snprintf(w.text, sizeof w.text, "0x%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(c)));
  }
  return w;
}

// "the report for posts".
std::string reportRole(int item) {
  std::string role = "the report for ";
  // |item| must be one of the report name items: it is turned into an index from 0, and any other
  // item would read outside the table of names.
  role += kStatisticNames[item - kFirstReportItem];
  return role;
}

// The six paths joined from directory item |item| and their names: "a, b,
// c, d, e and f".
std::string joinedPaths(const cfgfile& cfg, int item) {
  std::string names;
  for (int s = 0; s < kStatisticCount; ++s) {
    if (s > 0) names += s == kStatisticCount - 1 ? " and " : ", ";
    // Any item but the report directory gives the template paths, so callers pass one of the two
    // directory items.
    names += item == kReportDirItem ? reportPath(cfg, s) : templatePath(cfg, s);
  }
  return names;
}

void tellSlip(const cfgnames& c, const cfgfile& cfg, const slip& s) {
  const std::string at = itemContext(nullptr, c.items, s.item);
  const char* const warning = "warning: ";
  switch (s.kind) {
    case slipkind::kSharedReport: {
      // The line of the earlier report, when where the items began is
      // known, as it always is for a configuration that loaded.
      const auto other = static_cast<size_t>(s.other - 1);
      const int64_t otherLine = other < c.items.size() ? c.items[other].line : 0;
      // |s.item| is the report that remains and |s.other| the one it replaces, so swapping them
      // would name the wrong report as lost. The path is taken from |s.item| alone, since both
      // lead to the same file.
      tell(c.path, warning, reportRole(s.item), " \"",
           reportPath(cfg, s.item - kFirstReportItem), "\"", at, " is also ",
           reportRole(s.other), " (line ", otherLine, "): only ",
           reportRole(s.item), " is left there");
      return;
    }
    case slipkind::kShiftedName:
      tell(c.path, warning, itemName(s.item), " \"",
           cfg.reportFile[s.item - kFirstReportItem], "\"", at,
           " is named like a template (", s.word, ")");
      return;
    case slipkind::kUtf8Char: {
      const std::string name = itemName(s.item);
      // For the bytes 0xE2 0x96 0x88 the warning lists all three and then says that tavro takes
      // the single byte 0xE2, which is |s.bytes[0]|, for the item.
      tell(c.path, warning, name, " and its text", at,
           " read as UTF-8, a character of 3 bytes (", hexBytes(s.bytes).text,
           "): tavro takes the single byte ", shownChar(s.bytes[0]).text,
           " as ", name,
           " and the rest as its text; save the file in the board's code "
           "page, one byte a character");
      return;
    }
    case slipkind::kGluedLetter:
      // |s.word| is what stands in the configuration, while |cfg.topN| and |cfg.barChar| are what
      // loading made of it; showing both lets the sysop see how the word was split.
      tell(c.path, warning, "the rank count \"", s.word, "\"", at,
           " has letters glued to it; the rank count is ", cfg.topN, " and ",
           shownChar(cfg.barChar).text, " is the bar character");
      return;
    case slipkind::kDirectoryNoSeparator: {
      // This one choice picks the directory, the noun and, through |s.item|, the six paths, which
      // must all speak of the same directory. The paths are spelled out as they will be used, so
      // that a missing separator shows.
      const bool report = s.item == kReportDirItem;
      tell(c.path, warning, itemName(s.item), " \"",
           report ? cfg.reportDir : cfg.templateDir, "\"", at,
           " does not end in ",
           std::filesystem::path::preferred_separator == '/' ? "'/'"
                                                             : "'\\' or '/'",
           ", so the ", report ? "reports" : "templates", " are ",
           joinedPaths(cfg, s.item),
           " (right only if a prefix of their names is meant)");
      return;
    }
  }
}

}  // namespace

void tellSlips(const cfgnames& c, const cfgfile& cfg, const sliplist& found) {
  // The warnings come in the order in which the slips were noted, and only the first |count|
  // entries are looked at.
  for (size_t i = 0; i < found.count; ++i) tellSlip(c, cfg, found.found[i]);
}

void tellPartialRecord(const cfgnames& c, const char* userFile, int64_t size) {
  // Nothing here checks that a part of a record is left over, so this is to be called only when
  // there is one. Were a record 100 bytes, a |size| of 250 would tell of 50 ignored bytes, but one
  // of 200 of "the last 0 bytes".
  tell(userFile, "warning: its ", size, " bytes are not a whole number of ",
       kRecordSize, "-byte records", userFileContext(c), "; the last ",
       size % kRecordSize, " bytes are ignored");
}

void tellCutShort(const cfgnames& c, const char* userFile, int readErr,
                  int64_t whole, int64_t count) {
  // A read error is told before a shortage, since it explains why records are missing; the number
  // read is then left out. Without an error, 3 whole records of 5 give "ends early: 3 of 5 records
  // could be read", and 5 of 5 give no message.
  if (readErr != 0) {
    tell(userFile, "read error: ", reason(readErr), userFileContext(c),
         "; the reports are made from what could be read");
  } else if (whole < count) {
    tell(userFile, "ends early: ", whole, " of ", count,
         " records could be read", userFileContext(c),
         "; the reports are made from those");
  }
}

void tellDirectorySync(const syncdir& d) {
  // An |err| of 0 means that there is nothing to tell, so this can be called for each directory
  // without a test first.
  if (d.err == 0) return;
  tell(d.shown, "cannot sync its directory: ", reason(d.err),
       "; the reports put there may not survive a power cut");
}

}  // namespace tavro
