// The end-point lists of the three paths, and the construction of a statistics object from
// a generator description, which creates the end points it lists.
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"

namespace zvmaf {

using iostats::internals::SharedLock;
using iostats::internals::UniqueLock;

// ---- The private state (the caller holds mutex_).

IOStats::EndPointHandle IOStats::PIMPL::AddEndPoint(Path path, bool generateID) {
  EndPointList* epList = GetEndPointListOfPath(path);
  ZVMAF_IOSTATS_ASSERT_AS("AddEndPoint", epList != ZVMAF_COMPAT_NULLPTR);
  EndPointHandle result;
  if (EndPoint::Create(result, EndPoint::CreateParams(nullptr, path, generateID))) {
    ZVMAF_IOSTATS_ASSERT_AS("AddEndPoint", result.HasObject());
    epList->push_back(result);
  }
  return result;
}

IOStats::EndPointHandle IOStats::PIMPL::AddEndPoint(Path path, const EndPoint::Desc* desc) {
  EndPointList* epList = GetEndPointListOfPath(path);
  ZVMAF_IOSTATS_ASSERT_AS("AddEndPoint", epList != ZVMAF_COMPAT_NULLPTR);
  EndPointHandle result;
  if (EndPoint::Create(result, EndPoint::CreateParams(desc, path, false))) {
    ZVMAF_IOSTATS_ASSERT_AS("AddEndPoint", result.HasObject());
    epList->push_back(result);
  }
  return result;
}

IOStats::EndPointHandle IOStats::PIMPL::GetOrAddEndPoint(Path path, bool generateID) {
  EndPointList* epList = GetEndPointListOfPath(path);
  ZVMAF_IOSTATS_ASSERT_AS("GetOrAddEndPoint", epList != ZVMAF_COMPAT_NULLPTR);
  return epList->empty() ? AddEndPoint(path, generateID) : epList->front();
}

int IOStats::PIMPL::RemoveEndPoint(const EndPointHandle& endPoint) {
  if (!endPoint.HasObject()) return STATUS_NOT_FOUND;
  EndPointList* epList = GetEndPointListOfPath(endPoint->GetPath());
  ZVMAF_IOSTATS_ASSERT_AS("RemoveEndPoint", epList != ZVMAF_COMPAT_NULLPTR);
  bool removed = false;
  for (auto epIT = epList->begin(); epIT != epList->end();) {
    ZVMAF_IOSTATS_ASSERT_AS("RemoveEndPoint", (*epIT).HasObject());
    if (epIT->Get() == endPoint.Get()) {
      epIT = epList->erase(epIT);
      removed = true;
    } else {
      ++epIT;
    }
  }
  return removed ? STATUS_SUCCESS : STATUS_NOT_FOUND;
}

int IOStats::PIMPL::GetEndPoints(Path path, EndPointList& out) const {
  out.clear();
  const EndPointList* epList = GetEndPointListOfPath(path);
  ZVMAF_IOSTATS_ASSERT_AS("GetEndPoints", epList != ZVMAF_COMPAT_NULLPTR);
  out = *epList;
  return STATUS_SUCCESS;
}

void IOStats::PIMPL::ClearEndPointLists() {
  inputSStats_.endPointList.clear();
  internalSStats_.endPointList.clear();
  outputSStats_.endPointList.clear();
}

// ---- Per-path members.

namespace {

bool IsPath(IOStats::Path path) {
  return path == IOStats::PATH_IN || path == IOStats::PATH_INT || path == IOStats::PATH_OUT;
}

}  // namespace

IOStats::EndPointHandle IOStats::AddEndPointAs(const char* member, Path path, bool generateID) {
  return WithPIMPL(member, [&](PIMPL& p) {
    UniqueLock lock(p.mutex_);
    return p.AddEndPoint(path, generateID);
  });
}

IOStats::EndPointHandle IOStats::AddEndPointAs(const char* member, Path path,
                                               const EndPointDesc& desc) {
  return WithPIMPL(member, [&](PIMPL& p) {
    UniqueLock lock(p.mutex_);
    return p.AddEndPoint(path, &desc);
  });
}

// Under one exclusive hold, so two callers on an empty list get the same end point.
IOStats::EndPointHandle IOStats::GetOrAddEndPointAs(const char* member, Path path,
                                                    bool generateID) {
  return WithPIMPL(member, [&](PIMPL& p) {
    UniqueLock lock(p.mutex_);
    return p.GetOrAddEndPoint(path, generateID);
  });
}

int IOStats::RemoveEndPointAs(const char* member, const EndPointHandle& endPoint) {
  return WithPIMPL(member, [&](PIMPL& p) {
    UniqueLock lock(p.mutex_);
    return p.RemoveEndPoint(endPoint);
  });
}

int IOStats::GetEndPointsAs(const char* member, Path path, EndPointList& out) const {
  return WithPIMPL(member, [&](PIMPL& p) {
    SharedLock lock(p.mutex_);
    return p.GetEndPoints(path, out);
  });
}

IOStats::EndPointHandle IOStats::GetEndPointAtAs(const char* member, Path path,
                                                 uint64_t index) const {
  EndPointList copy;
  GetEndPointsAs(member, path, copy);
  for (const EndPointHandle& endPoint : copy) {
    if (index-- == 0) return endPoint;
  }
  return EndPointHandle();
}

void IOStats::BytesOnEndPointsAs(const char* member, Path path, int64_t bytes, int32_t count,
                                 bool add) {
  WithPIMPL(member, [&](PIMPL& p) { p.AddBytesOnEndPoints(path, bytes, count, add); });
}

void IOStats::ClearEndPointListAs(const char* member, Path path) {
  WithPIMPL(member, [&](PIMPL& p) {
    UniqueLock lock(p.mutex_);
    p.GetEndPointListOfPath(path)->clear();
  });
}

void IOStats::ClearEndPointFiguresAs(const char* member, Path path, bool bytesToo) {
  WithPIMPL(member, [&](PIMPL& p) { p.ClearEndPointFigures(path, bytesToo); });
}

IOStats::EndPointHandle IOStats::AddInputEndPoint(bool generateID) {
  return AddEndPointAs(__func__, PATH_IN, generateID);
}
IOStats::EndPointHandle IOStats::AddInputEndPoint(const EndPointDesc& desc) {
  return AddEndPointAs(__func__, PATH_IN, desc);
}
IOStats::EndPointHandle IOStats::AddInputEndPoint(const SharedPointer<EndPointDesc>& desc) {
  return desc.HasObject() ? AddInputEndPoint(*desc) : AddInputEndPoint(false);
}
IOStats::EndPointHandle IOStats::GetOrAddInputEndPoint(bool generateID) {
  return GetOrAddEndPointAs(__func__, PATH_IN, generateID);
}
int IOStats::RemoveInputEndPoint(const EndPointHandle& endPoint) {
  return RemoveEndPointAs(__func__, endPoint);
}
int IOStats::GetInputEndPoints(EndPointList& out) const {
  return GetEndPointsAs(__func__, PATH_IN, out);
}
uint64_t IOStats::GetInputEndPointsCount() const {
  EndPointList copy;
  GetEndPointsAs(__func__, PATH_IN, copy);
  return copy.size();
}
IOStats::EndPointHandle IOStats::GetInputEndPoint(uint64_t index) const {
  return GetEndPointAtAs(__func__, PATH_IN, index);
}
void IOStats::AddInputBytesOnEndPoints(int64_t bytes, int32_t count) {
  BytesOnEndPointsAs(__func__, PATH_IN, bytes, count, true);
}
void IOStats::DropInputBytesOnEndPoints(int64_t bytes, int32_t count) {
  BytesOnEndPointsAs(__func__, PATH_IN, bytes, count, false);
}
void IOStats::ClearInputEndPoints() { ClearEndPointListAs(__func__, PATH_IN); }
void IOStats::ClearInputEndPointStats() { ClearEndPointFiguresAs(__func__, PATH_IN, true); }
void IOStats::ClearInputEndPointSRTStats() { ClearEndPointFiguresAs(__func__, PATH_IN, false); }

IOStats::EndPointHandle IOStats::AddInternalEndPoint(bool generateID) {
  return AddEndPointAs(__func__, PATH_INT, generateID);
}
IOStats::EndPointHandle IOStats::AddInternalEndPoint(const EndPointDesc& desc) {
  return AddEndPointAs(__func__, PATH_INT, desc);
}
IOStats::EndPointHandle IOStats::AddInternalEndPoint(const SharedPointer<EndPointDesc>& desc) {
  return desc.HasObject() ? AddInternalEndPoint(*desc) : AddInternalEndPoint(false);
}
IOStats::EndPointHandle IOStats::GetOrAddInternalEndPoint(bool generateID) {
  return GetOrAddEndPointAs(__func__, PATH_INT, generateID);
}
int IOStats::RemoveInternalEndPoint(const EndPointHandle& endPoint) {
  return RemoveEndPointAs(__func__, endPoint);
}
int IOStats::GetInternalEndPoints(EndPointList& out) const {
  return GetEndPointsAs(__func__, PATH_INT, out);
}
uint64_t IOStats::GetInternalEndPointsCount() const {
  EndPointList copy;
  GetEndPointsAs(__func__, PATH_INT, copy);
  return copy.size();
}
IOStats::EndPointHandle IOStats::GetInternalEndPoint(uint64_t index) const {
  return GetEndPointAtAs(__func__, PATH_INT, index);
}
void IOStats::AddInternalBytesOnEndPoints(int64_t bytes, int32_t count) {
  BytesOnEndPointsAs(__func__, PATH_INT, bytes, count, true);
}
void IOStats::DropInternalBytesOnEndPoints(int64_t bytes, int32_t count) {
  BytesOnEndPointsAs(__func__, PATH_INT, bytes, count, false);
}
void IOStats::ClearInternalEndPoints() { ClearEndPointListAs(__func__, PATH_INT); }
void IOStats::ClearInternalEndPointStats() { ClearEndPointFiguresAs(__func__, PATH_INT, true); }
void IOStats::ClearInternalEndPointSRTStats() { ClearEndPointFiguresAs(__func__, PATH_INT, false); }

IOStats::EndPointHandle IOStats::AddOutputEndPoint(bool generateID) {
  return AddEndPointAs(__func__, PATH_OUT, generateID);
}
IOStats::EndPointHandle IOStats::AddOutputEndPoint(const EndPointDesc& desc) {
  return AddEndPointAs(__func__, PATH_OUT, desc);
}
IOStats::EndPointHandle IOStats::AddOutputEndPoint(const SharedPointer<EndPointDesc>& desc) {
  return desc.HasObject() ? AddOutputEndPoint(*desc) : AddOutputEndPoint(false);
}
IOStats::EndPointHandle IOStats::GetOrAddOutputEndPoint(bool generateID) {
  return GetOrAddEndPointAs(__func__, PATH_OUT, generateID);
}
int IOStats::RemoveOutputEndPoint(const EndPointHandle& endPoint) {
  return RemoveEndPointAs(__func__, endPoint);
}
int IOStats::GetOutputEndPoints(EndPointList& out) const {
  return GetEndPointsAs(__func__, PATH_OUT, out);
}
uint64_t IOStats::GetOutputEndPointsCount() const {
  EndPointList copy;
  GetEndPointsAs(__func__, PATH_OUT, copy);
  return copy.size();
}
IOStats::EndPointHandle IOStats::GetOutputEndPoint(uint64_t index) const {
  return GetEndPointAtAs(__func__, PATH_OUT, index);
}
void IOStats::AddOutputBytesOnEndPoints(int64_t bytes, int32_t count) {
  BytesOnEndPointsAs(__func__, PATH_OUT, bytes, count, true);
}
void IOStats::DropOutputBytesOnEndPoints(int64_t bytes, int32_t count) {
  BytesOnEndPointsAs(__func__, PATH_OUT, bytes, count, false);
}
void IOStats::ClearOutputEndPoints() { ClearEndPointListAs(__func__, PATH_OUT); }
void IOStats::ClearOutputEndPointStats() { ClearEndPointFiguresAs(__func__, PATH_OUT, true); }
void IOStats::ClearOutputEndPointSRTStats() { ClearEndPointFiguresAs(__func__, PATH_OUT, false); }

void IOStats::PIMPL::AddBytesOnEndPoints(Path path, int64_t bytes, int32_t count, bool add) {
  EndPointList copy;
  Status status;
  {
    SharedLock lock(mutex_);
    status = static_cast<Status>(GetEndPoints(path, copy));
  }
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Error '%s' Retrieving EnPoints.\n", StatusToCString(status));
    return;
  }
  for (auto epIT = copy.begin(); epIT != copy.end(); ++epIT) {
    ZVMAF_ASSERT((*epIT).HasObject());
    if (add) {
      (*epIT)->AddBytes(bytes, count);
    } else {
      (*epIT)->DropBytes(bytes, count);
    }
  }
}

