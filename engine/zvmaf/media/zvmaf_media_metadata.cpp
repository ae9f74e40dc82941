// The metadata list: construction, adding, replacing and removing entries, its transport
// message and iterators.
#include "zvmaf/media/zvmaf_media_metadata.h"

#include <algorithm>
#include <memory>
#include <new>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_protobuf_repeated.h"
#include "zvmaf/media/zvmaf_media_proto.h"

namespace zvmaf {
namespace media {

// list_ is allocated once; assignment, parsing and swapping below change only its contents. The
// address handed to an iterator therefore stays the same while this object lives.
MetaData::MetaData() : list_(std::make_unique<EntryList>()) {}

MetaData::MetaData(const Entry& metaData) : MetaData() { Append(metaData); }

MetaData::MetaData(const Entry* metaData) : MetaData() {
  ZVMAF_ASSERT(metaData != NULL);
  Append(*metaData);
}

MetaData::MetaData(const EntryList& metaDataList) : list_(std::make_unique<EntryList>(metaDataList)) {}

MetaData::MetaData(const EntryList* metaDataList) : MetaData() {
  ZVMAF_ASSERT(metaDataList != NULL);
  *list_ = *metaDataList;
}

MetaData::MetaData(const MetaData* metaData) : MetaData() {
  ZVMAF_ASSERT(metaData != NULL);
  *list_ = *metaData->list_;
}

MetaData::MetaData(const MetaData& other) : list_(std::make_unique<EntryList>(*other.list_)) {}

MetaData::~MetaData() = default;

MetaData& MetaData::operator=(const MetaData& other) {
  if (&other != this) *list_ = *other.list_;
  return *this;
}

MetaData& MetaData::operator=(const Entry& metaData) {
  // The entry may be one of ours.
  const Entry copy(metaData);
  // Clear keeps the element objects for a later Add to reuse, so a metaData that lies in this list
  // is blanked here. Append must be given the copy.
  list_->Clear();
  Append(copy);
  return *this;
}

void MetaData::CopyFrom(const proto::MetaDataListTransport& message) { *list_ = message.metadata(); }

int MetaData::GetCount() const { return list_->size(); }

const MetaData::Entry* MetaData::GetEntry(int index) const {
  return index >= 0 && index < list_->size() ? &list_->Get(index) : nullptr;
}

// The pointer reaches into the list: edits through it change the stored entry, and it must not be
// used once that entry is removed.
MetaData::Entry* MetaData::GetEntry(int index) {
  return index >= 0 && index < list_->size() ? list_->Mutable(index) : nullptr;
}

bool MetaData::Clear() {
  const bool had = !list_->empty();
  list_->Clear();
  return had;
}

// ---- Adding entries.

MetaData::Entry* MetaData::NewEntry(bool atFront) {
  Entry* entry = list_->Add();
  entry->Clear();
  if (atFront) {
    // Moves the new last element to index 0 by swapping neighbours, which keeps the others in
    // order: [A, B, N] becomes [A, N, B], then [N, A, B]. The swaps exchange the list's pointers,
    // not the messages, so entry still points to the new element.
    for (int i = list_->size() - 1; i > 0; --i) list_->SwapElements(i, i - 1);
  }
  return entry;
}

MetaData::Entry* MetaData::Append() { return NewEntry(false); }

bool MetaData::Append(const Entry& metaData) {
  // metaData may refer into this list, so its value is taken before the list changes.
  const Entry copy(metaData);
  Entry* newMetaData = list_->Add();
  newMetaData->CopyFrom(copy);
  ZVMAF_ASSERT(::zvmaf::media::IsEqual(*newMetaData, copy));
  return true;
}

bool MetaData::Append(const Entry* metaData) {
  ZVMAF_ASSERT(metaData != NULL);
  return Append(*metaData);
}

bool MetaData::Append(const MetaData& other) {
  // The source may be this very object, and adding to a list while ranging over it would
  // invalidate the range. From a copy, [A, B] appended to itself gives [A, B, A, B].
  const EntryList copy(*other.list_);
  for (const Entry& entry : copy) list_->Add()->CopyFrom(entry);
  return true;
}

MetaData::Entry* MetaData::Prepend() {
  Entry* entry = NewEntry(true);
  ZVMAF_ASSERT(GetCount() > 0);
  return entry;
}

bool MetaData::Prepend(const Entry& metaData) {
  const int startSize = GetCount();
  const Entry copy(metaData);
  list_->Add()->CopyFrom(copy);
  for (int i = list_->size() - 1; i > 0; --i) list_->SwapElements(i, i - 1);
  ZVMAF_ASSERT(GetCount() == startSize + 1);
  return true;
}

bool MetaData::Prepend(const Entry* metaData) {
  ZVMAF_ASSERT(metaData != NULL);
  return Prepend(*metaData);
}

// Joins the lists aside, other's entries first, and swaps the result in at the end: [X] put before
// [A, B] gives [X, A, B]. Until the swap *list_ is only read, so other may be this object.
bool MetaData::Prepend(const MetaData& other) {
  EntryList combined(*other.list_);
  for (const Entry& entry : *list_) combined.Add()->CopyFrom(entry);
  list_->Swap(&combined);
  return true;
}

// Clear comes first so that a replaced entry keeps none of its former fields, the oob ones
// included. With null data or size 0 the metadata field stays unset, though the entry itself
// remains in the list. data must not point into the entry being filled, as its bytes are cleared
// before the copy.
bool MetaData::FillEntry(Entry* entry, const void* data, uint64_t size, proto::MetaDataType type,
                         proto::MetaDataSubType subType) {
  entry->Clear();
  entry->set_metadata_type(ZVMAF_MEDIA_CHECKED_ENUM(MetaDataType, type));
  entry->set_metadata_subtype(ZVMAF_MEDIA_CHECKED_ENUM(MetaDataSubType, subType));
  if (size > 0 && data != nullptr) entry->set_metadata(data, size);
  return true;
}

bool MetaData::AppendFromBuffer(const void* data, uint64_t size, proto::MetaDataType type,
                                proto::MetaDataSubType subType) {
  return FillEntry(NewEntry(false), data, size, type, subType);
}

bool MetaData::PrependFromBuffer(const void* data, uint64_t size, proto::MetaDataType type,
                                 proto::MetaDataSubType subType) {
  return FillEntry(NewEntry(true), data, size, type, subType);
}

// Both type and subtype must match. With last set the loop runs to the end and keeps the latest
// match, otherwise it stops at the first.
MetaData::Entry* MetaData::FindEntry(proto::MetaDataType type, proto::MetaDataSubType subType,
                                     bool last) {
  Entry* found = nullptr;
  for (Entry& entry : *list_) {
    if (entry.metadata_type() != type || entry.metadata_subtype() != subType) continue;
    found = &entry;
    if (!last) break;
  }
  return found;
}

// append decides both which match is overwritten and where a new entry goes: the last match or the
// end when true, the first match or the front when false. For kinds [S, T, S] and S, true rewrites
// index 2 and false index 0. Only one entry is rewritten, in its place; further matches stay.
bool MetaData::ReplaceOrAdd(const void* data, uint64_t size, proto::MetaDataType type,
                            proto::MetaDataSubType subType, bool append) {
  Entry* entry = FindEntry(type, subType, append);
  if (entry == nullptr) entry = NewEntry(!append);
  return FillEntry(entry, data, size, type, subType);
}

bool MetaData::ReplaceOrAppendFromBuffer(const void* data, uint64_t size, proto::MetaDataType type,
                                         proto::MetaDataSubType subType) {
  return ReplaceOrAdd(data, size, type, subType, true);
}

bool MetaData::ReplaceOrPrependFromBuffer(const void* data, uint64_t size, proto::MetaDataType type,
                                          proto::MetaDataSubType subType) {
  return ReplaceOrAdd(data, size, type, subType, false);
}

// The convenience forms of the four families.
#define ZVMAF_MEDIA_METADATA_FORMS_(Family)                                                     \
  bool MetaData::Family(const std::string& data, proto::MetaDataType type,                      \
                        proto::MetaDataSubType subType) {                                       \
    return Family(data.data(), data.size(), type, subType);                                     \
  }                                                                                             \
  bool MetaData::Family(const void* data, uint64_t size) {                                      \
    return Family(data, size, proto::METADATA_TYPE_FFMPEG_HINTS,                                \
                  proto::METADATA_SUBTYPE_FFMPEG_EXTRADATA);                                    \
  }
// Serializing happens before the list is touched, so a message that fails to serialize returns
// false and leaves the entries unchanged. The bytes then go to the string overload of the same
// name, which the macro above supplies.
#define ZVMAF_MEDIA_METADATA_MESSAGE_FORMS_(Family)                                             \
  bool MetaData::Family(const google::protobuf::Message& message, proto::MetaDataType type,     \
                        proto::MetaDataSubType subType) {                                       \
    std::string bytes;                                                                          \
    if (!Protobuf::SerializeToString(bytes, message)) return false;                             \
    return Family(bytes, type, subType);                                                        \
  }                                                                                             \
  bool MetaData::Family(const ::zvmaf::proto::SequenceInfo& sequenceInfo) {                     \
    return Family(sequenceInfo, proto::METADATA_TYPE_APPLICATION_DEFINED,                       \
                  proto::METADATA_SUBTYPE_APPLICATION_DEFINED_SEQUENCE_INFO);                   \
  }                                                                                             \
  bool MetaData::Family(const ::zvmaf::proto::DebugInfo& debugInfo) {                           \
    return Family(debugInfo, proto::METADATA_TYPE_APPLICATION_DEFINED,                          \
                  proto::METADATA_SUBTYPE_APPLICATION_DEFINED_DEBUG_INFO);                      \
  }
ZVMAF_MEDIA_METADATA_FORMS_(AppendFromBuffer)
ZVMAF_MEDIA_METADATA_FORMS_(PrependFromBuffer)
ZVMAF_MEDIA_METADATA_FORMS_(ReplaceOrAppendFromBuffer)
ZVMAF_MEDIA_METADATA_FORMS_(ReplaceOrPrependFromBuffer)
ZVMAF_MEDIA_METADATA_MESSAGE_FORMS_(AppendFromBuffer)
ZVMAF_MEDIA_METADATA_MESSAGE_FORMS_(PrependFromBuffer)
ZVMAF_MEDIA_METADATA_MESSAGE_FORMS_(ReplaceOrAppendFromBuffer)
#undef ZVMAF_MEDIA_METADATA_FORMS_
#undef ZVMAF_MEDIA_METADATA_MESSAGE_FORMS_

// ---- Removing entries.

bool MetaData::DeleteIndex(int index) {
  // erase does no range check of its own and needs an existing element, so a bad index is refused
  // here.
  if (index < 0 || index >= list_->size()) return false;
  EntryList& repeatField = *list_;
  const int startSize = repeatField.size();
  repeatField.erase(repeatField.begin() + index);
  ZVMAF_ASSERT(startSize == repeatField.size() + 1);
  return true;
}

bool MetaData::DeleteRange(int start, int count) { return Protobuf::DeleteRange(*list_, start, count); }

// Taken by value so that sorting leaves the caller's list alone; the helper gets the indexes in
// ascending order.
bool MetaData::DeleteIndexes(std::list<int> indexes) {
  indexes.sort();
  return Protobuf::DeleteIndexes(*list_, indexes);
}

// Matches are collected first and removed together, because erasing during the scan would shift
// the entries behind and change their indexes. For types [S, T, S] and S the list holds 0 and 2.
bool MetaData::DeleteAll(proto::MetaDataType type) {
  std::list<int> indexes;
  for (int i = 0; i < list_->size(); ++i) {
    if (list_->Get(i).metadata_type() == type) indexes.push_back(i);
  }
  return DeleteIndexes(indexes);
}

bool MetaData::DeleteAll(proto::MetaDataType type, proto::MetaDataSubType subType) {
  std::list<int> indexes;
  for (int i = 0; i < list_->size(); ++i) {
    const Entry& entry = list_->Get(i);
    if (entry.metadata_type() == type && entry.metadata_subtype() == subType) indexes.push_back(i);
  }
  return DeleteIndexes(indexes);
}

// ---- Transport and comparison.

bool MetaData::ToProtobufMessage(EntryList* pbMessage) const {
  ZVMAF_ASSERT(pbMessage != NULL);
  if (pbMessage != list_.get()) *pbMessage = *list_;
  return true;
}

bool MetaData::ToProtobufMessage(proto::MetaDataListTransport* pbMessage) const {
  ZVMAF_ASSERT(pbMessage != NULL);
  // Clears the whole message, not just its entry list, so nothing from an earlier use is sent
  // along.
  pbMessage->Clear();
  *pbMessage->mutable_metadata() = *list_;
  return true;
}

bool MetaData::ToBuffer(std::string& out) const {
  proto::MetaDataListTransport message;
  ToProtobufMessage(&message);
  return Protobuf::SerializeToString(out, message);
}

// The list is emptied before the input is examined, so old entries do not survive a failure. Null
// data or size 0 gives an empty list and true; bytes that do not parse give an empty list and
// false.
bool MetaData::FromBuffer(const void* data, uint64_t size) {
  list_->Clear();
  if (data == nullptr || size == 0) return true;
  proto::MetaDataListTransport message;
  if (!Protobuf::ParseFromString(message, data, size)) return false;
  list_->Swap(message.mutable_metadata());
  return true;
}

// Order counts: the same entries in another sequence compare unequal. The count test also keeps
// both GetEntry calls in range, so their results can be dereferenced.
bool IsEqual(const MetaData& lhs, const MetaData& rhs) {
  if (lhs.GetCount() != rhs.GetCount()) return false;
  for (int i = 0; i < lhs.GetCount(); ++i) {
    if (!IsEqual(*lhs.GetEntry(i), *rhs.GetEntry(i))) return false;
  }
  return true;
}

// ---- Reading entries.

bool MetaData::ParseEntry(google::protobuf::Message& message, const Entry& entry) {
  // Type and subtype are not looked at; the caller must pass a message that fits the entry.
  return Protobuf::ParseFromString(message, entry.metadata());
}

bool MetaData::ParseEntry(google::protobuf::Message* message, const Entry* entry) {
  return message != nullptr && entry != nullptr && ParseEntry(*message, *entry);
}

namespace {
// Type and subtype are tested before parsing, so an entry of another kind is not read as Message.
// Each failure, a null entry included, clears out, so no values from an earlier call or a partial
// parse remain.
template <typename Message>
bool ParseApplicationEntry(Message& out, const MetaData::Entry* entry, proto::MetaDataSubType subType) {
  if (entry != nullptr && entry->metadata_type() == proto::METADATA_TYPE_APPLICATION_DEFINED &&
      entry->metadata_subtype() == subType && MetaData::ParseEntry(out, *entry)) {
    return true;
  }
  out.Clear();
  return false;
}
}  // namespace

bool MetaData::GetSequenceInfo(::zvmaf::proto::SequenceInfo& out, const Entry& entry) {
  return ParseApplicationEntry(out, &entry, proto::METADATA_SUBTYPE_APPLICATION_DEFINED_SEQUENCE_INFO);
}
bool MetaData::GetSequenceInfo(::zvmaf::proto::SequenceInfo& out, const Entry* entry) {
  return ParseApplicationEntry(out, entry, proto::METADATA_SUBTYPE_APPLICATION_DEFINED_SEQUENCE_INFO);
}
bool MetaData::GetDebugInfo(::zvmaf::proto::DebugInfo& out, const Entry& entry) {
  return ParseApplicationEntry(out, &entry, proto::METADATA_SUBTYPE_APPLICATION_DEFINED_DEBUG_INFO);
}
bool MetaData::GetDebugInfo(::zvmaf::proto::DebugInfo& out, const Entry* entry) {
  return ParseApplicationEntry(out, entry, proto::METADATA_SUBTYPE_APPLICATION_DEFINED_DEBUG_INFO);
}

// Visits the entries of one type in list order, skipping those without bytes. A callback returning
// false stops the walk, which still counts as success: 0 covers a full walk, an early stop and no
// match, while -1 means the iterator could not be created.
int MetaData::ForEachEntry(proto::MetaDataType type, const EntryCB& callback) const {
  SharedPointer<CIterator> it;
  if (!CreateIterator(it)) {
    ZVMAF_ERROR_PRINTF("Creating MetaData iterator.\n");
    return -1;
  }
  const proto::MetaDataType mdtype = type;
  while (const Entry* entry = it->NextOfType(mdtype)) {
    ZVMAF_ASSERT(entry->metadata_type() == mdtype);
    if (entry->metadata().empty()) continue;
    if (!callback(*entry)) break;
  }
  return 0;
}

// ---- Iterators.

MetaData::Iterator::~Iterator() = default;
MetaData::CIterator::~CIterator() = default;

MetaData::CIterator::Output::Output() { ZVMAF_INTEGRITY_CHECK(MAGIC == magic_); }
MetaData::CIterator::Output::~Output() {
  ZVMAF_INTEGRITY_CHECK(MAGIC == magic_);
  magic_ = 0;
}

namespace {

// The walk shared by both iterators: the list and the next position to look at.
template <typename List, typename E>
class Walk {
 public:
  static constexpr uint32_t MAGIC = 'META';
  // The list is borrowed and must outlive the walk. An index lets the list grow between calls, but
  // removals shift it: if index 0 was returned and then deleted, the next call looks at index 1
  // and misses the entry that moved to 0.
  explicit Walk(List* list) : list_(list) {}
  ~Walk() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }
  bool Reset() {
    position_ = 0;
    return true;
  }
  // After Next this is the entry following the one just returned, or null at the end.
  E* Current() { return position_ < list_->size() ? &(*list_)[position_] : nullptr; }
  E* Next() {
    E* entry = Current();
    // The position does not run past the size, so an entry appended after a null result is found
    // by the next call.
    if (entry != nullptr) ++position_;
    return entry;
  }
  // Shares its position with Next, so entries passed over stay behind until Reset. With types [S,
  // T, S], asking for T returns index 1 and leaves the position at 2; asking again returns null
  // with the position at 3. A null subType accepts any subtype.
  E* NextOfType(proto::MetaDataType type, const proto::MetaDataSubType* subType) {
    while (position_ < list_->size()) {
      E* entry = &(*list_)[position_++];
      if (entry->metadata_type() == type && (subType == nullptr || entry->metadata_subtype() == *subType)) {
        return entry;
      }
    }
    return nullptr;
  }

