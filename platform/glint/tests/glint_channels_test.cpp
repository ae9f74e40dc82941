// Messenger and channels between the two ends of one hub, on a real Qt event loop.
#include <QCoreApplication>
#include <QtTest>

#include <thread>
#include <vector>

#include "glint/glint_channels.h"
#include "glint/glint_messenger.h"
#include "glint_stderr_capture.h"

using namespace glint;

namespace {

// An upper limit, not a delay: the QTRY macros run the event loop and go on as soon as their
// condition holds, so only a failing test waits this long.
constexpr int kWaitMs = 5000;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }

}  // namespace

// Each test makes a hub of its own, sends from one end and handles on the other. Nothing is
// delivered until the event loop runs, which here happens inside the QTRY macros, so what is
// checked before the first of them is the state with all messages still queued.
class GlintChannelsTest : public QObject {
  Q_OBJECT

 private slots:
  void deliversInOrderAndNeverInsideTheSendersCall() {
    MessageHub hub;
    std::vector<int> seen;
    std::vector<int> replies;
    bool insideSend = false;
    bool reentered = false;
    BasicMessageChannel native(hub.NativeEnd(), "order");
    native.SetMessageHandler([&](const Value& message, const MessageReply& reply) {
      // Set only while the loop below is sending, so a handler called directly from Send would be
      // caught here.
      if (insideSend) reentered = true;
      seen.push_back(static_cast<int>(message.AsInt64()));
      reply(message);
    });
    BasicMessageChannel ui(hub.UiEnd(), "order");
    insideSend = true;
    for (int i = 0; i < 100; ++i) {
      ui.Send(int32_t{i}, [&](const Value& reply) { replies.push_back(static_cast<int>(reply.AsInt64())); });
    }
    insideSend = false;
    // All hundred messages are sent, but the event loop has not run yet, so none may have arrived.
    QVERIFY(seen.empty());
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), size_t{100}, kWaitMs);
    QVERIFY(!reentered);
    for (int i = 0; i < 100; ++i) {
      QCOMPARE(seen[i], i);
      // The handler echoes its number, so this checks that the replies keep the order of the
      // requests and belong to them.
      QCOMPARE(replies[i], i);
    }
  }

  void sendsFromOtherThreadsArriveOnTheMainThreadInEachThreadsOrder() {
    MessageHub hub;
    std::vector<std::pair<int, int>> seen;  // (thread, sequence)
    bool offMainThread = false;
    hub.NativeEnd()->SetMessageHandler("threads", [&](const std::vector<uint8_t>& message, const Reply&) {
      if (QThread::currentThread() != QCoreApplication::instance()->thread()) offMainThread = true;
      seen.emplace_back(message[0], message[1]);
    });
    std::vector<std::thread> threads;
    for (uint8_t t = 0; t < 4; ++t) {
      threads.emplace_back([&hub, t] {
        // Each message carries its thread and its sequence number; four threads with fifty each
        // make the 200 awaited below.
        for (uint8_t i = 0; i < 50; ++i) hub.UiEnd()->Send("threads", {t, i});
      });
    }
    // The main thread is blocked here and runs no events, so a Send that waited for delivery would
    // hang the test.
    for (auto& thread : threads) thread.join();
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), size_t{200}, kWaitMs);
    QVERIFY(!offMainThread);
    int next[4] = {0, 0, 0, 0};
    // Only the order within a thread counts. (0,0), (1,0), (0,1) passes, while (0,1) before (0,0)
    // fails, because next[0] is still 0.
    for (auto [t, i] : seen) QCOMPARE(i, next[t]++);
  }

  void everyRequestGetsExactlyOneReply() {
    MessageHub hub;
    StderrCapture err;
    std::vector<std::vector<uint8_t>> replies[4];
    Messenger* native = hub.NativeEnd();
    native->SetMessageHandler("twice", [](const std::vector<uint8_t>&, const Reply& reply) {
      // The first answer is the one that counts; the second must be reported and not delivered.
      reply.Send(Bytes({1}));
      reply.Send(Bytes({2}));
    });
    // Returns without answering or keeping a copy of the reply, so the sender must get an empty
    // answer instead of waiting for ever.
    native->SetMessageHandler("dropped", [](const std::vector<uint8_t>&, const Reply&) {});
    Reply kept;
    // The copy in kept holds the request open after the handler has returned.
    native->SetMessageHandler("later", [&](const std::vector<uint8_t>&, const Reply& reply) { kept = reply; });
    const char* names[] = {"twice", "dropped", "later", "nobody"};
    for (int i = 0; i < 4; ++i) {
      // The index is captured by value because the callbacks run after the loop has ended.
      hub.UiEnd()->Send(names[i], Bytes({9}), [&replies, i](const std::vector<uint8_t>& reply) {
        replies[i].push_back(reply);
      });
    }
    // The third request is left out on purpose: its reply is still held in kept, and the next
    // check wants it unanswered.
    QTRY_VERIFY_WITH_TIMEOUT(replies[0].size() == 1 && replies[1].size() == 1 && replies[3].size() == 1, kWaitMs);
    QVERIFY(replies[2].empty());
    // An answer from another thread still reaches the sender on the main thread.
    std::thread([kept] { kept.Send(Bytes({3})); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(replies[2].size(), size_t{1}, kWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(replies[0][0], Bytes({1}));
    QCOMPARE(replies[1][0], std::vector<uint8_t>{});  // dropped: empty
    QCOMPARE(replies[2][0], Bytes({3}));
    QCOMPARE(replies[3][0], std::vector<uint8_t>{});  // no handler: empty
    QVERIFY(err.Text().find("answered twice") != std::string::npos);
  }

  void undecodableRequestIsReportedAndAnsweredEmpty() {
    MessageHub hub;
    StderrCapture err;
    bool called = false;
    // This channel object is gone at the end of the statement, but its handler must stay
    // registered: the error text expected below comes from trying to decode for it.
    BasicMessageChannel(hub.NativeEnd(), "bad").SetMessageHandler(
        [&](const Value&, const MessageReply& reply) {
          called = true;
          reply(true);
        });
    MethodChannel(hub.NativeEnd(), "badcall").SetMethodCallHandler([&](const MethodCall&, const MethodResult& r) {
      called = true;
      r.Success();
    });
    int answers = 0;
    // Starts with a byte in it, so an empty answer can be told from one that was never written.
    std::vector<uint8_t> answer = Bytes({42});
    hub.UiEnd()->Send("bad", Bytes({3, 1}), [&](const std::vector<uint8_t>& reply) {
      answer = reply;
      ++answers;
    });
    hub.UiEnd()->Send("badcall", Bytes({0}), [&](const std::vector<uint8_t>&) { ++answers; });
    QTRY_COMPARE_WITH_TIMEOUT(answers, 2, kWaitMs);
    // Both handlers would set this flag; a message that cannot be decoded must not reach either.
    QVERIFY(!called);
    QVERIFY(answer.empty());
    const std::string text = err.Text();
    // The closing quote matters: without it, 'badcall' would match here as well.
    QVERIFY2(text.find("'bad'") != std::string::npos, text.c_str());
    QVERIFY2(text.find("'badcall'") != std::string::npos, text.c_str());
  }

  void basicChannelRepliesNullWithoutHandlerAndHandlersCanBeRemoved() {
    MessageHub hub;
    BasicMessageChannel native(hub.NativeEnd(), "dev.glint.example.open");
    native.SetMessageHandler([](const Value& message, const MessageReply& reply) {
      // Answers with a list holding the first element, so the reply shows that the request was
      // decoded and not just sent back as bytes.
      reply(ValueList{std::get<ValueList>(message).at(0)});
    });
    BasicMessageChannel ui(hub.UiEnd(), "dev.glint.example.open");
    std::vector<Value> replies;
    ui.Send(ValueList{"srt://:5000"}, [&](const Value& reply) { replies.push_back(reply); });
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), size_t{1}, kWaitMs);
    QCOMPARE(replies[0], Value(ValueList{"srt://:5000"}));
    // A null handler takes the registration away, and the next request is answered as if none had
    // been set.
    native.SetMessageHandler(nullptr);
    ui.Send(ValueList{"x"}, [&](const Value& reply) { replies.push_back(reply); });
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), size_t{2}, kWaitMs);
    // The messenger's empty answer comes out of the basic channel as a null value.
    QVERIFY(replies[1].IsNull());
  }

  void methodChannelAnswersSuccessErrorAndNotImplemented() {
    MessageHub hub;
    const StandardMethodCodec& codec = StandardMethodCodec::GetInstance();
    // The handler outlives this temporary channel too, as the replies checked below are its own.
    MethodChannel(hub.NativeEnd(), "com.example.filehandler")
        .SetMethodCallHandler([](const MethodCall& call, const MethodResult& result) {
          if (call.method == "openFile") {
            result.Success(call.arguments);
          } else if (call.method == "fail") {
            result.Error("bad", "went wrong", int32_t{1});
          } else {
            result.NotImplemented();
          }
        });
    std::vector<std::vector<uint8_t>> replies;
    for (const char* method : {"openFile", "fail", "other"}) {
      // Sent as encoded bytes through the messenger and not through a second MethodChannel, so the
      // test sees the raw replies and decodes the envelopes itself.
      hub.UiEnd()->Send("com.example.filehandler", codec.EncodeMethodCall({method, "/tmp/a.lumenar"}),
                        [&](const std::vector<uint8_t>& reply) { replies.push_back(reply); });
    }
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), size_t{3}, kWaitMs);
    Envelope envelope;
    QVERIFY(codec.DecodeEnvelope(replies[0].data(), replies[0].size(), envelope));
    QVERIFY(envelope.success);
    QCOMPARE(envelope.result, Value("/tmp/a.lumenar"));
    QVERIFY(codec.DecodeEnvelope(replies[1].data(), replies[1].size(), envelope));
    QVERIFY(!envelope.success);
    QCOMPARE(envelope.code, std::string("bad"));
    QCOMPARE(envelope.message.value(), std::string("went wrong"));
    // Not implemented is an empty reply without an envelope, which keeps it apart from an error.
    QVERIFY(replies[2].empty());
  }

  void eventChannelSubscribeDeliverAndCancel() {
    MessageHub hub;
    std::unique_ptr<EventSink> sink;
    int listens = 0;
    int cancels = 0;
    EventChannel channel(hub.NativeEnd(), "com.example/videoEvents7");
    channel.SetStreamHandler(std::make_unique<StreamHandlerFunctions>(
        [&](const Value& arguments, std::unique_ptr<EventSink> events) -> std::optional<StreamHandlerError> {
          ++listens;
          // Returning before the move leaves sink as it was, and the refused listen's own sink is
          // destroyed with the argument.
          if (arguments == Value("refuse")) return StreamHandlerError{"no", std::nullopt, Value()};
          // The handler owns the sink from here on and can send events for as long as it keeps it.
          sink = std::move(events);
          return std::nullopt;
        },
        [&](const Value&) -> std::optional<StreamHandlerError> {
          ++cancels;
          sink.reset();
          return std::nullopt;
        }));

    std::vector<Value> events;
    std::vector<std::string> errors;
    int ends = 0;
    std::vector<bool> answers;
    EventSubscription subscription(hub.UiEnd(), "com.example/videoEvents7");
    // The three functions take events, errors and the end of the stream; the last argument hears
    // how the listen request itself was answered, with null for no answer.
    subscription.Listen({[&](const Value& event) { events.push_back(event); },
                         [&](const Envelope& error) { errors.push_back(error.code); }, [&] { ++ends; }},
                        Value(), [&](const Envelope* answer) { answers.push_back(answer && answer->success); });
    // The listen request is a message like any other, so there is no sink until the event loop has
    // delivered it.
    QTRY_VERIFY_WITH_TIMEOUT(sink != nullptr, kWaitMs);
    QCOMPARE(listens, 1);
    sink->Success(ValueMap{{"event", "readyToPlay"}, {"duration", int32_t{0}}});
    // Events built on another thread keep their order too.
    std::thread([&] { sink->Success(ValueMap{{"event", "firstFrame"}}); }).join();
    sink->Error("oops");
    // The error was sent last. As order is kept, both events must be there once it has arrived,
    // and they can be checked without another wait.
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), size_t{1}, kWaitMs);
    QCOMPARE(events.size(), size_t{2});
    QCOMPARE(std::get<std::string>(std::get<ValueMap>(events[0]).at("event")), std::string("readyToPlay"));
    QCOMPARE(std::get<std::string>(std::get<ValueMap>(events[1]).at("event")), std::string("firstFrame"));
    QCOMPARE(errors[0], std::string("oops"));

    // An event already on its way when the UI cancels is dropped.
    sink->Success(ValueMap{{"event", "late"}});
    subscription.Cancel(Value(), [&](const Envelope* answer) { answers.push_back(answer && answer->success); });
    QTRY_COMPARE_WITH_TIMEOUT(cancels, 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), size_t{2}, kWaitMs);
    // Still the two from before: the late event did not get through.
    QCOMPARE(events.size(), size_t{2});
    QVERIFY(answers[0] && answers[1]);

    // A refused listen answers the handler's error; end of stream reaches the listener.
    subscription.Listen({nullptr, nullptr, [&] { ++ends; }}, "refuse",
                        [&](const Envelope* answer) { answers.push_back(answer && answer->success); });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), size_t{3}, kWaitMs);
    QVERIFY(!answers[2]);
    // The refused listen left the handler no sink, so one is made directly on the same channel
    // name.
    EventSink direct(hub.NativeEnd(), "com.example/videoEvents7", StandardMethodCodec::GetInstance());
    direct.EndOfStream();
    direct.Success(int32_t{1});  // after the end: not sent
    QTRY_COMPARE_WITH_TIMEOUT(ends, 1, kWaitMs);

    // Without a stream handler the channel answers nothing.
    channel.SetStreamHandler(nullptr);
    subscription.Listen({}, Value(), [&](const Envelope* answer) { answers.push_back(answer != nullptr); });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), size_t{4}, kWaitMs);
    // The callback got a null answer, unlike the refused listen, which got an envelope with
    // success false.
    QVERIFY(!answers[3]);
  }
};

// Runs the tests on a QCoreApplication, which has an event loop but needs no display.
QTEST_GUILESS_MAIN(GlintChannelsTest)
#include "glint_channels_test.moc"
