/*
 * Decodes the KLV samples of the selected program on a thread of its own and passes each on as a
 * sample with the decoded fields attached as JSON metadata. Spool fills a bounded work queue,
 * ThreadFunction empties it while the player plays, and DecodeSample hands the result to the
 * decoded media queue. Open has to succeed before a start. The work queue and the player state
 * both have cond_ as listener, so new input and a state change wake the same wait.
 */
#include "zvmaf/player/zvmaf_player_data_decoder_service.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <exception>

#include "klv/zvmaf_klv_decoder.h"
#include "klv/zvmaf_klv_exceptions.h"
#include "klv/zvmaf_klv_json_writer.h"
#include "klv/zvmaf_klv_uas_dictionary.h"
#include "zvmaf/player/zvmaf_player_decoder_service.h"
#include "zvmaf/player/zvmaf_player_services_private.h"

namespace zvmaf {
namespace player {

DataDecoderService::DataDecoderService(const NodeStats& inputQueue, const NodeStats& decoder,
                                       const NodeStats& outputQueue, const SharedPointer<Logger>& logger)
    : ServiceThread("DataDecoderService", logger),
      inputQueueStats_(inputQueue),
      decoderStats_(decoder),
      outputQueueStats_(outputQueue) {}

DataDecoderService::~DataDecoderService() {
  // The close comes first, while the queue and the state can still wake cond_. The listeners then
  // have to go, because the shared state may outlive this object and its condition.
  CloseForGood();
  if (workQueue_.HasObject()) workQueue_->RemoveInsertionListener(&cond_);
  if (state_.HasObject()) state_->RemoveListener(&cond_);
}

int DataDecoderService::Open(const Engine::OpenParams& params,
                             const SharedPointer<DecodedMediaQueue>& mediaQueue,
                             const SharedPointer<State>& state) {
  ZVMAF_ASSERT_TEXT(mediaQueue.HasObject(), "mediaQueue.HasObject()");
  ZVMAF_ASSERT_TEXT(state.HasObject(), "state.HasObject()");
  // The old queue and state are let go of before they are replaced below, and before cond_ is
  // taken: listeners are added and removed here with cond_ not held.
  if (workQueue_.HasObject()) workQueue_->RemoveInsertionListener(&cond_);
  if (state_.HasObject()) state_->RemoveListener(&cond_);
  ConditionalVariable::LockGuard guard(cond_);
  CloseActual();
  openParams_ = params;
  mediaQ_ = mediaQueue;
  state_ = state;
  // The dictionary is parsed once for each Open and reused for every packet. A parse error fails
  // the Open with the service closed again.
  dictionary_.Parse(klv::GetUASDictionaryText());
  if (dictionary_.HasParseError()) {
    ZVMAF_LOG_ERROR(logger_, "Parsing UAS dictionary (%d).\n", static_cast<int>(dictionary_.GetParseError()));
    CloseActual();
    return STATUS_ERROR;
  }
  const int status = media::SampleList::Create(workQueue_, kWorkQueueCapacity);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "Creating Data Decoder Queue.\n");
    CloseActual();
    return status;
  }
  const bool initialized = dbgDecodeAvg_.Init(100);
  ZVMAF_ASSERT_TEXT(initialized, "dbgDecodeAvg_.Init(100)");
  // Set only once the dictionary and the queue are ready, as PrepareStart takes it as leave to run
  // and uses workQueue_ unchecked.
  isOpen_ = true;
  guard.UnLock();
  workQueue_->AddInsertionListener(&cond_);
  state_->AddListener(&cond_);
  return STATUS_SUCCESS;
}

int DataDecoderService::PrepareStart() {
  if (!isOpen_.load()) {
    return STATUS_UNOPENED;
  }
  // A run begins with an empty queue, so no sample left from an earlier one is decoded in it.
  workQueue_->Flush();
  return STATUS_SUCCESS;
}

void DataDecoderService::ResetAfterStop() {
  // A stop or close can come before any Open has created the queue.
  if (workQueue_.HasObject()) {
    workQueue_->Flush();
  }
}

void DataDecoderService::ResetOnClose() {
  dbgDecodeAvg_.Reset();
  if (workQueue_.HasObject()) {
    workQueue_->Flush();
  }
}

