/*
 * Feeds log lines through a list of loggers and checks who receives them, in which order and for
 * how long. The list is itself a logger, so it can be called directly or through the shared front
 * end. `CountingLogger` is the probe: it stores what reaches it, answers with a fixed verdict and
 * can report its own destruction through an outside counter. The tests go from delivery and
 * refused entries through duplicates and creation to ownership, and end with threads that log
 * while the membership changes.
 */
#include "zvmaf/common/zvmaf_logger_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvmaf {
namespace {

// Counts its lines and its own end.
class CountingLogger : public Logger {
 public:
  // `destroyed` may be null, in which case the end goes uncounted. The counter is not owned and
  // has to outlive the logger.
  explicit CountingLogger(std::atomic<int>* destroyed = nullptr, bool accept = true)
      : destroyed_(destroyed), accept_(accept) {}
  ~CountingLogger() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  bool DoLog(LogLevel level, const char* message, int32_t errorValue,
             const char* errorText) override {
    // One lock covers the message and the three last-value fields, because a list shared by
    // several threads calls this concurrently.
    std::lock_guard<std::mutex> lock(mutex_);
    // Builds a `std::string` from the pointer, so `message` must not be null here.
    messages_.push_back(message);
    lastLevel_ = level;
    lastErrorValue_ = errorValue;
    lastErrorText_ = errorText;
    return accept_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }

  std::mutex mutex_;
  std::vector<std::string> messages_;
  LogLevel lastLevel_ = 0;
  int32_t lastErrorValue_ = 0;
  std::string lastErrorText_;

 private:
  std::atomic<int>* destroyed_;
  bool accept_;
};

// Gives a handle of the base type that shares ownership, which `Logger::List` initialisers and
// `AddLogger` take.
SharedPointer<Logger> AsLogger(const SharedPointer<CountingLogger>& logger) {
  return SharedPointer<Logger>(logger);
}

TEST(LoggerList, ServesEveryMemberAndIsTrueWhateverTheyReturn) {
  SharedPointer<LoggerList> list;
  ASSERT_TRUE(LoggerList::Create(list));
  EXPECT_TRUE(list->DoLog('INFO', "nobody", 0, ""));

  auto refusing = MakeShared<CountingLogger>(nullptr, false);
  auto accepting = MakeShared<CountingLogger>();
  EXPECT_TRUE(list->AddLogger(AsLogger(refusing)));
  EXPECT_TRUE(list->AddLogger(AsLogger(accepting)));
  // `refusing` comes first and returns false, yet the line still goes on to `accepting` and the
  // list answers true.
  EXPECT_TRUE(list->DoLog('WARN', "m", 5, "t"));
  // Through the shared front end, as components use it; null texts arrive empty.
  SharedPointer<Logger> asLogger(list);
  EXPECT_TRUE(Logger::Log(asLogger, 'EROR', static_cast<const char*>(nullptr), 6, nullptr));
  for (const auto& member : {refusing, accepting}) {
    ASSERT_EQ(member->messages_.size(), 2u);
    EXPECT_EQ(member->messages_[0], "m");
    EXPECT_EQ(member->messages_[1], "");
    EXPECT_EQ(member->lastLevel_, Logger::LEVEL_ERROR);
    EXPECT_EQ(member->lastErrorValue_, 6);
    EXPECT_EQ(member->lastErrorText_, "");
  }
}

TEST(LoggerList, RefusesMissingLoggersAndItself) {
  SharedPointer<LoggerList> list = LoggerList::Create();
  ASSERT_TRUE(list.HasObject());
  auto member = MakeShared<CountingLogger>();
  // Points at a real logger but owns nothing, so its count is 0. A list that kept it would be left
  // with a dangling pointer once `member` ends.
  const SharedPointer<Logger> countZero(std::shared_ptr<Logger>(), member.Get());
  SharedPointer<Logger> self(list);

  EXPECT_FALSE(list->AddLogger(SharedPointer<Logger>()));
  EXPECT_FALSE(list->AddLogger(countZero));
  // A list holding itself would call itself without end in `DoLog`, and its own reference would
  // keep it alive.
  EXPECT_FALSE(list->AddLogger(self));
  // The bulk form answers true although it takes in none of the three entries, so the result does
  // not tell whether something was added. The member count below does.
  EXPECT_TRUE(list->AddLoggers(Logger::List{SharedPointer<Logger>(), countZero, self}));
  Logger::List members;
  list->GetLoggers(members);
  EXPECT_TRUE(members.empty());

  EXPECT_FALSE(list->RemoveLogger(SharedPointer<Logger>()));
  EXPECT_FALSE(list->RemoveLogger(AsLogger(member)));
  EXPECT_TRUE(list->DoLog('INFO', "x", 0, ""));
}

TEST(LoggerList, DuplicatesAreServedTwiceAndRemovedTogether) {
  auto twice = MakeShared<CountingLogger>();
  auto once = MakeShared<CountingLogger>();
  SharedPointer<LoggerList> list = LoggerList::Create();
  // The order is twice, once, twice, so a single line reaches `twice` two times and `once` one
  // time.
  EXPECT_TRUE(list->AddLoggers(Logger::List{AsLogger(twice), AsLogger(once), AsLogger(twice)}));
  list->DoLog('INFO', "a", 0, "");
  EXPECT_EQ(twice->Count(), 2u);
  EXPECT_EQ(once->Count(), 1u);

  // One call removes both entries of the same logger, which is why the repeated call finds nothing
  // and returns false.
  EXPECT_TRUE(list->RemoveLogger(AsLogger(twice)));
  EXPECT_FALSE(list->RemoveLogger(AsLogger(twice)));
  list->DoLog('INFO', "b", 0, "");
  EXPECT_EQ(twice->Count(), 2u);
  EXPECT_EQ(once->Count(), 2u);

  auto stranger = MakeShared<CountingLogger>();
  // Bulk removal is true as soon as one entry was found: a stranger and an empty handle give
  // false, a stranger and `once` give true.
  EXPECT_FALSE(list->RemoveLoggers(Logger::List{AsLogger(stranger), SharedPointer<Logger>()}));
  EXPECT_TRUE(list->RemoveLoggers(Logger::List{AsLogger(stranger), AsLogger(once)}));
  Logger::List members;
  list->GetLoggers(members);
  EXPECT_TRUE(members.empty());
}

TEST(LoggerList, CreationFormsKeepOrderAndDuplicates) {
  auto a = MakeShared<CountingLogger>();
  auto b = MakeShared<CountingLogger>();
  const Logger::List given{AsLogger(a), AsLogger(b), AsLogger(a)};
  SharedPointer<LoggerList> fromList;
  ASSERT_TRUE(LoggerList::Create(fromList, given));
  Logger::List members{AsLogger(b)};  // replaced, not appended to
  EXPECT_TRUE(fromList->GetLoggers(members));
  ASSERT_EQ(members.size(), 3u);
  auto it = members.begin();
  EXPECT_EQ((it++)->Get(), a.Get());
  EXPECT_EQ((it++)->Get(), b.Get());
  EXPECT_EQ((it++)->Get(), a.Get());

  SharedPointer<LoggerList> fromOne;
  ASSERT_TRUE(LoggerList::Create(fromOne, AsLogger(b)));
  // `members` still holds three entries from above; a size of 1 afterwards shows again that the
  // output is replaced.
  fromOne->GetLoggers(members);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members.front().Get(), b.Get());

