// The form timer over a toolkit's one-shot timer: a fake shot that records what it was asked,
// on a clock the test moves.
#include "platform/DeadlineTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

class FakeTimer : public pv::platform::TDeadlineTimer {
 public:
  FakeTimer() {
    SetOnTimer([this] { ++ticks; });
  }
  // "arm <ms>" or "disarm", in order.
  std::vector<std::string> calls;
  int ticks = 0;
  mutable std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};

  milliseconds perRead{0};  // how far the clock moves at each read: a thread preempted between reads
  void Advance(milliseconds by) { now += by; }
  void Fire() { Wake(); }
  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

 protected:
  void Arm(milliseconds left) override { calls.push_back("arm " + std::to_string(left.count())); }
  void Disarm() override { calls.push_back("disarm"); }
  std::chrono::steady_clock::time_point Now() const override {
    now += perRead;
    return now;
  }
};

using Calls = std::vector<std::string>;

TEST(DeadlineTimer, ChangesRestartTheCountAndRepeatsDoNot) {
  FakeTimer t;
  t.SetInterval(1000);
  EXPECT_EQ(t.TakeCalls(), Calls{"disarm"}) << "a disabled timer is never armed";
  t.SetEnabled(true);
  EXPECT_EQ(t.TakeCalls(), (Calls{"disarm", "arm 1000"}));
  t.Advance(400ms);
  // Setting what is already set leaves the count running.
  t.SetInterval(1000);
  t.SetEnabled(true);
  EXPECT_TRUE(t.TakeCalls().empty());
  t.Advance(600ms);
  t.Fire();
  EXPECT_EQ(t.ticks, 1) << "the count was restarted by a repeated setting";
  // A new interval starts a new count from now.
  t.Advance(300ms);
  t.SetInterval(2000);
  EXPECT_EQ(t.TakeCalls(), (Calls{"arm 1000", "disarm", "arm 2000"}));
  t.SetInterval(0);
  t.SetEnabled(false);
  EXPECT_EQ(t.TakeCalls(), (Calls{"disarm", "disarm"}));
  EXPECT_FALSE(t.Enabled());
}

TEST(DeadlineTimer, AnEarlyWakeWaitsOutTheRestWithoutATick) {
  FakeTimer t;
  t.SetInterval(1000);
  t.SetEnabled(true);
  t.TakeCalls();
  t.Advance(700ms);
  t.Fire();
  EXPECT_EQ(t.ticks, 0);
  EXPECT_EQ(t.TakeCalls(), Calls{"arm 300"});
  t.Advance(300ms);
  t.Fire();
  EXPECT_EQ(t.ticks, 1);
  EXPECT_EQ(t.TakeCalls(), Calls{"arm 1000"});
}

TEST(DeadlineTimer, ALateWakeTicksOnceAndTheNextTickIsAnIntervalLater) {
  FakeTimer t;
  t.SetInterval(1000);
  t.SetEnabled(true);
  t.TakeCalls();
  t.Advance(3500ms);  // a busy window thread
  t.Fire();
  EXPECT_EQ(t.ticks, 1);
  EXPECT_EQ(t.TakeCalls(), Calls{"arm 1000"}) << "missed ticks must not come in a burst";
  t.Advance(1000ms);
  t.Fire();
  EXPECT_EQ(t.ticks, 2);
}

// The deadline may pass between computing it and arming the shot: the shot fires at once.
TEST(DeadlineTimer, ADeadlinePassedMeanwhileArmsNoNegativeWait) {
  FakeTimer t;
  t.perRead = 5ms;
  t.SetInterval(1);
  t.SetEnabled(true);
  EXPECT_EQ(t.TakeCalls(), (Calls{"disarm", "disarm", "arm 0"}));
  t.Fire();
  EXPECT_EQ(t.ticks, 1);
  EXPECT_EQ(t.TakeCalls(), Calls{"arm 0"});
}

TEST(DeadlineTimer, LongIntervalsAreWaitedOutInSteps) {
  constexpr uint32_t kLongest = 0xFFFFFFFFu;  // some 49 days
  constexpr long long kStep = 1ll << 30;
  FakeTimer t;
  t.SetInterval(kLongest);
  t.SetEnabled(true);
  Calls calls = t.TakeCalls();
  EXPECT_EQ(calls, (Calls{"disarm", "disarm", "arm " + std::to_string(kStep)}));
  long long waited = 0;
  int shots = 0;
  while (t.ticks == 0 && shots < 10) {
    ASSERT_FALSE(calls.empty());
    const long long left = std::stoll(calls.back().substr(4));
    ASSERT_GE(left, 0);
    ASSERT_LE(left, kStep);
    t.Advance(milliseconds(left));
    waited += left;
    ++shots;
    t.Fire();
    calls = t.TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
  }
  EXPECT_EQ(t.ticks, 1);
  EXPECT_EQ(waited, kLongest);
  EXPECT_EQ(shots, 4);
}

}  // namespace
