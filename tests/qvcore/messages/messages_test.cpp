/*
 * Follows messages from the raising call through the dispatcher to the registered listeners, and
 * checks the bytes that the console listener writes. The dispatcher is shared by the whole
 * process, so tests that create one outside a death test destroy it again. Nesting is exercised by
 * a listener that raises further messages from inside its own handler. Death tests run their
 * statement in a child process, so the dispatcher they leave behind does not reach other tests.
 */
#include "qvcore/messages/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message_capture.h"

namespace zarun {
namespace {

using test::captured_message_t;
using test::message_capture_t;

TEST(Messages, DiscardedWithoutDispatcher) {
  // Holds only while no earlier test in the process has left a dispatcher behind.
  ASSERT_FALSE(msg_dispatcher_exists());
  msg_info("nobody hears %s", "this");  // must not crash or print
}

// The attribute makes the compiler check the arguments from the third on against the format. It
// sits on a separate declaration because GCC does not accept it in this place on a definition.
void raise(uint32_t level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Packs its arguments into the va_list that msg_dispatch takes, and lets a test pick a level, such
// as 7, that has no raising function of its own here.
void raise(uint32_t level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  msg_dispatch(level, fmt, args);
  va_end(args);
}

TEST(ConsoleListener, WritesExactBytesToTheRightStream) {
  struct case_t {
    uint32_t level;
    const char* text;
    const char* out;
    const char* err;
  } cases[] = {
      {msg_level_info, "a", "a\r\n", ""},
      {msg_level_warning, "b", "", "*** WARNING *** : b\r\n"},
      {msg_level_error, "c", "", "*** ERROR *** : c\r\n"},
      {7, "d", "d\r\n", ""},  // unknown levels print like info
  };
  for (const case_t& c : cases) {
    msg_dispatcher_create();
    console_message_handler_install();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    raise(c.level, "%s", c.text);
    console_message_handler_remove();
    // Reading a capture also ends it. Both must be read in each round, because googletest allows
    // only one capture per stream at a time.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.text;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.text;
    EXPECT_EQ(console_message_handler(), nullptr);
    msg_dispatcher_destroy();
  }
}

// A listener that raises a scripted list of messages whenever it handles one.
class raising_listener_t : public message_handler_t {
 public:
  // on_first is raised during the first call, on_pending during later calls whose text starts with
  // "nested".
  std::vector<std::string> on_first, on_pending;
  int calls = 0;
  void handle(const message_t& msg) override {
    ++calls;
    // The first call goes by count, later ones by text, so the report about dropped messages
    // raises nothing more. empty_ is a member so that all three choices are existing vectors and
    // script can refer to one without a copy.
    const auto& script = calls == 1 ? on_first : (std::string(msg.c_str()).rfind("nested", 0) == 0 ? on_pending : empty_);
    for (const std::string& text : script) msg_warning("%s", text.c_str());
  }

 private:
  std::vector<std::string> empty_;
};

TEST(Messages, NestingRules) {
  struct case_t {
    const char* name;
    std::vector<std::string> on_first, on_pending;
    std::vector<captured_message_t> expected;  // as seen by a second listener
  } cases[] = {
      {"one nested message is delivered after the first", {"nested 1"}, {},
       {{3, "first"}, {2, "nested 1"}}},
      {"of two nested messages only the last is kept", {"nested 1", "nested 2"}, {},
       {{3, "first"}, {2, "nested 2"}}},
      {"a message raised while the pending one is delivered is dropped and reported", {"nested 1"}, {"deeper"},
       {{3, "first"}, {2, "nested 1"}, {3, "[msg] There were at least 1 more nested messages we had to drop."}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    msg_dispatcher_create();
    raising_listener_t raiser;
    raiser.on_first = c.on_first;
    raiser.on_pending = c.on_pending;
    register_message_handler(&raiser);
    {
      // The inner scope ends the capture's lifetime before the raiser is unregistered and the
      // dispatcher destroyed.
      message_capture_t capture;
      msg_error("first");
      EXPECT_EQ(capture.messages, c.expected);
    }
    unregister_message_handler(&raiser);
    msg_dispatcher_destroy();
  }
}

// Records its id into a shared trace each time it handles a message.
struct tracing_listener_t : message_handler_t {
  // Not owned, and to be set before the first message arrives, since handle dereferences it
  // unchecked.
  std::string* trace = nullptr;
  char id = '?';
  void handle(const message_t&) override { trace->push_back(id); }
};

TEST(Messages, ListenerListHoldsEightAndRemovalMovesTheLast) {
  msg_dispatcher_create();
  std::string trace;
  tracing_listener_t listeners[9];
  for (int i = 0; i < 9; ++i) {
    listeners[i].trace = &trace;
    listeners[i].id = static_cast<char>('1' + i);
    register_message_handler(&listeners[i]);  // the ninth is ignored
  }
  msg_info("x");
  EXPECT_EQ(trace, "12345678");
  // Listeners 4 to 8 go, which leaves 1, 2, 3 in that order. The ninth is left out because it
  // never got into the list, and unregistering an unknown listener is fatal. Removing 1 then puts
  // 3 in front of 2, hence "32".
  for (int i = 3; i < 8; ++i) unregister_message_handler(&listeners[i]);
  unregister_message_handler(&listeners[0]);  // first of three: the last moves into its place
  trace.clear();
  msg_info("y");
  EXPECT_EQ(trace, "32");
  msg_dispatcher_destroy();
}

TEST(MessagesDeathTest, AssertionReportFormat) {
  // This style starts the test binary afresh for the dying statement instead of only forking, so
  // threads of this process cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        msg_dispatcher_create();
        console_message_handler_install();
        ZARUN_FATAL("qvcore/thread/locks", "Unable to create event.");
      },
      R"(\*\*\* ERROR \*\*\* : qvcore/thread/locks\([0-9]+\): .*: Unable to create event\.)");
}

TEST(MessagesDeathTest, AssertionWithoutConsoleStillReportsOnStderr) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Neither a dispatcher nor a console listener exists here, yet the report keeps the same prefix
  // and has its argument formatted in.
  EXPECT_DEATH(ZARUN_FATAL("qvcore/x", "lost %d", 5), R"(\*\*\* ERROR \*\*\* : qvcore/x\([0-9]+\): .*: lost 5)");
}

}  // namespace
}  // namespace zarun

namespace zarun {
namespace {

TEST(MessagesDeathTest, UnregisteringAnUnknownListenerIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        msg_dispatcher_create();
        tracing_listener_t stranger;
        unregister_message_handler(&stranger);
      },
      "Iterator outside array boundaries");
}

}  // namespace
}  // namespace zarun