  // Handles without a live logger are not taken in, so logging through the list is safe.
  const SharedPointer<Logger> countZero(std::shared_ptr<Logger>(), a.Get());
  SharedPointer<LoggerList> withGaps;
  ASSERT_TRUE(LoggerList::Create(withGaps, Logger::List{SharedPointer<Logger>(), AsLogger(b),
                                                        countZero}));
  withGaps->GetLoggers(members);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members.front().Get(), b.Get());
  EXPECT_TRUE(withGaps->DoLog('INFO', "safe", 0, ""));
  EXPECT_TRUE(withGaps->RemoveLogger(AsLogger(b)));
  SharedPointer<LoggerList> fromEmpty;
  // An empty handle does not make creation fail; the outcome is a usable list without members.
  ASSERT_TRUE(LoggerList::Create(fromEmpty, SharedPointer<Logger>()));
  EXPECT_TRUE(fromEmpty->DoLog('INFO', "safe", 0, ""));

  // Creating into a handle that holds a list releases the old one.
  SharedPointer<LoggerList> old = fromOne;
  ASSERT_TRUE(LoggerList::Create(fromOne));
  // `old` keeps the first list alive, so its address cannot be reused and the comparison means
  // something. The count of 1 below is `old` itself, which shows that `fromOne` let go.
  EXPECT_NE(fromOne.Get(), old.Get());
  EXPECT_EQ(old.GetReferenceCount(), 1);
}

TEST(LoggerList, MembersLiveAsLongAsTheyAreListed) {
  std::atomic<int> destroyed{0};
  SharedPointer<LoggerList> list = LoggerList::Create();
  auto member = MakeShared<CountingLogger>(&destroyed);
  // Taken before the handle is reset; valid only while the list still owns the logger.
  CountingLogger* raw = member.Get();
  list->AddLogger(AsLogger(member));
  member.reset();
  EXPECT_EQ(destroyed, 0);
  list->DoLog('INFO', "still here", 0, "");
  EXPECT_EQ(raw->Count(), 1u);

  // Removal compares addresses, so a fresh handle to the same logger removes it.
  Logger::List members;
  list->GetLoggers(members);
  EXPECT_TRUE(list->RemoveLogger(members.front()));
  // The copied list held the last reference after the removal, so the logger ends here and not in
  // `RemoveLogger`.
  members.clear();
  EXPECT_EQ(destroyed, 1);

  // A list's end releases its members.
  auto second = MakeShared<CountingLogger>(&destroyed);
  list->AddLogger(AsLogger(second));
  second.reset();
  list.reset();
  EXPECT_EQ(destroyed, 2);
}

TEST(LoggerList, ManyThreadsLogWhileMembershipChanges) {
  SharedPointer<LoggerList> list = LoggerList::Create();
  auto steady = MakeShared<CountingLogger>();
  list->AddLogger(AsLogger(steady));
  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t) {
    loggers.emplace_back([&] {
      // Builds a new handle for each call, so the reference count is contended as well as the
      // member list.
      for (int i = 0; i < 2000; ++i) Logger::PrintF(SharedPointer<Logger>(list), 'DEBG', "%d", i);
    });
  }
  std::thread changer([&] {
    while (!stop) {
      // Whether a line reaches this short-lived member depends on timing, so its count is not
      // checked.
      auto transient = MakeShared<CountingLogger>();
      list->AddLogger(AsLogger(transient));
      list->RemoveLogger(AsLogger(transient));
    }
  });
  // The loggers are joined before `stop` is set so that membership keeps changing for the whole
  // run. The changer must be joined too, since it uses `list` and `stop` by reference.
  for (auto& t : loggers) t.join();
  stop = true;
  changer.join();
  // 4 threads times 2000 lines. `steady` is listed throughout, so no line may be lost or doubled.
  EXPECT_EQ(steady->Count(), 8000u);
}

}  // namespace
}  // namespace zvmaf
