// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the command line: the three commands and their options, the
// database's default place, help, version and usage errors.

#include "callsignd/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/testing/map_environment.h"

namespace callsignd {
namespace {

// Calls parse_command_line as an ordinary function, with argument lists and an environment held in
// memory, so no result depends on the variables of the machine running the tests. The helper puts
// the program's name in front, and each test reads the CommandLine that comes back: its fields
// when parsing succeeds, or its exit code and texts when the run would end at once. The tests
// share nothing but this constant environment, so their order does not matter.
const common::testing::MapEnvironment kSysop(std::map<std::string, std::string>{
    {"HOME", "/home/sysop"}});

// The list is taken by value, so the name is inserted into a copy. The result keeps strings of its
// own and may outlive the arguments.
CommandLine parse(std::vector<const char*> args,
                  const common::testing::MapEnvironment& env = kSysop) {
  args.insert(args.begin(), "callsignd");
  return parse_command_line(static_cast<int>(args.size()), args.data(), env);
}

TEST(CommandLine, Serve) {
  const CommandLine line = parse({"serve", "--id", "96", "--foreground", "--db", "x.db"});
  EXPECT_FALSE(line.exit_code);
  EXPECT_EQ(Command::kServe, line.command);
  // With value_or a missing option fails as an unequal value instead of reading an empty optional.
  EXPECT_EQ("96", line.id.value_or(""));
  EXPECT_TRUE(line.foreground);
  EXPECT_EQ("x.db", line.db);
  const CommandLine plain = parse({"serve"});
  EXPECT_FALSE(plain.id);
  EXPECT_FALSE(plain.foreground);
}

TEST(CommandLine, ImportAndQuery) {
  // The first word after "import" goes to `kind`, and the rest up to the next option to `files`.
  const CommandLine uls =
      parse({"import", "uls", "EN.dat", "HD.dat", "AM.dat", "--as-of", "2025-01-01"});
  EXPECT_FALSE(uls.exit_code);
  EXPECT_EQ(Command::kImport, uls.command);
  EXPECT_EQ("uls", uls.kind);
  EXPECT_EQ((std::vector<std::string>{"EN.dat", "HD.dat", "AM.dat"}), uls.files);
  EXPECT_EQ("2025-01-01", uls.as_of.value_or(""));
  const CommandLine query = parse({"query", "w1aw", "--db", "/d/c.db"});
  EXPECT_EQ(Command::kQuery, query.command);
  // The call sign comes back as typed; the parser does not change its case.
  EXPECT_EQ("w1aw", query.call_sign);
  EXPECT_EQ("/d/c.db", query.db);
}

TEST(CommandLine, Update) {
  const CommandLine line = parse({"update", "--source-dir", "http://mirror/uls/", "--db", "x.db"});
  EXPECT_FALSE(line.exit_code);
  EXPECT_EQ(Command::kUpdate, line.command);
  EXPECT_EQ("http://mirror/uls/", line.source_dir.value_or(""));
  EXPECT_EQ("x.db", line.db);
  const CommandLine plain = parse({"update"});
  EXPECT_FALSE(plain.source_dir);
  EXPECT_EQ("/home/sysop/.local/share/callsign-service/callsigns.db", plain.db);
}

TEST(CommandLine, DefaultDatabaseUnderXdgDataHome) {
  // HOME counts only while XDG_DATA_HOME is unset or empty; the last case sets both, and /data
  // wins.
  struct Case {
    std::map<std::string, std::string> vars;
    std::string expected;
  } const cases[] = {
      {{{"HOME", "/home/sysop"}}, "/home/sysop/.local/share/callsign-service/callsigns.db"},
      {{{"HOME", "/home/sysop"}, {"XDG_DATA_HOME", ""}},
       "/home/sysop/.local/share/callsign-service/callsigns.db"},
      {{{"HOME", "/home/sysop"}, {"XDG_DATA_HOME", "/data"}},
       "/data/callsign-service/callsigns.db"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, parse({"query", "W1AW"}, common::testing::MapEnvironment(c.vars)).db)
        << c.expected;
  }
}

TEST(CommandLine, SystemPicksTheMachinesDatabase) {
  for (const char* command : {"serve", "status", "update"}) {
    const CommandLine line = parse({command, "--system"});
    EXPECT_FALSE(line.exit_code) << command;
    EXPECT_TRUE(line.system) << command;
    EXPECT_EQ("/var/lib/callsign-service/callsigns.db", line.db) << command;
  }
  // Import stands outside the loop because it needs a kind and a file besides the option.
  const CommandLine import = parse({"import", "canada", "a.txt", "--system"});
  EXPECT_EQ("/var/lib/callsign-service/callsigns.db", import.db);
  const CommandLine named = parse({"query", "W1AW", "--system", "--db", "x.db"});
  EXPECT_TRUE(named.system);
  EXPECT_EQ("x.db", named.db) << "--db names another file";
  EXPECT_FALSE(parse({"status"}).system);
}

TEST(CommandLine, HelpAndVersionEndAtOnce) {
  // The last list lacks import's required kind and files, yet help must still win over the error
  // for them.
  for (const auto& args :
       std::vector<std::vector<const char*>>{{"--help"}, {"--version"}, {"import", "--help"}}) {
    const CommandLine line = parse(args);
    EXPECT_EQ(kExitOk, line.exit_code.value_or(-1)) << args.back();
    EXPECT_FALSE(line.output.empty()) << args.back();
  }
  // The text is fixed here, so it has to change together with common::kVersion.
  EXPECT_NE(std::string::npos, parse({"--version"}).output.find("callsignd V2.13A"));
}

TEST(CommandLine, UsageErrors) {
  // The two files for canada and the four bad days get past CLI11 and are refused by check_values;
  // the other lists fail within CLI11 itself. Both paths must give the same exit status and form
  // of message.
  const std::vector<std::vector<const char*>> wrong = {
      {},
      {"bogus"},
      {"import", "zip", "file"},
      {"import", "uls"},
      {"import", "canada", "a.txt", "b.txt"},
      {"import", "uls", "l_amat.zip", "--as-of", "01/01/2025"},
      {"import", "uls", "l_amat.zip", "--as-of", "2026-02-31"},
      {"import", "uls", "l_amat.zip", "--as-of", "2025-02-29"},
      {"import", "uls", "l_amat.zip", "--as-of", "2026-13-01"},
      {"import"},
      {"query"},
      {"serve", "--unknown"},
      {"serve", "--force"},
  };
  for (const auto& args : wrong) {
    // The first list is empty, and calling back() on it would be undefined, hence the test.
    const std::string name = args.empty() ? "" : args[0] + std::string(" ") + args.back();
    const CommandLine line = parse(args);
    EXPECT_EQ(kExitUsage, line.exit_code.value_or(-1)) << name;
    // An assertion that stops the test, because back() below needs a text that is not empty.
    ASSERT_FALSE(line.error.empty()) << name;
    // Every line of the message is callsignd's, CLI11's included.
    for (std::size_t start = 0; start < line.error.size();
         start = line.error.find('\n', start) + 1) {
      // The prefix is 11 characters long. The loop moves to the character after each newline and
      // ends when that is the end of the text.
      EXPECT_EQ(0u, line.error.compare(start, 11, "callsignd: ")) << name << ": " << line.error;
    }
    EXPECT_EQ('\n', line.error.back()) << name;
  }
}

TEST(CommandLine, CalendarDaysAndForce) {
  // 2024 is a leap year, so this day exists, while 2025-02-29 is among the usage errors above.
  EXPECT_FALSE(parse({"import", "uls", "l_amat.zip", "--as-of", "2024-02-29"}).exit_code);
  EXPECT_FALSE(parse({"import", "uls", "l_amat.zip"}).force);
  EXPECT_TRUE(parse({"import", "uls", "l_amat.zip", "--force"}).force);
  EXPECT_TRUE(parse({"update", "--force"}).force);
}

}  // namespace
}  // namespace callsignd
