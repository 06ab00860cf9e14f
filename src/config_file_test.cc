// Configurations read from files: the file's name kept, files that cannot
// be read refused, a read error wherever it happens refusing the
// configuration, and a huge word refused without reading it all.
#include "config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fileio.h"
#include "test_util.h"

namespace tavro {

namespace {

TEST(Config, LoadsFromFileAndKeepsFirst31CharactersOfItsPath) {
  tempdir dir;
  const std::string text = "10\r\n*|09\r\n-|08\r\n" + kWords;
  const std::string shortPath = dir / "a.cfg";
  writeFile(shortPath, text);
  cfgfile cfg{};
  ASSERT_EQ(load_cfg(&cfg, shortPath.c_str()), 1);
  EXPECT_EQ(std::string(cfg.name), shortPath.substr(0, 31));
  EXPECT_EQ(cfg.topN, 10);

  const std::string longPath = dir / std::string(40, 'c');
  writeFile(longPath, text);
  ASSERT_EQ(load_cfg(&cfg, longPath.c_str()), 1);
  EXPECT_EQ(std::string(cfg.name), longPath.substr(0, 31));
}

// A directory, a named pipe and a device are refused before a byte is
// read: the pipe, which nobody writes, without waiting for a writer (were
// it waited on, the test would hang).
TEST(Config, RefusesMissingFilesAndWhatIsNoRegularFile) {
  tempdir dir;
  cfgfile cfg{};
  cfgstatus why;
  EXPECT_EQ(load_cfg(&cfg, (dir / "missing.cfg").c_str(), &why), 0);
  EXPECT_EQ(why.fault, cfgfault::kOpen);
  EXPECT_EQ(why.err, ENOENT);
  const std::string fifo = dir / "fifo.cfg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir.path.string(), fifo}) {
    why = cfgstatus{};
    EXPECT_EQ(load_cfg(&cfg, path.c_str(), &why), 0) << path;
    EXPECT_EQ(why.fault, cfgfault::kNotRegular) << path;
    EXPECT_EQ(why.err, 0) << path;
  }
  // A device is never opened.
  const std::string zero = dir / "zero.cfg";
  std::filesystem::create_symlink("/dev/zero", zero);
  why = cfgstatus{};
  EXPECT_EQ(load_cfg(&cfg, zero.c_str(), &why), 0);
  EXPECT_EQ(why.fault, cfgfault::kOpen);
  EXPECT_EQ(why.opened.fault, openfault::kDevice);
}

// A read error refuses the configuration wherever it happens: also after
// its last word, where the word may have been cut short.
TEST(Config, ReadErrorAfterTheLastWordRefuses) {
  // A file whose first read gives a whole configuration and whose next
  // read fails.
  struct script {
    std::string text;
    int reads = 0;
  };
  cookie_io_functions_t io{};
  io.read = [](void* c, char* buf, size_t size) -> ssize_t {
    auto* s = static_cast<script*>(c);
    if (s->reads++ > 0) {
      errno = EIO;
      return -1;
    }
    const size_t n = std::min(size, s->text.size());
    std::memcpy(buf, s->text.data(), n);
    return static_cast<ssize_t>(n);
  };
  script sc{"10\n*|09\n-|08\n" + kWords.substr(0, kWords.size() - 1)};
  fileptr fp(fopencookie(&sc, "rb", io));
  ASSERT_TRUE(fp);
  cfgfile cfg{};
  bytesource src = fileSource(fp.get(), 4096);
  cfgstatus why;
  EXPECT_EQ(readCfg(&cfg, src, &why), 0);
  EXPECT_EQ(why.fault, cfgfault::kRead);
  EXPECT_EQ(why.err, EIO);
  // The same bytes without the failure load.
  script whole{sc.text};
  io.read = [](void* c, char* buf, size_t size) -> ssize_t {
    auto* s = static_cast<script*>(c);
    const size_t n = s->reads++ > 0 ? 0 : std::min(size, s->text.size());
    std::memcpy(buf, s->text.data(), n);
    return static_cast<ssize_t>(n);
  };
  fileptr good(fopencookie(&whole, "rb", io));
  bytesource goodSrc = fileSource(good.get(), 4096);
  EXPECT_EQ(readCfg(&cfg, goodSrc, &why), 1);
  EXPECT_STREQ(cfg.reportFile[5], "dk.r");
}

TEST(Config, RefusesAHugeSingleWordWithoutReadingItAll) {
  tempdir dir;
  const std::string path = dir / "huge.cfg";
  const std::string text = "10\n*" + std::string(8 << 20, 'x');
  writeFile(path, text);
  cfgfile cfg{};
  EXPECT_EQ(load_cfg(&cfg, path.c_str()), 0);
  // The same bytes from a file that counts what it hands out, read as
  // load_cfg reads: the word is refused a buffer or so past the length
  // that is counted.
  struct counted {
    std::string text;
    size_t given = 0;
  };
  cookie_io_functions_t io{};
  io.read = [](void* c, char* buf, size_t size) -> ssize_t {
    auto* f = static_cast<counted*>(c);
    const size_t n = std::min(size, f->text.size() - f->given);
    std::memcpy(buf, f->text.data() + f->given, n);
    f->given += n;
    return static_cast<ssize_t>(n);
  };
  counted file{text};
  fileptr fp(fopencookie(&file, "rb", io));
  ASSERT_TRUE(fp);
  bytesource src = fileSource(fp.get(), 4096);
  cfgstatus why;
  EXPECT_EQ(readCfg(&cfg, src, &why), 0);
  EXPECT_EQ(why.fault, cfgfault::kTooLong);
  EXPECT_LT(file.given, size_t{64 * 1024});
}

}  // namespace

}  // namespace tavro
