// The generator of zvmaf::IOStats's update entry points. The families are regular: each row
// of zvmaf_iostats_entry_points.h names a shape (its leading parameters and how it fills the
// performance part) and which path forms (path given, or fixed to input, internal, output)
// and operation-code forms it comes in; these macros turn a row into its members, once as
// declarations inside the class and once as inline definitions after the records.
//
// A member's body sees `op` (the operation code its form chose), `onPath` (the path given or
// fixed) and `self` (its own name, which the working members report when they abort).
#pragma once

#define ZVI_UNPACK(...) __VA_ARGS__
#define ZVI_CAT3_(a, b, c) a##b##c
#define ZVI_CAT3(a, b, c) ZVI_CAT3_(a, b, c)
#define ZVI_STR_(x) #x
#define ZVI_STR(x) ZVI_STR_(x)

// Path forms: P takes `path`, the others fix it.
#define ZVI_PATHWORD_P
#define ZVI_PATHWORD_IN Input
#define ZVI_PATHWORD_INT Internal
#define ZVI_PATHWORD_OUT Output
#define ZVI_PATHDECL_P Path path,
#define ZVI_PATHDECL_IN
#define ZVI_PATHDECL_INT
#define ZVI_PATHDECL_OUT
#define ZVI_PATHEXPR_P path
#define ZVI_PATHEXPR_IN PATH_IN
#define ZVI_PATHEXPR_INT PATH_INT
#define ZVI_PATHEXPR_OUT PATH_OUT

// Operation-code forms: the code given (G); a success flag (S1); a flag and two codes (S2);
// a flag, a use flag and two codes (S3); a flag, a pair flag and four codes (S4). The flags
// take a bool only, so a code literal always reaches a code parameter.
#define ZVI_FORM_PREFIX_G
#define ZVI_FORM_PREFIX_S1 template <iostats::Flag B>
#define ZVI_FORM_PREFIX_S2 template <iostats::Flag B>
#define ZVI_FORM_PREFIX_S3 template <iostats::Flag B, iostats::Flag U>
#define ZVI_FORM_PREFIX_S4 template <iostats::Flag B, iostats::Flag U>
#define ZVI_FORMDECL_G Operation ioOp
#define ZVI_FORMDECL_S1 B success
#define ZVI_FORMDECL_S2 B success, Operation successOp, Operation errorOp
#define ZVI_FORMDECL_S3 B success, U useGivenOps, Operation successOp, Operation errorOp
#define ZVI_FORMDECL_S4                                                                    \
  B success, U useFirstPair, Operation successOp, Operation errorOp, Operation otherSuccessOp, \
      Operation otherErrorOp
#define ZVI_FORMOP_G ioOp
#define ZVI_FORMOP_S1 SelectProcessOperation(success)
#define ZVI_FORMOP_S2 SelectOperation(success, successOp, errorOp)
#define ZVI_FORMOP_S3 \
  SelectOperationOrDefault(success, useGivenOps, successOp, errorOp, IOOP_PROCESS, IOOP_PROCESS_ERROR)
#define ZVI_FORMOP_S4 \
  SelectOperationOrDefault(success, useFirstPair, successOp, errorOp, otherSuccessOp, otherErrorOp)

// Declared inline: a unit that calls one without zvmaf_iostats_entry_points.h is warned that
// the inline function is used but never defined.
#define ZVI_EMIT_DECL(PREFIX, NAME, PARAMS, BODY) PREFIX inline void NAME PARAMS;
#define ZVI_EMIT_DEF(PREFIX, NAME, PARAMS, BODY) \
  PREFIX inline void IOStats::NAME PARAMS { ZVI_UNPACK BODY }

#define ZVI_NAME(NAME, PK) ZVI_CAT3(Update, ZVI_PATHWORD_##PK, NAME)