void IOStats::PIMPL::ClearEndPointFigures(Path path, bool bytesToo) {
  UniqueLock lock(mutex_);
  for (const EndPointHandle& endPoint : *GetEndPointListOfPath(path)) {
    if (!endPoint.HasObject()) continue;
    endPoint->ClearSourceFigures();
    if (bytesToo) endPoint->ClearBytes();
  }
}

// ---- Over a path given as an argument, and over all paths.

int IOStats::GetEndPoints(Path path, EndPointList& out) const {
  if (path == PATH_UNSET) return STATUS_SUCCESS;
  if (!IsPath(path)) {
    ZVMAF_ERROR_PRINTF("InValid Path.\n");
    return STATUS_INVALID_PARAMETERS;
  }
  return path == PATH_IN ? GetInputEndPoints(out)
         : path == PATH_INT ? GetInternalEndPoints(out)
                            : GetOutputEndPoints(out);
}

uint64_t IOStats::GetEndPointsCount(Path path) const {
  if (path == PATH_UNSET) return 0;
  if (!IsPath(path)) {
    ZVMAF_ERROR_PRINTF("InValid Path.\n");
    return 0;
  }
  EndPointList copy;
  GetEndPoints(path, copy);
  return copy.size();
}

IOStats::EndPointHandle IOStats::GetEndPoint(Path path, uint64_t index) const {
  if (path == PATH_UNSET) return EndPointHandle();
  if (!IsPath(path)) {
    ZVMAF_ERROR_PRINTF("InValid Path.\n");
    return EndPointHandle();
  }
  return path == PATH_IN ? GetInputEndPoint(index)
         : path == PATH_INT ? GetInternalEndPoint(index)
                            : GetOutputEndPoint(index);
}

