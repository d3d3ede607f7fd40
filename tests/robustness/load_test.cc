// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The real programs under a large hub's load: a request file of many
// messages against a large lookup file (every message answered exactly
// once, memory bounded), and the builder on a large HLOOKUP.KX with the
// service answering every station (built whole, in memory that grows with
// the kept lines only). LOAD_SCALE=full runs the sizes of the field (10,000
// messages against 200,000 records, 1,000,000 builder lines); the default
// is a tenth and a twentieth of that, for every test run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "common/callsign_client.h"
#include "common/numbers.h"
#include "common/testing/map_environment.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/scripted_callsign_service.h"
#include "program_run.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

bool full_scale() {
  const char* scale = std::getenv("LOAD_SCALE");
  return scale != nullptr && std::string(scale) == "full";
}

using robustness::count;
using robustness::Exit;
using robustness::read_file;
using robustness::run_command;

// The call sign of station `i`: the 26 letters a call may begin with, in
// turn, so that the batches all fill.
std::string call_of(int i) {
  return std::string(1, static_cast<char>('A' + i % 26)) + common::format_integer(i) + "Z";
}

TEST(Load, ManyMessagesAgainstALargeLookupFileAnsweredOnceEach) {
  const int records = full_scale() ? 200000 : 20000;
  const int messages = full_scale() ? 10000 : 1000;
  common::testing::ScratchDir dir;
  dir.write("DROVIK.CFG", "N0BBS\r\nQUERYX\r\n \r\nHLOOKUP.YP\r\n3000\r\n1200\r\n");
  dir.write("DROVIK.TRL", "");
  {
    std::ofstream lookup("HLOOKUP.YP", std::ios::binary);
    const char* states[] = {"MA", "NY", "NJ", "CT", "NH", "TX", "CA", "OH"};
    for (int i = 0; i < records; ++i) {
      std::string call = call_of(i);
      call.resize(12, ' ');
      const std::string state = states[i % 8];
      lookup << call << ".W1BBS.#R" << (i % 97) << "." << state << ".USA.NOAM  { TOWN" << (i % 500)
             << " " << state << " " << common::format_zero_padded(i % 100000, 5) << " } 261215\r\n";
    }
  }
  {
    // Searches of every kind, most with small answers.
    const char* subjects[] = {"Z 01234", "C TOWN17", "H #R5", "S XX", "Z 99999", "C TOWN499"};
    std::ofstream requests("QUERYX.IN", std::ios::binary);
    for (int i = 0; i < messages; ++i) {
      requests << "SP QUERYX < W" << i << "AB $" << i << "\r\n"
               << subjects[i % 6] << "\r\nR:261221/2301Z @:W1BBS.#EMA.MA.USA.NOAM\r\n/EX\r\n";
    }
  }
  const std::string drovik = DROVIK_PROGRAM;
  const Exit exit = run_command("exec '" + drovik + "' >/dev/null");
  EXPECT_EQ(0, exit.status);
  if (kMemoryIsMeasurable) {
    EXPECT_LE(exit.peak_kb, 10 * 1024);
  }
  const std::string replies = read_file("QUERYX.OUT");
  const std::size_t answered = count(replies, "\r\nAccepted > ") +
                               count(replies, "\r\nNone found > ") +
                               count(replies, "\r\nTruncated > ");
  EXPECT_EQ(static_cast<std::size_t>(messages), answered);
  EXPECT_EQ(static_cast<std::size_t>(messages), count(read_file("DROVIK.LOG"), " ** OK **\r\n"));
  EXPECT_FALSE(dir.exists("QUERYX.IN"));
}

TEST(Load, BuilderBuildsALargeDirectoryWhole) {
  const int lines = full_scale() ? 1000000 : 50000;
  common::testing::ShortTempDir runtime;
  common::testing::MapEnvironment env({{"XDG_RUNTIME_DIR", runtime.path()}}, ::getuid());
  common::testing::ServiceScript script;
  script.answer = [](std::string_view request) -> std::string {
    if (request[0] != '\x04') return std::string("\x01", 1);
    std::string reply(600, ' ');
    const std::string call(request.substr(6, request.find(' ', 6) - 6));
    reply.replace(0, call.size(), call);
    reply.replace(120, 7, std::string("BOSTON") + '\0');
    reply.replace(141, 3, std::string("MA") + '\0');
    reply.replace(144, 6, std::string("02134") + '\0');
    return reply;
  };
  common::testing::ScriptedCallsignService service(
      common::service_socket_path(env, common::kDefaultServiceId), script);
  common::testing::ScratchDir dir;
  {
    std::ofstream input("HLOOKUP.KX", std::ios::binary);
    for (int i = 0; i < lines; ++i) input << call_of(i) << ".W1BBS.#EMA.MA.USA.NOAM\r\n";
  }
  const std::string corvane = CORVANE_PROGRAM;
  const Exit exit = run_command("printf Y | XDG_RUNTIME_DIR='" + runtime.path() + "' exec '" +
                                corvane + "' >/dev/null");
  EXPECT_EQ(0, exit.status);
  // The kept lines, some 100 bytes each in memory, and a few megabytes.
  if (kMemoryIsMeasurable) {
    EXPECT_LE(exit.peak_kb, 16 * 1024 + lines / 10);
  }
  const std::string built = read_file("HLOOKUP.YP");
  EXPECT_EQ(static_cast<std::size_t>(lines), count(built, "\r\n"));
  std::size_t looked_up = 0;
  for (int i = 0; i < lines; ++i) {
    looked_up += std::string_view("AKWNV").find(call_of(i)[0]) != std::string_view::npos ? 1 : 0;
  }
  EXPECT_EQ(looked_up, count(built, " { BOSTON MA 02134 } "));
}

}  // namespace
