// `gaugehost feed` as the built host runs it: the format under --help, a
// listener taking what the test sender sends over loopback (good lines and
// bad, a burst folded, the silence after it), and one-line errors for the
// addresses it cannot use, in `feed` and in `serve --feed`.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "run_host.h"
#include "serve/feed_receiver.h"

using nlohmann::json;

namespace {

// Holds a failed run to one shape: status 1, stdout left empty, and a single line on stderr that
// starts with the program's name and carries `contains`.
void expect_one_line_error(const HostRun &r, const std::string &contains) {
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(r.err.rfind("gaugehost: ", 0), 0u) << r.err;
  // The first newline must be the last character, so a second line anywhere fails. On empty stderr
  // both sides would be npos and agree; the prefix check above is what catches that.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(contains), std::string::npos) << r.err;
}

// `gaugehost feed listen` running beside the test, read line by line as it
// prints: first the address it bound, then one JSON object a line.
class Listener {
 public:
  explicit Listener(const std::string &options) {
    // Port 0 has the system pick a free port, so runs side by side do not collide. With stderr
    // folded into the pipe, a startup error arrives as the first line.
    const std::string command = "'" + host_path() + "' feed listen udp:127.0.0.1:0 " + options + " 2>&1";
    pipe_ = popen(command.c_str(), "r");
    // Blocks until the listener has printed its first line, so a test sends only once there is an
    // address to send to. Any other first line leaves `address_` empty.
    const std::string first = line();
    const std::string said = "listening on ";
    if (first.rfind(said, 0) == 0) address_ = first.substr(said.size());
  }
  ~Listener() {
    // pclose waits for the child to exit, so a test that returns early still sits out the rest of
    // --seconds.
    if (pipe_) pclose(pipe_);
  }
  const std::string &address() const { return address_; }

  // Gives one line without its newline. At the end of the output it gives an empty string, the
  // same as for a blank line, and `rest` stops on either.
  std::string line() {
    std::string text;
    // An int, not a char, so that EOF stays distinct from every byte value.
    int c;
    while (pipe_ && (c = std::fgetc(pipe_)) != EOF && c != '\n') text += static_cast<char>(c);
    return text;
  }
  // Every line until it stops, each read as JSON.
  std::vector<json> rest() {
    std::vector<json> lines;
    for (std::string text = line(); !text.empty(); text = line()) lines.push_back(json::parse(text));
    return lines;
  }
  // Reaps the child and clears `pipe_`, so the destructor does not close it a second time. Call it
  // once, after `rest`: closing earlier would cut off a listener that is still printing. A child
  // ended by a signal gives -1.
  int status() {
    const int s = pclose(pipe_);
    pipe_ = nullptr;
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  }

 private:
  FILE *pipe_ = nullptr;
  std::string address_;
};

}  // namespace