void IOStats::ClearEndPoints() {
  WithPIMPL(__func__, [](PIMPL& p) {
    UniqueLock lock(p.mutex_);
    p.ClearEndPointLists();
  });
}

void IOStats::ClearEndPointStats() {
  WithPIMPL(__func__, [](PIMPL& p) {
    UniqueLock lock(p.mutex_);
    p.ClearEndPointLists();
  });
}

void IOStats::ClearEndPointSRTStats() {
  WithPIMPL(__func__, [](PIMPL& p) {
    p.ClearEndPointFigures(PATH_IN, false);
    p.ClearEndPointFigures(PATH_INT, false);
    p.ClearEndPointFigures(PATH_OUT, false);
  });
}

// ---- Construction from a generator description.

void IOStats::ConstructorInit(const GeneratorDesc& desc) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  desc.ConstructorInit();
  ConstructorInit(static_cast<const ConstructorParams&>(desc));
  {
    UniqueLock lock(statsMutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    ZVMAF_ASSERT(pimpl_.HasObject());
  }
  std::list<std::string> inputs{desc.input};
  inputs.insert(inputs.end(), desc.inputs.begin(), desc.inputs.end());
  AppendInputs(inputs);
  bool failed = false;
  const auto create = [&failed](const SharedPointer<EndPoint::Desc>& endPointDesc,
                                auto add) {
    if (!endPointDesc.HasObject()) return;
    const EndPointHandle made = add(*endPointDesc);
    if (!made.HasObject()) failed = true;
  };
  const auto input = [this](const EndPoint::Desc& d) { return AddInputEndPoint(d); };
  const auto internal = [this](const EndPoint::Desc& d) { return AddInternalEndPoint(d); };
  const auto output = [this](const EndPoint::Desc& d) { return AddOutputEndPoint(d); };
  create(desc.inputEndPoint, input);
  for (const auto& d : desc.inputEndPoints) create(d, input);
  create(desc.internalEndPoint, internal);
  for (const auto& d : desc.internalEndPoints) create(d, internal);
  create(desc.outputEndPoint, output);
  for (const auto& d : desc.outputEndPoints) create(d, output);
  if (failed) ZVMAF_ERROR_PRINTF("Error Creating EndPoint(s).\n");
}

}  // namespace zvmaf