// One member: Update<path word><NAME>(BEFORE… [path,] form…, AFTER…). BEFORE ends and AFTER
// starts with its comma when not empty.
#define ZVI_MEMBER(MODE, PK, F, NAME, BEFORE, AFTER, ...)                                        \
  ZVI_EMIT_##MODE(ZVI_FORM_PREFIX_##F, ZVI_NAME(NAME, PK),                                       \
                  (ZVI_UNPACK BEFORE ZVI_PATHDECL_##PK ZVI_FORMDECL_##F ZVI_UNPACK AFTER),       \
                  (const Operation op = ZVI_FORMOP_##F; const Path onPath = ZVI_PATHEXPR_##PK;   \
                   const char* const self = ZVI_STR(ZVI_NAME(NAME, PK)); (void)op; (void)onPath; \
                   (void)self; __VA_ARGS__))

// Member sets of a row.
#define ZVI_PATHS(MODE, F, ...)        \
  ZVI_MEMBER(MODE, P, F, __VA_ARGS__)  \
  ZVI_MEMBER(MODE, IN, F, __VA_ARGS__) \
  ZVI_MEMBER(MODE, INT, F, __VA_ARGS__) \
  ZVI_MEMBER(MODE, OUT, F, __VA_ARGS__)
#define ZVI_FIXED_PATHS(MODE, F, ...)  \
  ZVI_MEMBER(MODE, IN, F, __VA_ARGS__) \
  ZVI_MEMBER(MODE, INT, F, __VA_ARGS__) \
  ZVI_MEMBER(MODE, OUT, F, __VA_ARGS__)
// Every path form in the four usual forms.
#define ZVI_SET16(MODE, ...)          \
  ZVI_PATHS(MODE, G, __VA_ARGS__)     \
  ZVI_PATHS(MODE, S1, __VA_ARGS__)    \
  ZVI_PATHS(MODE, S2, __VA_ARGS__)    \
  ZVI_PATHS(MODE, S3, __VA_ARGS__)
// Every path form in the given-code and success-flag forms.
#define ZVI_SET8(MODE, ...)       \
  ZVI_PATHS(MODE, G, __VA_ARGS__) \
  ZVI_PATHS(MODE, S1, __VA_ARGS__)
// The counter-only forms: all but the use flag, with the pair flag instead.
#define ZVI_SET_COUNTER(MODE, ...)  \
  ZVI_PATHS(MODE, G, __VA_ARGS__)   \
  ZVI_PATHS(MODE, S1, __VA_ARGS__)  \
  ZVI_PATHS(MODE, S2, __VA_ARGS__)  \
  ZVI_PATHS(MODE, S4, __VA_ARGS__)

// ---- Subjects of the media rows: a sample, a description with its bytes, a sample type
// with its bytes (made into a temporary description).
#define ZVI_T_Sample const media::Sample&
#define ZVI_T_Desc const media::Sample::Desc&
#define ZVI_T_Type media::proto::SampleType
#define ZVI_X_Sample sample
#define ZVI_X_Desc desc
#define ZVI_X_Type sampleType
#define ZVI_AFTER_Sample (, int32_t incCounter)
#define ZVI_AFTER_Desc (, int64_t bytes, int32_t incCounter)
#define ZVI_AFTER_Type (, int64_t bytes, int32_t incCounter)
#define ZVI_UNIT_Sample const media::Sample& unit = sample;
#define ZVI_UNIT_Desc const media::Sample::Desc& unit = desc;
#define ZVI_UNIT_Type const media::Sample::Desc unit(sampleType);
#define ZVI_CALLPERF_Sample \
  UpdateMediaOperationAs("UpdateMediaOperationAndPerformance", unit, onPath, op, incCounter, &performance);
#define ZVI_CALLPERF_Desc \
  MediaDescAs("UpdateMediaOperationAndPerformance", bytes, unit, onPath, op, incCounter, &performance);
#define ZVI_CALLPERF_Type ZVI_CALLPERF_Desc

// A shape of the I/O family: the performance part filled, then UpdatePerformance.
#define ZVI_IO_ROW(MODE, SET, NAME, LEAD, ...)                                   \
  SET(MODE, NAME, (ZVI_UNPACK LEAD, ), (, int64_t bytes, int32_t incCounter),    \
      IOOperationPerformanceDesc performance; __VA_ARGS__;                       \
      PerformanceAs("UpdatePerformance", performance, onPath, op, bytes, incCounter);)