TEST(FeedCli, HelpGivesTheFormatWithAnExampleLine) {
  const HostRun r = run_host({"feed", "--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Substrings, not the whole text, so the help can be reworded around the facts a user needs.
  for (const char *part : {"NAME=VALUE", "separated by newlines or commas", "`gaugehost vars`", "4096 bytes",
                           "60 a second", "after 2 s", "--feed-from", "tools/feed/kvl-turen.xml",
                           "Example:\n  gaugehost feed send udp:127.0.0.1:5500 \"rpm=2400,airspeed=210.5,altitude=3200\"",
                           "send ", "listen "})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  for (const char *verb : {"send", "listen"}) {
    const HostRun sub = run_host({"feed", verb, "--help"});
    EXPECT_EQ(sub.status, 0);
    EXPECT_NE(sub.out.find(std::string("Example:\n  gaugehost feed ") + verb + " "), std::string::npos) << sub.out;
  }
}

TEST(FeedCli, TheListenerShowsWhatTheSenderSendsFoldsABurstAndFallsSilent) {
  // Six seconds must cover the three sends, about half a second of it the burst, and then the two
  // seconds without an update that make the feed silent.
  Listener listener("--seconds 6 --json");
  ASSERT_EQ(listener.address().rfind("udp:127.0.0.1:", 0), 0u) << listener.address();

  // The three arguments travel as one datagram: the total of 502 further down counts them once.
  HostRun sent = run_host({"feed", "send", listener.address(), "rpm=2400,airspeed=210.5", "RPMM=1", "fuel=70"}, 20);
  ASSERT_EQ(sent.status, 0) << sent.err;
  const json first = json::parse(listener.line());
  EXPECT_EQ(first["state"], "live");
  EXPECT_EQ(first["values"], json({{"airspeed", 210.5}, {"rpm", 2400}}));
  // RPMM=1 and fuel=70 are both refused; the later of the two is the one kept.
  EXPECT_EQ(first["bad_lines"], 2);
  EXPECT_EQ(first["last_refused"]["line"], "fuel=70");
  EXPECT_EQ(first["last_refused"]["reason"], "fuel (389) takes 0 to 1 (fraction of full), not 70");

  // A burst at a thousand a second, then one last value.
  sent = run_host({"feed", "send", listener.address(), "rpm=600", "--times", "500", "--rate", "1000"}, 20);
  ASSERT_EQ(sent.status, 0) << sent.err;
  sent = run_host({"feed", "send", listener.address(), "rpm=2800"}, 20);
  ASSERT_EQ(sent.status, 0) << sent.err;

  const std::vector<json> lines = listener.rest();
  EXPECT_EQ(listener.status(), 0);
  ASSERT_GE(lines.size(), 3u);
  // The feed fell silent after its last update, and held its values.
  const json &end = lines.back();
  EXPECT_EQ(end["state"], "silent");
  // airspeed came only in the first datagram, so finding it here shows that later updates leave
  // unnamed values alone.
  EXPECT_EQ(end["values"], json({{"airspeed", 210.5}, {"rpm", 2800}}));
  EXPECT_GE(end["seconds_since_update"].get<double>(), 2.0);
  // One datagram with the mixed lines, 500 in the burst and one last value: 1 + 500 + 1 = 502.
  EXPECT_EQ(end["datagrams"], 502);
  // Each datagram here holds a good value, so each is either handed on or folded into a later
  // update.
  EXPECT_EQ(end["updates"].get<int>() + end["folded"].get<int>(), 502);
  // Half a second at 60 a second leaves room for about 30 updates out of the 500, so most of the
  // burst has to fold.
  EXPECT_GT(end["folded"].get<int>(), 0);
  bool silence_told = false;
  // Leaves out the closing line, checked above. Until the first silent line each must be live, and
  // that silent line must come before the close.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i]["state"] == "silent") silence_told = true;
    if (!silence_told) {
      EXPECT_EQ(lines[i]["state"], "live") << lines[i];
    }
  }
  EXPECT_TRUE(silence_told) << "no line when the feed fell silent";
}

TEST(FeedCli, TheListenerPrintsPlainLinesWithoutJson) {
  Listener listener("--seconds 1");
  // 0x186 is 390, the token of rpm, so the second argument overrides the first and 2500 is shown,
  // not 2400.
  const HostRun sent = run_host({"feed", "send", listener.address(), "rpm=2400", "0x186=2500,gear=1", "gear=7"}, 20);
  ASSERT_EQ(sent.status, 0) << sent.err;
  const std::string update = listener.line();
  EXPECT_NE(update.find("live  gear=1 rpm=2500  (datagrams 1, updates 1, folded 0, bad lines 1"), std::string::npos)
      << update;
  EXPECT_EQ(listener.line(), "  last refused: \"gear=7\": gear (331) takes 0 to 1 (0 up, 1 down), not 7");
}

TEST(FeedCli, AddressesItCannotUseAreOneLineErrors) {
  struct Case {
    std::vector<std::string> args;
    const char *says;
  };
  const Case cases[] = {
      {{"feed", "listen", "udp:localhost:5500"}, "\"localhost\" is not an IPv4 or IPv6 address"},
      {{"feed", "listen", "udp:0.0.0.0:5500"}, "give the simulator's address with --feed-from ADDR"},
      {{"feed", "listen", "udp:127.0.0.1:5500", "--feed-from", "0.0.0.0"}, "not the IPv4 or IPv6 address of a sender"},
      {{"feed", "listen", "tcp:127.0.0.1:5500"}, "not a UDP address"},
      {{"feed", "listen", "udp:127.0.0.1:99999"}, "is not 0 to 65535"},
      {{"feed", "send", "udp:127.0.0.1:0", "rpm=1"}, "no datagram can be sent there"},
      {{"feed", "send", "udp:127.0.0.1:5500"}, "LINE is required"},
      {{"feed"}, "subcommand"},
      {{"serve", module_path(), "--feed", "udp:0.0.0.0:5500"}, "--feed-from ADDR"},
      {{"serve", module_path(), "--feed", "5500"}, "not a UDP address"},
      {{"serve", module_path(), "--feed-from", "192.168.1.20"}, "--feed-from goes with --feed"},
  };
  for (const Case &c : cases) {
    // The last argument names the failing case; for most rows it is the one that is refused.
    SCOPED_TRACE(c.args.back());
    expect_one_line_error(run_host(c.args, 20), c.says);
  }
}

TEST(FeedCli, ServeNamesThePortItsFeedListensOn) {
  // A healthy serve does not end by itself, so the run is cut off after a short limit and -1 is
  // the result wanted.
  const HostRun r = run_host({"serve", module_path(), "--port", "0", "--feed", "udp:127.0.0.1:0"}, 3);
  EXPECT_EQ(r.status, -1) << "serve stopped: " << r.err;  // still serving when stopped
  EXPECT_NE(r.err.find("the variables follow the feed at udp:127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("udp:127.0.0.1:0\n"), std::string::npos) << "the port bound, not the 0 asked: " << r.err;
}

TEST(FeedCli, ServeRefusesAFeedPortTakenAlready) {
  // `taken` holds the port from within the test process and has to live until the host has run.
  gaugehost::FeedReceiver taken(gaugehost::parse_feed_address("udp:127.0.0.1:0"));
  expect_one_line_error(run_host({"serve", module_path(), "--port", "0", "--feed", taken.address_text()}, 20),
                        taken.address_text() + ": cannot listen there");
}

TEST(FeedCli, APortTakenAlreadyIsAnErrorThatNamesIt) {
  gaugehost::FeedReceiver taken(gaugehost::parse_feed_address("udp:127.0.0.1:0"));
  // --seconds 1 keeps the run short should the listener manage to bind after all.
  expect_one_line_error(run_host({"feed", "listen", taken.address_text(), "--seconds", "1"}, 20),
                        taken.address_text() + ": cannot listen there");
}
