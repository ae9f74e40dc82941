// The list rules that the pipeline's element lists, input lists and node list share. Entries
// are compared by object identity; the callers hold their own locks around these.
#pragma once

#include <cstddef>
#include <list>
#include <string>

#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace iostats {
namespace pipeline {
namespace internals {

template <typename T>
using PtrList = std::list<SharedPointer<T>>;

template <typename T>
bool Holds(const PtrList<T>& list, const T* object) {
  for (const SharedPointer<T>& entry : list) {
    if (entry.Get() == object) return true;
  }
  return false;
}

// One object made by `T::Create` for each description, in order; `onFailure` is called for
// each that could not be made. True when all were made.
template <typename T, typename Desc, typename OnFailure>
bool CreateEach(PtrList<T>& out, const std::list<Desc>& descs, OnFailure onFailure) {
  out.clear();
  bool allMade = true;
  for (const Desc& desc : descs) {
    SharedPointer<T> made;
    if (T::Create(made, desc)) {
      out.push_back(made);
    } else {
      onFailure();
      allMade = false;
    }
  }
  return allMade;
}

// Only the pointers that hold an object, first occurrence of each kept.
template <typename T>
size_t ReplaceDistinct(PtrList<T>& list, const PtrList<T>& given) {
  PtrList<T> fresh;
  for (const SharedPointer<T>& entry : given) {
    if (entry.HasObject() && !Holds(fresh, entry.Get())) fresh.push_back(entry);
  }
  list.swap(fresh);
  return list.size();
}

// The distinct given objects in order, an object given twice at its last place. With
// `list`, each given object also leaves its old place there.
template <typename T>
PtrList<T> Batch(const PtrList<T>& given, PtrList<T>* list) {
  PtrList<T> batch;
  for (const SharedPointer<T>& entry : given) {
    if (!entry.HasObject()) continue;
    const T* object = entry.Get();
    const auto same = [object](const SharedPointer<T>& e) { return e.Get() == object; };
    if (list != nullptr) list->remove_if(same);
    batch.remove_if(same);
    batch.push_back(entry);
  }
  return batch;
}

template <typename T>
size_t AddAtEnd(PtrList<T>& list, const PtrList<T>& given, bool front) {
  PtrList<T> batch = Batch(given, &list);
  const size_t count = batch.size();
  list.splice(front ? list.begin() : list.end(), batch);
  return count;
}

// Puts the batch at `split` (an iterator into `list`), moving given objects that were listed
// elsewhere and keeping every other entry's order.
template <typename T>
size_t InsertAt(PtrList<T>& list, typename PtrList<T>::iterator split, const PtrList<T>& batch) {
  if (batch.empty()) return 0;
  PtrList<T> result;
  result.splice(result.end(), list, list.begin(), split);
  result.remove_if(
      [&batch](const SharedPointer<T>& e) { return !e.HasObject() || Holds(batch, e.Get()); });
  result.insert(result.end(), batch.begin(), batch.end());
  for (const SharedPointer<T>& entry : list) {
    if (entry.HasObject() && !Holds(result, entry.Get())) result.push_back(entry);
  }
  list.swap(result);
  return batch.size();
}

template <typename T>
typename PtrList<T>::iterator StepTo(PtrList<T>& list, size_t position) {
  auto it = list.begin();
  for (size_t i = 0; i < position && it != list.end(); ++i) ++it;
  return it;
}

// The first entry that is `ref`'s object (after it with `after`), or the end.
template <typename T>
typename PtrList<T>::iterator FindRef(PtrList<T>& list, const SharedPointer<T>& ref, bool after) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (ref.HasObject() && it->Get() == ref.Get()) return after ? std::next(it) : it;
  }
  return list.end();
}

}  // namespace internals

// Appends `text` after a ",\n" separator when both are not empty.
void JoinTexts(std::string& out, const std::string& text);

}  // namespace pipeline
}  // namespace iostats
}  // namespace zvmaf