int DataDecoderService::Spool(const media::Sample& sample) {
  // Input is refused unless the thread runs, as nothing else would empty the queue. While the
  // player is not playing but the thread runs, samples are still accepted and wait there.
  if (GetThreadState() != THREAD_STATE_RUNNING || !workQueue_.HasObject()) {
    return STATUS_UNOPENED;
  }
  if (!sample.HasObject() || !sample.IsMediaSample()) {
    return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  return workQueue_->PushBack(sample, 0);
}

int DataDecoderService::ThreadFunction() {
  inputQueueStats_.SetState(MyIOStats::STATE_RUNNING);
  decoderStats_.SetState(MyIOStats::STATE_RUNNING);
  outputQueueStats_.SetState(MyIOStats::STATE_RUNNING);
  EnterThread();
  // Each pass starts with cond_ held, which both the wait and the unlock below rely on.
  for (;;) {
    if (stopNow_.load()) {
      LeaveThread();
      return 0;
    }
    media::Sample input;
    // The state is tested first, so that outside PLAYING the sample stays on the queue instead of
    // being popped and lost.
    if (state_->Get() != State::PLAYING || workQueue_->PopFront(input) != STATUS_SUCCESS) {
      cond_.Wait();
      continue;
    }
    // Decoding and queuing can take long, so they run without cond_ and leave it free for other
    // threads.
    cond_.UnLock();
    const media::Sample::Desc* desc = input.GetSampleDesc();
    // Other data types and other programs are counted as drops of the input queue. The selected
    // program is read afresh for each sample, so a change applies from the next one popped.
    if (desc != nullptr && desc->GetDataSampleDesc() != nullptr &&
        desc->GetDataType() == media::proto::DATA_TYPE_KLV &&
        input.GetProgramNumber() == selectedProgramNumber_.load()) {
      DecodeSample(input);
    } else {
      inputQueueStats_.UpdateOutputSample(input, kDrop, 1);
    }
    // Gives the sample up before cond_ is taken again, rather than at the end of the pass with the
    // lock held.
    input = media::Sample();
    cond_.Lock();
  }
}

void DataDecoderService::DecodeSample(const media::Sample& input) {
  inputQueueStats_.UpdateOutputSample(input, kProcess, 1);
  rapidjson::Document output;
  // A packet that fails is logged and skipped, and the thread goes on with the next. The handlers
  // run from the specific to the general, since the first that matches wins.
  try {
    klv::DecodePackets(dictionary_, static_cast<const uint8_t*>(input.GetSampleBuffer()),
                       input.GetSampleBufferSize(), output);
  } catch (const klv::InvalidDictionary& e) {
    ZVMAF_LOG_ERROR(logger_, "Invalid KLV dictionary: %s\n", e.what());
    return;
  } catch (const klv::InvalidKLVPacket& e) {
    ZVMAF_LOG_ERROR(logger_, "Invalid KLV packet: %s\n", e.what());
    return;
  } catch (const klv::KLVException& e) {
    ZVMAF_LOG_ERROR(logger_, "Invalid KLV packet: %s\n", e.what());
    return;
  } catch (const std::exception& e) {
    // Anything else the decoder lets through (a length error, an allocation failure) would
    // end the service's thread and the process with it.
    ZVMAF_LOG_ERROR(logger_, "Invalid KLV packet: %s\n", e.what());
    return;
  }
  // Reached only when decoding did not throw, so failed packets count as taken off the input queue
  // but not as decoder input.
  decoderStats_.UpdateInputSample(input, kProcess, 1);
  // A packet without any decoded field yields no sample at all, rather than one with empty
  // metadata.
  if (!output.IsObject() || output.MemberCount() == 0) {
    return;
  }
  // The KLV library's writer: rapidjson's compact layout with the shortest digits of each
  // double, as the text of a decoded packet reads everywhere else.
  rapidjson::StringBuffer buffer;
  klv::KLVTextWriter<rapidjson::StringBuffer> writer(buffer);
  if (!output.Accept(writer)) {
    // A value JSON cannot hold (NaN, infinity) would leave a cut-off text.
    ZVMAF_LOG_ERROR(logger_, "Invalid KLV packet: %s\n", "value not representable as JSON");
    return;
  }
  media::MutableSample copy;
  if (!copy.CreateFrom(input) || copy.GetMetaData() == nullptr) {
    return;
  }
  media::MetaData::Entry* entry = copy.GetMetaData()->Append();
  if (entry == nullptr) {
    return;
  }
  entry->set_metadata_type(media::proto::METADATA_TYPE_APPLICATION_DEFINED);
  entry->set_metadata_subtype(media::proto::METADATA_SUBTYPE_APPLICATION_DEFINED_13);
  entry->set_metadata(buffer.GetString(), buffer.GetSize());
  const media::Sample sample(copy);
  // Counted before queuing, so the decoder's output includes samples the media queue then does not
  // take.
  decoderStats_.UpdateOutputSample(sample, kProcess, 1);
  // With the stop flag: pictures that no longer drain must not hold Stop or close for the
  // whole time-out.
  const int status = QueueDecodedSample(*mediaQ_, sample, 10000, &stopNow_);
  // A failure during a stop is expected and not logged, yet it still counts as a processing error
  // in the output statistics below.
  if (status != STATUS_SUCCESS && !stopNow_.load()) {
    ZVMAF_LOG_ERROR(logger_, "Error '%s' while queuing \n%s\n", StatusName(status),
                    SampleText(sample).c_str());
  }
  outputQueueStats_.UpdateInputSample(
      sample, IOStats::SelectOperation(status == STATUS_SUCCESS, kProcess, kProcessError), 1);
}

}  // namespace player
}  // namespace zvmaf
