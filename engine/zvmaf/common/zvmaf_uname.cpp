/*
 * Answers questions about the host system in two ways: a direct system call that fills a record of
 * strings, and a child process whose first output line is returned as text. The second way picks a
 * fixed command by letter, reads one line through a pipe, closes the pipe and trims the result.
 */
#include "zvmaf/common/zvmaf_uname.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>

#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {

UTSName::UTSName() : magic_(MAGIC) { ConstructorInit(); }

void UTSName::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

UTSName::~UTSName() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

int32_t UName(UTSName* record) {
  if (record == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  struct utsname names;
  if (uname(&names) != 0) {
    return STATUS_ERROR;
  }
  record->sysname = names.sysname;
  record->nodename = names.nodename;
  record->release = names.release;
  record->version = names.version;
  record->machine = names.machine;
#ifdef _GNU_SOURCE
  // The C library exposes this member as domainname under _GNU_SOURCE and as __domainname
  // otherwise.
  record->domainname = names.domainname;
#else
  record->domainname = names.__domainname;
#endif
  return STATUS_SUCCESS;
}

namespace {

// Letters match in upper case only, and the caller's character itself is not put into the command
// text.
const char* CommandOfMode(char mode) {
  switch (mode) {
    case 0:
    case 'A': return "uname -a";
    case 'I': return "uname -i";
    case 'M': return "uname -m";
    case 'N': return "uname -n";
    case 'O': return "uname -o";
    case 'P': return "uname -p";
    case 'R': return "uname -r";
    case 'S': return "uname -s";
    case 'V': return "uname -v";
    default: return nullptr;
  }
}

}  // namespace

int32_t Get(std::string* out, char mode) {
  std::string scratch;
  if (out == nullptr) {
    // Lets a caller pass null to learn just the status; the code below can then write through out
    // without further checks.
    out = &scratch;
  }
  int32_t status = STATUS_SUCCESS;
  const char* command = CommandOfMode(mode);
  if (command == nullptr) {
    ZVMAF_ERROR_PRINTF("FIXME: UnKnown Mode.\n");
    out->clear();
    return STATUS_OPERATION_UNKNOWN;
  }
  errno = 0;
  FILE* pipe = Compat::POpen(command, "r");
  if (pipe == nullptr) {
    ZVMAF_ERROR_PRINTF("Running UName.\n");
    std::perror(nullptr);
    out->clear();
    return STATUS_IO_ERROR;
  }
  char line[1024];
  if (std::fgets(line, sizeof(line), pipe) == nullptr || line[0] == '\0') {
    status = STATUS_ERROR;
  } else {
    out->assign(line);
  }
  errno = 0;
  // A failed close or a nonzero exit of the command is logged but leaves the status alone, so a
  // line already read still counts as success.
  if (Compat::PClose(pipe) != 0) {
    ZVMAF_ERROR_PRINTF("Closing File.\n");
    std::perror(nullptr);
  }
  if (status == STATUS_ERROR) {
    out->clear();
  }
  // fgets keeps the line's newline, which is removed here.
  String::Trim(*out);
  return status;
}

std::string Get(char mode) {
  std::string out;
  (void)Get(&out, mode);
  return out;
}

}  // namespace zvmaf