 private:
  List* list_;
  int position_ = 0;
  uint32_t magic_ = MAGIC;
};

}  // namespace

class MetaData::Iterator::PIMPL final : public MetaData::Iterator {
 public:
  explicit PIMPL(EntryList* list) : walk_(list) {}
  bool Reset() override { return walk_.Reset(); }
  Entry* Current() override { return walk_.Current(); }
  Entry* Next() override { return walk_.Next(); }
  Entry* NextOfType(proto::MetaDataType type) override { return walk_.NextOfType(type, nullptr); }
  Entry* NextOfType(proto::MetaDataType type, proto::MetaDataSubType subType) override {
    return walk_.NextOfType(type, &subType);
  }

 private:
  Walk<EntryList, Entry> walk_;
};

// The copy, view, bytes and parse calls are NextOfType followed by a way of delivering the entry.
// They all advance the same position, so mixing them continues one walk.
class MetaData::CIterator::PIMPL final : public MetaData::CIterator {
 public:
  explicit PIMPL(const EntryList* list) : walk_(list) {}
  bool Reset() override { return walk_.Reset(); }
  const Entry* Current() override { return walk_.Current(); }
  const Entry* Next() override { return walk_.Next(); }
  const Entry* NextOfType(proto::MetaDataType type) override { return walk_.NextOfType(type, nullptr); }
  const Entry* NextOfType(proto::MetaDataType type, proto::MetaDataSubType subType) override {
    return walk_.NextOfType(type, &subType);
  }
  bool CopyNextOfType(Entry& out, proto::MetaDataType type) override {
    return Copy(out, NextOfType(type));
  }
  bool CopyNextOfType(Entry& out, proto::MetaDataType type, proto::MetaDataSubType subType) override {
    return Copy(out, NextOfType(type, subType));
  }
  bool ViewNextOfType(Output& out, proto::MetaDataType type) override { return View(out, NextOfType(type)); }
  bool ViewNextOfType(Output& out, proto::MetaDataType type, proto::MetaDataSubType subType) override {
    return View(out, NextOfType(type, subType));
  }
  bool GetNextBytesOfType(std::string& out, proto::MetaDataType type) override {
    return Bytes(out, NextOfType(type));
  }
  bool GetNextBytesOfType(std::string& out, proto::MetaDataType type,
                          proto::MetaDataSubType subType) override {
    return Bytes(out, NextOfType(type, subType));
  }
  // False has two causes: no further match, with out untouched, or an entry that does not parse.
  // In the second case the position is already behind that entry, so another call goes on to the
  // next match.
  bool ParseNextOfType(google::protobuf::Message& out, proto::MetaDataType type) override {
    const Entry* entry = NextOfType(type);
    return entry != nullptr && ParseEntry(out, *entry);
  }
  bool ParseNextOfType(google::protobuf::Message& out, proto::MetaDataType type,
                       proto::MetaDataSubType subType) override {
    const Entry* entry = NextOfType(type, subType);
    return entry != nullptr && ParseEntry(out, *entry);
  }