// A shape of the media family for one subject: the performance part filled, then
// UpdateMediaOperationAndPerformance.
#define ZVI_MEDIA_ROW(MODE, SET, S, NAME, LEAD, ...)                              \
  SET(MODE, NAME, (ZVI_UNPACK LEAD, ), ZVI_AFTER_##S,                             \
      ZVI_UNIT_##S IOOperationPerformanceDesc performance; __VA_ARGS__; ZVI_CALLPERF_##S)
// The sample-type rows with a separate stamp: the stamp goes on the temporary description
// when its kind has one; otherwise the media operation goes without a performance part and
// the times follow as a performance-only I/O update of no bytes.
#define ZVI_STAMP_ROW(MODE, NAME, LEAD, STAMP, STAMPED, FALLBACK)                                 \
  ZVI_SET16(MODE, NAME, (ZVI_UNPACK LEAD, ), (, int64_t bytes, int32_t incCounter),               \
            media::Sample::Desc unit(sampleType); IOOperationPerformanceDesc performance;         \
            if (TimeStamp* stamped = unit.GetMutableTimeStamp(); stamped != nullptr) {            \
              *stamped = STAMP;                                                                   \
              ZVI_UNPACK STAMPED;                                                                 \
              MediaDescAs("UpdateMediaOperationAndPerformance", bytes, unit, onPath, op,         \
                          incCounter, &performance);                                              \
            } else {                                                                              \
              MediaDescAs("UpdateMediaOperation", bytes, unit, onPath, op, incCounter, nullptr);  \
              ZVI_UNPACK FALLBACK;                                                                \
              PerformanceAs("UpdatePerformance", performance, onPath, op, 0, 0);                  \
            })

#define ZVI_PT performance.ProcessTime::Set
#define ZVI_LAT performance.Latency::Set
#define ZVI_MS(v) TimeStamp(v, kTimeBaseMilliSeconds)

// ---- The I/O-operation family.
#define ZVMAF_IOSTATS_IO_ENTRY_POINTS(MODE)                                                      \
  /* G: the performance part ready-made (the working members). */                               \
  ZVI_SET16(MODE, Performance, (const IOOperationPerformanceDesc& performance, ),                \
            (, int64_t bytes, int32_t incCounter),                                               \
            PerformanceAs(self, performance, onPath, op, bytes, incCounter);)                    \
  ZVI_IO_ROW(MODE, ZVI_SET16, ProcessTime, (int64_t processTimeMS),                              \
             performance.SetWithBudget(TimeStamp::kInValidValue, processTimeMS))                 \
  ZVI_IO_ROW(MODE, ZVI_SET16, ProcessTime, (int64_t durationMS, int64_t processTimeMS),          \
             ZVI_PT(durationMS, processTimeMS))                                                  \
  ZVI_IO_ROW(MODE, ZVI_SET16, ProcessTime, (const TimeStamp& duration, int64_t processTimeMS),   \
             ZVI_PT(duration, processTimeMS))                                                    \
  ZVI_IO_ROW(MODE, ZVI_SET16, ProcessTime,                                                       \
             (int64_t startMS, int64_t endMS, int64_t processTimeMS),                            \
             ZVI_PT(startMS, endMS, processTimeMS))                                              \
  ZVI_IO_ROW(MODE, ZVI_SET16, ProcessTime,                                                       \
             (int64_t startMS, const TimeStamp& end, int64_t processTimeMS),                     \
             ZVI_PT(startMS, end, processTimeMS))                                                \
  ZVI_IO_ROW(MODE, ZVI_SET16, ProcessTime,                                                       \
             (const TimeStamp& start, int64_t endMS, int64_t processTimeMS),                     \
             ZVI_PT(start, endMS, processTimeMS))                                                \
  ZVI_IO_ROW(MODE, ZVI_SET16, ProcessTime,                                                       \
             (const TimeStamp& start, const TimeStamp& end, int64_t processTimeMS),              \
             ZVI_PT(start, end, processTimeMS))                                                  \
  ZVI_IO_ROW(MODE, ZVI_SET16, Latency, (int64_t latencyMS), ZVI_LAT(latencyMS))                  \
  ZVI_IO_ROW(MODE, ZVI_SET16, Latency, (const TimeStamp& latency), ZVI_LAT(latency))             \
  ZVI_IO_ROW(MODE, ZVI_SET16, Latency, (int64_t nowMS, int64_t referenceMS),                     \
             ZVI_LAT(nowMS, referenceMS))                                                        \
  ZVI_IO_ROW(MODE, ZVI_SET16, Latency, (int64_t nowMS, const TimeStamp& reference),              \
             ZVI_LAT(nowMS, reference))                                                          \
  ZVI_IO_ROW(MODE, ZVI_SET16, Latency, (const TimeStamp& now, int64_t referenceMS),              \
             ZVI_LAT(now, referenceMS))                                                          \
  ZVI_IO_ROW(MODE, ZVI_SET16, Latency, (const TimeStamp& now, const TimeStamp& reference),       \
             ZVI_LAT(now, reference))                                                            \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeAndLatency,                                              \
             (int64_t durationMS, int64_t processTimeMS, int64_t nowMS, int64_t referenceMS),    \
             ZVI_PT(durationMS, processTimeMS); ZVI_LAT(nowMS, referenceMS))                     \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeAndLatency,                                              \
             (const TimeStamp& duration, int64_t processTimeMS, int64_t nowMS,                   \
              int64_t referenceMS),                                                              \
             ZVI_PT(duration, processTimeMS); ZVI_LAT(nowMS, referenceMS))                       \
  /* A3: the path-fixed names in the given-code form only. */                                    \
  ZVI_IO_ROW(MODE, ZVI_SET_A3, ProcessTimeAndLatency,                                            \
             (int64_t startMS, int64_t endMS, int64_t processTimeMS, int64_t nowMS,              \
              int64_t referenceMS),                                                              \
             ZVI_PT(startMS, endMS, processTimeMS); ZVI_LAT(nowMS, referenceMS))                 \
  /* A4: the path-given name in the given-code form only. */                                     \
  ZVI_IO_ROW(MODE, ZVI_SET_A4, ProcessTimeAndLatency,                                            \
             (const TimeStamp& start, const TimeStamp& end, int64_t processTimeMS,               \
              int64_t nowMS, int64_t referenceMS),                                               \
             ZVI_PT(start, end, processTimeMS); ZVI_LAT(nowMS, referenceMS))                     \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeAndLatency,                                              \
             (int64_t durationMS, int64_t processTimeMS, const TimeStamp& now,                   \
              const TimeStamp& reference),                                                       \
             ZVI_PT(durationMS, processTimeMS); ZVI_LAT(now, reference))                         \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeAndLatency,                                              \
             (const TimeStamp& duration, int64_t processTimeMS, const TimeStamp& now,            \
              const TimeStamp& reference),                                                       \
             ZVI_PT(duration, processTimeMS); ZVI_LAT(now, reference))                           \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeAndLatency,                                              \
             (int64_t startMS, int64_t endMS, int64_t processTimeMS, const TimeStamp& now,       \
              const TimeStamp& reference),                                                       \
             ZVI_PT(startMS, endMS, processTimeMS); ZVI_LAT(now, reference))                     \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeAndLatency,                                              \
             (const TimeStamp& start, const TimeStamp& end, int64_t processTimeMS,               \
              const TimeStamp& now, const TimeStamp& reference),                                 \
             ZVI_PT(start, end, processTimeMS); ZVI_LAT(now, reference))                         \
  /* N: the duration runs up to now. */                                                          \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeToNowAndLatency,                                         \
             (int64_t processTimeMS, int64_t nowMS, int64_t referenceMS),                        \
             ZVI_PT(referenceMS, nowMS, processTimeMS); ZVI_LAT(nowMS, referenceMS))             \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeToNowAndLatency,                                         \
             (int64_t startMS, int64_t processTimeMS, int64_t nowMS, int64_t referenceMS),       \
             ZVI_PT(startMS, nowMS, processTimeMS); ZVI_LAT(nowMS, referenceMS))                 \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeToNowAndLatency,                                         \
             (const TimeStamp& start, int64_t processTimeMS, int64_t nowMS,                      \
              int64_t referenceMS),                                                              \
             ZVI_PT(start, nowMS, processTimeMS); ZVI_LAT(nowMS, referenceMS))                   \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeToNowAndLatency,                                         \
             (int64_t processTimeMS, const TimeStamp& now, const TimeStamp& reference),          \
             ZVI_PT(reference, now, processTimeMS); ZVI_LAT(now, reference))                     \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeToNowAndLatency,                                         \
             (int64_t startMS, int64_t processTimeMS, const TimeStamp& now,                      \
              const TimeStamp& reference),                                                       \
             ZVI_PT(startMS, now, processTimeMS); ZVI_LAT(now, reference))                       \
  ZVI_IO_ROW(MODE, ZVI_SET8, ProcessTimeToNowAndLatency,                                         \
             (const TimeStamp& start, int64_t processTimeMS, const TimeStamp& now,               \
              const TimeStamp& reference),                                                       \
             ZVI_PT(start, now, processTimeMS); ZVI_LAT(now, reference))                         \
  /* The operation without a performance part; the code places the bytes. */                     \
  ZVI_SET16(MODE, IOOperation, (int64_t bytes, ), (, int32_t incCounter),                        \
            IOOperationAs(self, onPath, op, bytes, incCounter);)                                 \
  ZVI_SET_COUNTER(MODE, IOOperation, (), (), IOOperationAs("UpdateIOOperation", onPath, op, 0, 0);) \
  /* The bytes on the side the name says, whatever the code. */                                  \
  ZVI_SET16(MODE, IOOperationAddBytes, (int64_t bytes, ), (, int32_t incCounter),                \
            UpdateIOOperationAddBytesAs(self, bytes, onPath, op, incCounter);)                   \
  ZVI_SET16(MODE, IOOperationDropBytes, (int64_t bytes, ), (, int32_t incCounter),               \
            UpdateIOOperationDropBytesAs(self, bytes, onPath, op, incCounter);)

