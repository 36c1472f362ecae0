// A small host: loads a compiled script, gives it two natives (log and now) and calls its public functions as
// events arrive on a simple event loop. Run it with the path of events.amx.
#include <cstdio>
#include <deque>
#include <string>
#include <variant>

#include "tessera/amx.hpp"

namespace {

// The host's events: a timer tick, or a message from outside.
struct Tick {};
struct Message {
  std::string text;
};
using Event = std::variant<Tick, Message>;

// A script should answer an event quickly: each call may run at most this many instructions.
constexpr std::uint64_t kBudgetPerEvent = 100000;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host events.amx\n");
    return 2;
  }
  int clock = 0;  // the host's own time, in ticks

  tessera::Machine machine;
  machine.register_native("log", [](tessera::NativeCall& call) {
    std::printf("script: %s\n", call.string(0).c_str());
    return 0;
  });
  machine.register_native("now", [&clock](tessera::NativeCall&) { return clock; });
  if (const auto error = machine.load_file(argv[1])) {
    std::fprintf(stderr, "host: %s: %s\n", argv[1], error->message.c_str());
    return 2;
  }
  for (const char* name : {"on_tick", "on_message"}) {
    if (!machine.has_public(name)) {
      std::fprintf(stderr, "host: the script has no public function %s\n", name);
      return 2;
    }
  }

  std::deque<Event> events = {Tick{}, Message{"hello"}, Tick{}, Tick{}, Message{"bye"}, Tick{}};
  const tessera::CallOptions options{.budget = kBudgetPerEvent};
  int failures = 0;
  while (!events.empty()) {
    const Event event = events.front();
    events.pop_front();
    tessera::CallResult result;
    if (std::holds_alternative<Tick>(event)) {
      ++clock;
      result = machine.call("on_tick", {}, options);
    } else {
      const std::string& text = std::get<Message>(event).text;
      result = machine.call("on_message", {tessera::Argument::string(text)}, options);
    }
    if (!result.ok()) {
      // A faulty script costs the host one event, not the process.
      std::fprintf(stderr, "host: the script failed: %s\n", result.error->message.c_str());
      ++failures;
      continue;
    }
    std::printf("host: event answered with %d\n", result.value);
  }

  // A script stuck in a loop is stopped by the budget.
  if (machine.has_public("on_stuck")) {
    const tessera::CallResult stuck = machine.call("on_stuck", {}, options);
    std::printf("host: on_stuck %s\n", stuck.ok() ? "returned" : "was stopped by its budget");
  }
  return failures == 0 ? 0 : 1;
}