 private:
  static bool Copy(Entry& out, const Entry* entry) {
    if (entry == nullptr) return false;
    out.CopyFrom(*entry);
    return true;
  }
  // The bytes are not copied: data points into the entry and holds only until that entry is
  // changed or removed. An unset metadata field gives null and size 0.
  static bool View(Output& out, const Entry* entry) {
    if (entry == nullptr) return false;
    out.metaDataType = entry->metadata_type();
    out.metaDataSubType = entry->metadata_subtype();
    out.oobType = entry->oob_type();
    out.oobSubType = entry->oob_subtype();
    out.oobFormat = entry->oob_format();
    out.data = entry->has_metadata() ? entry->metadata().data() : nullptr;
    out.size = entry->metadata().size();
    return true;
  }
  // Copies the bytes, so the result no longer depends on the list; without a match out keeps its
  // former value.
  static bool Bytes(std::string& out, const Entry* entry) {
    if (entry == nullptr) return false;
    out = entry->metadata();
    return true;
  }

  Walk<const EntryList, const Entry> walk_;
};

namespace {
// The caller's previous iterator is released first, and a failure leaves the pointer empty.
template <typename Interface, typename Impl, typename List>
bool MakeIterator(SharedPointer<Interface>& it, List* list) {
  it.reset();
  // Running out of memory becomes a false return instead of an exception; the HasObject test below
  // reports it.
  try {
    it.reset(new Impl(list));
  } catch (const std::bad_alloc&) {
    it.reset();
  }
  if (!it.HasObject()) {
    ZVMAF_ERROR_PRINTF("Allocating Iterator.\n");
    std::perror("");
    return false;
  }
  if (!it->Reset()) {
    ZVMAF_ERROR_PRINTF("Initializing Iterator.\n");
    std::perror("");
    it.reset();
    return false;
  }
  return true;
}
}  // namespace

bool MetaData::CreateIterator(SharedPointer<Iterator>& it) {
  return MakeIterator<Iterator, Iterator::PIMPL>(it, list_.get());
}

bool MetaData::CreateIterator(SharedPointer<CIterator>& it) const {
  // A const unique_ptr still yields a pointer to a non-const list; the typed local makes List
  // deduce as const EntryList.
  const EntryList* list = list_.get();
  return MakeIterator<CIterator, CIterator::PIMPL>(it, list);
}

}  // namespace media
}  // namespace zvmaf