#define ZVI_SET_A3(MODE, ...)                  \
  ZVI_MEMBER(MODE, P, G, __VA_ARGS__)          \
  ZVI_MEMBER(MODE, P, S1, __VA_ARGS__)         \
  ZVI_FIXED_PATHS(MODE, G, __VA_ARGS__)
#define ZVI_SET_A4(MODE, ...)                  \
  ZVI_MEMBER(MODE, P, G, __VA_ARGS__)          \
  ZVI_FIXED_PATHS(MODE, G, __VA_ARGS__)        \
  ZVI_FIXED_PATHS(MODE, S1, __VA_ARGS__)
// C4 with the sample: eight without the path-given success-flag member.
#define ZVI_SET_C4_SAMPLE(MODE, ...)           \
  ZVI_PATHS(MODE, G, __VA_ARGS__)              \
  ZVI_FIXED_PATHS(MODE, S1, __VA_ARGS__)

// ---- The media-operation rows shared by the sample and the description subjects.
#define ZVI_MEDIA_UNIT_ROWS(MODE, S, SET_C4)                                                     \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndProcessTime,                                \
                (ZVI_T_##S previous, ZVI_T_##S ZVI_X_##S, int64_t processTimeMS),                \
                ZVI_PT(previous, unit, processTimeMS))                                           \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndProcessTime,                                \
                (int64_t startMS, ZVI_T_##S ZVI_X_##S, int64_t processTimeMS),                   \
                ZVI_PT(startMS, unit, processTimeMS))                                            \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndProcessTime,                                \
                (const TimeStamp& start, ZVI_T_##S ZVI_X_##S, int64_t processTimeMS),            \
                ZVI_PT(start, unit, processTimeMS))                                              \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndProcessTimeAgainstDuration,                 \
                (ZVI_T_##S ZVI_X_##S, int64_t processTimeMS), ZVI_PT(unit, processTimeMS))       \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndLatencyToNow,                               \
                (ZVI_T_##S later, ZVI_T_##S ZVI_X_##S), ZVI_LAT(later, unit))                    \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndLatency,                                    \
                (int64_t latencyMS, ZVI_T_##S ZVI_X_##S), ZVI_LAT(latencyMS))                    \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndLatency,                                    \
                (const TimeStamp& latency, ZVI_T_##S ZVI_X_##S), ZVI_LAT(latency))               \
  ZVI_MEDIA_ROW(MODE, ZVI_SET8, S, MediaOperationAndProcessTimeAndLatency,                       \
                (int64_t durationMS, int64_t processTimeMS, ZVI_T_##S later,                     \
                 ZVI_T_##S ZVI_X_##S),                                                           \
                ZVI_PT(durationMS, processTimeMS); ZVI_LAT(later, unit))                         \
  ZVI_MEDIA_ROW(MODE, ZVI_SET8, S, MediaOperationAndProcessTimeAndLatency,                       \
                (const TimeStamp& duration, int64_t processTimeMS, ZVI_T_##S later,              \
                 ZVI_T_##S ZVI_X_##S),                                                           \
                ZVI_PT(duration, processTimeMS); ZVI_LAT(later, unit))                           \
  ZVI_MEDIA_ROW(MODE, ZVI_SET8, S, MediaOperationAndProcessTimeAndLatency,                       \
                (int64_t startMS, int64_t endMS, int64_t processTimeMS, ZVI_T_##S later,         \
                 ZVI_T_##S ZVI_X_##S),                                                           \
                ZVI_PT(startMS, endMS, processTimeMS); ZVI_LAT(later, unit))                     \
  ZVI_MEDIA_ROW(MODE, SET_C4, S, MediaOperationAndProcessTimeAndLatency,                         \
                (const TimeStamp& start, const TimeStamp& end, int64_t processTimeMS,            \
                 ZVI_T_##S later, ZVI_T_##S ZVI_X_##S),                                          \
                ZVI_PT(start, end, processTimeMS); ZVI_LAT(later, unit))                         \
  ZVI_MEDIA_ROW(MODE, ZVI_SET8, S, MediaOperationAndProcessTimeAndLatency,                       \
                (ZVI_T_##S previous, ZVI_T_##S current, int64_t processTimeMS, ZVI_T_##S later,  \
                 ZVI_T_##S ZVI_X_##S),                                                           \
                ZVI_PT(previous, current, processTimeMS); ZVI_LAT(later, unit))                  \
  ZVI_MEDIA_ROW(MODE, ZVI_SET8, S, MediaOperationAndProcessTimeToNowAndLatency,                  \
                (int64_t processTimeMS, ZVI_T_##S later, ZVI_T_##S ZVI_X_##S),                   \
                ZVI_PT(unit, later, processTimeMS); ZVI_LAT(later, unit))                        \
  ZVI_MEDIA_ROW(MODE, ZVI_SET8, S, MediaOperationAndProcessTimeToNowAndLatency,                  \
                (int64_t startMS, int64_t processTimeMS, ZVI_T_##S later, ZVI_T_##S ZVI_X_##S),  \
                ZVI_PT(startMS, later, processTimeMS); ZVI_LAT(later, unit))                     \
  ZVI_MEDIA_ROW(MODE, ZVI_SET8, S, MediaOperationAndProcessTimeToNowAndLatency,                  \
                (const TimeStamp& start, int64_t processTimeMS, ZVI_T_##S later,                 \
                 ZVI_T_##S ZVI_X_##S),                                                           \
                ZVI_PT(start, later, processTimeMS); ZVI_LAT(later, unit))                       \
  ZVI_MEDIA_ROW(MODE, ZVI_SET8, S, MediaOperationAndProcessTimeToNowAndLatency,                  \
                (ZVI_T_##S previous, int64_t processTimeMS, ZVI_T_##S later,                     \
                 ZVI_T_##S ZVI_X_##S),                                                           \
                ZVI_PT(previous, later, processTimeMS); ZVI_LAT(later, unit))

// The rows every subject has.
#define ZVI_MEDIA_ALL_SUBJECT_ROWS(MODE, S)                                                      \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndProcessTime,                                \
                (ZVI_T_##S ZVI_X_##S, int64_t durationMS, int64_t processTimeMS),                \
                ZVI_PT(unit, durationMS, processTimeMS))                                         \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndProcessTime,                                \
                (ZVI_T_##S ZVI_X_##S, const TimeStamp& duration, int64_t processTimeMS),         \
                ZVI_PT(unit, duration, processTimeMS))                                           \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndProcessTime,                                \
                (ZVI_T_##S ZVI_X_##S, int64_t processTimeMS),                                    \
                performance.SetWithBudget(TimeStamp::kInValidValue, processTimeMS))              \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndLatencyToNow,                               \
                (int64_t nowMS, ZVI_T_##S ZVI_X_##S), ZVI_LAT(nowMS, unit))                      \
  ZVI_MEDIA_ROW(MODE, ZVI_SET16, S, MediaOperationAndLatencyToNow,                               \
                (const TimeStamp& now, ZVI_T_##S ZVI_X_##S), ZVI_LAT(now, unit))

#define ZVMAF_IOSTATS_MEDIA_ENTRY_POINTS(MODE)                                                   \
  /* N: no performance part (the path-given ones and, but for the sample type, the           */  \
  /* path-fixed ones do the work).                                                             */ \
  ZVI_SET16(MODE, MediaOperation, (const media::Sample& sample, ), (, int32_t incCounter),       \
            UpdateMediaOperationAs(self, sample, onPath, op, incCounter, nullptr);)              \
  ZVI_SET16(MODE, MediaOperation, (int64_t bytes, const media::Sample::Desc& desc, ),            \
            (, int32_t incCounter), MediaDescAs(self, bytes, desc, onPath, op, incCounter, nullptr);) \
  ZVI_SET16(MODE, MediaOperation, (int64_t bytes, media::proto::SampleType sampleType, ),        \
            (, int32_t incCounter), const media::Sample::Desc unit(sampleType);                  \
            MediaDescAs("UpdateMediaOperation", bytes, unit, onPath, op, incCounter, nullptr);)  \
  /* G: the performance part ready-made. */                                                      \
  ZVI_SET16(MODE, MediaOperationAndPerformance,                                                  \
            (const media::Sample& sample, const IOOperationPerformanceDesc& performance, ),      \
            (, int32_t incCounter),                                                              \
            UpdateMediaOperationAs("UpdateMediaOperationAndPerformance", sample, onPath, op,    \
                                   incCounter, &performance);)                                   \
  ZVI_SET16(MODE, MediaOperationAndPerformance,                                                  \
            (int64_t bytes, const media::Sample::Desc& desc,                                     \
             const IOOperationPerformanceDesc& performance, ),                                   \
            (, int32_t incCounter),                                                              \
            MediaDescAs("UpdateMediaOperationAndPerformance", bytes, desc, onPath, op,           \
                        incCounter, &performance);)                                              \
  ZVI_SET16(MODE, MediaOperationAndPerformance,                                                  \
            (int64_t bytes, media::proto::SampleType sampleType,                                 \
             const IOOperationPerformanceDesc& performance, ),                                   \
            (, int32_t incCounter), const media::Sample::Desc unit(sampleType);                  \
            MediaDescAs("UpdateMediaOperationAndPerformance", bytes, unit, onPath, op,           \
                        incCounter, &performance);)                                              \
  ZVI_MEDIA_UNIT_ROWS(MODE, Sample, ZVI_SET_C4_SAMPLE)                                           \
  ZVI_MEDIA_UNIT_ROWS(MODE, Desc, ZVI_SET8)                                                      \
  ZVI_MEDIA_ALL_SUBJECT_ROWS(MODE, Sample)                                                       \
  ZVI_MEDIA_ALL_SUBJECT_ROWS(MODE, Desc)                                                         \
  ZVI_MEDIA_ALL_SUBJECT_ROWS(MODE, Type)                                                         \
  /* C6, C7: the end of the duration is a description. */                                       \
  ZVI_MEDIA_ROW(MODE, ZVI_SET8, Desc, MediaOperationAndProcessTimeAndLatency,                    \
                (int64_t startMS, const media::Sample::Desc& end, int64_t processTimeMS,         \
                 const media::Sample::Desc& later, const media::Sample::Desc& desc),             \
                ZVI_PT(startMS, end, processTimeMS); ZVI_LAT(later, unit))                       \
  ZVI_MEDIA_ROW(MODE, ZVI_SET8, Desc, MediaOperationAndProcessTimeAndLatency,                    \
                (const TimeStamp& start, const media::Sample::Desc& end, int64_t processTimeMS,  \
                 const media::Sample::Desc& later, const media::Sample::Desc& desc),             \
                ZVI_PT(start, end, processTimeMS); ZVI_LAT(later, unit))                         \
  /* K: a sample type with a stamp of its own. */                                               \
  ZVI_STAMP_ROW(MODE, MediaOperationAndProcessTime,                                              \
                (int64_t startMS, int64_t stampMS, media::proto::SampleType sampleType,          \
                 int64_t processTimeMS),                                                         \
                ZVI_MS(stampMS), (ZVI_PT(startMS, unit, processTimeMS)),                         \
                (ZVI_PT(startMS, stampMS, processTimeMS)))                                       \
  ZVI_STAMP_ROW(MODE, MediaOperationAndProcessTime,                                              \
                (int64_t startMS, const TimeStamp& stamp, media::proto::SampleType sampleType,   \
                 int64_t processTimeMS),                                                         \
                stamp, (ZVI_PT(startMS, unit, processTimeMS)), (ZVI_PT(startMS, stamp, processTimeMS))) \
  ZVI_STAMP_ROW(MODE, MediaOperationAndProcessTime,                                              \
                (const TimeStamp& start, int64_t stampMS, media::proto::SampleType sampleType,   \
                 int64_t processTimeMS),                                                         \
                ZVI_MS(stampMS), (ZVI_PT(start, unit, processTimeMS)),                           \
                (ZVI_PT(start, stampMS, processTimeMS)))                                         \
  ZVI_STAMP_ROW(MODE, MediaOperationAndProcessTime,                                              \
                (const TimeStamp& start, const TimeStamp& stamp,                                 \
                 media::proto::SampleType sampleType, int64_t processTimeMS),                    \
                stamp, (ZVI_PT(start, unit, processTimeMS)), (ZVI_PT(start, stamp, processTimeMS))) \
  ZVI_STAMP_ROW(MODE, MediaOperationAndLatencyToNow,                                             \
                (int64_t nowMS, int64_t stampMS, media::proto::SampleType sampleType),           \
                ZVI_MS(stampMS), (ZVI_LAT(nowMS, unit)), (ZVI_LAT(nowMS, stampMS)))              \
  ZVI_STAMP_ROW(MODE, MediaOperationAndLatencyToNow,                                             \
                (int64_t nowMS, const TimeStamp& stamp, media::proto::SampleType sampleType),    \
                stamp, (ZVI_LAT(nowMS, unit)), (ZVI_LAT(nowMS, stamp)))                          \
  ZVI_STAMP_ROW(MODE, MediaOperationAndLatencyToNow,                                             \
                (const TimeStamp& now, int64_t stampMS, media::proto::SampleType sampleType),    \
                ZVI_MS(stampMS), (ZVI_LAT(now, unit)), (ZVI_LAT(now, stampMS)))                  \
  ZVI_STAMP_ROW(MODE, MediaOperationAndLatencyToNow,                                             \
                (const TimeStamp& now, const TimeStamp& stamp,                                   \
                 media::proto::SampleType sampleType),                                           \
                stamp, (ZVI_LAT(now, unit)), (ZVI_LAT(now, stamp)))
